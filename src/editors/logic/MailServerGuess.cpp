/*
 * Guesses a mailbox's server in two ways: ProviderServer matches the address's domain against a
 * fixed table of large providers, and SrvServerLookup asks DNS for four SRV names at once. start()
 * drops any earlier look-up, creates one QDnsLookup per service and counts them in pending_; each
 * answer counts down and the last one calls collect(), which takes the first service in kServices
 * order with a usable record and emits finished().
 */
#include "editors/logic/MailServerGuess.h"

#include "editors/logic/MailboxDefaults.h"

#include <QDnsLookup>

namespace qf {

namespace {

struct Provider {
    QStringList domains;
    const char *host;
    const char *note;        // UTF-8, empty when nothing special is needed
    // Set when the provider signs in with the part before the "@" only.
    bool localPartLogin = false;
};

// Every entry is IMAP over TLS on 993.
const QList<Provider> &providers()
{
    // Built once on first use; ProviderServer takes the first entry that lists the domain.
    static const QList<Provider> table = {
        {{"yandex.ru", "ya.ru", "yandex.com", "yandex.by", "yandex.kz", "yandex.ua", "narod.ru"},
         "imap.yandex.ru", "Яндекс: нужен пароль приложения (Яндекс ID → Безопасность → Пароли приложений)."},
        {{"mail.ru", "inbox.ru", "list.ru", "bk.ru", "internet.ru", "xmail.ru"},
         "imap.mail.ru", "Mail.ru: нужен пароль для внешнего приложения (Настройки → Безопасность)."},
        {{"rambler.ru", "lenta.ru", "autorambler.ru", "myrambler.ru", "ro.ru", "rambler.ua"},
         "imap.rambler.ru", "Рамблер: включите в настройках ящика доступ для почтовых программ."},
        {{"gmail.com", "googlemail.com"},
         "imap.gmail.com", "Gmail: выберите «Вход: OAuth2» и нажмите «Войти…» или введите пароль приложения (обычный пароль Google не принимает)."},
        {{"outlook.com", "hotmail.com", "live.com", "msn.com", "outlook.ru", "hotmail.ru"},
         "outlook.office365.com", "Outlook.com принимает только вход через OAuth2: выберите «Вход: OAuth2» и нажмите «Войти…»."},
        {{"yahoo.com", "ymail.com", "rocketmail.com"},
         "imap.mail.yahoo.com", "Yahoo: нужен пароль приложения (Account Security → App passwords)."},
        {{"icloud.com", "me.com", "mac.com"},
         "imap.mail.me.com", "iCloud: нужен пароль приложения (appleid.apple.com); вход — имя без @icloud.com.",
         true},
        {{"gmx.net", "gmx.de", "gmx.at", "gmx.ch"},
         "imap.gmx.net", "GMX: включите в настройках ящика доступ по POP3/IMAP."},
        {{"gmx.com", "gmx.us", "gmx.co.uk", "gmx.fr"},
         "imap.gmx.com", "GMX: включите в настройках ящика доступ по POP3/IMAP."},
        {{"ukr.net"},
         "imap.ukr.net", "ukr.net: включите доступ для почтовых программ и создайте пароль приложения."},
    };
    return table;
}

// RFC 6186 section 3, RFC 8314 section 5.1: the four names in the order a client prefers.
struct SrvService {
    const char *prefix;
    int protocol;
    int security;
};
// This order is the preference collect() walks; lookups_[i] always belongs to kServices[i].
const SrvService kServices[] = {
    {"_imaps._tcp.", kProtocolImap, kSecurityTls},
    {"_imap._tcp.", kProtocolImap, kSecurityStartTls},
    {"_pop3s._tcp.", kProtocolPop3, kSecurityTls},
    {"_pop3._tcp.", kProtocolPop3, kSecurityStartTls},
};

} // namespace

QString AddressDomain(const QString &address)
{
    const QString a = address.trimmed();
    const qsizetype at = a.lastIndexOf(u'@');
    if (at <= 0 || at + 1 >= a.size())
        return QString();
    return a.mid(at + 1).toLower();
}

std::optional<ServerGuess> ProviderServer(const QString &address)
{
    const QString domain = AddressDomain(address);
    if (domain.isEmpty())
        return std::nullopt;
    for (const Provider &p : providers()) {
        if (!p.domains.contains(domain))
            continue;
        ServerGuess g;
        g.protocol = kProtocolImap;
        g.host = QString::fromLatin1(p.host);
        g.port = 993;
        g.security = kSecurityTls;
        const QString a = address.trimmed();
        g.login = p.localPartLogin ? a.left(a.lastIndexOf(u'@')) : a;
        g.note = QString::fromUtf8(p.note);
        g.source = QStringLiteral("provider");
        return g;
    }
    return std::nullopt;
}

SrvServerLookup::SrvServerLookup(QObject *parent) : QObject(parent) {}

SrvServerLookup::~SrvServerLookup()
{
    // The lookups are created without a parent, so they are deleted here.
    qDeleteAll(lookups_);
}

void SrvServerLookup::start(const QString &address)
{
    // Deleting the previous lookups also disconnects them, so their answers can no longer count
    // down the new pending_.
    qDeleteAll(lookups_);
    lookups_.clear();
    result_.reset();
    address_ = address.trimmed();
    const QString domain = AddressDomain(address_);
    pending_ = 0;
    // An address without a domain finishes at once, before start() returns, with no result.
    if (domain.isEmpty()) {
        emit finished();
        return;
    }
    for (const SrvService &s : kServices) {
        auto *lookup = new QDnsLookup(QDnsLookup::SRV, QString::fromLatin1(s.prefix) + domain);
        if (!nameserver_.isNull())
            lookup->setNameserver(nameserver_);
        connect(lookup, &QDnsLookup::finished, this, [this] {
            if (--pending_ == 0)
                collect();
        });
        lookups_.append(lookup);
        ++pending_;
    }
    // Lookups start only after all four are connected and counted, so pending_ is at its full
    // count before any answer arrives.
    for (QDnsLookup *lookup : lookups_)
        lookup->lookup();
}

void SrvServerLookup::collect()
{
    for (int i = 0; i < lookups_.size(); ++i) {
        QList<QDnsServiceRecord> records;
        // A failed lookup is treated as one with no records.
        if (lookups_[i]->error() == QDnsLookup::NoError)
            records = lookups_[i]->serviceRecords();
        std::optional<QDnsServiceRecord> best;
        for (const QDnsServiceRecord &r : records) {
            const QString target = r.target();
            if (target.isEmpty() || target == QLatin1String(".") || r.port() == 0)
                continue;   // "." : not offered here
            // Lower priority wins, and among equal priorities the higher weight; on a full tie the
            // first seen stays. Records (10,5) and (10,20) give the weight-20 one, and (5,0) beats
            // both.
            if (!best || r.priority() < best->priority()
                || (r.priority() == best->priority() && r.weight() > best->weight()))
                best = r;
        }
        if (!best)
            continue;
        ServerGuess g;
        g.protocol = kServices[i].protocol;
        g.security = kServices[i].security;
        // SRV targets are absolute names with a final dot, cut off here: "imap.example.ru."
        // becomes "imap.example.ru".
        g.host = best->target().endsWith(u'.') ? best->target().chopped(1) : best->target();
        g.port = best->port();
        g.login = address_;
        g.source = QStringLiteral("srv");
        result_ = g;
        // Later services are not looked at once one has a usable record.
        break;
    }
    // Emitted also when no service had a record, leaving result() empty.
    emit finished();
}

} // namespace qf
