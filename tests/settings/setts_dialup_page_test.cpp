// The page "Менеджер соединений" over a scripted dial-up service: the entry list, the login
// of the chosen entry, and its numbers kept in the settings file.
#include "dialup/DialLoginBox.h"
#include "dialup/FakeDialBackend.h"
#include "dialup/logic/DialController.h"
#include "dialup/logic/NmcliBackend.h"
#include "settings/SettsFixture.h"

#include <QInputDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "editors/SettsChoiceBox.h"

using namespace qf;

namespace {

// A settings fixture joined to a fake dial backend with two entries. Only Modem has a login and
// numbers until a test adds Office's.
struct DialUpPage {
    test::SettsFixture f;
    test::FakeDialBackend backend;
    test::FakeLogin login;
    bool wanted = false;
    int attempts = 0;
    std::unique_ptr<DialController> dial;

    // The section header is prefixed, so the caller's keys land in TMainForm and any sections the
    // caller appends follow it.
    explicit DialUpPage(const QByteArray &ini)
        : f("[TMainForm]\r\n" + ini)
    {
        backend.entries = {"Modem", "Office"};
        backend.params["Modem"] = {"user", "pw"};
        backend.properties["Modem"] = {"5550000", {"5550001", "5550002"}};
    }
    // Members are destroyed after this body in reverse order, dial first. Resetting the dialog
    // here ends it before the controller it was given.
    ~DialUpPage() { f.dlg.reset(); }   // the page holds the controller

