// The mailbox list window and the mailbox properties dialog, driven by object name: default
// ports, the fill order, the time-out bounds, cut lengths, refused ports, "Отмена", deleting,
// the file written on closing, and "Тест" against Dovecot.
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "editors/AdrSetup.h"
#include "editors/MBoxList.h"
#include "editors/MemTableModel.h"
#include "editors/logic/MailboxDefaults.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/TempHome.h"
#include "EditorTesting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTcpServer>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace qf;
using test::answer;
using test::openMessage;
using test::DovecotServer;

namespace {

// The fixture is the same as for the sign-in tests: a temporary home, and an AppCore created after
// the GUI application.
struct Mailboxes : ::testing::Test {
    test::TempHome home;
    AppCore app{(test::guiApp(), home.paths)};

    // Loading must succeed. The fresh home starts with an empty MailBoxMT, as the final row counts
    // of 0 and 1 show.
    void SetUp() override { ASSERT_TRUE(app.loadAtStart()); }

    // Appends a row directly to MailBoxMT, bypassing the dialog, and returns its index. Timeout
    // 120, check and delete set, fixed login, password and server, so edit-mode fills can be
    // compared against known values.
    int addRow(const QByteArray &address, int protocol, bool ssl, int port)
    {
        MemTable &t = app.MailBoxMT;
        const int r = t.appendRow();
        t.setValue(r, "MB_ADRESS", address);
        t.setValue(r, "MB_LOGIN", QByteArray("login"));
        t.setValue(r, "MB_PASS", QByteArray("secret-pw"));
        t.setValue(r, "MB_SERVER", QByteArray("mail.example.ru"));
        t.setValue(r, "MB_PROTOKOL", protocol);
        t.setValue(r, "MB_SSL", ssl);
        t.setValue(r, "MB_PORT", port);
        t.setValue(r, "MB_TIMEOUT", 120);
        t.setValue(r, "MB_CHK", true);
        t.setValue(r, "MB_DEL", true);
        return r;
    }
    // Snapshots every field of one row, so a test can prove the row was left exactly as it was.
    QVector<QVariant> rowValues(int r) const
    {
        QVector<QVariant> v;
        for (int f = 0; f < app.MailBoxMT.fieldCount(); ++f)
            v << app.MailBoxMT.value(r, f);
        return v;
    }
    // Types text as a user would. Select-all makes the typed digits replace the shown value
    // instead of being appended to it.
    static void typeInto(QSpinBox *box, const char *text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
    }
};

} // namespace

