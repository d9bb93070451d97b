// The server found from the address: the provider table, DNS SRV against a loopback DNS
// server, and the properties dialog filling only what the user left empty.
#include "editors/AdrSetup.h"
#include "editors/logic/MailServerGuess.h"
#include "editors/logic/MailboxDefaults.h"
#include "engine/AppCore.h"
#include "support/LoopbackDns.h"
#include "support/TempHome.h"
#include "EditorTesting.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace qf;

namespace {

std::optional<ServerGuess> lookUp(const QHostAddress &dns, const QString &address)
{
    // One SRV look-up against the given DNS server, waiting up to 10 s. The count is checked first
    // in case `finished` was emitted before the wait began. On a timeout the result is still
    // returned, with a failed expectation.
    SrvServerLookup lookup;
    lookup.setNameserver(dns);
    QSignalSpy done(&lookup, &SrvServerLookup::finished);
    lookup.start(address);
    EXPECT_TRUE(done.count() > 0 || done.wait(10000)) << address.toStdString();
    return lookup.result();
}

} // namespace

TEST(ServerGuess, ProviderTable)
{
    // Each row gives an address and its expected host, login and a fragment of the note; a null
    // host means no guess.
    const struct {
        const char *address;
        const char *host;   // nullptr: not in the table
        const char *login;
        const char *note;   // a part of the note
    } rows[] = {
        {"ivan@yandex.ru", "imap.yandex.ru", "ivan@yandex.ru", "пароль приложения"},
        {"Ivan@Ya.RU", "imap.yandex.ru", "Ivan@Ya.RU", "пароль приложения"},
        {"ivan@mail.ru", "imap.mail.ru", "ivan@mail.ru", "пароль для внешнего приложения"},
        {"ivan@bk.ru", "imap.mail.ru", "ivan@bk.ru", "Mail.ru"},
        {"ivan@inbox.ru", "imap.mail.ru", "ivan@inbox.ru", "Mail.ru"},
        {"ivan@list.ru", "imap.mail.ru", "ivan@list.ru", "Mail.ru"},
        {"ivan@rambler.ru", "imap.rambler.ru", "ivan@rambler.ru", "Рамблер"},
        {"ivan@gmail.com", "imap.gmail.com", "ivan@gmail.com", "пароль приложения"},
        {"ivan@hotmail.com", "outlook.office365.com", "ivan@hotmail.com", "OAuth2"},
        {"ivan@outlook.com", "outlook.office365.com", "ivan@outlook.com", "OAuth2"},
        {"ivan@yahoo.com", "imap.mail.yahoo.com", "ivan@yahoo.com", "пароль приложения"},
        {"ivan@icloud.com", "imap.mail.me.com", "ivan", "пароль приложения"},
        {"ivan@gmx.de", "imap.gmx.net", "ivan@gmx.de", "GMX"},
        {"ivan@gmx.com", "imap.gmx.com", "ivan@gmx.com", "GMX"},
        {"ivan@ukr.net", "imap.ukr.net", "ivan@ukr.net", "пароль приложения"},
        {"ivan@company-mail.com", nullptr, nullptr, nullptr},
        {"no-at-sign", nullptr, nullptr, nullptr},
        {"ivan@", nullptr, nullptr, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.address);
        const std::optional<ServerGuess> g = ProviderServer(QString::fromLatin1(row.address));
        ASSERT_EQ(g.has_value(), row.host != nullptr);
        if (!g)
            continue;
        // Every provider in the table gives IMAP over TLS on port 993.
        EXPECT_EQ(g->protocol, kProtocolImap);
        EXPECT_EQ(g->security, kSecurityTls);
        EXPECT_EQ(g->port, 993);
        EXPECT_EQ(g->host, QString::fromLatin1(row.host));
        EXPECT_EQ(g->login, QString::fromLatin1(row.login));
        EXPECT_TRUE(g->note.contains(QString::fromUtf8(row.note))) << g->note.toStdString();
        EXPECT_FALSE(g->note.contains(u'\n'));
    }
}

