/*
 * Tests the message classifier. A message is built into CurrentMessage and run through
 * ClassifyMessage with a ClassifyScope made of the core, the message, a RuleSet, the mailbox and a
 * disposal callback. The result shows either as a message number passed to the callback or as a
 * row added to RxMD1, together with TYPE, DEL, ADETECT and the counters. SetUp provides a fixed
 * day number, one black and one white sender, a listed IP with its network, and two rules. Other
 * tests cover the To and charset header readers, IP matching with NetworkOfAddress, and
 * DisposeSpamPop3's permissions, logging and quarantine.
 */
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "engine/Recorder.h"
#include "platform/Codec.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qf;

namespace {

// The mailbox address. A To equal to it carries no "sent to a list" sign, and each kept row's
// BOXNAME must equal it.
const QByteArray kBox = "me@box.ru";

struct Classify : ::testing::Test {
    test::TempHome home;
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    CurrentMessage m;
    RuleSet rules;
    // Message numbers handed to the scope's disposal callback.
    QVector<int> disposed;
    // What RETR n gives in the disposal tests.
    static QByteArray wholeMessage(int n) { return "Subject: s\r\n\r\nbody " + QByteArray::number(n) + "\r\n"; }
    // Declared after m, rules and disposed, so the scope is built from members that already exist.
    // The true lets the mailbox delete, and the false is the imap flag the decision table changes.
    ClassifyScope scope{app, m, rules, {kBox, true}, false, [this](int n) { disposed << n; }};

    void SetUp() override
    {
        ASSERT_TRUE(app.loadAtStart());
        app.windows = &ui;
        app.memo.setPort(&ui);
        // A fixed day number, so a renewed black-list date reads 740000 against the 700000 it was
        // added with.
        app.TodayDayNumber = 740000;
        MemTable &bw = app.lists.BWList;
        bw.resetToDesign();
        bw.open();
        addSender("black@spam.ru", true, 700000);
        addSender("friend@box.ru", false, 700000);
        MemTable &ip = app.lists.IPList;
        ip.resetToDesign();
        ip.open();
        const int r = ip.appendRow();
        // IPADR holds the full address and IPLAN its three-part network, which the network setting
        // matches on.
        ip.setValue(r, "IPADR", QByteArray("10.1.2.200"));
        ip.setValue(r, "IPLAN", QByteArray("10.1.2"));
        // Turns the IP list on; IsListedIpByAddressOrNetwork shows that it matches nothing when
        // this is off.
        app.settings.IPSave_Checked = true;
        // The first field is the delete flag: RULEDEL leads to disposal and RULEPASS to a pass.
        // Both are type-0 rules, which match against the subject.
        rules = RuleSet({{false, 0, 0, "RULEPASS"}, {true, 0, 0, "RULEDEL"}});
    }
    // BL_DEL true makes a black entry and false a white one. BL_DATA is a day number.
    void addSender(const QByteArray &address, bool black, int day)
    {
        MemTable &bw = app.lists.BWList;
        const int r = bw.appendRow();
        bw.setValue(r, "bl_adress", address);
        bw.setValue(r, "BL_DEL", black);
        bw.setValue(r, "BL_DATA", day);
    }
    // A message with no sign by default: one Russian word, sent to the mailbox itself.
    void message(const QByteArray &from, const QByteArray &subject, const QByteArray &to, const QByteArray &ip)
    {
        // Cleared first, so no field from the previous case carries over.
        m.clear();
        m.FromAddress = from;
        m.FromName = "Name";
        m.Subject = subject;
        m.ToAddress = to;
        m.ToAddresses = {to};
        m.SenderIp = ip;
        m.MessageId = "<id@x>";
    }
};

// Dispose means the callback got the number and no row was added; each other value names the row
// and counter pattern checked below.
enum Outcome { Dispose, KeptSpam, Passed, PassedByRule, Unrecognised };

} // namespace

