// The viewer's operation for a statistics row: the same message over POP3 and IMAP against
// Dovecot, the message gone from the server, a connection lost while reading, and the window.
#include "engine/AppCore.h"
#include "engine/MailboxSessions.h"
#include "platform/Codec.h"
#include "review/MessageViewer.h"
#include "review/logic/FetchMessage.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "StatViewHarness.h"
#include "support/RecordingPorts.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimeZone>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qf;

namespace {

struct Viewer : ::testing::Test {
    test::TempHome home;
    // The comma operator makes sure the GUI application exists before AppCore is built from
    // home.paths.
    AppCore app{(test::guiApp(), home.paths)};
    test::RecordingPorts ui;

    void SetUp() override
    {
        // Loads the application's tables and settings from the empty temporary home. The ports are
        // attached after it, so every status and busy change is recorded.
        ASSERT_TRUE(app.loadAtStart());
        test::attachPorts(app, ui);
        app.memo.lineLimit = 0;
    }
    // Adds a statistics row holding only the mailbox and the Message-ID, the only fields these
    // tests fill before viewing.
    int statRow(const QByteArray &box, const QByteArray &id)
    {
        const int r = app.RxMD1.appendRow();
        app.RxMD1.setValue(r, "BOXNAME", box);
        app.RxMD1.setValue(r, "IDMESS", id);
        return r;
    }
    // Compares a whole memo line, CRLF included, after converting the UTF-8 text to windows-1251.
    bool memoHas(const char *utf8) const
    {
        return app.memo.lines().contains(w(utf8));
    }
};

} // namespace

TEST_F(Viewer, SameMessageOverPop3AndImap)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/mixed-attachment.eml"));
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/utf8-parts.eml"));
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/nested-alternative.eml"));
    // Two mailbox rows over one Dovecot user, so the same stored messages are read over POP3 and
    // over IMAP.
    test::appendMailboxRow(app.MailBoxMT, test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "pop@box.ru", user));
    test::appendMailboxRow(app.MailBoxMT, test::dovecotMailbox(s, test::DovecotServer::Service::Imap, "imap@box.ru", user));

    // Each message is read through both protocols, and every field of the result must agree.
    for (const QByteArray id : {"<utf1@example.ru>", "<nest1@example.ru>"}) {
        ViewedMessage pop, imap;
        ASSERT_EQ(ViewMessageOperation(app, statRow("pop@box.ru", id), pop), ViewOutcome::Shown) << id.constData();
        ASSERT_EQ(ViewMessageOperation(app, statRow("imap@box.ru", id), imap), ViewOutcome::Shown) << id.constData();
        EXPECT_EQ(pop.text, imap.text) << id.constData();
        EXPECT_EQ(pop.fromName, imap.fromName);
        EXPECT_EQ(pop.subject, imap.subject);
        EXPECT_EQ(pop.toAddress, imap.toAddress);
        EXPECT_EQ(pop.size, imap.size);
        EXPECT_EQ(pop.date, imap.date);
        EXPECT_GT(pop.size, 100);
        EXPECT_EQ(pop.fromAddress, "ivan@example.ru");
        EXPECT_EQ(pop.toAddress, "alice@example.ru");
        EXPECT_EQ(pop.fromName, "Ivan");
        // The message's date of 10:20:30 UTC is shown in local time.
        EXPECT_EQ(pop.date, QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30), QTimeZone::utc()).toLocalTime());
    }
    ViewedMessage utf;
    ASSERT_EQ(ViewMessageOperation(app, statRow("imap@box.ru", "<utf1@example.ru>"), utf), ViewOutcome::Shown);
    // UTF-8 parts arrive converted to windows-1251 text.
    EXPECT_TRUE(fromWin1251(utf.text).startsWith("Привет из UTF-8")) << fromWin1251(utf.text).toStdString();
    EXPECT_TRUE(memoHas("Чтение сообщения ...\r\n"));
    EXPECT_TRUE(memoHas("Отсоединение.\r\n"));
    EXPECT_FALSE(memoHas("Ошибка получения сообщения.\r\n"));
    // After the operation the status returns to waiting and no check is marked as running.
    EXPECT_EQ(ui.statusTexts.last(), w("Ожидание"));
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(Viewer, MessageGoneFromTheServerShowsNothingAndGoesIdle)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/single-html.eml"));
    test::appendMailboxRow(app.MailBoxMT, test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "pop@box.ru", user));
    test::appendMailboxRow(app.MailBoxMT, test::dovecotMailbox(s, test::DovecotServer::Service::Imap, "imap@box.ru", user));
    // With periodic checking on, the operation must restart Timer1 when it ends.
    app.runningMark = 1;   // periodic checking on: the timer comes back
    for (const QByteArray box : {"pop@box.ru", "imap@box.ru"}) {
        ui.busyStates.clear();
        ViewedMessage out;
        EXPECT_EQ(ViewMessageOperation(app, statRow(box, "<deleted@example.ru>"), out), ViewOutcome::NotFound);
        // Busy is switched on once and off once, even when the message is not found.
        EXPECT_EQ(ui.busyStates, (QVector<bool>{true, false}));
        EXPECT_TRUE(app.Timer1.isActive());
        EXPECT_FALSE(app.CheckRunning);
    }
    EXPECT_FALSE(memoHas("Ошибка получения сообщения.\r\n"));
    EXPECT_FALSE(memoHas("Чтение сообщения ...\r\n"));
    app.Timer1.stop();
    app.runningMark = 0;

    ViewedMessage out;
    ui.busyStates.clear();
    // The box name matches no row of MailBoxMT, so nothing is attempted.
    EXPECT_EQ(ViewMessageOperation(app, statRow("removed@box.ru", "<html1@example.ru>"), out), ViewOutcome::Nothing)
        << "a mailbox no longer in the list";
    app.CheckRunning = true;
    EXPECT_EQ(ViewMessageOperation(app, statRow("pop@box.ru", "<html1@example.ru>"), out), ViewOutcome::Nothing)
        << "a check runs: N7 is disabled";
    app.CheckRunning = false;
    // No busy change in either refused call, and the timer is not restarted because runningMark is
    // 0.
    EXPECT_TRUE(ui.busyStates.isEmpty());
    EXPECT_FALSE(app.Timer1.isActive());
}

