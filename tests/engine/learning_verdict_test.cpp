// Where the learning filter sits among the verdicts: lists and rules first, a learned spam
// as a sign's spam, a learned letter over a sign, unsure leaving the signs; and with the
// setting off a whole check of mixed mail gives exactly the verdicts it gives without it.
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "engine/learning/Learner.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qf;
using learning::Kind;

namespace {

// The checked mailbox's own address; classify sends a message to it when it carries no list sign,
// and to another address when it does.
const QByteArray kBox = "me@box.ru";

// Builds a header-only message: one fixed Received line through a documentation-range relay, then
// From, To the box, Subject, a Message-ID wrapped in angle brackets and the same Date, all with
// CRLF line ends. Only From, Subject and identifier differ between calls.
QByteArray header(const QByteArray &from, const QByteArray &subject, const QByteArray &id)
{
    return "Received: from relay.example (relay.example [192.0.2.1]) by mx.box.ru; Tue, 3 Sep 2002 10:00:00 +0000\r\n"
           "From: " + from + "\r\nTo: " + kBox + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + id
           + ">\r\nDate: Tue, 3 Sep 2002 10:00:00 +0000\r\n";
}

// Generated teaching mail, Russian and English: spam from bulk senders, letters from friends.
void teach(learning::Learner &l, int each)
{
    // Four subjects per kind; i % 4 cycles them, so with each = 60 every subject is taught fifteen
    // times, its number appended to keep each subject distinct.
    const char *spamSubjects[] = {"Cheap pills discount offer", "Дешевые таблетки скидка", "Win casino bonus now",
                                  "Кредит без справок быстро"};
    const char *hamSubjects[] = {"Meeting notes for the project", "Протокол совещания по проекту",
                                 "Re: patch review comments", "Отчет за неделю"};
    // Each round teaches one spam and one letter, so teach(l, 60) leaves sixty of each in the
    // store.
    for (int i = 0; i < each; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Spam senders change with i (promo0, promo1, ...) and so do their identifiers, all in the
        // bulk domain.
        l.learnHeader(header("Promo <promo" + n + "@bulk.example>", w(spamSubjects[i % 4]) + " " + n, "s" + n + "@bulk.example"),
                      Kind::Spam, 1);
        // Letters always come from the one friend's address; only the subject number and
        // identifier change.
        l.learnHeader(header("Ann <ann@friends.example>", w(hamSubjects[i % 4]) + " " + n, "h" + n + "@friends.example"),
                      Kind::Ham, 1);
    }
}

// Every test gets a fresh home, a loaded AppCore with recording ports, one pass rule, one
// white-listed sender, one listed server and a learner taught sixty rounds.
struct LearnedVerdicts : ::testing::Test {
    test::TempHome home;
    // The comma operator runs ensureApp first and passes only home.paths; members are built in
    // declaration order, so home exists before app.
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    CurrentMessage m;
    // A single rule keyed on the word RULEPASS; the "pass rule first" case puts that word in a
    // spammy subject and expects Passed.
    RuleSet rules{QVector<Rule>{{false, 0, 0, "RULEPASS"}}};
    // Filled by the scope's callback; a non-empty list after ClassifyMessage is what classify
    // reports as Dispose.
    QVector<int> disposed;
    ClassifyScope scope{app, m, rules, {kBox, true}, false, [this](int n) { disposed << n; }};