TEST_F(Mailboxes, NewModeDefaultsAndDefaultPortsOnProtocolAndSecurity)
{
    // A dialog built without setEditMode is in New mode with POP3 defaults: port 110, time-out 60,
    // no security.
    AdrSetup d(app);
    EXPECT_EQ(d.mode(), AdrSetup::Mode::New);
    EXPECT_TRUE(d.windowTitle().isEmpty());
    EXPECT_EQ(d.cbProt->currentText(), "POP3");
    EXPECT_EQ(d.cePort->value(), 110);
    EXPECT_EQ(d.ceTimeOut->value(), 60);
    EXPECT_EQ(d.cbSecurity->currentIndex(), kSecurityNone);
    EXPECT_FALSE(d.Setdel->isChecked());
    EXPECT_TRUE(d.setchk->isChecked());   // a new mailbox is meant to be checked
    EXPECT_EQ(d.sEdit2->echoMode(), QLineEdit::Password);
    // These lengths are the same limits that the saved login and password are cut to in the
    // time-out test.
    EXPECT_EQ(d.sEdit1->maxLength(), 254);
    EXPECT_EQ(d.sEdit2->maxLength(), 256);
    EXPECT_EQ(QStringList({d.cbSecurity->itemText(0), d.cbSecurity->itemText(1), d.cbSecurity->itemText(2)}),
              QStringList({QStringLiteral("Нет"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS")}));

    // A typed port is overwritten by the next default.
    const struct {
        // Each row is a combination and the port its default must set, starting from POP3/None at
        // 110.
        int protocol, security, port;
    } defaults[] = {{kProtocolPop3, kSecurityTls, 995},      {kProtocolPop3, kSecurityStartTls, 110},
                    {kProtocolImap, kSecurityStartTls, 143}, {kProtocolImap, kSecurityTls, 993},
                    {kProtocolImap, kSecurityNone, 143},     {kProtocolPop3, kSecurityNone, 110}};
    // The port is reset to 1234 each pass, so a stale right value cannot pass. When the protocol
    // already matches, only security changes. Otherwise security is set first and protocol last.
    // Trace: POP3/TLS gives 995. Then IMAP/STARTTLS: security is already STARTTLS, and the
    // protocol change gives 143.
    for (const auto &c : defaults) {
        d.cePort->setValue(1234);
        if (d.cbProt->currentIndex() == c.protocol)
            d.cbSecurity->setCurrentIndex(c.security);
        else {
            d.cbSecurity->setCurrentIndex(c.security);
            d.cbProt->setCurrentIndex(c.protocol);
        }
        EXPECT_EQ(d.cePort->value(), c.port) << c.protocol << ' ' << c.security;
    }
    d.cePort->setValue(2110);
    // Index -1 clears the protocol combo; with no protocol no default applies, so 2110 stays.
    d.cbProt->setCurrentIndex(-1);       // no protocol: the port is left alone
    EXPECT_EQ(d.cePort->value(), 2110);
}

// The stored ports are not the defaults (2995, 2993, and plain IMAP on 995). Filling protocol and
// security would overwrite them if the port were not filled last or kept.
TEST_F(Mailboxes, EditFillKeepsTheStoredPortOverTheSecurityDefault)
{
    struct Case {
        int protocol;
        bool ssl;
        int port;
    } cases[] = {{kProtocolPop3, true, 2995}, {kProtocolImap, true, 2993}, {kProtocolImap, false, 995}};
    for (const Case &c : cases) {
        // Each case appends its own row, so r differs per pass while earlier rows stay.
        const int r = addRow("box@example.ru", c.protocol, c.ssl, c.port);
        AdrSetup d(app);
        d.setEditMode(r);
        EXPECT_EQ(d.mode(), AdrSetup::Mode::Edit);
        EXPECT_EQ(d.cbProt->currentIndex(), c.protocol);
        // MB_SSL maps to the TLS index when true and to none when false.
        EXPECT_EQ(d.cbSecurity->currentIndex(), c.ssl ? kSecurityTls : kSecurityNone);
        EXPECT_EQ(d.cePort->value(), c.port) << c.port;
        EXPECT_EQ(d.sEdit1->text(), "login");
        EXPECT_EQ(d.sEdit2->text(), "secret-pw");
        EXPECT_EQ(d.ceTimeOut->value(), 120);
        EXPECT_TRUE(d.setchk->isChecked() && d.Setdel->isChecked());
    }
}

// The time-out is held to 10..3600 on save: 3 is stored as 10 and 9999 as 3600, while 600 and 10
// are kept.
TEST_F(Mailboxes, SavedTimeOutIsHeldInBoundsAndTextsAreCutToTheirFields)
{
    struct Case {
        const char *typed;
        int stored;
    } cases[] = {{"3", 10}, {"9999", 3600}, {"600", 600}, {"10", 10}};
    for (const Case &c : cases) {
        AdrSetup d(app);
        // Every text is longer than its field. Login 300 is cut to 254, password 300 to 256,
        // server 60 to 50, and the address keeps 5 Cyrillic letters plus 76 'a', 81 in all.
        d.sEdit1->setText(QString(300, QChar('l')));
        d.sEdit2->setText(QString(300, QChar('p')));
        d.sEdit3->setText(QString(60, QChar('s')));
        d.sEdit4->setText(QString::fromUtf8("адрес") + QString(90, QChar('a')));
        typeInto(d.ceTimeOut, c.typed);
        // The saved signal carries the row index that was written.
        QSignalSpy saved(&d, &AdrSetup::saved);
        d.SaveBtn->click();
        ASSERT_EQ(saved.count(), 1) << c.typed;
        const int r = saved.at(0).at(0).toInt();
        const MemTable &t = app.MailBoxMT;
        EXPECT_EQ(t.integer(r, "MB_TIMEOUT"), c.stored) << c.typed;
        EXPECT_EQ(t.text(r, "MB_LOGIN"), QByteArray(254, 'l'));
        EXPECT_EQ(t.text(r, "MB_PASS"), QByteArray(256, 'p'));
        EXPECT_EQ(t.text(r, "MB_SERVER"), QByteArray(50, 's'));
        EXPECT_EQ(t.text(r, "MB_ADRESS"), w("адрес") + QByteArray(76, 'a'));
        // Port and protocol were untouched, so POP3 (0) and its port 110 are stored.
        EXPECT_EQ(t.integer(r, "MB_PORT"), 110);
        EXPECT_EQ(t.integer(r, "MB_PROTOKOL"), 0);
    }
    // Leaving the field shows the bound as well.
    AdrSetup d(app);
    typeInto(d.ceTimeOut, "5000");
    // Return commits the typed text, and the shown value becomes the upper bound.
    QTest::keyClick(d.ceTimeOut, Qt::Key_Return);
    EXPECT_EQ(d.ceTimeOut->value(), 3600);
}

TEST_F(Mailboxes, CancelLeavesTheRowAndPortsOutOfRangeAreRefusedInTheDialog)
{
    const int r = addRow("box@example.ru", kProtocolPop3, true, 995);
    const QVector<QVariant> before = rowValues(r);
    {
        AdrSetup d(app);
        d.setEditMode(r);
        d.show();
        d.sEdit1->setText("changed");
        d.cbProt->setCurrentIndex(kProtocolImap);
        d.setchk->setChecked(false);
        // sButton1 is "Отмена": the dialog is rejected and hidden, and none of the three edits
        // reach the row.
        d.sButton1->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(d.isVisible());
    }
    EXPECT_EQ(rowValues(r), before);

    // Both "Записать" and "Тест" take any TCP port, 1..65535.
    struct Refusal {
        // save picks "Записать" when true and "Тест" when false; every refusal message names the
        // upper bound 65535, even for 0 and -5.
        int port;
        bool save;
        const char *bound;
    } refusals[] = {{65536, true, "65535"}, {0, true, "65535"}, {-5, true, "65535"},
                    {70000, false, "65535"}, {0, false, "65535"}};
    for (const Refusal &c : refusals) {
        AdrSetup d(app);
        d.setEditMode(r);
        d.show();
        d.cePort->setValue(c.port);
        (c.save ? d.SaveBtn : d.sButton2)->click();
        QMessageBox *box = openMessage(&d);
        ASSERT_TRUE(box) << c.port;
        EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.bound))) << box->text().toStdString();
        answer(box, QMessageBox::Ok);
        // After a refusal the dialog stays open, no test starts, and the row is untouched.
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.testRunning());
        EXPECT_EQ(rowValues(r), before) << c.port;
    }
    // No refusal appended a row; only the one from addRow exists.
    EXPECT_EQ(app.MailBoxMT.rowCount(), 1);
    // Ports above the old 16-bit limit are taken as they are, and shown again as stored.
    for (const int port : {32768, 40000, 65535}) {
        // Each port is saved, then a second dialog reads it back from the row.
        AdrSetup d(app);
        d.setEditMode(r);
        d.cePort->setValue(port);
        d.SaveBtn->click();
        EXPECT_EQ(app.MailBoxMT.integer(r, "MB_PORT"), port);
        AdrSetup again(app);
        again.setEditMode(r);
        EXPECT_EQ(again.cePort->value(), port);
    }
}

