// What the check driver needs of the mail sessions: one mailbox checked per call, and the
// two ways of ending connections from outside a session.
#pragma once

namespace qf {

class MailboxSessions {
public:
    virtual ~MailboxSessions() = default;
    // Checks the mailbox in row `row` of MailBoxMT over POP3 (protocol 0) or IMAP (any other).
    // A session handles its own connection failure; any other error escapes as an exception.
    virtual void checkPop3(int row) = 0;
    virtual void checkImap(int row) = 0;
    // The stop request: both connections closed at once, no "QUIT" or "LOGOUT".
    virtual void closeConnectionsNow() = 0;
    // The abort: POP3 ends with "QUIT"; IMAP gets "EXPUNGE" and "LOGOUT"; errors ignored.
    virtual void ForceDisconnect() = 0;
};

} // namespace qf
