#include "engine/MailSessions.h"

#include "mail/SessionError.h"

namespace qf {

MailSessions::MailSessions(AppCore &app) : app_(app)
{
    abortTimer_.setSingleShot(true);
    QObject::connect(&abortTimer_, &QTimer::timeout, &abortTimer_, [this] {
        if (pop3Control_.active && pop3Control_.abortRequested)
            pop3_.abort();
    });
}

MailSessions::~MailSessions() = default;

void MailSessions::checkPop3(int row)
{
    abortTimer_.stop();
    struct StopTimer {
        QTimer &t;
        ~StopTimer() { t.stop(); }
    } stopAfter{abortTimer_};
    CheckPop3Mailbox(app_, pop3_, row, pop3Control_);
}

void MailSessions::checkImap(int)
{
    throw SessionError(SessionError::Kind::Usage, "IMAP not available");
}

void MailSessions::closeConnectionsNow()
{
    pop3_.abort();
}

void MailSessions::ForceDisconnect()
{
    if (pop3Control_.active) {
        pop3Control_.abortRequested = true;
        abortTimer_.start(kAbortGraceMs);
        return;
    }
    if (!pop3_.isConnected())
        return;
    try {
        pop3_.quit();
    } catch (const std::exception &) {
        // Ending anyway: quit() leaves the client disconnected.
    }
}

} // namespace qf
