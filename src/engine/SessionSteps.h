// The steps the POP3 and the IMAP mailbox sessions share: the connect announcement, the head
// of every pass of the message loop (stop, limit, keep-alive, progress), filling the
// current message from a parsed header, and the counts written after the loop.
#pragma once
#include "engine/AppCore.h"
#include "engine/CurrentMessage.h"
#include "mail/LineTransport.h"
#include "mail/MailMessage.h"

#include <QByteArray>
#include <QVector>
#include <functional>

namespace qf {

// What the stop and abort handlers share with a running session.
struct SessionControl {
    bool active = false;          // a session of this protocol is on the stack
    bool abortRequested = false;  // the abort: end at the next message, then say goodbye
};

// Keeps `active` true exactly while the session runs, whichever way it leaves.
struct SessionActiveGuard {
    SessionControl &c;
    explicit SessionActiveGuard(SessionControl &control) : c(control)
    {
        c.active = true;
        c.abortRequested = false;
    }
    ~SessionActiveGuard() { c.active = false; }
    SessionActiveGuard(const SessionActiveGuard &) = delete;
    SessionActiveGuard &operator=(const SessionActiveGuard &) = delete;
};

// The current time as the memo writes it.
QByteArray SessionTime();
// label + count + " сообщений".
QByteArray CountLine(const char *label, int count);

// The memo line of message `number` left unjudged because its header is over the bound.
QByteArray NotJudgedLine(int number);
// The memo line of a POP3 session ended without QUIT because a reply came out of step.
QByteArray OutOfStepLine();
// A deletion sent ahead that the server refused: the session ends without committing any.
QByteArray DeletionRefusedLine();

// Host, port, TLS, read time-out and the trusted certs folder of MailBoxMT row `row`.
TransportOptions MailboxTransportOptions(const AppCore &app, int row);
// The status and memo lines before a connection attempt.
void AnnounceConnect(AppCore &app, const QByteArray &address);
// The memo line after it; returns `connected`.
bool ReportConnect(AppCore &app, bool connected, const QByteArray &reason = {});

// Fills the message values from a parsed header in the order the classification and the
// recording expect them; DecidedByRule false. The size is the caller's.
void FillCurrentMessage(CurrentMessage &m, const MailMessage &msg);

// Where a session's message loop stands.
struct MessageLoop {
    int examined = 0;                 // ExaminedCount
    int keepAlive = 1;                // KeepAliveCounter
    bool progressShown = false;
    bool noticeAfterProgress = false; // a stop or limit notice follows the progress line
};

// The head of the pass for message `number`: the stop test, the per-session limit and the
// keep-alive before messages 31, 62, ... (`noop` throws when the server does not answer
// OK; then `logLines` are emptied, `dropConnection` closes the socket without a goodbye),
// then ShowProgress. False: leave the loop. `beforeLimitNotice`, when given, runs right
// before the limit's notice (deletions still to be carried out come first; its errors are
// swallowed).
bool EnterMessage(AppCore &app, const SessionControl &control, MessageLoop &loop, int number,
                  QVector<QByteArray> &logLines, const std::function<void()> &noop,
                  const std::function<void()> &dropConnection,
                  const std::function<void()> &beforeLimitNotice = {});

// After the loop: with messages, the progress line goes, the three counts join `summary`
// and the count lines (with the 10-deletion line) are written; then `summary` goes into
// SummaryLines.
void AddSessionCounts(AppCore &app, const QByteArray &address, QByteArray summary,
                      const MessageLoop &loop);

// The deletion log block of a session, written when it holds more than its head line.
void WriteSessionLog(AppCore &app, const QVector<QByteArray> &logLines);

} // namespace qf
