// The sender list editor opened from the main window: its half of the list in its own view
// while a check still sees every row, adding, deleting, sorting, in-place edits, the imports
// of the white list, and the use counts of opener and editor.
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/TableDefs.h"
#include "editors/AddAdr.h"
#include "editors/EditList.h"
#include "editors/MBoxList.h"
#include "editors/MemTableModel.h"
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "platform/Codec.h"
#include "shell/MainWindow.h"
#include "support/TempHome.h"
#include "EditorTesting.h"

#include <QFileDialog>
#include <QSignalSpy>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace qf;
using test::answer;
using test::openMessage;

namespace {

const char *kFixtures = QF_FIXTURES_DIR "/addressbook/";

struct SenderEditor : ::testing::Test {
    test::TempHome home;
    AppCore app{(test::guiApp(), home.paths)};
    std::unique_ptr<MainWindow> main;

    void SetUp() override
    {
        // The sender file: two white and two black senders.
        MemTable bw("BWList", tables::BWList());
        bw.open();
        for (auto [name, address, black] :
             {std::tuple{"Друг", "friend@box.ru", false}, std::tuple{"Альфа", "zeta@x.ru", false},
              std::tuple{"Спамер", "black@spam.ru", true}, std::tuple{"Еще", "a@spam.ru", true}}) {
            const int r = bw.appendRow();
            bw.setValue(r, "bl_name", w(name));
            bw.setValue(r, "bl_adress", QByteArray(address));
            bw.setValue(r, "BL_SERV", QByteArray(address).mid(QByteArray(address).indexOf('@') + 1));
            bw.setValue(r, "BL_DEL", black);
            bw.setValue(r, "BL_DATA", todayDayNumber());   // recent: start-up expiry keeps it
        }
        QString error;
        ASSERT_TRUE(DataFile::save(bw, home.data(files::Senders), &error)) << error.toStdString();
        main = std::make_unique<MainWindow>(app);   // loads the tables as at start
        app.TodayDayNumber = 740000;
    }
    void TearDown() override
    {
        app.settings.ExitConf_Checked = false;
        main.reset();
    }

    EditList *open(bool black)
    {
        (black ? main->sBitBtn3 : main->sBitBtn4)->click();
        auto *editor = main->findChild<EditList *>();
        EXPECT_TRUE(editor && editor->isVisible());
        return editor;
    }
    static QStringList column(const EditList *e, int c)
    {
        QStringList out;
        for (int r = 0; r < e->model()->rowCount(); ++r)
            out << e->model()->index(r, c).data().toString();
        return out;
    }
    QVector<QByteArray> whiteAddresses() const
    {
        QVector<QByteArray> out;
        const MemTable &bw = app.lists.BWList;
        for (int r = 0; r < bw.rowCount(); ++r)
            if (!bw.boolean(r, "BL_DEL"))
                out << bw.text(r, "bl_adress");
        return out;
    }
    // What the check does with one message from `from`, in filtering mode `mode`.
    bool passes(const QByteArray &from, int mode)
    {
        CurrentMessage m;
        m.FromAddress = from;
        m.Subject = "Hello";
        m.MessageId = "<id@x>";
        RuleSet rules;
        bool disposed = false;
        ClassifyScope scope{app, m, rules, {"me@box.ru", true}, false, [&](int) { disposed = true; }};
        app.mode = mode;
        app.RxMD1.clearRows();
        ClassifyMessage(scope, 1);
        return !disposed && app.RxMD1.rowCount() == 1 && app.RxMD1.integer(0, "TYPE") == 1;
    }
};

} // namespace

