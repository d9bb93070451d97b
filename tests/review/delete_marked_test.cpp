// Deleting marked messages on real servers: Dovecot over POP3 and IMAP for what is deleted,
// kept and learned; a scripted POP3 server for a connection lost in the middle of a mailbox.
#include "review/logic/DeleteMarked.h"

#include "StatViewHarness.h"
#include "engine/CheckCycle.h"
#include "engine/SessionSteps.h"
#include "platform/Codec.h"
#include "review/logic/StatViewLogic.h"
#include "data/DataFile.h"
#include "data/TableDefs.h"
#include "support/CommandTap.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/RecordingPorts.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace qf;
using test::DovecotServer;
using Service = DovecotServer::Service;

namespace {

// The mailbox name used by default in each row's BOXNAME. Rows naming another box belong to a
// mailbox that only some tests set up.
const QByteArray kBox = "alice@example.ru";

// Builds a minimal CRLF message. An empty id leaves out the Message-ID header, and serverIds then
// lists that message as "(none)".
QByteArray mail(const QByteArray &id, const QByteArray &from, const QByteArray &subject)
{
    QByteArray m = "From: " + from + "\r\nTo: alice@example.ru\r\nSubject: " + subject + "\r\n";
    if (!id.isEmpty())
        m += "Message-ID: " + id + "\r\n";
    return m + "Date: Mon, 14 Dec 2026 10:00:00 +0300\r\n\r\nbody\r\n";
}

// A statistics row as a check leaves it. TYPE 1 is the second tab.
struct Row {
    QByteArray id;
    int type = 2;
    // Written to the DEL column; only rows with this set are candidates for deletion.
    bool marked = true;
    // Written to ADETECT. The first test shows such a row is deleted but teaches nothing to the
    // lists.
    bool autoDetected = false;
    QByteArray from = "spam@bulk.example";
    QByteArray subject = "hello";
    // An empty address adds no IP list entry.
    QByteArray ip;
    QByteArray box = kBox;
};

// Ports that let a test act when a deletion is reported in the memo.
struct Ports : test::RecordingPorts {
    // A one-shot callback, run at the first memo line ending in " удалено", so a test can act
    // between two deletions of one run.
    std::function<void()> onDeleted;
    void memoAppended(const QByteArray &l) override
    {
        RecordingPorts::memoAppended(l);
        if (l.endsWith(w(" удалено")) && onDeleted) {
            // The callback is moved out and cleared before it runs, so it fires once even if it
            // appends more memo lines itself.
            auto f = std::move(onDeleted);
            onDeleted = nullptr;
            f();
        }
    }
};

struct DeleteMarkedTest : ::testing::Test {
    test::TempHome home;
    Ports ui;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<StatViewLogic> tabs;
    ListTables::Hold hold;   // as the statistics window holds the lists while shown
    // Collects each value DeleteMarked passes to setStartEnabled, in order; the run is expected to
    // give false, then true.
    QVector<bool> startEnabled;

    // Needs a fresh fixture or a fully reset core. guiApp comes before AppCore, and loadAtStart
    // runs before the test's mailbox rows are appended.
    void start(const QVector<test::MailboxRow> &boxes)
    {
        test::guiApp();
        core = std::make_unique<AppCore>(home.paths);
        ASSERT_TRUE(core->loadAtStart());
        // The scripts hold the deletion's own dialogue; the copy kept first is tested on Dovecot.
        core->settings.QuarKeep_Checked = false;
        for (const auto &b : boxes)
            test::appendMailboxRow(core->MailBoxMT, b);
        test::attachPorts(*core, ui);
        ASSERT_TRUE(core->lists.AcquireListTables(true, true, &hold));
        // Tab 0 is the tab that holds the TYPE 2 and 3 rows; TYPE 1 rows fall on another tab and
        // stay untouched.
        tabs = std::make_unique<StatViewLogic>(*core, [] {});
        tabs->applyTabFilter(0);
        // With the log switched on, each deletion is written to the file that logFilePath names,
        // which some tests read back.
        core->saveLog = true;
        core->logFileField = "Quillfence.log";
    }
    // Releases only if start ran and core still exists. The per-case test releases and resets core
    // itself, so no second release happens here.
    void TearDown() override
    {
        if (core)
            core->lists.ReleaseListTables(hold);
    }