    void SetUp() override
    {
        // A failed ASSERT in SetUp stops the test before any case runs against a half-loaded app.
        ASSERT_TRUE(app.loadAtStart());
        // The recording ports go in before teaching or classifying, so no output reaches a real
        // window or memo.
        app.windows = &ui;
        app.memo.setPort(&ui);
        // The white list holds only the exact address ann@…; the ann2 address used in other cases
        // is not on it.
        MemTable &bw = app.lists.BWList;
        bw.resetToDesign();
        bw.open();
        const int r = bw.appendRow();
        bw.setValue(r, "bl_adress", QByteArray("ann@friends.example"));
        bw.setValue(r, "BL_DEL", false);
        MemTable &ip = app.lists.IPList;
        ip.resetToDesign();
        ip.open();
        const int i = ip.appendRow();
        ip.setValue(i, "IPADR", QByteArray("10.1.2.200"));
        ip.setValue(i, "IPLAN", QByteArray("10.1.2"));
        app.settings.IPSave_Checked = true;
        app.rulesOn = true;
        // Sixty rounds is above the readiness threshold: TooLittleLearnedLeavesTheSigns shows
        // forty-nine rounds leave the learner not ready.
        teach(app.learner(), 60);
    }
    // Counts calls within one test so every classified message gets its own identifier.
    int serial = 0;
    // Dispose means the callback fired; the others come from the TYPE of the single row written.
    enum Result { Dispose, KeptSpam, Passed, Unrecognised };
    Result classify(const QByteArray &from, const QByteArray &address, const QByteArray &subject, bool sign,
                    const QByteArray &ip = "192.0.2.1")
    {
        // Cleared so no field of the previous case carries into this message.
        m.clear();
        // A new message each time, its identifier from the sender's own domain: a listed
        // sender's message is learned, and a shared identifier domain would carry that over.
        const QByteArray id = "new" + QByteArray::number(++serial) + address.mid(address.indexOf('@'));
        m.RawHeader = header(from, subject, id);
        m.FromAddress = address;
        m.FromName = "N";
        m.Subject = subject;
        m.ToAddress = sign ? QByteArray("list@x.ru") : kBox;   // another address: the list sign
        m.ToAddresses = {m.ToAddress};
        m.SenderIp = ip;
        m.MessageId = "<" + id + ">";
        // Cleared so the row count and row 0 below describe this message alone.
        app.RxMD1.clearRows();
        disposed.clear();
        ClassifyMessage(scope, 1);
        // A disposal is reported before rows are looked at, so no row count is required for it.
        if (!disposed.isEmpty())
            return Dispose;
        // EXPECT rather than ASSERT, so a wrong row count is recorded and the TYPE is still
        // mapped; any type other than passed or spam becomes Unrecognised.
        EXPECT_EQ(app.RxMD1.rowCount(), 1);
        switch (app.RxMD1.integer(0, "TYPE")) {
        case RowPassed: return Passed;
        case RowSpam: return KeptSpam;
        default: return Unrecognised;
        }
    }
};

} // namespace

// All ten cases share one fixture, so the learner, lists and serial carry from case to case; each
// case sets only the learning switch and the mode.
TEST_F(LearnedVerdicts, Order)
{
    // The spammy and hammy words come from the taught subjects; the odd words appear in neither.
    const QByteArray spammy = "Cheap pills discount", hammy = "Meeting notes project", odd = "Zebra quantum violin";
    // bulk is exactly the taught spam sender of round 7; friendly is the taught letter sender.
    const QByteArray bulk = "Promo <promo7@bulk.example>", friendly = "Ann <ann@friends.example>";
    // An address of a form neither kind was taught with, so that nothing about it leans.
    const QByteArray stranger = "Bob <b.o.b@nowhere.example>";
    struct Case {
        const char *name;
        bool learnOn;
        int mode;
        QByteArray from, address, subject;
        bool sign;
        QByteArray ip;
        Result expected;
    };
    // As the case names pair them, mode 1 disposes of learned spam and mode 0 keeps it as spam. A
    // learned letter turns a signed message from Dispose into Unrecognised. Unsure and off both
    // leave the outcome to the sign alone.
    const Case cases[] = {
        {"white list first, even for a spammy header", true, 1, bulk, "ann@friends.example", spammy, false, "192.0.2.1", Passed},
        {"pass rule first", true, 1, bulk, "promo7@bulk.example", "RULEPASS " + spammy, false, "192.0.2.1", Passed},
        {"learned spam, black-list filtering: disposed", true, 1, bulk, "promo7@bulk.example", spammy, false, "192.0.2.1", Dispose},
        {"learned spam, learning mode: kept as spam", true, 0, bulk, "promo7@bulk.example", spammy, false, "192.0.2.1", KeptSpam},
        {"learned letter over the list sign", true, 1, friendly, "ann2@friends.example", hammy, true, "192.0.2.1", Unrecognised},
        {"learned letter, listed server still removed", true, 0, friendly, "ann2@friends.example", hammy, false, "10.1.2.200", Dispose},
        {"unsure leaves the sign", true, 1, stranger, "b.o.b@nowhere.example", odd, true, "192.0.2.1", Dispose},
        {"unsure, no sign", true, 1, stranger, "b.o.b@nowhere.example", odd, false, "192.0.2.1", Unrecognised},
        {"off: spammy header, no sign", false, 1, bulk, "promo7@bulk.example", spammy, false, "192.0.2.1", Unrecognised},
        {"off: hammy header, sign", false, 1, friendly, "ann2@friends.example", hammy, true, "192.0.2.1", Dispose},
    };
    // SCOPED_TRACE adds the case name to every failure inside this iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.settings.sLearn_Checked = c.learnOn;
        app.mode = c.mode;
        EXPECT_EQ(classify(c.from, c.address, c.subject, c.sign, c.ip), c.expected);
    }
}