// The cases show the order of the checks. A black or white sender decides first; a black sender is
// disposed of except in learning mode, where it is kept as spam. Rules come next when they are on,
// then the sign and the listed IP.
TEST_F(Classify, DecisionTable)
{
    const QByteArray plain = w("Привет");
    struct Case {
        const char *name;
        QByteArray from;
        int mode;
        bool rulesOn;
        QByteArray subject;
        QByteArray to;
        QByteArray ip;
        bool imap;
        Outcome outcome;
    };
    const QByteArray sign = kBox;            // the plain subject, and To is...
    const QByteArray other = "list@x.ru";    // ...another address: the "sent to a list" sign
    // listed equals the fixture's IPADR exactly, and clean matches neither the address nor the
    // 10.1.2 network.
    const QByteArray listed = "10.1.2.200", clean = "10.9.9.9";
    const Case cases[] = {
        {"black, black-list filtering", "black@spam.ru", 1, false, plain, sign, clean, false, Dispose},
        {"black, white-list-only", "black@spam.ru", 2, true, "RULEPASS", sign, clean, false, Dispose},
        {"black, learning", "black@spam.ru", 0, true, "RULEPASS", sign, clean, false, KeptSpam},
        {"white beats rule, sign and IP", "friend@box.ru", 1, true, "RULEDEL", other, listed, false, Passed},
        {"white in white-list-only", "friend@box.ru", 2, false, plain, other, listed, false, Passed},
        {"white over IMAP counts as decided", "friend@box.ru", 0, false, plain, sign, clean, true, PassedByRule},
        {"srb2, pass rule", "x@y.ru", 2, true, "RULEPASS", other, listed, false, PassedByRule},
        {"srb2, delete rule", "x@y.ru", 2, true, "RULEDEL", sign, clean, false, Dispose},
        {"srb2, no rule, clean subject", "x@y.ru", 2, true, plain, sign, clean, false, Dispose},
        {"srb2, rules off", "x@y.ru", 2, false, "RULEPASS", sign, clean, false, Dispose},
        {"srb1, delete rule", "x@y.ru", 1, true, "RULEDEL", sign, clean, false, Dispose},
        {"learning, delete rule", "x@y.ru", 0, true, "RULEDEL", sign, clean, false, KeptSpam},
        {"learning, pass rule beats the sign", "x@y.ru", 0, true, "RULEPASS", other, listed, false, PassedByRule},
        {"srb1, pass rule", "x@y.ru", 1, true, "RULEPASS", other, clean, false, PassedByRule},
        {"srb1, no rule, sign", "x@y.ru", 1, true, plain, other, clean, false, Dispose},
        {"learning, rules off, sign", "x@y.ru", 0, false, "RULEDEL", other, clean, false, KeptSpam},
        {"learning, IP listed", "x@y.ru", 0, false, plain, sign, listed, false, Dispose},
        {"srb1, IP listed", "x@y.ru", 1, true, plain, sign, listed, false, Dispose},
        {"learning, nothing", "x@y.ru", 0, true, plain, sign, clean, false, Unrecognised},
        {"srb1, rules off ignore the delete rule", "x@y.ru", 1, false, "RULEDEL", sign, clean, false, Unrecognised},
        {"address differs in letter case only", "Black@spam.ru", 1, false, plain, sign, clean, false, Unrecognised},
    };
    // Rows, counters and the disposal record are reset for each case, since ClassifyMessage adds
    // to them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.RxMD1.clearRows();
        app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        app.PassedCount = app.SpamCount = 0;
        disposed.clear();
        app.mode = c.mode;
        app.rulesOn = c.rulesOn;
        scope.imap = c.imap;
        message(c.from, c.subject, c.to, c.ip);
        // Message number 7, which Dispose cases expect to find in disposed.
        ClassifyMessage(scope, 7);

        if (c.outcome == Dispose) {
            EXPECT_EQ(disposed, QVector<int>{7});
            EXPECT_EQ(app.RxMD1.rowCount(), 0);
            EXPECT_EQ(app.SuspectedCount, 0) << "the disposal does the counting";
            continue;
        }
        EXPECT_TRUE(disposed.isEmpty());
        ASSERT_EQ(app.RxMD1.rowCount(), 1);
        const int type = app.RxMD1.integer(0, "TYPE");
        const bool del = app.RxMD1.boolean(0, "DEL"), adetect = app.RxMD1.boolean(0, "ADETECT");
        // TYPE 3 is spam kept with DEL and ADETECT set, TYPE 1 is passed, and TYPE 2 is
        // unrecognised with no flag set.
        switch (c.outcome) {
        case KeptSpam:
            EXPECT_EQ(type, 3);
            EXPECT_TRUE(del);
            EXPECT_TRUE(adetect);
            EXPECT_EQ(app.SessionSpamCount, 1);
            EXPECT_EQ(app.SuspectedCount, 1);
            EXPECT_EQ(app.SpamCount, 1);
            break;
        case Passed:
        case PassedByRule:
            EXPECT_EQ(type, 1);
            EXPECT_FALSE(del);
            // ADETECT is set only when the pass came from a rule, or from a white sender over
            // IMAP.
            EXPECT_EQ(adetect, c.outcome == PassedByRule);
            EXPECT_EQ(app.SuspectedCount, 0);
            EXPECT_EQ(app.PassedCount, 1);
            break;
        case Unrecognised:
            EXPECT_EQ(type, 2);
            EXPECT_FALSE(del);
            EXPECT_FALSE(adetect);
            EXPECT_EQ(app.SuspectedCount, 1);
            EXPECT_EQ(app.SessionSpamCount, 0);
            EXPECT_EQ(app.SpamCount, 1);
            break;
        default:
            break;
        }
        EXPECT_EQ(app.RxMD1.text(0, "BOXNAME"), kBox);
    }
}

