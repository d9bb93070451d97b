// Skins from the dialog and at start-up, the main window's "Доп. настройки" with the
// discarding of a hidden dialog before a timed check, and the look of every page (grabbed to
// PNG, plain and with each shipped skin): captions fit, spin edits sit in their captions' gaps.
#include "SettsFixture.h"

#include "engine/MailboxSessions.h"
#include "platform/Codec.h"
#include "platform/SkinFolder.h"
#include "review/StatView.h"
#include "shell/MainWindow.h"
#include "shell/TrayIcon.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>

using namespace qf;

namespace {

const QString kShippedSkins = QStringLiteral(QF_FIXTURES_DIR "/../../resources/skins");

// The sheet a skin file gives, its images found beside the copy in `folder`.
QString sheetOf(const QString &name, const QString &folder)
{
    QFile f(kShippedSkins + "/" + name + ".qss");
    return f.open(QIODevice::ReadOnly) ? resolveSkinUrls(QString::fromUtf8(f.readAll()), folder) : QString();
}

void copyShippedSkins(const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(kShippedSkins).entryList(QDir::Files))
        QFile::copy(kShippedSkins + "/" + name, to + "/" + name);
}

bool waitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

struct NoSessions : MailboxSessions {
    int checks = 0;
    void checkPop3(int) override { ++checks; }
    void checkImap(int) override { ++checks; }
    void closeConnectionsNow() override {}
    void ForceDisconnect() override {}
};

} // namespace

TEST(SettsSkins, ShippedSkinsAreFoundAndSkinUseAndSkinNamesApplyAtOnce)
{
    test::SettsFixture f;
    copyShippedSkins(f.skinDir());
    const QString skins = f.skinDir();
    Setts &d = f.open();
    auto *SkinUse = f.c<QCheckBox>("SkinUse");
    auto *SkinNames = f.c<QComboBox>("SkinNames");
    ASSERT_EQ(SkinNames->count(), 3);
    EXPECT_EQ(SkinNames->currentText(), "");
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    // Checking with no name picks the first one, and every window changes at once.
    SkinUse->click();
    EXPECT_EQ(SkinNames->currentText(), "Contrast");
    EXPECT_EQ(qApp->styleSheet(), sheetOf("Contrast", skins));
    SkinNames->setCurrentText("Dark");
    EXPECT_EQ(qApp->styleSheet(), sheetOf("Dark", skins));
    // "Отмена" keeps the skin; unchecking switches skins off.
    QTest::mouseClick(d.sButton2, Qt::LeftButton);
    EXPECT_EQ(qApp->styleSheet(), sheetOf("Dark", skins));
    EXPECT_FALSE(f.has("SkinUse_Checked"));
    d.show();
    SkinUse->click();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // A name chosen while skins are off is kept for when they come on.
    SkinNames->setCurrentText("Light");
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    SkinUse->click();
    EXPECT_EQ(qApp->styleSheet(), sheetOf("Light", skins));
    QTest::mouseClick(d.sButton3, Qt::LeftButton);
    EXPECT_EQ(f.value("SkinUse_Checked"), "True");
    EXPECT_EQ(f.value("SkinNames_Text"), "Light");
}

TEST(SettsSkins, ReadingTheStoredSkinChangesNothingAndNoSkinFoundMeansThePlainLook)
{
    test::SettsFixture f("[TMainForm]\r\nSkinUse_Checked=True\r\nSkinNames_Text=Gone\r\n");
    f.open();
    EXPECT_TRUE(f.c<QCheckBox>("SkinUse")->isChecked());
    EXPECT_EQ(f.c<QComboBox>("SkinNames")->currentText(), "Gone") << "a stored name is kept";
    EXPECT_FALSE(f.skins->active()) << "reading is not a click while shown";
    f.c<QCheckBox>("SkinUse")->click();
    f.c<QCheckBox>("SkinUse")->click();
    EXPECT_TRUE(f.skins->active());
    EXPECT_EQ(f.skins->name(), "Gone");
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_TRUE(f.skins->appliedFile().isEmpty());
}