TEST_F(Mailboxes, SpamBoxFollowsDelSpamAndSavesFalseWhenDisabled)
{
    // addRow stores MB_DEL true, yet with delete-spam disabled the box is shown disabled and
    // unchecked, and saving writes false.
    const int r = addRow("box@example.ru", kProtocolPop3, false, 110);
    app.delSpamEnabled = false;
    AdrSetup d(app);
    d.setEditMode(r);
    EXPECT_FALSE(d.Setdel->isEnabled());
    EXPECT_FALSE(d.Setdel->isChecked());
    d.SaveBtn->click();
    EXPECT_FALSE(app.MailBoxMT.boolean(r, "MB_DEL"));
}

TEST_F(Mailboxes, APasswordTheKeyCouldNotOpenSurvivesAnEditOfOtherFields)
{
    // Loaded with another user's key: the field is empty and the sealed form rides along.
    const int r = addRow("box@example.ru", kProtocolPop3, false, 110);
    MemTable &t = app.MailBoxMT;
    const int pass = t.fieldIndex("MB_PASS");
    // An empty visible password plus a kept sealed value is the state of a row whose password the
    // current key could not open.
    t.setValue(r, pass, QByteArray());
    t.setKeptValue(r, pass, "sealed-elsewhere");
    {
        AdrSetup d(app);
        d.setEditMode(r);
        // Only the check box changes, so the save must carry the kept sealed value along instead
        // of writing the empty field.
        d.setchk->setChecked(false);
        d.SaveBtn->click();
    }
    EXPECT_EQ(t.keptValue(r, pass), "sealed-elsewhere");
    EXPECT_FALSE(t.boolean(r, "MB_CHK"));
    // A password typed anew replaces it.
    AdrSetup d(app);
    d.setEditMode(r);
    // A typed password becomes the value and clears the kept sealed form.
    d.sEdit2->setText("typed-anew");
    d.SaveBtn->click();
    EXPECT_EQ(t.text(r, "MB_PASS"), "typed-anew");
    EXPECT_TRUE(t.keptValue(r, pass).isEmpty());
}