// Only the black entry's date moves to today; the white entry keeps 700000.
TEST_F(Classify, BlackListedSenderRenewsItsDateUnlessTheListHasFiveFields)
{
    message("black@spam.ru", w("Привет"), kBox, "");
    ClassifyMessage(scope, 1);
    EXPECT_EQ(app.lists.BWList.integer(0, "BL_DATA"), 740000);
    EXPECT_EQ(app.lists.BWList.integer(1, "BL_DATA"), 700000) << "white-list dates stay";

    // The older layout without BL_DATA is used as it is.
    MemTable &bw = app.lists.BWList;
    // Dropping the last field, BL_DATA, gives the older five-field layout. Classification still
    // marks the black sender TYPE 3 and adds no field.
    QVector<FieldDef> five = tables::BWList();
    five.removeLast();
    bw.setLayout(five);
    bw.open();
    const int r = bw.appendRow();
    bw.setValue(r, "bl_adress", QByteArray("black@spam.ru"));
    bw.setValue(r, "BL_DEL", true);
    app.RxMD1.clearRows();
    ClassifyMessage(scope, 2);
    EXPECT_EQ(bw.fieldCount(), 5);
    EXPECT_EQ(app.RxMD1.integer(0, "TYPE"), 3);
}

// LoadRuleSet gives nothing from a table that is not open. Once the table is opened, the rule
// matches a subject that only contains RULEDEL, in mode 1.
TEST_F(Classify, ClosedRuleTableGivesNoRules)
{
    MemTable &t = app.lists.RulTable;
    t.resetToDesign();
    const int r = t.appendRow();
    t.setValue(r, "Del", true);
    t.setValue(r, "Type", 0);
    t.setValue(r, "RulText", QByteArray("RULEDEL"));
    EXPECT_TRUE(LoadRuleSet(t).isEmpty());
    t.open();
    rules = LoadRuleSet(t);
    app.mode = 1;
    app.rulesOn = true;
    message("x@y.ru", "a RULEDEL b", kBox, "");
    ClassifyMessage(scope, 3);
    EXPECT_EQ(disposed, QVector<int>{3});
}

