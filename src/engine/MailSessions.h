// The mail sessions of the check driver: owns the POP3 and IMAP clients, runs one mailbox
// session per call, and ends connections for the stop and the abort.
#pragma once
#include "engine/AppCore.h"
#include "engine/ImapSession.h"
#include "engine/MailboxSessions.h"
#include "engine/Pop3Session.h"
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"

#include <QTimer>

namespace qf {

class MailSessions : public MailboxSessions {
public:
    explicit MailSessions(AppCore &app);
    ~MailSessions() override;

    // The POP3 session for MailBoxMT row `row` (CheckPop3Mailbox).
    void checkPop3(int row) override;
    // The IMAP session for MailBoxMT row `row` (CheckImapMailbox).
    void checkImap(int row) override;
    // "Стоп": the sockets are closed at once, so a waiting call fails now; no "QUIT" or
    // "LOGOUT", so the server keeps every message marked or flagged for deletion in this
    // session.
    void closeConnectionsNow() override;
    // The abort: a running session ends at its next message and says "QUIT" (IMAP:
    // "EXPUNGE" and "LOGOUT") itself (a command cannot be slipped in while another one
    // waits for its reply); a server that has not let it get there within kAbortGraceMs is
    // cut off. With no session running, a connected client says goodbye at once. Errors are
    // ignored.
    void ForceDisconnect() override;

    // The client the message viewer and the deletion of marked messages use as well.
    Pop3Client &pop3() { return pop3_; }
    bool pop3SessionRunning() const { return pop3Control_.active; }
    ImapClient &imap() { return imap_; }
    bool imapSessionRunning() const { return imapControl_.active; }
    // The deleted-items folder as the last IMAP connect found it (DeletedFolderReady).
    const DeletedFolderState &deletedFolder() const { return deletedFolder_; }

    static constexpr int kAbortGraceMs = 5000;

private:
    AppCore &app_;
    Pop3Client pop3_;
    Pop3SessionControl pop3Control_;
    ImapClient imap_;
    ImapSessionControl imapControl_;
    DeletedFolderState deletedFolder_;
    QTimer abortTimer_;
};

} // namespace qf