TEST_F(Mailboxes, ListAddsEditsDeletesAndWritesTheFileWithThePasswordSealed)
{
    MBoxList list(app);
    EXPECT_EQ(list.windowTitle(), QString::fromUtf8("Список проверяемых адресов"));
    list.show();
    // fileWritten is emitted once, on closing, with success as its argument.
    QSignalSpy written(&list, &MBoxList::fileWritten);

    // sBitBtn1 adds and opens the properties dialog, which properties() returns while it exists.
    list.sBitBtn1->click();
    AdrSetup *d = list.properties();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mode(), AdrSetup::Mode::New);
    d->sEdit4->setText(QString::fromUtf8("почта@пример.рф"));
    d->sEdit1->setText("user");
    d->sEdit2->setText("very-secret");
    d->sEdit3->setText("127.0.0.1");
    d->setchk->setChecked(true);
    test::grabTo(d, "editors-adrsetup");
    d->SaveBtn->click();
    // The saved dialog's deletion is posted; flushing deferred deletes lets properties() report
    // none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list.properties());
    ASSERT_EQ(app.MailBoxMT.rowCount(), 1);
    EXPECT_EQ(list.DBGridEh1->model()->rowCount(), 1);
    EXPECT_EQ(list.DBGridEh1->model()->index(0, 1).data().toString(), QString::fromUtf8("почта@пример.рф"));
    // Column 0 shows MB_CHK as a check state and column 1 shows the address.
    EXPECT_EQ(list.DBGridEh1->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Nothing is written before the window closes.
    EXPECT_FALSE(QFile::exists(home.data(files::Mailboxes)));

    list.sBitBtn1->click();
    list.properties()->sEdit4->setText("second@example.ru");
    list.properties()->SaveBtn->click();
    ASSERT_EQ(app.MailBoxMT.rowCount(), 2);
    // The new row becomes current, so "Свойства" below opens it.
    EXPECT_EQ(list.currentRow(), 1);
    test::grabTo(&list, "editors-mboxlist");

    // "Свойства" on the current row.
    list.sBitBtn2->click();
    ASSERT_TRUE(list.properties());
    EXPECT_EQ(list.properties()->mode(), AdrSetup::Mode::Edit);
    EXPECT_EQ(list.properties()->sEdit4->text(), "second@example.ru");
    // Cancelling the edit leaves both rows unchanged.
    list.properties()->sButton1->click();

    // Deleting asks; No keeps the row, Yes deletes it and the first row becomes current.
    for (auto button : {QMessageBox::No, QMessageBox::Yes}) {
        // sBitBtn3 deletes the current row, the second one: No keeps it and Yes removes it,
        // leaving the Cyrillic address.
        list.sBitBtn3->click();
        QMessageBox *box = openMessage(&list);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QString::fromUtf8("Вы хотите удалить запись?"));
        answer(box, button);
    }
    ASSERT_EQ(app.MailBoxMT.rowCount(), 1);
    EXPECT_EQ(app.MailBoxMT.text(0, "MB_ADRESS"), w("почта@пример.рф"));
    EXPECT_EQ(list.currentRow(), 0);

    // Closing writes the file and emits fileWritten once.
    list.sBitBtn4->click();
    EXPECT_FALSE(list.isVisible());
    ASSERT_EQ(written.count(), 1);
    EXPECT_TRUE(written.at(0).at(0).toBool());
    QFile f(home.data(files::Mailboxes));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The password never appears in plain text in the file, yet loading with app.vault gives it
    // back.
    EXPECT_FALSE(f.readAll().contains("very-secret"));
    MemTable loaded("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(loaded, home.data(files::Mailboxes), app.vault, nullptr));
    ASSERT_EQ(loaded.rowCount(), 1);
    EXPECT_EQ(loaded.text(0, "MB_PASS"), "very-secret");
    EXPECT_EQ(loaded.text(0, "MB_LOGIN"), "user");
    EXPECT_TRUE(loaded.boolean(0, "MB_CHK"));
}

