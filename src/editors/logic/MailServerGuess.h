// Finding a mailbox's server from its address: the built-in table of the providers most
// users have, then the DNS SRV records of the address's domain (RFC 6186, RFC 8314),
// preferring IMAP with TLS.
#pragma once
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QDnsLookup;

namespace qf {

struct ServerGuess {
    int protocol = -1;   // kProtocolPop3 / kProtocolImap
    QString host;
    quint16 port = 0;
    int security = 0;    // kSecurityNone / kSecurityTls / kSecurityStartTls
    QString login;       // what to sign in with: the whole address unless the provider says otherwise
    QString note;        // one line for the user (an app password the provider wants), or empty
    QString source;      // "provider" or "srv"
    bool operator==(const ServerGuess &) const = default;
};

// The built-in table, by the address's domain (letter case ignored); nothing for another domain.
std::optional<ServerGuess> ProviderServer(const QString &address);

// The domain of an address ("user@Mail.Example" -> "mail.example"); empty if there is none.
QString AddressDomain(const QString &address);

// The SRV look-up of _imaps._tcp, _imap._tcp, _pop3s._tcp and _pop3._tcp of the domain,
// all four at once; finished() when every answer is in. A target of "." means the service is
// not offered (RFC 2782).
class SrvServerLookup : public QObject {
    Q_OBJECT
public:
    explicit SrvServerLookup(QObject *parent = nullptr);
    ~SrvServerLookup() override;
    // The resolver to ask instead of the system's (tests point it at a loopback server).
    void setNameserver(const QHostAddress &server) { nameserver_ = server; }
    void start(const QString &address);
    bool isRunning() const { return pending_ > 0; }
    // After finished(): IMAP over TLS first, then IMAP with STARTTLS, POP3 over TLS, POP3
    // with STARTTLS; in each, the lowest priority and then the highest weight.
    const std::optional<ServerGuess> &result() const { return result_; }

signals:
    void finished();

private:
    void collect();
    QList<QDnsLookup *> lookups_;
    QHostAddress nameserver_;
    QString address_;
    int pending_ = 0;
    std::optional<ServerGuess> result_;
};

} // namespace qf