TEST(SettsMainWindow, StartUpSkinDoorOpensOneDialogAndATimedCheckDiscardsItWhenHidden)
{
    test::SettsFixture f("[TMainForm]\r\nSkinUse_Checked=True\r\nSkinNames_Text=dark\r\n");
    const QString skins = f.home.paths.home + "/Skins";
    copyShippedSkins(skins);
    AppCore core(f.home.paths);
    NoSessions sessions;
    core.sessions = &sessions;
    MainWindow main(core);
    const int row = core.MailBoxMT.appendRow();
    core.MailBoxMT.setValue(row, "MB_CHK", true);
    EXPECT_EQ(qApp->styleSheet(), sheetOf("Dark", skins)) << "skins apply at start";
    StatView stat(core, main.starter());
    TrayIcon tray;
    main.attach(&stat, &tray);
    main.show();
    ASSERT_TRUE(waitFor([&] { return core.startedMark == 1; }));

    EXPECT_EQ(main.settsDialog(), nullptr);
    QTest::mouseClick(main.sButton2, Qt::LeftButton);
    Setts *first = main.settsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    QTest::mouseClick(main.sButton2, Qt::LeftButton);
    EXPECT_EQ(main.settsDialog(), first) << "one dialog at a time";

    // A shown dialog survives the timed check; a hidden one is discarded before it.
    core.Timer1.start(0);
    ASSERT_TRUE(waitFor([&] { return sessions.checks == 1; }));
    EXPECT_EQ(main.settsDialog(), first);
    QTest::mouseClick(first->sButton2, Qt::LeftButton);
    EXPECT_EQ(main.settsDialog(), first) << "closing hides";
    QSignalSpy gone(first, &QObject::destroyed);
    core.Timer1.start(0);
    ASSERT_TRUE(waitFor([&] { return sessions.checks == 2; }));
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(main.settsDialog(), nullptr);
    QTest::mouseClick(main.sButton2, Qt::LeftButton);
    Setts *second = main.settsDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());

    // Closed while its "Тест" sound still plays: the tick must not pull it from under the
    // waiting handler.
    QDir().mkpath(f.home.paths.mediaFolder);
    QFile wav(f.home.paths.mediaFolder + "/Chimes.wav");
    wav.open(QIODevice::WriteOnly);
    wav.close();
    bool survived = false;
    second->playSound = [&](const QString &) {
        second->hide();
        core.Timer1.start(0);
        waitFor([&] { return sessions.checks == 3; });
        survived = main.settsDialog() == second;
    };
    QTest::mouseClick(second->findChild<QPushButton *>("sButton4"), Qt::LeftButton);
    EXPECT_EQ(sessions.checks, 3);
    EXPECT_TRUE(survived);

    // Every window changes with the skin, and no skin needs more room than the plain look
    // where the main window's fixed sizes hold it.
    const QSize plainNeed = main.layout()->minimumSize().expandedTo(main.size());
    QHash<QPushButton *, int> plainButton;
    for (QPushButton *b : main.findChildren<QPushButton *>())
        plainButton[b] = qMax(b->width(), b->sizeHint().width());
    for (const QString &skin : {QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("Contrast")}) {
        main.skins().start(skin, true);
        QTest::qWait(1);
        const QSize need = main.layout()->minimumSize();
        EXPECT_LE(need.width(), plainNeed.width()) << skin.toStdString();
        EXPECT_LE(need.height(), plainNeed.height()) << skin.toStdString();
        for (QPushButton *b : main.findChildren<QPushButton *>())
            EXPECT_LE(b->sizeHint().width(), plainButton[b]) << skin.toStdString() << ' ' << b->objectName().toStdString();
        main.grab().save(QStringLiteral(QF_BINARY_DIR "/main-window-%1.png").arg(skin));
    }
    core.settings.ExitConf_Checked = false;
    core.sessions = nullptr;
}

// Under each look: every caption is wide enough for its text and every spin edit lies
// inside its caption's run of blanks. The grabs are saved to look at.
TEST(SettsLook, CaptionsFitAndSpinEditsSitInTheirGaps)
{
    test::SettsFixture f;
    copyShippedSkins(f.skinDir());
    Setts &d = f.open();
    for (const QString &skin : {QString(), QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("Contrast")}) {
        f.skins->start(skin, !skin.isEmpty());
        const QString tag = skin.isEmpty() ? QStringLiteral("plain") : skin;
        for (int page = 0; page < d.pages->count(); ++page) {
            d.sTreeView1->setCurrentItem(d.sTreeView1->topLevelItem(page));
            QTest::qWait(1);
            QWidget *p = d.pages->currentWidget();
            for (QWidget *w : p->findChildren<QWidget *>()) {
                // The line edits' own browse buttons are Qt's business.
                if (!w->isVisibleTo(p) || qobject_cast<QLineEdit *>(w->parentWidget()))
                    continue;
                if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w))
                    EXPECT_GE(w->width(), w->sizeHint().width())
                        << tag.toStdString() << " page " << page << ' ' << w->objectName().toStdString();
                auto *spin = qobject_cast<QSpinBox *>(w);
                if (!spin || spin->parentWidget() == p || qobject_cast<QWidget *>(spin->parent())->layout())
                    continue;
                // A spin edit placed in its caption: inside the caption, clear of its words.
                QWidget *caption = spin->parentWidget();
                const QString text = caption->property("text").toString();
                const int gap = text.indexOf(QStringLiteral("   "));
                ASSERT_GE(gap, 0);
                int gapEnd = gap;
                while (gapEnd < text.size() && text[gapEnd] == ' ')
                    ++gapEnd;
                const QFontMetrics fm = caption->fontMetrics();
                const QRect g = spin->geometry();
                EXPECT_TRUE(caption->rect().contains(g)) << tag.toStdString() << ' ' << spin->objectName().toStdString();
                const int textWidth = fm.horizontalAdvance(text);
                const int right = caption->contentsRect().left() + textWidth;
                EXPECT_GE(g.left(), fm.horizontalAdvance(text.left(gap))) << spin->objectName().toStdString();
                EXPECT_LE(g.right(), right - fm.horizontalAdvance(text.mid(gapEnd)) + 24) << spin->objectName().toStdString();
                EXPECT_GE(g.width(), fm.horizontalAdvance(QStringLiteral("888")) + 8) << spin->objectName().toStdString();
            }
            d.grab().save(QStringLiteral(QF_BINARY_DIR "/settings-%1-page%2.png").arg(tag).arg(page));
        }
    }
}
