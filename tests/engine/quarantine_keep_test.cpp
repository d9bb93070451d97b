// Keep before delete without a server: what is kept and whether the deletion may go ahead.
#include "engine/QuarantineKeep.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qf;

TEST(QuarantineKeep, WhatIsKeptAndWhetherTheDeletionGoesAhead)
{
    // Gives returns the message, Refused makes the reader throw a Refused SessionError.
    enum Read { Gives, Refused, Broken };
    struct Case {
        const char *name;
        bool keepOn;
        qint64 serverSize;
        Read read;
        bool mayDelete;
        int kept;          // entries afterwards
        bool headerOnly;
        bool readCalled;
        bool logLine;
    };
    // With the cap set to 2 below, 3 * mb is over it; 500 bytes is far under.
    const qint64 mb = 1024 * 1024;
    const Case cases[] = {
        {"whole message", true, 500, Gives, true, 1, false, true, false},
        {"over the cap by the server's size: header only", true, 3 * mb, Gives, true, 1, true, false, true},
        {"over the cap as read: header only", true, -1, Gives, true, 1, true, true, true},
        {"read refused: not deleted", true, 500, Refused, false, 0, false, true, false},
        {"keeping off", false, 500, Gives, true, 0, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        // The comma operator runs ensureApp before AppCore is built from home.paths.
        AppCore app{(test::ensureApp(), home.paths)};
        app.settings.QuarKeep_Checked = c.keepOn;
        app.settings.QuarMsgMB_Value = 2;
        CurrentMessage m;
        m.FromAddress = "s@spam.ru";
        m.MessageId = "<1@x>";
        m.RawHeader = "From: s@spam.ru\r\nMessage-ID: <1@x>\r\n\r\n";
        m.Reason = w("чёрный список: s@spam.ru");
        bool called = false;
        // A server size of -1 means it is not known, so the reader returns 3 MB of 'x' and the cap
        // can only be judged after reading; otherwise the whole message is the header plus a short
        // body.
        const QByteArray whole = c.serverSize < 0 ? QByteArray(3 * mb, 'x') : m.RawHeader + "body\r\n";
        const auto read = [&] {
            called = true;
            if (c.read == Refused)
                throw SessionError(SessionError::Kind::Refused, "-ERR no such message");
            return WholeMessage{whole, {}, {}};
        };
        QVector<QByteArray> log;
        app.memo.ShowProgress(1, 1);
        // The last origin field is the server's size. When it is 3 MB the reader is never called
        // and only the header is kept; when it is -1 the message is read and then cut to the
        // header.
        EXPECT_EQ(KeepBeforeDelete(app, m, {0, "box@x", {}, c.serverSize}, read, &log, true), c.mayDelete);
        EXPECT_EQ(called, c.readCalled);
        const QVector<QuarantineEntry> all = app.quarantine.list();
        ASSERT_EQ(all.size(), c.kept);
        if (c.kept) {
            EXPECT_EQ(all[0].headerOnly, c.headerOnly);
            // A header-only entry holds exactly RawHeader; otherwise it holds every byte the
            // reader returned.
            EXPECT_EQ(app.quarantine.read(all[0]), c.headerOnly ? m.RawHeader : whole);
            EXPECT_EQ(all[0].reason, m.Reason);
        }
        EXPECT_EQ(log.size(), c.logLine ? 1 : 0);
        // A refused read keeps nothing, forbids the deletion and puts a "не удалено" line at the
        // top of the memo.
        if (!c.mayDelete)
            EXPECT_TRUE(fromWin1251(app.memo.lines().first()).contains(QStringLiteral("не удалено")));
    }
}

TEST(QuarantineKeep, ABrokenConnectionWhileReadingIsTheSessionsError)
{
    test::TempHome home;
    AppCore app{(test::ensureApp(), home.paths)};
    CurrentMessage m;
    const auto broken = []() -> WholeMessage { throw SessionError(SessionError::Kind::Network, "reset"); };
    // A Network error is not handled as a refusal: it leaves KeepBeforeDelete as an exception, the
    // null log is never written, and nothing is kept.
    EXPECT_THROW(KeepBeforeDelete(app, m, {1, "box@x", "INBOX", 10}, broken, nullptr, false), SessionError);
    EXPECT_TRUE(app.quarantine.list().isEmpty());
}

// A check cut short after the copy, before the deletion was final, meets the message again:
// one copy stays enough, while another mailbox's or another size's message is its own.
TEST(QuarantineKeep, TheSameMessageIsKeptOnce)
{
    test::TempHome home;
    AppCore app{(test::ensureApp(), home.paths)};
    CurrentMessage m;
    m.FromAddress = "s@spam.ru";
    m.MessageId = "<1@x>";
    m.RawHeader = "From: s@spam.ru\r\n\r\n";
    const auto read = [&] { return WholeMessage{m.RawHeader + "body\r\n", {}, {}}; };
    // The second origin repeats the first and adds nothing; a different mailbox or a size of 41
    // instead of 40 each make a new entry, giving 3.
    for (const KeepOrigin &o : {KeepOrigin{0, "box@x", {}, 40}, KeepOrigin{0, "box@x", {}, 40},
                                KeepOrigin{0, "other@x", {}, 40}, KeepOrigin{0, "box@x", {}, 41}})
        EXPECT_TRUE(KeepBeforeDelete(app, m, o, read, nullptr, false));
    EXPECT_EQ(app.quarantine.list().size(), 3);
    // Its file gone, the copy is made again.
    const QuarantineEntry first = app.quarantine.list().last();
    ASSERT_TRUE(QFile::remove(app.quarantine.filePath(first)));
    EXPECT_TRUE(KeepBeforeDelete(app, m, {0, "box@x", {}, 40}, read, nullptr, false));
    EXPECT_EQ(app.quarantine.list().size(), 4);
}