// The cases show that To is found only after a line break, with its name case-sensitive. The value
// is trimmed, or taken untrimmed from inside "<...>". The first To wins, and a last line without
// CRLF is still read.
TEST(HeaderReaders, ParseToAddress)
{
    const struct {
        QByteArray raw, expected;
    } cases[] = {
        {"From: a@x\r\nTo: Ivan <ivan@x.ru>\r\n", "ivan@x.ru"},
        {"To: first@x.ru\r\nFrom: a@x\r\n", ""},                 // the very first line is not found
        {"From: a@x\r\nTO: a@x.ru\r\n", ""},                      // case-sensitive
        {"From: a@x\r\nReply-To: r@x.ru\r\n", ""},
        {"From: a@x\r\nTo:  a@x.ru, b@y.ru \t\r\n", "a@x.ru, b@y.ru"},
        {"From: a@x\r\nTo: Ivan <ivan@x.ru\r\n", ""},             // no ">"
        {"From: a@x\r\nTo: a > b <c@x>\r\n", ""},                 // ">" before "<"
        {"From: a@x\r\nTo: < spaced@x >\r\n", " spaced@x "},      // untrimmed inside brackets
        {"From: a@x\r\nTo:\r\n\tivan@x.ru\r\n", ""},              // a folded value is not read
        {"From: a@x\r\nTo: one@x.ru\r\nTo: two@x.ru\r\n", "one@x.ru"},
        {"From: a@x\r\nTo: last@x.ru", "last@x.ru"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseToAddress(c.raw), c.expected) << c.raw.constData();
}

// By the expected values, six bytes are taken after a case-sensitive "charset=", quotes and CR
// included, so "koi8-r" stays whole and "utf-8" gains its "\r".
TEST(HeaderReaders, HeaderCharsetOf)
{
    const struct {
        QByteArray raw, charset;
    } charsets[] = {
        {"Subject: x\r\n", ""},
        {"Content-Type: text/plain; charset=koi8-r\r\n", "koi8-r"},
        {"Content-Type: text/plain; charset=\"koi8-r\"\r\n", "\"koi8-"},
        {"Content-Type: text/plain; Charset=koi8-r\r\n", ""},
        {"Content-Type: text/plain; charset=utf-8\r\n", "utf-8\r"},
        {"X: charset", ""},
    };
    for (const auto &c : charsets)
        EXPECT_EQ(HeaderCharsetOf(c.raw), c.charset) << c.raw.constData();
}

// With the network setting off, only the exact address matches. With it on, an IPv4 address
// matches by its first three parts and an IPv6 address by its first four groups.
TEST_F(Classify, IsListedIpByAddressOrNetwork)
{
    MemTable &ip = app.lists.IPList;
    const int r = ip.appendRow();
    ip.setValue(r, "IPADR", QByteArray("192.168.100.1"));
    ip.setValue(r, "IPLAN", QByteArray("192.168.100"));
    const int v6 = ip.appendRow();
    ip.setValue(v6, "IPADR", QByteArray("2a02:6b8:0:1:ffff:ffff:ffff:fffe"));
    ip.setValue(v6, "IPLAN", QByteArray("2a02:6b8:0:1::"));
    const struct {
        bool lan;
        QByteArray address;
        bool listed;
    } cases[] = {
        {false, "10.1.2.200", true},   {false, "10.1.2.201", false},  {false, "", false},
        {true, "10.1.2.200", true},    {true, "10.1.2.7", true},      {true, "10.1.20.3", false},
        {true, "192.168.100.9", true}, {true, "192.168.10.9", false}, {true, "", false},
        // IPv6: the whole address, or its /64 with the network setting.
        {false, "2a02:6b8:0:1:ffff:ffff:ffff:fffe", true}, {false, "2a02:6b8:0:1::5", false},
        {true, "2a02:6b8:0:1::5", true}, {true, "2a02:6b8:0:2::5", false}, {true, "2a02:6b8::1", false},
    };
    for (const auto &c : cases) {
        app.settings.IPLan_Checked = c.lan;
        EXPECT_EQ(IsListedIp(app, c.address), c.listed) << c.lan << " " << c.address.constData();
    }
    // An entry with an empty address matches a header without "[".
    const int empty = ip.appendRow();
    app.settings.IPLan_Checked = false;
    EXPECT_TRUE(IsListedIp(app, ""));
    // Removed again, so that the empty entry does not match in the checks that follow.
    ip.deleteRow(empty);

    app.settings.IPSave_Checked = false;
    EXPECT_FALSE(IsListedIp(app, "10.1.2.200"));
    app.settings.IPSave_Checked = true;
    ip.close();
    // A closed IP list matches nothing, even with IPSave on.
    EXPECT_FALSE(IsListedIp(app, "10.1.2.200"));

    // IPv4 keeps at most three parts and drops the last part of a shorter address, so "10.1" gives
    // "10". IPv6 keeps four groups plus "::". Input that cannot be read gives an empty result.
    const struct {
        QByteArray address, network;
    } networks[] = {{"192.168.100.7", "192.168.100"}, {"1.2.3", "1.2"}, {"10.1", "10"},
                    {"abc", ""}, {"", ""}, {"1.2.3.4.5", "1.2.3"},
                    {"2a02:6b8:0:1:ffff:ffff:ffff:fffe", "2a02:6b8:0:1::"}, {"2001:db8::1", "2001:db8::"},
                    {"2a02:6b8:1:2:3::9", "2a02:6b8:1:2::"}, {"fe80:x::1", ""}};
    for (const auto &c : networks)
        EXPECT_EQ(NetworkOfAddress(c.address), c.network) << c.address.constData();
}

// Deletion needs a running check, "Удалять СПАМ" on, and MB_DEL allowing it. A letter the user
// kept in MyMesList is never deleted. Without a deletion the letter is recorded as a row, except
// when a stop was requested.
TEST_F(Classify, SpamDisposalNeedsAllThreePermissions)
{
    struct Case {
        const char *name;
        bool running, delSpam, mayDelete, keptByUser;
        bool deleted, recorded;
    };
    const Case cases[] = {
        {"all permissions", true, true, true, false, true, false},
        {"stop requested", false, true, true, false, false, false},
        {"Удалять СПАМ off", true, false, true, false, false, true},
        {"MB_DEL off", true, true, false, false, false, true},
        {"skipped by the user", true, true, true, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.RxMD1.clearRows();
        app.MyMesList.clearRows();
        app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        app.memo.clear();
        // Puts one line in the memo, so in the cases without a deletion a memo size of 1 shows
        // that no notice was added.
        app.memo.ShowProgress(1, 9);
        app.CheckRunning = c.running;
        app.delSpamChecked = c.delSpam;
        app.saveLog = true;
        message("x@y.ru", w("Тема"), kBox, "");
        m.FromName = w("Иван");
        if (c.keptByUser)
            app.MyMesList.setValue(app.MyMesList.appendRow(), "UIDMESS", m.MessageId);
        // The log starts with one line; a deletion adds one line ending " | Deleted".
        QVector<QByteArray> log{"head"};
        QVector<int> sent;
        const qsizetype keptBefore = app.quarantine.list().size();
        // Message 4, with a callback that records the deletion and wholeMessage as the source of
        // the quarantine copy.
        DisposeSpamPop3(app, m, {kBox, c.mayDelete}, log, [&](int n) { sent << n; }, 4, wholeMessage);

        EXPECT_EQ(sent, c.deleted ? QVector<int>{4} : QVector<int>{});
        EXPECT_EQ(app.RxMD1.rowCount(), c.recorded ? 1 : 0);
        EXPECT_EQ(app.DeletedCount, c.deleted ? 1 : 0);
        EXPECT_EQ(app.SessionSpamCount, c.deleted || c.recorded ? 1 : 0);
        EXPECT_EQ(app.SuspectedCount, c.deleted || c.recorded ? 1 : 0);
        EXPECT_EQ(log.size(), c.deleted ? 2 : 1);
        // Every deletion is kept first; nothing else is.
        EXPECT_EQ(app.quarantine.list().size(), keptBefore + (c.deleted ? 1 : 0));
        if (c.deleted) {
            // The quarantine copy is the whole message that wholeMessage gives for number 4.
            EXPECT_EQ(app.quarantine.read(app.quarantine.list().first()), wholeMessage(4));
            EXPECT_TRUE(log.last().endsWith(" | Deleted"));
            EXPECT_EQ(app.memo.lines(),
                      (QVector<QByteArray>{w("4 Сообщение от 'Иван' <x@y.ru> Тема:Тема - удалено."), ""}));
        } else {
            EXPECT_EQ(app.memo.lines().size(), 1);
        }
    }
}

TEST_F(Classify, SpamDisposalDetails)
{
    app.CheckRunning = true;
    app.delSpamChecked = true;
    message("x@y.ru", "s", kBox, "");
    // An identifier longer than the list's field is still recognised as kept.
    m.MessageId = "<" + QByteArray(200, 'k') + "@x>";
    // The identifier is 205 bytes long.
    app.MyMesList.setValue(app.MyMesList.appendRow(), "UIDMESS", m.MessageId);
    QVector<QByteArray> log{"head"};
    int sent = 0;
    DisposeSpamPop3(app, m, {kBox, true}, log, [&](int) { ++sent; }, 1, wholeMessage);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(app.RxMD1.rowCount(), 1);

    // A refused DELE raises nothing, and the error reaches the session's loop.
    app.MyMesList.clearRows();
    app.RxMD1.clearRows();
    app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
    // The deletion callback throws, and the exception leaves DisposeSpamPop3. No counter has
    // changed and no row was added, so counting comes after the deletion.
    EXPECT_THROW(DisposeSpamPop3(app, m, {kBox, true}, log,
                                 [](int) { throw std::runtime_error("-ERR"); }, 2, wholeMessage),
                 std::runtime_error);
    EXPECT_EQ(app.DeletedCount + app.SessionSpamCount + app.SuspectedCount, 0);
    EXPECT_EQ(app.RxMD1.rowCount(), 0);

    // Without SaveLog no log line is collected.
    app.saveLog = false;
    DisposeSpamPop3(app, m, {kBox, true}, log, [](int) {}, 3, wholeMessage);
    EXPECT_EQ(log.size(), 1);
    // The deletion is still counted when no log line is kept.
    EXPECT_EQ(app.DeletedCount, 1);
}