    Setts &open()
    {
        // Unlike the fixture's open(), this loads the running settings before the controller is
        // built, and it hands the controller to the dialog.
        f.core = std::make_unique<AppCore>(f.home.paths);
        f.core->reloadSettings();
        dial = std::make_unique<DialController>(*f.core, backend, login, [](CheckSource) {}, wanted, attempts);
        f.skins = std::make_unique<SettsSkins>(QStringList{f.skinDir()});
        f.dlg = std::make_unique<Setts>(*f.core, *f.skins, nullptr, dial.get());
        f.dlg->show();
        // Entry 5 of the tree is the dial-up page, so its controls are on the page shown.
        f.dlg->sTreeView1->setCurrentItem(f.dlg->sTreeView1->topLevelItem(5));
        return *f.dlg;
    }
    QStringList numbers() const
    {
        QStringList l;
        auto *list = f.c<QListWidget>("DUpListPhone");
        for (int i = 0; i < list->count(); ++i)
            l << list->item(i)->text();
        return l;
    }
    // Reads a key from the section named after a dial entry, where the page keeps that entry's
    // numbers.
    QByteArray stored(const QByteArray &entry, const QByteArray &key) const { return f.ini().value(entry, key); }
    void click(const char *button) { QTest::mouseClick(f.c<QAbstractButton>(button), Qt::LeftButton); }
    template <typename T>
    T *box(const char *name) const { return f.dlg->findChild<T *>(QString::fromLatin1(name)); }
};

TEST(DialUpPage, PanelAndEntryListFollowTheDialUpChoice)
{
    DialUpPage p("");
    p.open();
    auto *panel = p.f.c<QWidget>("DUpPanel");
    auto *name = p.f.c<SettsChoiceBox>("DialUpName");
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_EQ(name->count(), 0) << "dial-up not used: the service is not asked";

    // Text typed before dial-up is chosen must survive the list being filled afterwards.
    name->setText("Typed");
    p.click("RBDialUp");
    EXPECT_TRUE(panel->isEnabled());
    for (const char *c : {"DialUpName", "sButton6", "LoginName", "LoginPass", "DUpListPhone", "sBitBtn1",
                          "sBitBtn2", "PDial", "sRadioButton1", "DCount", "CBDUpDisconect", "CBDUpWhite"})
        EXPECT_TRUE(p.f.c<QWidget>(c)->isEnabled()) << c;
    // Choosing dial-up asks the backend, which fills the list with both entries in its order.
    ASSERT_EQ(name->count(), 2);
    EXPECT_EQ(name->itemText(1), "Office");
    EXPECT_EQ(name->text(), "Typed") << "filling the list keeps the name in the field";

    p.click("sRBNoDU");
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(p.f.c<QWidget>("LoginName")->isEnabled());
}

TEST(DialUpPage, NumberListComesFromTheSettingsFileFirstElseTheEntryAndIsWrittenBackWhenCountsDiffer)
{
    struct Case {
        const char *name;
        QByteArray section;
        QStringList shown;
        QByteArray countAfter;
    };
    // Numbers come from the entry's section when there is one, otherwise from the entry itself,
    // main number first. NumCount is rewritten when it differs from the list shown. Three with
    // Num2 missing becomes 2, no section becomes 3, and a matching 2 stays.
    const Case cases[] = {
        {"settings file", "[Modem]\r\nNumCount=2\r\nNum1=111\r\nNum2=222\r\n", {"111", "222"}, "2"},
        {"no section: the entry's own, canonical first", "", {"5550000", "5550001", "5550002"}, "3"},
        {"an empty position is left out", "[Modem]\r\nNumCount=3\r\nNum1=111\r\nNum3=333\r\n", {"111", "333"}, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialUpPage p("RBDialUp_Checked=True\r\nDialUpName_Text=Modem\r\n" + c.section);
        p.open();
        EXPECT_EQ(p.f.c<SettsChoiceBox>("DialUpName")->count(), 2);
        EXPECT_EQ(p.f.c<QLineEdit>("LoginName")->text(), "user");
        EXPECT_EQ(p.f.c<QLineEdit>("LoginPass")->text(), "pw");
        EXPECT_EQ(p.f.c<QLineEdit>("LoginPass")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(p.numbers(), c.shown);
        EXPECT_EQ(p.stored("Modem", "NumCount"), c.countAfter);
        for (int i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(p.stored("Modem", "Num" + QByteArray::number(i + 1)), c.shown[i].toLatin1());
        EXPECT_EQ(p.f.core->settings.DialNumCount, c.shown.size()) << "the dial uses the list shown";
    }
}

TEST(DialUpPage, ChoosingAnotherEntryShowsItsLoginAndNumbers)
{
    DialUpPage p("RBDialUp_Checked=True\r\nDialUpName_Text=Modem\r\n");
    p.backend.params["Office"] = {"boss", ""};
    // Office gets a login with no password and a single number without alternates.
    p.backend.properties["Office"] = {"7770000", {}};
    p.open();
    auto *name = p.f.c<SettsChoiceBox>("DialUpName");
    name->setCurrentIndex(1);
    // The signal is emitted by hand after setting the index, standing in for a user's pick.
    emit name->textActivated("Office");
    EXPECT_EQ(p.dial->entry().name, "Office");
    EXPECT_EQ(p.f.c<QLineEdit>("LoginName")->text(), "boss");
    EXPECT_EQ(p.f.c<QLineEdit>("LoginPass")->text(), "");
    EXPECT_EQ(p.numbers(), QStringList{"7770000"});
    // Showing an entry that has no section writes its one number, so NumCount is 1.
    EXPECT_EQ(p.stored("Office", "NumCount"), "1");

    // "Изменить" shows the entry's login again and reads its numbers anew.
    p.f.c<QLineEdit>("LoginName")->setText("scratch");
    // The file is changed behind the dialog so that sButton6, Изменить, has something new to read.
    ASSERT_TRUE(IniFile::writeValue(p.f.home.paths.settingsFile, "Office", "NumCount", "2"));
    ASSERT_TRUE(IniFile::writeValue(p.f.home.paths.settingsFile, "Office", "Num2", "7770009"));
    p.click("sButton6");
    EXPECT_EQ(p.f.c<QLineEdit>("LoginName")->text(), "boss");
    EXPECT_EQ(p.numbers(), (QStringList{"7770000", "7770009"}));
}

TEST(DialUpPage, LoginFieldsAreStoredWithTheEntryWhenLeft)
{
    DialUpPage p("RBDialUp_Checked=True\r\nDialUpName_Text=Modem\r\n");
    Setts &d = p.open();
    // Focus changes reach the fields only in an active window, so the test waits for activation
    // before moving focus.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto *user = p.f.c<QLineEdit>("LoginName");
    auto *pass = p.f.c<QLineEdit>("LoginPass");

    user->setFocus();
    user->selectAll();
    QTest::keyClicks(user, "bob");
    pass->setFocus();   // leaving the field
    // Each leave stores the whole login once; the second store below carries over the user from
    // the first.
    ASSERT_EQ(p.backend.stored.size(), 1);
    EXPECT_EQ(p.backend.stored[0].userName, "bob");
    EXPECT_EQ(p.backend.stored[0].password, "pw") << "the other half of the login stays";

    pass->selectAll();
    QTest::keyClicks(pass, "new");
    user->setFocus();
    ASSERT_EQ(p.backend.stored.size(), 2);
    EXPECT_EQ(p.backend.stored[1].userName, "bob");
    EXPECT_EQ(p.backend.stored[1].password, "new");
    EXPECT_EQ(p.dial->entry().params.password, "new") << "the next dial uses it";
}

TEST(DialUpPage, LoginIsNotStoredWithoutAChosenEntry)
{
    // There is no DialUpName_Text, so no entry is chosen and the backend's stored list must stay
    // empty.
    DialUpPage p("RBDialUp_Checked=True\r\n");
    Setts &d = p.open();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto *user = p.f.c<QLineEdit>("LoginName");
    user->setFocus();
    QTest::keyClicks(user, "bob");
    p.f.c<QLineEdit>("LoginPass")->setFocus();
    EXPECT_TRUE(p.backend.stored.isEmpty());
}

TEST(DialUpPage, AddAppendsTheTypedNumberAndWritesTheList)
{
    DialUpPage p("RBDialUp_Checked=True\r\nDialUpName_Text=Modem\r\n[Modem]\r\nNumCount=1\r\nNum1=111\r\n");
    p.open();
    // sBitBtn1 is the add button; its input box is found by object name.
    p.click("sBitBtn1");
    auto *in = p.box<QInputDialog>("AddNumberBox");
    ASSERT_TRUE(in) << "shown without a nested loop, so the test goes on";
    EXPECT_EQ(in->windowTitle(), QStringLiteral("Добавление номера"));
    EXPECT_EQ(in->labelText(), QStringLiteral("Укажите новы номер"));
    EXPECT_EQ(in->textValue(), "");
    in->setTextValue("222");
    in->accept();
    EXPECT_EQ(p.numbers(), (QStringList{"111", "222"}));
    EXPECT_EQ(p.stored("Modem", "NumCount"), "2");
    EXPECT_EQ(p.stored("Modem", "Num2"), "222");
    EXPECT_EQ(p.f.core->settings.DialNumCount, 2);

    // Cancelled, or confirmed empty: the list and the file stay as they are.
    for (bool cancel : {true, false}) {
        // The first round cancels and the second confirms the box's empty starting text; neither
        // may change the list or the file.
        p.click("sBitBtn1");
        QCoreApplication::processEvents();   // the closed box deletes itself
        in = p.box<QInputDialog>("AddNumberBox");
        ASSERT_TRUE(in);
        if (cancel)
            in->reject();
        else
            in->accept();
        EXPECT_EQ(p.numbers(), (QStringList{"111", "222"}));
        EXPECT_EQ(p.stored("Modem", "NumCount"), "2");
    }
}

TEST(DialUpPage, DeleteRemovesTheSelectedNumberOnYesOnly)
{
    DialUpPage p("RBDialUp_Checked=True\r\nDialUpName_Text=Modem\r\n[Modem]\r\nNumCount=3\r\nNum1=111\r\nNum2=222\r\nNum3=333\r\n");
    p.open();
    auto *list = p.f.c<QListWidget>("DUpListPhone");
    // Clicks delete, takes the last visible QMessageBox among the dialog's children because
    // earlier boxes may remain, and answers it. A failed ASSERT returns only from this lambda.
    auto answer = [&](QMessageBox::StandardButton b) {
        p.click("sBitBtn2");
        QMessageBox *q = nullptr;
        for (QMessageBox *m : p.f.dlg->findChildren<QMessageBox *>())
            if (m->isVisible())
                q = m;
        ASSERT_TRUE(q);
        EXPECT_EQ(q->text(), QStringLiteral("Удалить номер?"));
        QTest::mouseClick(q->button(b), Qt::LeftButton);
        QCoreApplication::processEvents();
    };

    // The question is asked even with no row selected, and Yes then removes nothing.
    answer(QMessageBox::Yes);
    EXPECT_EQ(p.numbers().size(), 3) << "no number selected: nothing removed";

    list->setCurrentRow(1);
    answer(QMessageBox::No);
    EXPECT_EQ(p.numbers().size(), 3);

    list->setCurrentRow(1);
    answer(QMessageBox::Yes);
    EXPECT_EQ(p.numbers(), (QStringList{"111", "333"}));
    EXPECT_EQ(p.stored("Modem", "NumCount"), "2");
    EXPECT_EQ(p.stored("Modem", "Num2"), "333");
    EXPECT_FALSE(p.f.ini().contains("Modem", "Num3")) << "the section is written anew";

    list->setCurrentRow(0);
    // Leaves a screenshot of the page in the folder named by QF_BINARY_DIR.
    p.f.dlg->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/settings-dialup-page.png");
}

TEST(DialLoginBox, PrefilledUserTypedPasswordAndCancel)
{
    test::guiApp();
    DialLoginBox box;
    QByteArray user = "user", password;
    // askLogin runs a modal loop, so the typing and accept are queued to run inside it.
    QTimer::singleShot(0, &box, [&] {
        EXPECT_EQ(box.LoginName->text(), "user");
        EXPECT_EQ(box.LoginPass->echoMode(), QLineEdit::Password);
        QTest::keyClicks(box.LoginPass, "secret");
        box.grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/dial-login-box.png");
        box.accept();
    });
    // The field is prefilled from user, and the typed password comes back through password.
    ASSERT_TRUE(box.askLogin(user, password));
    EXPECT_EQ(user, "user");
    EXPECT_EQ(password, "secret");
    EXPECT_TRUE(box.LoginPass->text().isEmpty()) << "the password does not stay in the box";

    QTimer::singleShot(0, &box, [&] {
        QTest::keyClicks(box.LoginPass, "other");
        box.reject();
    });
    // A rejected box returns false and leaves both out values as they were.
    EXPECT_FALSE(box.askLogin(user, password));
    EXPECT_EQ(password, "secret") << "a cancelled box gives nothing";
}

} // namespace

TEST(DialUpPage, WithoutNmcliThePageSaysSoAndNothingCanDial)
{
    // NetworkManager's tool is not on the PATH: the real backend, as on a desktop without it.
    test::SettsFixture f("[TMainForm]\r\n");
    QTemporaryDir empty;
    const QByteArray oldPath = qgetenv("PATH");
    // PATH points at an empty folder so the real backend finds no nmcli. It is restored at the
    // end, which is always reached because only EXPECT checks come before it.
    qputenv("PATH", empty.path().toUtf8());
    f.core = std::make_unique<AppCore>(f.home.paths);
    f.core->reloadSettings();
    // The real backend is given the core's vault and a login file inside the temporary home.
    NmcliBackend nmcli(f.core->vault, f.home.paths.home + "/dial.logins");
    test::FakeLogin login;
    bool wanted = false;
    int attempts = 0;
    auto dial = std::make_unique<DialController>(*f.core, nmcli, login, [](CheckSource) {}, wanted, attempts);
    f.skins = std::make_unique<SettsSkins>(QStringList{f.skinDir()});
    f.dlg = std::make_unique<Setts>(*f.core, *f.skins, nullptr, dial.get());
    f.dlg->show();
    // Entry 5 shows the dial-up page, and pending events are processed before the note's
    // visibility is checked.
    f.dlg->sTreeView1->setCurrentItem(f.dlg->sTreeView1->topLevelItem(5));
    QCoreApplication::processEvents();
    auto *note = f.c<QLabel>("DialUpUnavailable");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains("nmcli")) << note->text().toStdString();
    EXPECT_FALSE(f.c<QWidget>("RBDialUp")->isEnabled()) << "dial-up cannot be chosen";
    EXPECT_FALSE(f.c<QWidget>("DUpPanel")->isEnabled());
    f.dlg->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/settings-dialup-without-nmcli.png");
    qputenv("PATH", oldPath);
    // The dialog is reset here because the local dial, declared after f, is destroyed before f
    // while the dialog still holds it.
    f.dlg.reset();
}