    // Fills RxMD1 directly, column by column, instead of recording real checks, so each test picks
    // TYPE, DEL and ADETECT freely.
    void addRows(const QVector<Row> &rows)
    {
        MemTable &t = core->RxMD1;
        for (const Row &r : rows) {
            const int i = t.appendRow();
            t.setValue(i, "IDMESS", r.id);
            t.setValue(i, "TYPE", r.type);
            t.setValue(i, "DEL", r.marked);
            t.setValue(i, "ADETECT", r.autoDetected);
            t.setValue(i, "FROM_EMAIL", r.from);
            t.setValue(i, "FROM_NAME", QByteArray("Sender"));
            t.setValue(i, "SUBJECT", r.subject);
            t.setValue(i, "IPADR", r.ip);
            t.setValue(i, "BOXNAME", r.box);
        }
    }

    // A new DeleteMarked is built for each run, and its start-enabled calls are recorded in
    // startEnabled.
    void runDeletion()
    {
        DeleteMarked d(*core);
        d.setStartEnabled = [this](bool on) { startEnabled << on; };
        d.run();
    }

    // The result is a set, so rows that share an identifier show once; a row with no identifier
    // shows as "".
    std::set<std::string> rowIds() const
    {
        std::set<std::string> ids;
        for (int r = 0; r < core->RxMD1.rowCount(); ++r)
            ids.insert(core->RxMD1.text(r, "IDMESS").toStdString());
        return ids;
    }
    // Counts BWList rows whose address matches and whose BL_DEL is set. The bool is added as 0 or
    // 1.
    int senderEntries(const QByteArray &address) const
    {
        int n = 0;
        const MemTable &bw = core->lists.BWList;
        for (int r = 0; r < bw.rowCount(); ++r)
            n += bw.text(r, "bl_adress") == address && bw.boolean(r, "BL_DEL");
        return n;
    }
    // Appended memo lines are kept with a leading "+", so only exact appended lines are counted.
    int memoCount(const QByteArray &line) const
    {
        return int(std::count(ui.memoOps.begin(), ui.memoOps.end(), "+" + line));
    }
};

// A set, so two messages with the same Message-ID count once. That is why the first test also
// checks the raw message count.
std::set<std::string> serverIds(const DovecotServer &s, const QByteArray &login, const QString &folder = "INBOX")
{
    std::set<std::string> ids;
    for (const QByteArray &m : s.messages(login, folder)) {
        const QByteArray id = MailMessage::parse(m).messageId();
        ids.insert(id.isEmpty() ? "(none)" : id.toStdString());
    }
    return ids;
}

// Runs each test below against Dovecot over POP3 and over IMAP; see the instantiation after them.
struct OverProtocol : DeleteMarkedTest, ::testing::WithParamInterface<Service> {};

} // namespace

