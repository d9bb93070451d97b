// "Удалить сообщения" learns the sending server's address, not the provider's relay, into an
// IP list file of the older layout, and the next check on Dovecot finds that server again,
// IPv6 included, while letters from other servers through the same relays pass.
#include "review/logic/DeleteMarked.h"

#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/MemTable.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/ProviderRelays.h"
#include "StatViewHarness.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace qf;
using test::DovecotServer;

namespace {

// The recipient written into every letter and the address of the one mailbox the check reads.
const QByteArray kBox = "alice@example.ru";

// Builds one raw letter. test::throughProvider supplies the provider relay headers for the given
// sending server and address. A fixed header block follows, with a windows-1251 encoded-word
// subject and the given Message-ID, then a one-line body. Only the Message-ID tells letters apart
// later, on the statistics rows and on the server.
QByteArray letter(const QByteArray &id, const QByteArray &from, const QByteArray &server, const QByteArray &address)
{
    return test::throughProvider(server, address) + "From: " + from + "\r\nTo: " + kBox
           + "\r\nSubject: =?windows-1251?B?" + w("Отчёт за неделю").toBase64() + "?=\r\nMessage-ID: " + id
           + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0300\r\n\r\nbody\r\n";
}

// Loads iplist.fnq through the current IPList definition, even though the file was written in the
// older layout, and maps each IPADR to its IPLAN. Two rows with one address collapse into one key.
// A failed load is only a non-fatal expectation, and the map then holds whatever rows loaded.
std::map<std::string, std::string> ipEntries(const AppPaths &paths)
{
    MemTable ip("IPList", tables::IPList());
    QString error;
    EXPECT_TRUE(DataFile::load(ip, paths.dataFile("iplist.fnq"), &error)) << error.toStdString();
    std::map<std::string, std::string> entries;
    for (int r = 0; r < ip.rowCount(); ++r)
        entries[ip.text(r, "IPADR").toStdString()] = ip.text(r, "IPLAN").toStdString();
    return entries;
}

} // namespace