TEST_F(Mailboxes, WriteFailureIsShownAndDeletingDuringACheckIsRefused)
{
    addRow("one@example.ru", kProtocolPop3, false, 110);
    // The list gets an owner because a message after closing is shown on the owner, where it is
    // looked up.
    QWidget owner;
    MBoxList list(app, &owner);
    list.show();

    // While a check cycle is active, deleting is refused with a message mentioning "проверка", and
    // the row stays.
    app.cycleActive = true;
    list.sBitBtn3->click();
    QMessageBox *refusal = openMessage(&list);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->text().contains(QString::fromUtf8("проверка")));
    answer(refusal, QMessageBox::Ok);
    EXPECT_EQ(app.MailBoxMT.rowCount(), 1);
    app.cycleActive = false;

    // The file's place is taken by a folder: the save fails, the rows stay in memory.
    QFile::remove(home.data(files::Mailboxes));
    // A folder at the file's path makes the write fail on closing.
    ASSERT_TRUE(QDir().mkpath(home.data(files::Mailboxes)));
    QSignalSpy written(&list, &MBoxList::fileWritten);
    list.sBitBtn4->click();
    ASSERT_EQ(written.count(), 1);
    EXPECT_FALSE(written.at(0).at(0).toBool());
    QMessageBox *box = openMessage(&owner);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().startsWith(QString::fromUtf8("Немогу сохранить файл ADRESSBOOK.FNQ")));
    answer(box, QMessageBox::Ok);
    // The failed write leaves the in-memory rows as they were.
    EXPECT_EQ(app.MailBoxMT.rowCount(), 1);
}

TEST_F(Mailboxes, TestConnectionAgainstDovecot)
{
    // Cases: POP3 right and wrong password, IMAPS with TLS, and plain IMAP with a wrong password.
    QF_SHARED_DOVECOT(dovecot);
    ASSERT_TRUE(test::MailboxHome(home.paths).trustCa(dovecot.caCertPath()));
    const DovecotServer::User user = dovecot.newUser();
    using S = DovecotServer::Service;
    struct Case {
        S service;
        int protocol;
        bool ssl;
        QByteArray password;
        bool ok;
    } cases[] = {
        {S::Pop3, kProtocolPop3, false, user.password, true},
        {S::Pop3, kProtocolPop3, false, "wrong-password", false},
        {S::Imaps, kProtocolImap, true, user.password, true},
        {S::Imap, kProtocolImap, false, "wrong-password", false},
    };
    for (const Case &c : cases) {
        AdrSetup d(app);
        d.show();
        d.cbProt->setCurrentIndex(c.protocol);
        d.cbSecurity->setCurrentIndex(c.ssl ? kSecurityTls : kSecurityNone);
        d.sEdit3->setText(dovecot.host());
        d.cePort->setValue(dovecot.port(c.service));
        d.sEdit1->setText(QString::fromLatin1(user.login));
        d.sEdit2->setText(QString::fromLatin1(c.password));
        d.sButton2->click();
        // The click returns only after the test ends, so nothing is running any more.
        EXPECT_FALSE(d.testRunning());
        QMessageBox *box = openMessage(&d);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), c.ok ? QString::fromUtf8("Соединение произошло успешно.")
                                    : QString::fromUtf8("Ошибка соединения.\r\nПроверьте настройки соединения"))
            << int(c.service);
        if (!c.ok)
            test::grabTo(box, "editors-adrsetup-test-failed");
        answer(box, QMessageBox::Ok);
        EXPECT_EQ(app.MailBoxMT.rowCount(), 0);   // a test writes nothing
    }
}