TEST_P(OverProtocol, DeletesOnlyTheUnambiguousMarkedRowsOfTheShownTabAndLearnsFromUnrecognisedOnes)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_FALSE(user.login.isEmpty());
    const QByteArray spam = "Spam <spam@bulk.example>";
    // Ten messages are delivered. Two share "<twin@x>" and one has no Message-ID.
    for (const QByteArray &m :
         {mail("<spam-1@x>", spam, w("Скидки на телевизоры")), mail("<auto-1@x>", "auto@bulk.example", "auto"),
          mail("<passed-1@x>", "friend@x.ru", "hi"), mail("<plain-1@x>", "plain@x.ru", "plain"),
          mail("<kept-1@x>", "kept@x.ru", "kept"), mail("<spam-2@x>", spam, "again"),
          mail("<twin@x>", "twin@x.ru", "one"), mail("<twin@x>", "twin@x.ru", "two"),
          mail("<other-box@x>", "o@x.ru", "other"), mail(QByteArray(), "noid@x.ru", "no id")})
        ASSERT_TRUE(s.deliver(user.login, m));
    start({test::dovecotMailbox(s, GetParam(), kBox, user)});
    // These three switches are on so the assertions below can see a sender entry, subject rules
    // and an IP entry learned from each unrecognised deletion.
    core->settings.sAutoIns_Checked = true;
    core->settings.sRulCreate_Checked = true;
    core->settings.IPSave_Checked = true;
    // Only spam-1, auto-1 and spam-2 qualify. Each is marked, on tab 0, in this mailbox, not on
    // the skip list, has a unique identifier and is present on the server. The rest stay.
    addRows({{"<spam-1@x>", 2, true, false, "spam@bulk.example", w("Скидки на телевизоры"), "10.20.30.40"},
             {"<auto-1@x>", 3, true, true, "auto@bulk.example", "auto", "10.1.1.1"},
             {"<passed-1@x>", 1, true},              // the other tab
             {"<plain-1@x>", 2, false},              // not marked
             {"<kept-1@x>", 2, true},                // on the skip list
             {"<spam-2@x>", 2, true, false, "spam@bulk.example", "again", ""},
             {"<twin@x>", 2, true},                  // two messages share the identifier
             {"<other-box@x>", 2, true, false, "o@x.ru", "other", "", "bob@example.ru"},
             {"", 2, true, false, "noid@x.ru"},      // no identifier at all
             {"<gone@x>", 2, true}});                // no longer on the server
    // The identifier on MyMesList keeps its row and its message from deletion even though the row
    // is marked.
    core->MyMesList.setValue(core->MyMesList.appendRow(), "UIDMESS", QByteArray("<kept-1@x>"));

    runDeletion();

    // Ten delivered minus three deleted leaves seven messages; the twins show here as one
    // identifier.
    EXPECT_EQ(serverIds(s, user.login),
              (std::set<std::string>{"<passed-1@x>", "<plain-1@x>", "<kept-1@x>", "<twin@x>", "<other-box@x>", "(none)"}));
    EXPECT_EQ(s.messages(user.login).size(), 7) << "both twins stay";
    EXPECT_EQ(rowIds(), (std::set<std::string>{"<passed-1@x>", "<plain-1@x>", "<kept-1@x>", "<twin@x>",
                                               "<other-box@x>", "", "<gone@x>"}));
    EXPECT_EQ(senderEntries("spam@bulk.example"), 2) << "two deletions from one sender, two entries";
    EXPECT_EQ(senderEntries("auto@bulk.example"), 0) << "nothing learned from a recognised row";
    EXPECT_EQ(senderEntries("kept@x.ru"), 0);
    const MemTable &rules = core->lists.RulTable;
    QStringList ruleTexts;
    // Rule texts are stored in Windows-1251 and decoded to compare. The subject is expected to
    // yield "Скидки" and the shorter "телевизор".
    for (int r = 0; r < rules.rowCount(); ++r)
        ruleTexts << fromWin1251(rules.text(r, "RulText"));
    EXPECT_TRUE(ruleTexts.contains("Скидки") && ruleTexts.contains("телевизор")) << ruleTexts.join('|').toStdString();
    const MemTable &ip = core->lists.IPList;
    ASSERT_EQ(ip.rowCount(), 1) << "the recognised row's and the empty address add nothing";
    EXPECT_EQ(ip.text(0, "IPADR"), "10.20.30.40");
    EXPECT_EQ(ip.text(0, "IPLAN"), "10.20.30");
    EXPECT_EQ(ip.integer(0, "DATA"), core->TodayDayNumber);

    EXPECT_EQ(memoCount(w("Сообщение от spam@bulk.example удалено")), 2);
    EXPECT_EQ(memoCount(w("Сообщение от auto@bulk.example удалено")), 1);
    // Controls go busy for the run and back, and the start control is disabled and then
    // re-enabled.
    EXPECT_EQ(ui.busyStates, (QVector<bool>{true, false}));
    EXPECT_EQ(startEnabled, (QVector<bool>{false, true}));
    EXPECT_FALSE(core->CheckRunning);
    EXPECT_FALSE(core->cycleActive);
    EXPECT_TRUE(ui.statusTexts.contains("(" + kBox + w(") Удаление сообщений ...")));

    QFile log(core->logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // One "| Deleted" line per message removed from the server: three.
    EXPECT_EQ(text.count("| Deleted"), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(" | spam@bulk.example | " + w("Скидки на телевизоры") + " | "));
    EXPECT_TRUE(text.contains("***** ") && text.contains(" | " + kBox));
}