TEST_F(SenderEditor, BlackEditorShowsItsHalfAddsBlackRowsAndTheCheckStillSeesEveryRow)
{
    EditList *e = open(true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->windowTitle(), QString::fromUtf8("Редактирование \"черного\" списка"));
    EXPECT_EQ(e->mark(), EditList::Black);
    EXPECT_TRUE(e->sContainer1->isHidden());
    EXPECT_EQ(app.lists.BWList.useCount, 2);   // the opener and the editor
    EXPECT_EQ(column(e, 1), (QStringList{"black@spam.ru", "a@spam.ru"}));

    // A check meanwhile: the white list is whole for it, and the black list too.
    EXPECT_EQ(app.lists.BWList.rowCount(), 4);
    EXPECT_FALSE(app.lists.BWList.isFiltered());
    EXPECT_TRUE(passes("friend@box.ru", 2));
    EXPECT_FALSE(passes("black@spam.ru", 1));

    e->sButton1->click();
    auto *add = e->findChild<AddAdr *>();
    ASSERT_TRUE(add && add->isVisible());
    EXPECT_EQ(add->windowTitle(), QString::fromUtf8("Добавить адресс"));
    add->sEdit1->setText(QString::fromUtf8("Новый спамер"));
    add->sEdit2->setText("new@spam.example.ru");
    test::grabTo(add, "editors-addadr");
    add->SaveBtn->click();
    const MemTable &bw = app.lists.BWList;
    ASSERT_EQ(bw.rowCount(), 5);
    EXPECT_EQ(bw.text(4, "bl_name"), w("Новый спамер"));
    EXPECT_EQ(bw.text(4, "bl_adress"), "new@spam.example.ru");
    EXPECT_EQ(bw.text(4, "BL_SERV"), "spam.example.ru");
    EXPECT_TRUE(bw.boolean(4, "BL_DEL"));
    EXPECT_EQ(bw.integer(4, "BL_DATA"), 740000);
    EXPECT_EQ(e->model()->rowCount(), 3);
    EXPECT_EQ(e->currentRow(), 4);

    // "Отмена" adds nothing.
    e->sButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    add = e->findChild<AddAdr *>();
    ASSERT_TRUE(add);
    add->sEdit2->setText("nobody@x.ru");
    add->CancelBtn->click();
    EXPECT_EQ(bw.rowCount(), 5);
    test::grabTo(e, "editors-editlist-black");

    // Closing: both holds go, the table closes and is saved with every row.
    e->sBitBtn1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.lists.BWList.useCount, 0);
    EXPECT_FALSE(app.lists.BWList.isOpen());
    EXPECT_EQ(main->findChild<EditList *>(), nullptr);
    MemTable saved("BWList", tables::BWList());
    QString error;
    ASSERT_TRUE(DataFile::load(saved, home.data(files::Senders), &error));
    EXPECT_EQ(saved.rowCount(), 5);
}

TEST_F(SenderEditor, DeleteAsksSortsByTitleAndEditsInPlace)
{
    EditList *e = open(false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->windowTitle(), QString::fromUtf8("Редактирование \"белого\" списка"));
    EXPECT_FALSE(e->sContainer1->isHidden());
    EXPECT_TRUE(e->sRB1->isChecked());
    EXPECT_EQ(column(e, 1), (QStringList{"friend@box.ru", "zeta@x.ru"}));

    // A click on the name title sorts on bl_del, then bl_name (Windows-1251 order).
    QHeaderView *h = e->DBGridEh1->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(column(e, 0), (QStringList{QString::fromUtf8("Альфа"), QString::fromUtf8("Друг")}));
    EXPECT_EQ(e->currentRow(), 1);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(column(e, 1), (QStringList{"friend@box.ru", "zeta@x.ru"}));
    EXPECT_EQ(e->currentRow(), 0);

    // An edit in the grid goes straight into the table; the server part follows the address.
    e->model()->setData(e->model()->index(0, 1), "friend@new.example.ru", Qt::EditRole);
    EXPECT_EQ(app.lists.BWList.text(0, "bl_adress"), "friend@new.example.ru");
    EXPECT_EQ(app.lists.BWList.text(0, "BL_SERV"), "new.example.ru");

    for (auto button : {QMessageBox::No, QMessageBox::Yes}) {
        e->sButton2->click();
        QMessageBox *box = openMessage(e);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QString::fromUtf8("Будет удалена запись об отправителе из списка"));
        answer(box, button);
        EXPECT_EQ(app.lists.BWList.rowCount(), button == QMessageBox::No ? 4 : 3);
    }
    EXPECT_EQ(whiteAddresses(), (QVector<QByteArray>{"zeta@x.ru"}));
    EXPECT_EQ(column(e, 1), (QStringList{"zeta@x.ru"}));
    e->reject();   // the close box or Esc releases the same way
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.lists.BWList.useCount, 0);
}

