/*
 * Owns one POP3 and one IMAP client with their session controls and runs a mailbox check on
 * either. The stop closes both sockets at once. The abort asks a running session to end itself and
 * arms a single-shot timer that cuts it off after kAbortGraceMs; with no session running, it ends
 * a connected client directly.
 */
#include "engine/MailSessions.h"


namespace qf {

MailSessions::MailSessions(AppCore &app) : app_(app)
{
    abortTimer_.setSingleShot(true);
    QObject::connect(&abortTimer_, &QTimer::timeout, &abortTimer_, [this] {
        // Only a session that is still active with an abort requested is cut off; one that ended
        // within the grace period is left alone.
        if (pop3Control_.active && pop3Control_.abortRequested)
            pop3_.abort();
        if (imapControl_.active && imapControl_.abortRequested)
            imap_.abort();
    });
}

MailSessions::~MailSessions() = default;

void MailSessions::checkPop3(int row)
{
    abortTimer_.stop();
    // The guard stops the timer however the session returns or throws, so a late timeout cannot
    // abort the next mailbox's session.
    struct StopTimer {
        QTimer &t;
        ~StopTimer() { t.stop(); }
    } stopAfter{abortTimer_};
    CheckPop3Mailbox(app_, pop3_, row, pop3Control_);
}

void MailSessions::checkImap(int row)
{
    abortTimer_.stop();
    struct StopTimer {
        QTimer &t;
        ~StopTimer() { t.stop(); }
    } stopAfter{abortTimer_};
    CheckImapMailbox(app_, imap_, row, imapControl_, deletedFolder_);
}

void MailSessions::closeConnectionsNow()
{
    pop3_.abort();
    imap_.abort();
}

void MailSessions::ForceDisconnect()
{
    if (pop3Control_.active || imapControl_.active) {
        // The flags follow activity, so only the running session is asked to end.
        pop3Control_.abortRequested = pop3Control_.active;
        imapControl_.abortRequested = imapControl_.active;
        abortTimer_.start(kAbortGraceMs);
        return;
    }
    if (pop3_.isConnected()) {
        try {
            pop3_.quit();
        } catch (const std::exception &) {
            // Ending anyway: quit() leaves the client disconnected.
        }
    }
    if (imap_.isConnected()) {
        try {
            imap_.expunge();
        } catch (const std::exception &) {
            // A refusal keeps the connection; LOGOUT below still ends it.
        }
        try {
            imap_.logout();
        } catch (const std::exception &) {
            // Ending anyway: logout() leaves the client disconnected.
        }
    }
}

} // namespace qf
