// Whole checks against Dovecot with ordinary Russian and Ukrainian letters: their subjects
// and recipients raise no sign, and a listed spam server is told apart from the servers of
// ordinary letters that come through the same relays of the user's provider.
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/MemTable.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/ProviderRelays.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qf;
using test::DovecotServer;
using test::kUnrecognised;
using test::throughProvider;
using Row = test::VerdictRow;

namespace {

// The mailbox address written into the mailbox entry; the To-line cases below expect it to be
// found however its letters are cased or wherever it stands among other recipients.
const QByteArray kBox = "alice@example.ru";

// Raw header pieces of one test letter; received and to must already end in CRLF, while id and
// subject must not, because text() adds their line ends.
struct Letter {
    QByteArray id;        // Message-ID
    QByteArray received;  // the Received lines, newest first
    QByteArray to;        // the To lines
    QByteArray subject;   // header text
};

// Received lines go first, as relays would prepend them, followed by a fixed sender, the To lines,
// subject, Message-ID and date. The Message-ID line ends in CRLF exactly as idsLeft searches for
// it.
QByteArray text(const Letter &l)
{
    return l.received + "From: Someone <someone@sender.example>\r\n" + l.to + "Subject: " + l.subject
           + "\r\nMessage-ID: " + l.id + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0300\r\n\r\nbody\r\n";
}

// Wraps the bytes that w returns as a base64 encoded word labelled windows-1251, so the check sees
// the subject only in encoded form.
QByteArray win1251Word(const char *utf8)
{
    return "=?windows-1251?B?" + w(utf8).toBase64() + "?=";
}

// The same encoded-word form with the UTF-8 label and the source bytes unchanged, so the subjects
// cover both charsets.
QByteArray utf8Word(const char *utf8)
{
    return "=?UTF-8?B?" + QByteArray(utf8).toBase64() + "?=";
}

// A single hop from the sender's own server to the provider's MX; the first test gives every
// letter only this hop and an empty IP list, so its verdicts rest on subject and recipients alone.
const QByteArray kEdgeHop = "Received: from mail.sender.example (mail.sender.example [192.0.2.50])\r\n"
                            "\tby mx1.provider.test (Postfix) with ESMTP; Mon, 14 Dec 2026 10:00:01 +0300\r\n";

// A temporary program folder for one user: a POP3 mailbox entry, an IP list built from the given
// pairs, and settings with nothing set.
struct Home {
    test::TempHome home;

    // ips holds (server address, network prefix) pairs; an empty vector writes an IP list with no
    // rows.
    void write(const DovecotServer &s, const DovecotServer::User &user, const QVector<std::pair<QByteArray, QByteArray>> &ips)
    {
        QString error;
        ASSERT_TRUE(test::MailboxHome(home.paths)
                        .writeMailboxes({test::dovecotMailbox(s, DovecotServer::Service::Pop3, kBox, user)}, &error))
            << error.toStdString();
        // Each row pairs an address with the prefix that the second test relies on when ipNetworks
        // is on.
        MemTable ip("IPList", tables::IPList());
        ip.open();
        for (const auto &[address, network] : ips) {
            const int r = ip.appendRow();
            ip.setValue(r, "IPADR", address);
            ip.setValue(r, "IPLAN", network);
            ip.setValue(r, "DATA", todayDayNumber());
        }
        ASSERT_TRUE(DataFile::save(ip, home.paths.dataFile("iplist.fnq"), &error)) << error.toStdString();
        ASSERT_TRUE(test::MailboxHome(home.paths).writeSettings({}));
    }
};

// Matches each stored message to a letter by its exact Message-ID line including CRLF, so the ids
// come back in the server's message order. The angle brackets keep one id from matching another
// that begins with the same characters.
std::vector<std::string> idsLeft(const DovecotServer &s, const QByteArray &login, const std::vector<Letter> &letters)
{
    std::vector<std::string> ids;
    for (const QByteArray &m : s.messages(login))
        for (const Letter &l : letters)
            if (m.contains("Message-ID: " + l.id + "\r\n"))
                ids.push_back(l.id.toStdString());
    return ids;
}

} // namespace