TEST_F(SenderEditor, WhiteEditorImportsATextExportAndAVCardFileWithoutDuplicates)
{
    EditList *e = open(false);
    ASSERT_TRUE(e);

    // The text import through its file dialog.
    e->sRB2->click();
    e->sButton3->click();
    auto *dialog = e->findChild<QFileDialog *>("OpenDialog1");
    ASSERT_TRUE(dialog && dialog->isVisible());
    dialog->selectFile(QString::fromLatin1(kFixtures) + "thebat-export.txt");
    QMetaObject::invokeMethod(dialog, "accept");   // as its "Open" button does
    // Already white: friend@box.ru. New: ivan (once), noname, the case-different Friend@Box.ru,
    // and black@spam.ru, which is only on the black list.
    EXPECT_EQ(whiteAddresses(), (QVector<QByteArray>{"friend@box.ru", "zeta@x.ru", "ivan@example.ru",
                                                    "noname@example.ru", "Friend@Box.ru", "black@spam.ru"}));
    EXPECT_EQ(e->model()->rowCount(), 6);

    QSignalSpy imported(e, &EditList::vCardImported);
    ASSERT_TRUE(e->importVCardFile(QString::fromLatin1(kFixtures) + "contacts.vcf"));
    EXPECT_FALSE(e->importVCardFile(QString::fromLatin1(kFixtures) + "contacts.vcf"));   // one at a time
    ASSERT_TRUE(imported.wait(5000));
    EXPECT_TRUE(imported.takeFirst().at(0).toBool());
    // Every address of a card, the preferred first; those already white are not added again.
    EXPECT_EQ(whiteAddresses().mid(6), (QVector<QByteArray>{"ivan.home@example.ru", "petr@example.ru",
                                                           "john@example.org", "maria@example.ru",
                                                           "maria.first@example.ru", "olga@example.ru",
                                                           "olga.work@example.ru", "first@example.org",
                                                           "second@example.org"}));
    const MemTable &bw = app.lists.BWList;
    const int olga = bw.locate("bl_adress", "olga@example.ru");
    EXPECT_EQ(bw.text(olga, "bl_name"), w("Ольга, бухгалтер"));
    EXPECT_FALSE(bw.boolean(olga, "BL_DEL"));
    EXPECT_EQ(bw.integer(olga, "BL_DATA"), 740000);
    EXPECT_EQ(e->model()->rowCount(), 15);
    test::grabTo(e, "editors-editlist-white");

    // Unreadable files: the message of each import, and nothing is added.
    struct Case {
        bool vcard;
        QString path;
        const char *message;
    } cases[] = {
        {false, home.paths.home + "/missing.txt", "Не удается занести записи из файла!"},
        {true, home.paths.home + "/missing.vcf", "Не найден файл адресной книги!"},
        {true, QString::fromLatin1(kFixtures) + "thebat-export.txt", "Не найден файл адресной книги!"},
    };
    for (const Case &c : cases) {
        if (c.vcard) {
            ASSERT_TRUE(e->importVCardFile(c.path));
            ASSERT_TRUE(imported.wait(5000));
            EXPECT_FALSE(imported.takeFirst().at(0).toBool());
        } else {
            EXPECT_FALSE(e->importTextFile(c.path));
        }
        QMessageBox *box = openMessage(e);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.message));
        answer(box, QMessageBox::Ok);
        EXPECT_EQ(bw.rowCount(), 17);
    }
}

TEST_F(SenderEditor, MainWindowButtonsOpenTheEditorsWithoutWaitingForThem)
{
    // Each click returns at once with its window open: a check under it keeps running.
    main->sBitBtn1->click();
    auto *list = main->findChild<MBoxList *>();
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_NE(list->windowModality(), Qt::NonModal);
    list->sBitBtn4->click();
    EXPECT_FALSE(list->isVisible());

    EditList *e = open(false);
    ASSERT_TRUE(e);
    EXPECT_NE(e->windowModality(), Qt::NonModal);
    e->sBitBtn1->click();
}