TEST(ServerGuess, SrvRecordsPreferImapWithTls)
{
    test::guiApp();   // the look-ups and the wait need an application object
    // Skipped, with the reason, when the loopback DNS server can't be started.
    if (!test::LoopbackDns::unavailable().isEmpty())
        GTEST_SKIP() << test::LoopbackDns::unavailable().toStdString();
    // For all.test both IMAP-over-TLS records point at different hosts and ports. The record with
    // 10 in the field the comment calls priority wins over the one with 20, as the rows below
    // expect (port 9993).
    test::LoopbackDns dns({
        // Everything offered: IMAP over TLS wins, its lowest priority first.
        QStringLiteral("_imaps._tcp.all.test,backup.all.test,993,20,10"),
        QStringLiteral("_imaps._tcp.all.test,imap.all.test,9993,10,10"),
        QStringLiteral("_imap._tcp.all.test,imap.all.test,143,0,0"),
        QStringLiteral("_pop3s._tcp.all.test,pop.all.test,995,0,0"),
        // IMAP over TLS expressly not offered ("."): IMAP with STARTTLS.
        QStringLiteral("_imaps._tcp.starttls.test"),
        QStringLiteral("_imap._tcp.starttls.test,mx.starttls.test,143,0,0"),
        QStringLiteral("_pop3s._tcp.starttls.test,pop.starttls.test,995,0,0"),
        // Only POP3, on a port above 32767.
        QStringLiteral("_pop3._tcp.pop.test,pop.pop.test,40110,0,0"),
    });
    ASSERT_TRUE(dns.isRunning()) << dns.error().toStdString();
    // starttls.test also has a POP3-over-TLS record, yet IMAP with STARTTLS on 143 is chosen.
    // pop.test has only plain POP3, which gives STARTTLS security and keeps port 40110, above
    // 32767, intact.
    const struct {
        const char *address;
        int protocol, security;
        const char *host;
        int port;
    } rows[] = {
        {"a@all.test", kProtocolImap, kSecurityTls, "imap.all.test", 9993},
        {"a@starttls.test", kProtocolImap, kSecurityStartTls, "mx.starttls.test", 143},
        {"a@pop.test", kProtocolPop3, kSecurityStartTls, "pop.pop.test", 40110},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.address);
        const std::optional<ServerGuess> g = lookUp(dns.address(), QString::fromLatin1(row.address));
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->protocol, row.protocol);
        EXPECT_EQ(g->security, row.security);
        EXPECT_EQ(g->host, QString::fromLatin1(row.host));
        EXPECT_EQ(g->port, row.port);
        // For an SRV guess the login is always the whole address.
        EXPECT_EQ(g->login, QString::fromLatin1(row.address));
    }
    // A domain with no records gives no guess at all.
    EXPECT_FALSE(lookUp(dns.address(), QStringLiteral("a@nothing.test")).has_value());
}

TEST(ServerGuess, DialogFillsOnlyWhatTheUserLeftEmpty)
{
    test::guiApp();
    test::TempHome h;
    AppCore app(h.paths);
    {
        // A provider: everything filled, the note in one line.
        AdrSetup d(app);
        // Shown, so isVisible on the note and the warning labels reflects the dialog's own choice.
        d.show();
        d.sEdit4->setText(QStringLiteral("ivan@yandex.ru"));
        d.FindServerBtn->click();
        EXPECT_EQ(d.cbProt->currentIndex(), kProtocolImap);
        EXPECT_EQ(d.cbSecurity->currentIndex(), kSecurityTls);
        EXPECT_EQ(d.cePort->value(), 993);
        EXPECT_EQ(d.sEdit3->text(), QStringLiteral("imap.yandex.ru"));
        EXPECT_EQ(d.sEdit1->text(), QStringLiteral("ivan@yandex.ru"));
        EXPECT_TRUE(d.lbServerNote->isVisible());
        EXPECT_TRUE(d.lbServerNote->text().contains(QStringLiteral("пароль приложения")));
        // The plain-connection warning stays hidden when the guess uses TLS.
        EXPECT_FALSE(d.lbPlainWarning->isVisible());
        test::grabTo(&d, "editors-adrsetup-provider");
    }
    {
        // Typed first: server, login and port stay; the protocol chosen by hand stays.
        AdrSetup d(app);
        d.show();
        // setCurrentIndex doesn't emit `activated`, so the signal is emitted as a user's pick
        // would emit it. This is what marks the protocol as chosen by hand.
        d.cbProt->setCurrentIndex(kProtocolPop3);
        emit d.cbProt->activated(kProtocolPop3);
        d.sEdit3->setText(QStringLiteral("pop.my-server.ru"));
        d.sEdit1->setText(QStringLiteral("ivan"));
        d.cePort->setValue(2110);
        d.sEdit4->setText(QStringLiteral("ivan@mail.ru"));
        d.FindServerBtn->click();
        EXPECT_EQ(d.cbProt->currentIndex(), kProtocolPop3);
        EXPECT_EQ(d.sEdit3->text(), QStringLiteral("pop.my-server.ru"));
        EXPECT_EQ(d.sEdit1->text(), QStringLiteral("ivan"));
        EXPECT_EQ(d.cePort->value(), 2110);
        EXPECT_EQ(d.cbSecurity->currentIndex(), kSecurityTls);   // not chosen by hand
    }
}
