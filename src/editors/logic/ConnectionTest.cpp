/*
 * Runs one connection test with a fresh POP3 or IMAP client: run() clears the previous test's
 * results, and attempt() signs in, records the failure text and any certificate problem, then logs
 * out or quits while still connected. abortCurrent_ reaches the live client only while attempt()
 * runs, so abort() from a handler drops that connection.
 */
#include "editors/logic/ConnectionTest.h"

#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"
#include "mail/SessionError.h"

namespace qf {

template <typename Client, typename Leave>
bool ConnectionTest::attempt(Client &client, Leave leave, const TransportOptions &options,
                             const signin::SignInDetails &details, const signin::SignInContext &context)
{
    // The lambda holds the local client by reference; it is reset to null before attempt() returns
    // and the client is destroyed.
    abortCurrent_ = [&client] { client.abort(); };
    client.setOptions(options);
    try {
        signin::SignIn(client, details, context);
    } catch (const SessionError &e) {
        failure_ = e.userText();
        if (!client.transport().certificateProblem().isEmpty())
        {
            certificate_ = client.transport().peerCertificate();
            errors_ = client.transport().certificateErrors();
        }
    }
    // Failures are read from the connected state alone.
    const bool connected = client.isConnected();
    // Errors while leaving are ignored: the result is already fixed by the connected state.
    try {
        if (connected && !aborted_)
            (client.*leave)();
    } catch (const SessionError &) {
    }
    abortCurrent_ = nullptr;
    return connected;
}

bool ConnectionTest::run(bool imap, const TransportOptions &options, const signin::SignInDetails &details,
                         const signin::SignInContext &context)
{
    aborted_ = false;
    failure_.clear();
    certificate_ = QSslCertificate();
    errors_.clear();
    if (imap) {
        ImapClient client;
        return attempt(client, &ImapClient::logout, options, details, context);
    }
    Pop3Client client;
    return attempt(client, &Pop3Client::quit, options, details, context);
}

void ConnectionTest::abort()
{
    aborted_ = true;
    if (abortCurrent_)
        abortCurrent_();
}

} // namespace qf