// A kill right after the command that makes the deletions final must not lose what they
// taught: at that moment the sender, the rules and the IP entry are already in the files.
TEST_P(OverProtocol, WhatTheDeletionsTeachIsOnDiskWhenTheServerIsToldToCommit)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_FALSE(user.login.isEmpty());
    ASSERT_TRUE(s.deliver(user.login, mail("<learn-1@x>", "Spam <learn@bulk.example>", w("Распродажа шуб"))));
    test::MailboxRow box = test::dovecotMailbox(s, GetParam(), kBox, user);
    // The tap sits between client and server. The mailbox row is pointed at the tap's port, so
    // every client command passes through onClientLine.
    test::CommandTap tap(QStringLiteral("127.0.0.1"), box.port);
    ASSERT_NE(tap.port(), 0);
    box.port = tap.port();
    start({box});
    core->settings.sAutoIns_Checked = true;
    core->settings.sRulCreate_Checked = true;
    core->settings.IPSave_Checked = true;
    addRows({{"<learn-1@x>", 2, true, false, "learn@bulk.example", w("Распродажа шуб"), "10.9.8.7"}});

    struct OnDisk {
        bool seen = false;
        int senders = 0, rules = 0, ips = 0;
    } atCommit;
    const bool pop3 = GetParam() == Service::Pop3;
    tap.onClientLine = [&](const QByteArray &line) {
        // The commit point is QUIT for POP3 and the first line containing " EXPUNGE" for IMAP;
        // only the first one is measured.
        const bool commit = pop3 ? line == "QUIT" : line.contains(" EXPUNGE");
        if (commit && !atCommit.seen) {
            atCommit.seen = true;
            // Fresh tables loaded from the live tables' file paths show only what is on disk at
            // that moment, not what is held in memory.
            MemTable bw("BWList", tables::BWList()), rules("RulTable", tables::RulTable()),
                ip("IPList", tables::IPList());
            QString error;
            const std::pair<MemTable *, const MemTable *> files[] = {
                {&bw, &core->lists.BWList}, {&rules, &core->lists.RulTable}, {&ip, &core->lists.IPList}};
            for (const auto &[copy, table] : files)
                EXPECT_TRUE(DataFile::load(*copy, core->lists.path(*table), &error)) << error.toStdString();
            for (int r = 0; r < bw.rowCount(); ++r)
                atCommit.senders += bw.text(r, "bl_adress") == "learn@bulk.example" && bw.boolean(r, "BL_DEL");
            atCommit.rules = rules.rowCount();
            for (int r = 0; r < ip.rowCount(); ++r)
                atCommit.ips += ip.text(r, "IPADR") == "10.9.8.7";
        }
        // Every line is forwarded unchanged; the tap only observes.
        return test::CommandTap::Pass::Forward;
    };

    runDeletion();

    EXPECT_TRUE(serverIds(s, user.login).empty()) << "the message was deleted";
    // Without a seen commit the zero counts below would prove nothing, so the test stops here.
    ASSERT_TRUE(atCommit.seen);
    EXPECT_EQ(atCommit.senders, 1);
    EXPECT_GE(atCommit.rules, 1);
    EXPECT_EQ(atCommit.ips, 1);
}

TEST_P(OverProtocol, MailboxWithoutMarkedRowsIsNotContacted)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliver(user.login, mail("<a@x>", "a@x.ru", "a")));
    auto box = test::dovecotMailbox(s, GetParam(), kBox, user);
    box.port = 1;   // a connection attempt would fail and say so
    start({box});
    // One row is marked but on the other tab, and one is on tab 0 but unmarked. Nothing qualifies,
    // so the unreachable port is never tried.
    addRows({{"<a@x>", 1, true}, {"<a@x>", 2, false}});

    runDeletion();

    // The mailbox name appended to the memo is the line that announces a connection.
    EXPECT_FALSE(ui.memoOps.contains("+" + kBox)) << "no connection announced";
    EXPECT_EQ(core->RxMD1.rowCount(), 2);
}

TEST_P(OverProtocol, AbortEndsTheRunBeforeTheNextMailboxAndKeepsWhatWasDeleted)
{
    QF_SHARED_DOVECOT(s);
    const auto first = s.newUser(), second = s.newUser();
    ASSERT_TRUE(s.deliver(first.login, mail("<m1@x>", "a@x.ru", "a")));
    ASSERT_TRUE(s.deliver(first.login, mail("<m2@x>", "b@x.ru", "b")));
    ASSERT_TRUE(s.deliver(second.login, mail("<m3@x>", "c@x.ru", "c")));
    // Two Dovecot users serve as two mailboxes; m3's row names the second mailbox through its
    // BOXNAME.
    start({test::dovecotMailbox(s, GetParam(), kBox, first), test::dovecotMailbox(s, GetParam(), "bob@example.ru", second)});
    addRows({{"<m1@x>", 2, true, false, "a@x.ru"}, {"<m2@x>", 2, true, false, "b@x.ru"},
             {"<m3@x>", 2, true, false, "c@x.ru", "c", "", "bob@example.ru"}});
    // "Прервать сеанс" right after the first deletion: the idle state.
    ui.onDeleted = [&] { SetIdleState(*core); };

    runDeletion();

    EXPECT_EQ(serverIds(s, first.login), (std::set<std::string>{"<m2@x>"})) << "the goodbye makes the first final";
    EXPECT_EQ(serverIds(s, second.login), (std::set<std::string>{"<m3@x>"}));
    EXPECT_FALSE(ui.memoOps.contains("+bob@example.ru")) << "the next mailbox is not contacted";
    EXPECT_EQ(rowIds(), (std::set<std::string>{"<m2@x>", "<m3@x>"}));
    // The sender learned from the one completed deletion survives the abort.
    EXPECT_EQ(senderEntries("a@x.ru"), 1);
    EXPECT_FALSE(core->cycleActive);
}