TEST(IpLearning, TheSendersServerIsLearnedAndFoundAgain)
{
    test::guiApp();   // the windows' tests share this program
    // The shared Dovecot instance; the letters go to a user made just for this test.
    QF_SHARED_DOVECOT(s);
    const DovecotServer::User user = s.newUser();
    // The address is given with the "IPv6:" prefix and a zero group written as "0", while the
    // expected row address below is 2001:db8:77::25. The address is therefore stored in its
    // compressed form.
    ASSERT_TRUE(s.deliver(user.login, letter("<v6-1@x>", "a@spam6.example", "spam6.example", "IPv6:2001:db8:77:0::25")));
    ASSERT_TRUE(s.deliver(user.login, letter("<v4-1@x>", "b@spam.example", "spam.example", "198.51.100.23")));
    // The only letter that is never marked, so it must survive both checks.
    ASSERT_TRUE(s.deliver(user.login, letter("<ok-1@x>", "c@other.example", "mail.other.example", "192.0.2.44")));

    test::TempHome home;
    QString error;
    // One POP3 mailbox on the Dovecot user, written into the temporary home before any check reads
    // it.
    ASSERT_TRUE(test::MailboxHome(home.paths)
                    .writeMailboxes({test::dovecotMailbox(s, DovecotServer::Service::Pop3, kBox, user)}, &error))
        << error.toStdString();
    ASSERT_TRUE(test::MailboxHome(home.paths).writeSettings({}));
    {
        // The IP list of an older program: addresses of 15 characters, networks of 11.
        MemTable old("IPList", {{"IPADR", FieldType::Text, 15}, {"IPLAN", FieldType::Text, 11},
                                {"DATA", FieldType::Integer, 0}});
        // A 15-character IPADR just holds 2001:db8:77::25, which is 15 characters. The network
        // 2001:db8:77:: is 13 characters, more than the old 11, yet the expected entries below
        // hold it whole.
        old.open();
        const int r = old.appendRow();
        old.setValue(r, "IPADR", QByteArray("203.0.113.5"));
        old.setValue(r, "IPLAN", QByteArray("203.0.113"));
        // Dated today, so the old entry is current; it must still be in the file after learning.
        old.setValue(r, "DATA", todayDayNumber());
        ASSERT_TRUE(DataFile::save(old, home.paths.dataFile("iplist.fnq"), &error)) << error.toStdString();
    }

    // Learning mode: all three are unrecognised; the user marks the two spam rows.
    test::DeletionPorts ui;
    std::map<std::string, std::string> rowAddresses;
    // The lambda runs inside the check. It records every statistics row's address, ticks DEL on
    // every row except <ok-1@x>, and deletes the ticked rows.
    const test::Checked first = test::runCheck(home.paths, {0, true}, ui,
                                               [&](AppCore &app, MailSessions &, CheckStarter &starter) {
        starter.N5Click();
        MemTable &stat = app.RxMD1;
        for (int r = 0; r < stat.rowCount(); ++r) {
            const QByteArray id = stat.text(r, "IDMESS");
            rowAddresses[id.toStdString()] = stat.text(r, "IPADR").toStdString();
            stat.setValue(r, "DEL", id != "<ok-1@x>");
        }
        DeleteMarked(app).run();
    });
    EXPECT_EQ(rowAddresses, (std::map<std::string, std::string>{
                                {"<v6-1@x>", "2001:db8:77::25"}, {"<v4-1@x>", "198.51.100.23"}, {"<ok-1@x>", "192.0.2.44"}}))
        << "the rows the grid and the JSON report show";
    // After the deletion only the unmarked letter is left in the results.
    EXPECT_EQ(first.rows, (std::map<std::string, test::VerdictRow>{{"<ok-1@x>", test::kUnrecognised}}));
    EXPECT_TRUE(first.memo.contains(w("   IP адрес 2001:db8:77::25 занесен в список")));
    EXPECT_EQ(ipEntries(home.paths), (std::map<std::string, std::string>{{"203.0.113.5", "203.0.113"},
                                                                          {"2001:db8:77::25", "2001:db8:77::"},
                                                                          {"198.51.100.23", "198.51.100"}}))
        << "the senders' servers in full, none of the provider's relays";
    // The log lives in the home folder; each entry is matched with its " | " separator and CRLF
    // ending.
    QFile log(home.paths.home + "/Quillfence.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains(w(" | IP адрес 2001:db8:77::25 занесен в список\r\n"))) << logText.constData();
    EXPECT_TRUE(logText.contains(w(" | IP адрес 198.51.100.23 занесен в список\r\n")));

    // The next check: new letters from the learned servers go, the others stay.
    ASSERT_TRUE(s.deliver(user.login, letter("<v6-2@x>", "d@new6.example", "spam6.example", "2001:db8:77::25")));
    // ::26 is in the learned network 2001:db8:77:: but is a different address, and it is expected
    // to stay. The match is therefore on the full address, not on the network.
    ASSERT_TRUE(s.deliver(user.login, letter("<v6-3@x>", "e@near6.example", "near6.example", "IPv6:2001:db8:77::26")));
    // A new sender and From on the learned IPv4 server; only the server address ties it to the
    // earlier spam.
    ASSERT_TRUE(s.deliver(user.login, letter("<v4-2@x>", "f@new4.example", "spam.example", "198.51.100.23")));
    ASSERT_TRUE(s.deliver(user.login, letter("<ok-2@x>", "g@other.example", "relay.other.example", "192.0.2.45")));
    // No lambda this time, so nothing is ticked by hand; whatever leaves the server goes by the IP
    // list alone.
    const test::Checked second = test::runCheck(home.paths, {0, true}, ui);
    // <ok-1@x> appears again because it stayed on the server after the first check.
    EXPECT_EQ(second.rows, (std::map<std::string, test::VerdictRow>{{"<ok-1@x>", test::kUnrecognised},
                                                                    {"<v6-3@x>", test::kUnrecognised},
                                                                    {"<ok-2@x>", test::kUnrecognised}}));
    // Looks for every Message-ID in every message still on the server, to see what the two checks
    // removed.
    std::set<std::string> left;
    for (const QByteArray &m : s.messages(user.login))
        for (const char *id : {"<v6-1@x>", "<v4-1@x>", "<ok-1@x>", "<v6-2@x>", "<v6-3@x>", "<v4-2@x>", "<ok-2@x>"})
            if (m.contains(QByteArray("Message-ID: ") + id))
                left.insert(id);
    EXPECT_EQ(left, (std::set<std::string>{"<ok-1@x>", "<v6-3@x>", "<ok-2@x>"}));
}
