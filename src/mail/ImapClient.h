// The IMAP client of a mailbox session (RFC 3501): connect and LOGIN, SELECT (which fills
// the message list with the UID, size and header of every message), CREATE, STATUS, NOOP,
// UID FETCH, UID COPY, UID STORE, EXPUNGE, LOGOUT. A reply other than OK is
// SessionError(Refused) with the server's text and the connection stays; a broken,
// timed-out or garbled conversation is another SessionError and drops the connection.
#pragma once
#include "mail/ImapBodyStructure.h"
#include "mail/ImapCommand.h"
#include "mail/ImapHeaderStore.h"
#include "mail/ImapParser.h"
#include "mail/LineTransport.h"
#include "mail/MailMessage.h"
#include "mail/SaslOAuth.h"

#include <QByteArray>

#include <functional>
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
    // An access token to sign in with (AUTHENTICATE OAUTHBEARER or XOAUTH2,
    // ImapOAuthSignIn.cpp) instead of the password; none: the password.
    void setOAuth(const OAuthCredentials &credentials) { oauth_ = credentials; }

    // Connects, reads the greeting, with options().startTls switches to TLS by STARTTLS (not
    // offered or refused: Refused with a userText, nothing more sent; capabilities asked
    // again after the handshake), and signs in (none after a PREAUTH greeting): on an
    // encrypted connection AUTHENTICATE PLAIN where AUTH=PLAIN is announced, else LOGIN;
    // LOGINDISABLED on a plain connection is Refused unsent. With setOAuth() the token goes
    // in AUTHENTICATE OAUTHBEARER or XOAUTH2 instead (ImapOAuthSignIn.cpp).
    // A login or password holding CR, LF or NUL is refused before anything is sent
    // (Usage). On any failure, a refused LOGIN included, the connection is dropped.
    void connectAndLogin();
    bool isConnected() const { return transport_.isConnected(); }

    // SELECT the folder (RFC 3501 section 6.3.1), then fill the message list with one
    // "FETCH 1:n (UID RFC822.SIZE BODY.PEEK[HEADER])", stored as the replies arrive in any
    // order. Messages that reply did not give are asked for one at a time, and the list ends
    // at the first header the server does not give then. The list is emptied first, so
    // after a refused SELECT it is empty. A header over kMaxHeaderBytes is read past and
    // its message listed without it (headerTooLarge). Nothing is marked seen.
    void select(const QByteArray &folder);
    void create(const QByteArray &folder);   // CREATE
    // STATUS folder (UIDVALIDITY): whether the server knows the folder, without selecting it
    // or reading any of its messages. Refused: SessionError(Refused).
    void status(const QByteArray &folder);

    // The message list of the last selection: message i had sequence number i + 1 then.
    int messageCount() const { return headers_.size(); }
    QByteArray rawHeader(int i) const { return headers_.raw(i); }
    MailMessage message(int i) const { return headers_.message(i); }   // parsed on each call
    // Message i's header was over kMaxHeaderBytes: read past, not kept (message(i) is empty).
    bool headerTooLarge(int i) const { return headers_.oversized(i); }
    quint32 uid(int i) const { return headers_.uid(i); }
    qint64 messageSize(int i) const { return headers_.messageSize(i); }   // -1: none given
    const ImapHeaderStore &messages() const { return headers_; }
    // UIDVALIDITY of the selection (0 when the server gave none), and whether the server
    // has announced another one since: then the UIDs of the list name nothing any more.
    quint32 uidValidity() const { return uidValidity_; }
    bool uidValidityChanged() const { return uidValidityChanged_; }

    // Everything that addresses one message does it by UID (RFC 3501 section 6.4.8), so a
    // message another client expunges can never make a command hit its neighbour. UID 0 is
    // refused (Usage); after a UIDVALIDITY change they are refused (Refused) unsent.
    enum class StoreResult { Flagged, Gone };

    // The same for many messages at once: each command names a set of UIDs (RFC 3501
    // section 9, "sequence-set"), in pieces so that no command line grows without bound.
    // UID COPY of them all; a refusal (Refused) copied none of the piece (section 6.4.7).
    void copy(const std::vector<quint32> &uids, const QByteArray &folder);
    // UID STORE +FLAGS (\Deleted) of them all; the UIDs the server confirmed flagged (the
    // others are gone). A refusal is Refused.
    std::vector<quint32> storeDeleted(const std::vector<quint32> &uids);
    // Those of `uids` the server still has (UID FETCH set (UID)), ascending.
    std::vector<quint32> present(const std::vector<quint32> &uids);
    void noop();                                   // NOOP
    // NOOP sent without a wait (a keep-alive while nothing else is asked): its reply is read
    // before the next command's. A refusal read then drops the connection (Refused).
    void noopAhead();
    void copy(quint32 uid, const QByteArray &folder);   // UID COPY uid "folder"
    // UID STORE uid +FLAGS (\Deleted). Gone: the server has no such message any more (another
    // client removed it), so nothing was flagged.
    StoreResult storeDeleted(quint32 uid);
    // Removes what this client flagged since the selection, and nothing another client
    // only flagged: "UID EXPUNGE" of those UIDs where the server announces UIDPLUS (RFC
    // 4315), a plain "EXPUNGE" otherwise, and nothing at all when nothing was flagged.
    // Asks CAPABILITY first when no capability list has come yet. After a UIDVALIDITY
    // change the UIDs name nothing sure any more: Refused, nothing sent.
    void expunge();
    int flaggedCount() const { return int(flagged_.size()); }
    bool hasCapability(const QByteArray &name);   // CAPABILITY asked once when none came

    // The whole message without marking it seen, with what a later APPEND puts back.
    struct WholeMessage {
        QByteArray bytes;
        QByteArray flags;          // "(\Seen \Flagged)"; "()" when none
        QByteArray internalDate;   // INTERNALDATE as given; empty when none
    };
    WholeMessage fetchWhole(quint32 uid);          // UID FETCH uid (FLAGS INTERNALDATE BODY.PEEK[])
    // The same for many in one command a piece; each message goes to `take` as it arrives,
    // so only one is in memory at a time. What the server does not give is not taken.
    void fetchWhole(const std::vector<quint32> &uids, const std::function<void(quint32, WholeMessage &&)> &take);
    // APPEND folder (flags) "date" {message}: \Recent and \Deleted are left out of `flags`;
    // an empty `internalDate` lets the server date it.
    void append(const QByteArray &folder, const QByteArray &flags, const QByteArray &internalDate,
                const QByteArray &message);

    qint64 fetchSize(quint32 uid);                 // RFC822.SIZE; -1 when the reply has none
    QByteArray fetchMessage(quint32 uid);          // RFC822: the whole message
    QByteArray fetchBodyText(quint32 uid);         // BODY[TEXT]: the body without the header
    std::vector<ImapBodyPart> fetchBodyStructure(quint32 uid);   // BODYSTRUCTURE as a part list

    // LOGOUT and close. The client is disconnected afterwards even when this throws.
    void logout();
    // Closes the socket without LOGOUT. Safe from a handler while a command waits (that
    // command then throws SessionError Closed).
    void abort();

    void setTrace(bool on) { transport_.setTrace(on); }
    LineTransport &transport() { return transport_; }

