// Every window in every skin (and none): grabbed to build/skins/<skin>-<window>.png to look at,
// with what a user trips over checked on the way: buttons narrower than their text, captions
// of the grids cut, an unticked box that cannot be told from the cell, a fixed-size window
// offering a maximise button.
#include "editors/AdrSetup.h"
#include "editors/EditList.h"
#include "editors/MBoxList.h"
#include "editors/NewRuleDialog.h"
#include "editors/RulesDialog.h"
#include "editors/Setts.h"
#include "editors/SettsSkins.h"
#include "engine/AppCore.h"
#include "engine/CurrentMessage.h"
#include "engine/Recorder.h"
#include "platform/Codec.h"
#include "platform/SkinFolder.h"
#include "review/MessageViewer.h"
#include "review/StatGrid.h"
#include "review/StatGridModel.h"
#include "review/StatView.h"
#include "shell/AboutBox.h"
#include "shell/ExitQuestion.h"
#include "shell/MainWindow.h"
#include "shell/TrayIcon.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qf;

namespace {

QApplication *guiApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-skins-test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);   // kept: Qt's teardown after main() is not safe
    }
    return qobject_cast<QApplication *>(qApp);
}

// The largest difference of lightness between any pixel of `r` in `img` and its corner.
int contrastIn(const QImage &img, const QRect &r)
{
    const int base = qGray(img.pixel(r.topLeft()));
    int most = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            most = qMax(most, qAbs(qGray(img.pixel(x, y)) - base));
    return most;
}

struct Checker {
    QString skin;
    QString folder;

    void look(QWidget *w, const QString &name)
    {
        QTest::qWait(1);
        QApplication::processEvents();
        QDir().mkpath(folder);
        w->grab().save(folder + "/" + skin + "-" + name + ".png");
        SCOPED_TRACE((skin + " " + name).toStdString());
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            const int need = b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')) + 8;
            EXPECT_GE(b->width(), need) << b->objectName().toStdString() << " «" << b->text().toStdString() << "»";
        }
        for (QHeaderView *h : w->findChildren<QHeaderView *>()) {
            if (!h->isVisible() || h->orientation() != Qt::Horizontal || !h->model())
                continue;
            for (int c = 0; c < h->count(); ++c) {
                if (h->isSectionHidden(c) || h->sectionResizeMode(c) == QHeaderView::Stretch)
                    continue;
                const QString caption = h->model()->headerData(c, Qt::Horizontal).toString();
                EXPECT_GE(h->sectionSize(c), h->fontMetrics().horizontalAdvance(caption) + 8)
                    << "«" << caption.toStdString() << "»";
            }
        }
        // A window whose size cannot change offers no maximise button.
        if (w->isWindow() && w->minimumSize() == w->maximumSize()) {
            EXPECT_TRUE(w->windowFlags() & Qt::CustomizeWindowHint);
            EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        }
    }
};

struct SkinnedProgram {
    test::TempHome home;
    AppCore core{(guiApp(), home.paths)};
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<StatView> stat;
    std::unique_ptr<TrayIcon> tray;

    SkinnedProgram()
    {
        main = std::make_unique<MainWindow>(core);
        stat = std::make_unique<StatView>(core, main->starter());
        tray = std::make_unique<TrayIcon>();
        main->attach(stat.get(), tray.get());
        CurrentMessage m;
        for (int i = 0; i < 4; ++i) {
            m.FromName = w("Отправитель ") + QByteArray::number(i);
            m.FromAddress = "user" + QByteArray::number(i) + "@example.ru";
            m.FromText = m.FromName + " <" + m.FromAddress + ">";
            m.ToAddress = "me@example.ru";
            m.Subject = w("Тема письма номер ") + QByteArray::number(i);
            m.MessageId = "<" + QByteArray::number(i) + "@x>";
            m.MessageSize = 12345 * (i + 1);
            m.MessageDate = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
            RecordMessage(core, m, "box@example.ru", 2, i % 2 == 1);
        }
    }
    ~SkinnedProgram()
    {
        core.settings.ExitConf_Checked = false;
        qApp->setStyleSheet(QString());
    }
};

} // namespace

TEST(Skins, EveryWindowInEverySkinIsReadable)
{
    const QString shipped = QString::fromLatin1(QF_BINARY_DIR) + "/Skins";
    ASSERT_TRUE(QFileInfo::exists(shipped + "/Dark.qss")) << "the build copies the skins";
    const QString out = QString::fromLatin1(QF_BINARY_DIR) + "/skins";
    for (const QString skin : {QString("None"), QString("Light"), QString("Dark"), QString("Contrast")}) {
        SkinnedProgram p;
        SettsSkins skins({shipped});
        skins.start(skin, skin != "None");
        if (skin != "None")
            ASSERT_FALSE(skins.appliedFile().isEmpty()) << skin.toStdString();
        Checker look{skin, out};

        p.main->show();
        look.look(p.main.get(), "main");

        StatView &v = *p.stat;
        v.show();
        look.look(&v, "statistics");
        // Ticked and unticked boxes both stand out from their cell, and from each other.
        const QImage grid = v.DBEh1->viewport()->grab().toImage();
        const int del = StatGridModel::columnOf("DEL");
        const QRect off = v.DBEh1->visualRect(v.model()->index(0, del)).adjusted(1, 1, -1, -1);
        const QRect on = v.DBEh1->visualRect(v.model()->index(1, del)).adjusted(1, 1, -1, -1);
        ASSERT_TRUE(p.core.RxMD1.boolean(v.model()->tableRow(1), "DEL"));
        EXPECT_GE(contrastIn(grid, off), 60) << skin.toStdString() << ": the unticked box";
        EXPECT_GE(contrastIn(grid, on), 60) << skin.toStdString() << ": the ticked box";
        EXPECT_NE(grid.copy(off), grid.copy(on));

        p.main->sButton1->click();
        if (auto *rules = p.main->findChild<RulesDialog *>()) {
            look.look(rules, "rules");
            rules->close();
        }
        p.main->sButton2Click();
        Setts *setts = p.main->settsDialog();
        ASSERT_NE(setts, nullptr);
        for (int page = 0; page < setts->pages->count(); ++page) {
            setts->pages->setCurrentIndex(page);
            look.look(setts, "settings-" + QString::number(page));
        }
        setts->close();

        MBoxList list(p.core, p.main.get());
        list.show();
        look.look(&list, "mailboxes");
        list.close();
        AdrSetup adr(p.core, p.main.get());
        adr.show();
        look.look(&adr, "mailbox");
        adr.close();
        EditList edit(p.core, p.main.get());
        edit.show();
        look.look(&edit, "senders");
        edit.close();
        NewRuleDialog rule(p.core.lists.RulTable, p.main.get());
        rule.show();
        look.look(&rule, "new-rule");
        rule.close();
        AboutBox about(p.main.get());
        about.setVersion("4.32");
        about.show();
        look.look(&about, "about");
        about.close();
        ViewedMessage msg;
        msg.fromName = w("Отправитель");
        msg.fromAddress = "a@example.ru";
        msg.subject = w("Тема");
        msg.text = w("Текст письма");
        MessageViewer viewer(msg, p.main.get());
        viewer.show();
        look.look(&viewer, "viewer");
        viewer.close();
        QMessageBox *question = ExitQuestion::open(p.main.get(), [] {});
        look.look(question, "exit-question");
        question->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