TEST_P(OverProtocol, PerMailboxLimitLeavesLaterMessagesAlone)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    ASSERT_TRUE(s.deliver(user.login, mail("<m1@x>", "a@x.ru", "a")));
    ASSERT_TRUE(s.deliver(user.login, mail("<m2@x>", "a@x.ru", "b")));
    start({test::dovecotMailbox(s, GetParam(), kBox, user)});
    // With the per-session limit on and set to 1, only the first qualifying message in the mailbox
    // is deleted; m2 keeps its row.
    core->settings.sChkCMsgSeans_Checked = true;
    core->settings.sVMsgSeans_Value = 1;
    addRows({{"<m1@x>", 2, true, false, "a@x.ru"}, {"<m2@x>", 2, true, false, "a@x.ru"}});

    runDeletion();

    EXPECT_EQ(serverIds(s, user.login), (std::set<std::string>{"<m2@x>"}));
    EXPECT_EQ(rowIds(), (std::set<std::string>{"<m2@x>"}));
}

INSTANTIATE_TEST_SUITE_P(Dovecot, OverProtocol, ::testing::Values(Service::Pop3, Service::Imap),
                         [](const auto &info) { return info.param == Service::Pop3 ? "Pop3" : "Imap"; });

TEST_F(DeleteMarkedTest, ImapMessageRemovedByAnotherClientDeletesNothingElse)
{
    QF_SHARED_DOVECOT(s);
    const auto user = s.newUser();
    for (const QByteArray &m : {mail("<first@x>", "a@x.ru", "a"), mail("<victim@x>", "b@x.ru", "b"),
                                mail("<neighbour@x>", "c@x.ru", "c")})
        ASSERT_TRUE(s.deliver(user.login, m));
    start({test::dovecotMailbox(s, Service::Imap, kBox, user)});
    // With moving on, each deleted message is copied into a "Deleted" folder on the IMAP server
    // before it is removed.
    core->moveSpamChecked = true;   // the folder does not exist yet: created, then copied into
    addRows({{"<first@x>", 2, true, false, "a@x.ru"}, {"<victim@x>", 2, true, false, "b@x.ru"},
             {"<neighbour@x>", 2, false, false, "c@x.ru"}});
    // After the first deletion another client expunges the next marked message.
    ui.onDeleted = [&] {
        // A second client logs in, finds the victim by Message-ID, flags it deleted by UID and
        // expunges it, all while the run is between two messages.
        ImapClient other;
        other.setOptions(s.options(Service::Imap));
        other.setUsername(user.login);
        other.setPassword(user.password);
        other.connectAndLogin();
        other.select("INBOX");
        for (int i = 0; i < other.messageCount(); ++i)
            if (other.message(i).messageId() == "<victim@x>")
                other.storeDeleted(other.uid(i));
        other.expunge();
        other.logout();
    };

    runDeletion();

    EXPECT_EQ(serverIds(s, user.login), (std::set<std::string>{"<neighbour@x>"}));
    EXPECT_EQ(serverIds(s, user.login, "Deleted"), (std::set<std::string>{"<first@x>"}));
    // first sits in "Deleted", victim was removed by the other client and has no copy, and
    // neighbour was never marked.
    EXPECT_EQ(rowIds(), (std::set<std::string>{"<victim@x>", "<neighbour@x>"}))
        << "the removed message's row stays: this run deleted nothing for it";
    EXPECT_EQ(senderEntries("a@x.ru"), 1);
    EXPECT_EQ(senderEntries("b@x.ru"), 0);
    EXPECT_EQ(memoCount(w("Сообщение от b@x.ru удалено")), 0);
}