TEST_F(Mailboxes, ClosingWhileTheTestWaitsAbortsItWithoutAResult)
{
    // A server that accepts and never greets: the test would wait for its whole time-out.
    QTcpServer silent;
    // The server only listens and never sends a greeting, so a test against it waits until the 30
    // s time-out unless aborted.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    AdrSetup d(app);
    d.show();
    d.sEdit3->setText("127.0.0.1");
    d.cePort->setValue(silent.serverPort());
    d.ceTimeOut->setValue(30);
    bool liveDuringTest = false;
    // The 300 ms timer fires inside the event loop that the click runs while waiting. It records
    // that the test is live with Save disabled, then rejects the dialog.
    QTimer::singleShot(300, &d, [&] {
        liveDuringTest = d.testRunning() && !d.SaveBtn->isEnabled();
        d.reject();   // Esc or the close box
    });
    QElapsedTimer t;
    t.start();
    d.sButton2->click();
    // Returning well within the 30 s time-out shows the reject aborted the wait instead of letting
    // it run out.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(liveDuringTest);
    EXPECT_FALSE(d.testRunning());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // An aborted test opens no result box.
    EXPECT_EQ(openMessage(&d), nullptr);
}

TEST_F(Mailboxes, SecurityChoiceIsStoredAndPlainTextIsWarnedAboutOffThisComputer)
{
    // Only the named remote server with no security is warned about; loopback addresses,
    // localhost, ::1 and an empty server are not.
    struct Case {
        const char *server;
        int security;
        bool warned;
    } cases[] = {{"mail.example.ru", kSecurityNone, true},  {"mail.example.ru", kSecurityTls, false},
                 {"mail.example.ru", kSecurityStartTls, false}, {"127.0.0.2", kSecurityNone, false},
                 {"localhost", kSecurityNone, false},       {"::1", kSecurityNone, false},
                 {"", kSecurityNone, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        AdrSetup d(app);
        d.show();
        d.sEdit4->setText("box@example.ru");
        d.sEdit3->setText(QString::fromLatin1(c.server));
        d.cbSecurity->setCurrentIndex(c.security);
        EXPECT_EQ(d.lbPlainWarning->isVisible(), c.warned) << c.security;
        if (c.warned)
            test::grabTo(&d, "editors-adrsetup-plain-warning");
        // Every character typed is kept, a key sign outside Windows-1251 too.
        const QString password = QStringLiteral("Пароль-") + QString::fromUtf8("\xF0\x9F\x94\x91");
        d.sEdit2->setText(password);
        QSignalSpy saved(&d, &AdrSetup::saved);
        d.SaveBtn->click();
        ASSERT_EQ(saved.count(), 1);
        const int r = saved.at(0).at(0).toInt();
        // Each flag is true only for its own choice, so no security stores both as false.
        EXPECT_EQ(app.MailBoxMT.boolean(r, "MB_SSL"), c.security == kSecurityTls);
        EXPECT_EQ(app.MailBoxMT.boolean(r, "MB_STARTTLS"), c.security == kSecurityStartTls);
        // PasswordText decodes the stored bytes, and every typed character survives, the character
        // outside Windows-1251 too.
        EXPECT_EQ(PasswordText(app.MailBoxMT.text(r, "MB_PASS")), password);
        AdrSetup again(app);
        again.setEditMode(r);
        // A reopened dialog restores the security index and the password from the row.
        EXPECT_EQ(again.cbSecurity->currentIndex(), c.security);
        EXPECT_EQ(again.sEdit2->text(), password);
    }
}