TEST_F(Viewer, ConnectionLostWhileReading)
{
    test::ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-viewer-drop.txt")) << server.scriptError().toStdString();
    // A short timeout keeps the test quick if the client waits after the scripted drop.
    test::appendMailboxRow(app.MailBoxMT, {.address = "me@box.ru", .login = "alice", .password = "alicepw",
                                           .port = server.port(), .timeoutSeconds = 2});
    ViewedMessage out;
    EXPECT_EQ(ViewMessageOperation(app, statRow("me@box.ru", "<wanted@x>"), out), ViewOutcome::Failed);
    // An empty mismatch means the client sent exactly the commands the scenario expected.
    EXPECT_TRUE(server.mismatch().isEmpty()) << server.mismatch().toStdString();
    EXPECT_TRUE(memoHas("Чтение сообщения ...\r\n"));
    EXPECT_TRUE(memoHas("Ошибка получения сообщения.\r\n"));
    EXPECT_EQ(ui.busyStates, (QVector<bool>{true, false}));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(Viewer, WindowShowsTheLabelsAndText)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/koi8-plain.eml"));
    test::appendMailboxRow(app.MailBoxMT, test::dovecotMailbox(s, test::DovecotServer::Service::Imap, "imap@box.ru", user));
    // The double-click handler opens the viewer for the row and returns the window.
    QPointer<MessageViewer> v = dbEh1DblClick(app, statRow("imap@box.ru", "<koi1@example.ru>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->objectName(), "TMess_view");
    EXPECT_EQ(v->windowTitle(), "Просмотр сообщения");
    EXPECT_EQ(v->size(), QSize(524, 359));
    EXPECT_TRUE(v->isModal());
    EXPECT_EQ(v->sLabel10->text(), "Привет");
    EXPECT_EQ(v->sLabel6->text(), "ivan@example.ru");
    EXPECT_EQ(v->sMemo1->toPlainText(), "Привет, Alice!\nКак дела?\n");
    test::grab(v, "message-viewer");
    v->resize(800, 600);
    // The text widget is laid out to grow with the window.
    EXPECT_GT(v->sMemo1->width(), 700) << "the text follows the window's size";
    v->close();
    // The closed viewer is deleted on the deferred-delete pass, and the QPointer sees that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(v.isNull());
}

TEST_F(Viewer, EscapeClosesTheViewerWhereverTheFocusIs)
{
    ViewedMessage m;
    m.subject = w("Вложение");
    // What the walk makes of an HTML letter with an attachment whose name was encoded.
    m.text = w("..::: HTML text :::..\r\nЗдравствуйте\r\n\r\nЭто обычное письмо\r\nв HTML.*** HTML text ***\r\n"
               "------------------------\r\nТип файла - application/pdf\r\nИмя файла - \"Отчёт.pdf\"\r\n"
               "------------------------");
    // Set here so that closing deletes the window, which the QPointer then detects.
    auto *v = new MessageViewer(m);
    v->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MessageViewer> alive = v;
    v->show();
    EXPECT_TRUE(v->sMemo1->toPlainText().contains("Это обычное письмо\nв HTML.*** HTML text ***"));
    test::grab(v, "message-viewer-html");
    // Only Escape closes the viewer; a letter key leaves it open.
    QTest::keyClick(v->sMemo1, Qt::Key_A);   // other keys do nothing to a read-only text
    ASSERT_TRUE(alive && v->isVisible());
    v->sMemo1->setFocus();
    QTest::keyClick(v->sMemo1, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(Viewer, AbortClosesTheViewersConnection)
{
    test::ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-viewer-abort.txt")) << server.scriptError().toStdString();
    test::appendMailboxRow(app.MailBoxMT, {.address = "me@box.ru", .login = "alice", .password = "alicepw",
                                           .port = server.port(), .timeoutSeconds = 10});
    MailboxSessions *const checkSessions = app.sessions;
    // What "Прервать сеанс" does while the operation waits.
    QTimer::singleShot(200, &app, [this] {
        ASSERT_TRUE(app.sessions);
        app.sessions->ForceDisconnect();
    });
    QElapsedTimer clock;
    clock.start();
    ViewedMessage out;
    EXPECT_EQ(ViewMessageOperation(app, statRow("me@box.ru", "<wanted@x>"), out), ViewOutcome::Failed);
    // The 10-second timeout would take far longer than 2.5 s, so an early end can only be the
    // abort.
    EXPECT_LT(clock.elapsed(), 2500) << "ended by the abort, not by the server";
    EXPECT_TRUE(memoHas("Ошибка получения сообщения.\r\n"));
    EXPECT_EQ(app.sessions, checkSessions);
}

TEST_F(Viewer, FailedWalkIsToldAndWhatWasReadShown)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/truncated.eml"));
    test::appendMailboxRow(app.MailBoxMT, test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "pop@box.ru", user));
    ViewedMessage out;
    // The walk fails partway, so the outcome is partial: the user is told once, and the text read
    // so far is kept.
    EXPECT_EQ(ViewMessageOperation(app, statRow("pop@box.ru", "<trunc@example.ru>"), out), ViewOutcome::ShownPartly);
    EXPECT_EQ(ui.messages, QVector<QByteArray>{w("Не удалось прочитать сообщение")});
    EXPECT_TRUE(fromWin1251(out.text).startsWith("Первая часть"));
    EXPECT_TRUE(memoHas("Отсоединение.\r\n"));
    EXPECT_FALSE(memoHas("Ошибка получения сообщения.\r\n"));
}

TEST(ViewerFromStatistics, N7OpensTheViewerForTheCurrentRow)
{
    test::guiApp();
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliverFixture(user.login, "viewer/enriched.eml"));
    test::StatViewHarness h;
    test::appendMailboxRow(h.core.MailBoxMT,
                           test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "box@example.ru", user));
    h.add({.email = "ivan@example.ru", .id = "<enr1@example.ru>"});
    StatView &v = *h.stat;
    v.show();
    v.UpdateTabCounts();
    // Leaves the controls in their idle state, so that N7 is enabled.
    v.setBusyControls(false);   // idle, DelSpam enabled
    ASSERT_TRUE(v.N7->isEnabled());
    v.N7->trigger();
    MessageViewer *viewer = v.findChild<MessageViewer *>("TMess_view");
    ASSERT_TRUE(viewer);
    // Another text type: shown over POP3 as it is (the IMAP path shows the labels only).
    EXPECT_EQ(viewer->sMemo1->toPlainText(), "<bold>Hi</bold>\n");
    viewer->close();

    // The row is turned into an IMAP mailbox on Dovecot's IMAP port. The posted events are then
    // flushed so that the first, closed viewer is deleted and findChild finds the new one.
    h.core.MailBoxMT.setValue(0, "MB_PROTOKOL", 1);
    h.core.MailBoxMT.setValue(0, "MB_PORT", int(s.port(test::DovecotServer::Service::Imap)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    v.N7->trigger();
    viewer = v.findChild<MessageViewer *>("TMess_view");
    ASSERT_TRUE(viewer);
    // Over IMAP the text is empty, but the sender label is still filled.
    EXPECT_EQ(viewer->sMemo1->toPlainText(), "");
    EXPECT_EQ(viewer->sLabel6->text(), "ivan@example.ru");
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
