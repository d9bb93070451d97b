// The mailbox dialog's "Тест": connect and log in with clients of its own (never the check's),
// then leave politely. Kept out of the window so no widget talks to a socket.
#pragma once
#include "engine/signin/MailboxSignIn.h"
#include "mail/LineTransport.h"

#include <QByteArray>
#include <functional>

namespace qf {

class ConnectionTest {
public:
    // True when the sign-in succeeded, however the mailbox signs in (MailboxSignIn.h).
    // Waits in a local event loop, so the caller stays live.
    bool run(bool imap, const TransportOptions &options, const signin::SignInDetails &details,
             const signin::SignInContext &context);
    // From a handler while run() waits: drops the connection; run() then returns without
    // logging out.
    void abort();
    // After a failed run(): the reason where the user has to act (SessionError::userText),
    // and the certificate the server presented, if its verification failed.
    const QByteArray &failure() const { return failure_; }
    const QSslCertificate &rejectedCertificate() const { return certificate_; }
    const QList<QSslError> &certificateErrors() const { return errors_; }

private:
    template <typename Client, typename Leave>
    bool attempt(Client &client, Leave leave, const TransportOptions &options,
                 const signin::SignInDetails &details, const signin::SignInContext &context);

    std::function<void()> abortCurrent_;
    bool aborted_ = false;
    QByteArray failure_;
    QSslCertificate certificate_;
    QList<QSslError> errors_;
};

} // namespace qf