TEST_F(DeleteMarkedTest, Pop3ConnectionLostMidMailboxKeepsItsRowsAndGoesOnToTheNextMailbox)
{
    test::guiApp();
    test::ScriptedServer dropping, next;
    ASSERT_TRUE(dropping.loadScenario("pop3-deletion-drop.txt"));
    ASSERT_TRUE(next.loadScenario("pop3-deletion.txt"));
    // Mailbox a is served by a script that drops the connection partway through; mailbox b gets a
    // complete deletion dialogue.
    test::MailboxRow a{"a@box.ru", "alice", "alicepw", dropping.port()};
    test::MailboxRow b{"b@box.ru", "alice", "alicepw", next.port()};
    start({a, b});
    addRows({{"<one@x>", 2, true, false, "one@x.ru", "s", "", "a@box.ru"},
             {"<two@x>", 2, true, false, "two@x.ru", "s", "", "a@box.ru"},
             {"<three@x>", 2, true, false, "three@x.ru", "s", "", "b@box.ru"}});

    runDeletion();

    // An empty mismatch means the client sent exactly the lines each script expected; finished
    // means b's script ran to its end.
    EXPECT_TRUE(dropping.mismatch().isEmpty()) << dropping.mismatch().toStdString();
    EXPECT_TRUE(next.mismatch().isEmpty()) << next.mismatch().toStdString();
    EXPECT_TRUE(next.finished());
    EXPECT_EQ(rowIds(), (std::set<std::string>{"<one@x>", "<two@x>"}))
        << "without a QUIT the server keeps both messages, so their rows stay";
    EXPECT_EQ(senderEntries("one@x.ru"), 0);
    EXPECT_EQ(senderEntries("three@x.ru"), 1);
    EXPECT_EQ(memoCount(w("   Соединение потеряно, сообщения не удалены")), 1);
    QFile log(core->logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("| Deleted"), 1) << text.toStdString();
    // The log holds only mailbox b's deletion and never names the dropped mailbox.
    EXPECT_FALSE(text.contains("a@box.ru"));
}

// A refused TOP (another client removed that message) skips it and the walk goes on; the memo
// counts the marked messages not found. A reply out of step ends the mailbox without QUIT.
TEST_F(DeleteMarkedTest, Pop3RefusedTopSkipsTheMessageAndRepliesOutOfStepCommitNothing)
{
    test::guiApp();
    struct Case {
        const char *scenario;
        std::set<std::string> rowsLeft;
        QByteArray memoLine;
    };
    // In the first script one TOP is refused: that message is counted as not found, and the other
    // two are deleted, leaving only its row. In the second, a reply out of step ends the mailbox
    // and all three rows stay.
    const Case cases[] = {
        {"pop3-deletion-top-refused.txt", {"<one@x>"}, w("   Не найдено отмеченных сообщений - 1")},
        {"pop3-deletion-out-of-step.txt", {"<one@x>", "<two@x>", "<three@x>"}, OutOfStepLine()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        test::ScriptedServer server;
        ASSERT_TRUE(server.loadScenario(c.scenario));
        start({{"a@box.ru", "alice", "alicepw", server.port()}});
        addRows({{"<one@x>", 2, true, false, "one@x.ru", "s", "", "a@box.ru"},
                 {"<two@x>", 2, true, false, "two@x.ru", "s", "", "a@box.ru"},
                 {"<three@x>", 2, true, false, "three@x.ru", "s", "", "a@box.ru"}});
        runDeletion();
        EXPECT_TRUE(server.mismatch().isEmpty()) << server.mismatch().toStdString();
        EXPECT_TRUE(server.finished());
        EXPECT_EQ(rowIds(), c.rowsLeft);
        EXPECT_EQ(memoCount(c.memoLine), 1);
        // Each case starts a new core with start, so the lists are released and everything reset
        // here. memoOps is cleared so the next case counts from zero, and TearDown finds no core
        // afterwards.
        core->lists.ReleaseListTables(hold);
        tabs.reset();
        core.reset();
        ui.memoOps.clear();
    }
}

TEST(IpNetwork, FirstThreeParts)
{
    // Keeps up to the first three dot-separated parts: a two-part value is unchanged, and a
    // trailing dot is dropped.
    EXPECT_EQ(IpNetwork("10.20.30.40"), "10.20.30");
    EXPECT_EQ(IpNetwork("10.20"), "10.20");
    EXPECT_EQ(IpNetwork("10.20.30."), "10.20.30");
}