// Black-list filtering with deletion and the signs at their defaults: an ordinary letter is
// left unrecognised on the server; a subject with planted Latin letters, and a letter whose
// To lines do not name the mailbox, are deleted.
TEST(OrdinaryMail, RussianAndUkrainianLettersPassTheSigns)
{
    QF_SHARED_DOVECOT(s);
    // Names the mailbox exactly; the t-letters and s4 and s5 vary only this line.
    const QByteArray to = "To: " + kBox + "\r\n";
    // o1 to o9 mix letters with Ё, ъ, Ukrainian letters, dashes, guillemets and brackets. t1 to t7
    // name the mailbox in mixed case, with display names, encoded names, a folded list, a second
    // To line and a group.
    const std::vector<Letter> ordinary = {
        {"<o1@x>", kEdgeHop, to, win1251Word("Ёлка во дворе")},
        {"<o2@x>", kEdgeHop, to, utf8Word("Большой объём работ")},
        {"<o3@x>", kEdgeHop, to, win1251Word("Фотосъёмка в субботу")},
        {"<o4@x>", kEdgeHop, to, utf8Word("Ещё всё твоё")},
        {"<o5@x>", kEdgeHop, to, win1251Word("Москва—Петербург")},
        {"<o6@x>", kEdgeHop, to, utf8Word("«Семья» приглашает")},
        {"<o7@x>", kEdgeHop, to, win1251Word("[Рассылка] Новости недели")},
        {"<o8@x>", kEdgeHop, to, utf8Word("Інформація для батьків")},
        {"<o9@x>", kEdgeHop, to, win1251Word("Акція для вас")},
        // The mailbox among the recipients, however they are written.
        {"<t1@x>", kEdgeHop, "To: Alice@Example.RU\r\n", win1251Word("Привет")},
        {"<t2@x>", kEdgeHop, "To: " + w("Боб <bob@x.test>, Алиса <alice@example.ru>") + "\r\n", win1251Word("Привет")},
        {"<t3@x>", kEdgeHop, "To: " + utf8Word("Боб") + " <bob@x.test>, " + utf8Word("Алиса") + " <ALICE@example.ru>\r\n",
         win1251Word("Привет")},
        {"<t4@x>", kEdgeHop, "To: bob@x.test, alice@example.ru\r\n", win1251Word("Привет")},
        {"<t5@x>", kEdgeHop, "To: bob@x.test,\r\n\tann@x.test,\r\n alice@example.ru\r\n", win1251Word("Привет")},
        {"<t6@x>", kEdgeHop, "To: bob@x.test\r\nTo: alice@example.ru\r\n", win1251Word("Привет")},
        {"<t7@x>", kEdgeHop, "To: friends: bob@x.test, alice@example.ru;\r\n", win1251Word("Привет")},
    };
    // s1 to s3 each hide one Latin letter in a Cyrillic word. s4 names the mailbox only in Cc, and
    // s5 only as the start of a longer domain, so neither counts as addressed to it.
    const std::vector<Letter> spam = {
        {"<s1@x>", kEdgeHop, to, win1251Word("Bиагра")},   // Latin B
        {"<s2@x>", kEdgeHop, to, utf8Word("прoдажа")},     // Latin o
        {"<s3@x>", kEdgeHop, to, win1251Word("Cкидка")},   // Latin C
        {"<s4@x>", kEdgeHop, "To: subscribers@list.example\r\nCc: alice@example.ru\r\n", win1251Word("Привет")},
        {"<s5@x>", kEdgeHop, "To: alice@example.ru.evil\r\n", win1251Word("Привет")},
    };
    // A fresh user, so no mail from another test on the shared server mixes in.
    const DovecotServer::User user = s.newUser();
    std::vector<Letter> all = ordinary;
    all.insert(all.end(), spam.begin(), spam.end());
    for (const Letter &l : all)
        ASSERT_TRUE(s.deliver(user.login, text(l)));
    Home home;
    home.write(s, user, {});

    test::DeletionPorts ui;
    // Mode 1 with the IP list off, as in the black-list filtering case of the mixed-mailbox test.
    const test::Checked got = test::runCheck(home.home.paths, {1, false}, ui);
    // Deleted letters are expected to leave no row, so the rows and the letters left name the same
    // nine plus seven ordinary ids.
    std::map<std::string, Row> expected;
    std::vector<std::string> left;
    for (const Letter &l : ordinary) {
        expected[l.id.toStdString()] = kUnrecognised;
        left.push_back(l.id.toStdString());
    }
    EXPECT_EQ(got.rows, expected);
    // The letters left are compared in delivery order, which is the order of the ordinary list.
    EXPECT_EQ(idsLeft(s, user.login, all), left);
}

// Learning mode with deletion: a letter from a listed server is deleted, and only that.
TEST(OrdinaryMail, ListedServerBehindTheProvidersRelays)
{
    QF_SHARED_DOVECOT(s);
    const QByteArray to = "To: " + kBox + "\r\n";
    // Every letter has the same subject and To line, so only the relay chain tells them apart.
    const QByteArray subject = win1251Word("Отчёт за неделю");
    // spam4 and spam6 come from the listed servers; spam6 writes its IPv6 address in full,
    // upper-case form, which must still match the compact listed form. The near letters share the
    // listed network, and the other letters share neither address nor network.
    const std::vector<Letter> letters = {
        {"<spam4@x>", throughProvider("spam.example", "198.51.100.23"), to, subject},
        {"<near4@x>", throughProvider("next.example", "198.51.100.99"), to, subject},   // its network
        {"<other4@x>", throughProvider("mail.other.example", "192.0.2.44"), to, subject},
        {"<spam6@x>", throughProvider("spam6.example", "IPv6:2001:0DB8:77:0:0:0:0:25"), to, subject},
        {"<near6@x>", throughProvider("next6.example", "IPv6:2001:db8:77::99"), to, subject},   // its /64
        {"<other6@x>", throughProvider("mail6.other.example", "IPv6:2001:db8:78::25"), to, subject},
    };
    // With addresses only, just spam4 and spam6 go; with networks, the near letters go as well,
    // leaving only the two others.
    const struct {
        const char *name;
        bool networks;
        std::vector<std::string> left;
    } cases[] = {
        {"the servers' addresses", false, {"<near4@x>", "<other4@x>", "<near6@x>", "<other6@x>"}},
        {"their networks", true, {"<other4@x>", "<other6@x>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DovecotServer::User user = s.newUser();
        for (const Letter &l : letters)
            ASSERT_TRUE(s.deliver(user.login, text(l)));
        Home home;
        // One IPv4 entry whose prefix is its first three octets, and one IPv6 entry whose prefix
        // ends in "::".
        home.write(s, user, {{"198.51.100.23", "198.51.100"}, {"2001:db8:77::25", "2001:db8:77::"}});

        test::DeletionPorts ui;
        // Mode 0 with the IP list on: learning, where, as the test's comment says, only the listed
        // servers' letters are deleted.
        test::CheckOptions o{0, true};
        o.ipNetworks = c.networks;
        const test::Checked got = test::runCheck(home.home.paths, o, ui);
        std::map<std::string, Row> expected;
        for (const std::string &id : c.left)
            expected[id] = kUnrecognised;
        EXPECT_EQ(got.rows, expected);
        EXPECT_EQ(idsLeft(s, user.login, letters), c.left);
    }
}