private:
    // Called with every untagged FETCH that arrives while a command runs.
    using FetchSink = std::function<void(const ImapResponse &)>;

    ImapResponse execute(const ImapCommand &command, const FetchSink &sink = {});
    void startTls();
    void signIn(const ImapCommand &login, const QByteArray &plain);
    void signInOAuth();
    QByteArray authenticateOAuth(OAuthMechanism mechanism, bool initialResponse, const QByteArray &token);
    QByteArray nextTag();
    ImapResponse readTagged(const QByteArray &tag);
    void noteCapabilityCode(const ImapResponse &r);
    ImapResponse readResponse();
    void handleUntagged(const ImapResponse &response, const FetchSink &sink);
    void expectOk(const ImapResponse &response) const;
    void runOk(const ImapCommand &command);
    bool fetchHeaders(const QByteArray &set, const FetchSink &sink);
    std::optional<ImapValue> uidFetch(quint32 uid, const QByteArray &item);
    ImapValue fetchItem(quint32 uid, const QByteArray &item);
    QByteArray uidArgument(quint32 uid) const;
    QList<QByteArray> uidSets(const std::vector<quint32> &uids) const;
    void readOutstanding(const ImapResponse &tagged);

    LineTransport transport_;
    ImapParser parser_;
    TransportOptions options_;
    QByteArray login_;
    QByteArray password_;
    OAuthCredentials oauth_;
    ImapHeaderStore headers_;
    qint64 exists_ = 0;      // the last "* n EXISTS" of the selected folder
    quint32 uidValidity_ = 0;
    bool uidValidityChanged_ = false;
    bool selecting_ = false; // a SELECT waits for its reply: UIDVALIDITY is being set
    int tagCounter_ = 0;
    QList<QByteArray> outstanding_;   // tags of commands sent ahead whose replies are still to come
    qint64 literalCap_ = LineTransport::kMaxBytes;   // largest literal the current command takes
    bool skipOversized_ = false;   // a larger literal is read and dropped (Skipped), not an error
    QByteArray byeText_;     // an untagged BYE announces that the server will close
    std::vector<quint32> flagged_;       // UIDs this client flagged \Deleted in the selection
    QList<QByteArray> capabilities_;     // upper case; from CAPABILITY data or a response code
    bool capabilitiesKnown_ = false;
    void noteCapabilities(const QList<QByteArray> &names);
    void forgetCapabilities();
};

} // namespace qf
