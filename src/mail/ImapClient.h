// The IMAP client of a mailbox session (RFC 3501): connect and LOGIN, SELECT (which fills
// the message list with the header of every message), CREATE, NOOP, FETCH, COPY, STORE,
// EXPUNGE, LOGOUT. A reply other than OK is SessionError(Refused) with the server's text
// and the connection stays; a broken, timed-out or garbled conversation is another
// SessionError and drops the connection.
#pragma once
#include "mail/ImapBodyStructure.h"
#include "mail/ImapCommand.h"
#include "mail/ImapHeaderStore.h"
#include "mail/ImapParser.h"
#include "mail/LineTransport.h"
#include "mail/MailMessage.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace qf {

class ImapClient {
public:
    // Bounds on what a selection keeps: one header, and all headers of the folder together
    // (the list ends before a header that would pass the latter).
    static constexpr qint64 kMaxHeaderBytes = 1024 * 1024;
    static constexpr qint64 kMaxListBytes = 512 * 1024 * 1024;

    ImapClient();
    ~ImapClient();
    ImapClient(const ImapClient &) = delete;
    ImapClient &operator=(const ImapClient &) = delete;

    // Host, port, TLS, read time-out and trusted-certificate folder for the next connect.
    void setOptions(const TransportOptions &options) { options_ = options; }
    const TransportOptions &options() const { return options_; }
    void setUsername(const QByteArray &login) { login_ = login; }
    void setPassword(const QByteArray &password) { password_ = password; }

    // Connects, reads the greeting and logs in with LOGIN (none after a PREAUTH greeting).
    // A login or password holding CR, LF or NUL is refused before anything is sent
    // (Usage). On any failure, a refused LOGIN included, the connection is dropped.
    void connectAndLogin();
    bool isConnected() const { return transport_.isConnected(); }

    // SELECT the folder, then FETCH k (RFC822.HEADER) for k = 1 .. its message count into
    // the message list, stopping at the first header the server does not give. The list
    // is emptied first, so after a refused SELECT it is empty. A header over
    // kMaxHeaderBytes is an error (TooLarge) of the selection.
    void select(const QByteArray &folder);
    void create(const QByteArray &folder);   // CREATE

    // The message list of the last selection: message i has sequence number i + 1.
    int messageCount() const { return headers_.size(); }
    QByteArray rawHeader(int i) const { return headers_.raw(i); }
    MailMessage message(int i) const { return headers_.message(i); }   // parsed on each call
    const ImapHeaderStore &messages() const { return headers_; }

    void noop();                                 // NOOP
    qint64 fetchSize(int k);                     // RFC822.SIZE; -1 when the reply has none
    void copy(int k, const QByteArray &folder);  // COPY k "folder"
    void storeDeleted(int k);                    // STORE k +FLAGS.SILENT (\Deleted)
    void expunge();                              // EXPUNGE

    QByteArray fetchMessage(int k);              // RFC822: the whole message
    QByteArray fetchBodyText(int k);             // BODY[TEXT]: the body without the header
    std::vector<ImapBodyPart> fetchBodyStructure(int k);   // BODYSTRUCTURE as a part list

    // LOGOUT and close. The client is disconnected afterwards even when this throws.
    void logout();
    // Closes the socket without LOGOUT. Safe from a handler while a command waits (that
    // command then throws SessionError Closed).
    void abort();

    void setTrace(bool on) { transport_.setTrace(on); }
    LineTransport &transport() { return transport_; }

private:
    struct FetchCapture {
        qint64 number;
        QByteArray item;
        std::optional<ImapValue> value;
    };

    ImapResponse execute(const ImapCommand &command, FetchCapture *capture = nullptr);
    ImapResponse readResponse();
    void handleUntagged(const ImapResponse &response, FetchCapture *capture);
    void expectOk(const ImapResponse &response) const;
    void runOk(const ImapCommand &command);
    ImapValue fetchItem(int k, const QByteArray &item);
    static QByteArray sequenceNumber(int k);

    LineTransport transport_;
    ImapParser parser_;
    TransportOptions options_;
    QByteArray login_;
    QByteArray password_;
    ImapHeaderStore headers_;
    qint64 exists_ = 0;      // the last "* n EXISTS" of the selected folder
    int tagCounter_ = 0;
    qint64 literalCap_ = LineTransport::kMaxBytes;   // largest literal the current command takes
    QByteArray byeText_;     // an untagged BYE announces that the server will close
};

} // namespace qf