// A separate home and AppCore, so teaching forty-nine rounds leaves the fixture's learner
// untouched for comparison.
TEST_F(LearnedVerdicts, TooLittleLearnedLeavesTheSigns)
{
    test::TempHome other;
    // No ensureApp call is needed here, because the fixture's app member has already made it.
    AppCore young{other.paths};
    ASSERT_TRUE(young.loadAtStart());
    teach(young.learner(), 49);
    EXPECT_FALSE(young.learner().ready());
    EXPECT_TRUE(app.learner().ready());
}

// With learning off, a white-listed sender's message adds nothing; with it on, it adds one letter;
// meeting the same message again adds none.
TEST_F(LearnedVerdicts, ListedSendersTeachWhenLearningIsOn)
{
    app.settings.sLearn_Checked = false;
    app.mode = 1;
    // Taken after the fixture's sixty letters, so only the changes made by this test are compared.
    const int before = app.learner().store().hamMessages();
    classify("Ann <ann@friends.example>", "ann@friends.example", "Hello there", false);
    EXPECT_EQ(app.learner().store().hamMessages(), before) << "off: nothing learned";
    app.settings.sLearn_Checked = true;
    classify("Ann <ann@friends.example>", "ann@friends.example", "Hello there", false);
    // m still holds the message from the previous classify call, with the same identifier, so this
    // is a repeat rather than a new letter.
    ClassifyMessage(scope, 2);   // the same message met again
    EXPECT_EQ(app.learner().store().hamMessages(), before + 1) << "once per message";
}

// A whole check of the mixed mail with a store that would change verdicts: off, the rows are
// the ones the check gives without learning; on, the learned letter and spam take effect.
struct LearnedWholeCheck : test::MixedMailFixture {};

// Each pass gets a fresh home, the mixed mailbox and lists, the setting, and a store that would
// change verdicts. Only the setting differs between the passes.
TEST_F(LearnedWholeCheck, OffChangesNothingOnDecides)
{
    QF_SHARED_DOVECOT(s);
    const auto &ids = test::kMixedIds;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "learning on" : "learning off");
        // Declared inside the loop, so the on pass starts from an empty home and not from the off
        // pass's store.
        test::TempHome home;
        seed(s);
        const test::MailboxHome folder(home.paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes(
            {test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "alice@example.ru", account)}, &error));
        ASSERT_TRUE(test::writeMixedMailLists(home.paths, &error));
        ASSERT_TRUE(folder.writeSettings({{"sLearn_Checked", on ? "True" : "False"}}));
        {
            // Scoped, so this learner is saved and destroyed before the check opens the same store
            // file in the data directory.
            learning::Learner l(home.paths.dataFile(QString::fromLatin1(learning::kStoreFileName)));
            teach(l, 60);
            auto fixture = [](const char *name) {
                QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/") + QLatin1String(name));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            // The plain letter taught as spam, the two signed ones as letters.
            ASSERT_EQ(l.learnHeader(fixture("mixed/03-plain-win1251.eml"), Kind::Spam, 1), learning::LearnResult::Added);
            l.learnHeader(fixture("mixed/05-sign-to-list-koi8r-b.eml"), Kind::Ham, 1);
            l.learnHeader(fixture("mixed/06-sign-mixed-letters.eml"), Kind::Ham, 1);
            ASSERT_TRUE(l.save(&error)) << error.toStdString();
        }
        test::DeletionPorts ui;
        const test::Checked got = test::runCheck(home.paths, {1, false}, ui);
        if (!on) {
            // Exactly the black-list filtering rows of a check without learning.
            EXPECT_EQ(got.rows, (std::map<std::string, test::VerdictRow>{
                                    {ids[0], test::kPassed}, {ids[2], test::kUnrecognised}, {ids[3], test::kUnrecognised}}));
            EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/5/3/3"});
        } else {
            // With learning on, ids[2] no longer has a row, while ids[4] and ids[5] now appear as
            // unrecognised; the summary is not compared here.
            EXPECT_EQ(got.rows, (std::map<std::string, test::VerdictRow>{{ids[0], test::kPassed},
                                                                         {ids[3], test::kUnrecognised},
                                                                         {ids[4], test::kUnrecognised},
                                                                         {ids[5], test::kUnrecognised}}));
        }
    }
}
