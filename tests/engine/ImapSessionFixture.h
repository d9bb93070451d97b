// The fixture of the IMAP session tests: an application with recording ports, a sender list
// (black@spam.ru black, friend@box.ru white), one IMAP mailbox on a scripted server, and a
// builder for scripts too long or too timed for a scenario file.
#pragma once
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/ImapSession.h"
#include "engine/MailSessions.h"
#include "platform/Codec.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qf::test {

inline const QByteArray kBox = "me@box.ru";

// Lines of a memo where "*" at the end of an expected line stands for a time.
inline void expectMemo(const QVector<QByteArray> &got, const QVector<QByteArray> &expected)
{
    ASSERT_EQ(got.size(), expected.size()) << [&] {
        std::string all;
        for (const QByteArray &l : got)
            all += fromWin1251(l).toStdString() + "\n";
        return all;
    }();
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i].endsWith('*'))
            EXPECT_TRUE(got[i].startsWith(expected[i].chopped(1))) << i << ": " << fromWin1251(got[i]).toStdString();
        else
            EXPECT_EQ(fromWin1251(got[i]).toStdString(), fromWin1251(expected[i]).toStdString()) << "line " << i;
    }
}

// Scripts made in code for long or timed conversations; every command gets the next tag.
struct Script {
    QByteArray text;
    int tag = 0;

    QByteArray next() { return 'A' + QByteArray::number(++tag).rightJustified(4, '0'); }
    Script &login()
    {
        const QByteArray t = next();
        text += "S: * OK ready\nC: " + t + " LOGIN \"alice\" \"alicepw\"\nS: " + t + " OK Logged in\n";
        return *this;
    }
    // SELECT "INBOX" of `count` messages from `from`, each header fetched.
    Script &inbox(int count, const QList<QByteArray> &from)
    {
        const QByteArray t = next();
        text += "C: " + t + " SELECT \"INBOX\"\nS: * " + QByteArray::number(count) + " EXISTS\nS: " + t
                + " OK [READ-WRITE] Select completed.\n";
        for (int k = 1; k <= count; ++k) {
            const QByteArray header = "From: " + from.at((k - 1) % from.size()) + "\r\nTo: me@box.ru\r\nSubject: x\r\n"
                                      "Message-ID: <" + QByteArray::number(k) + "@box.ru>\r\n\r\n";
            const QByteArray f = next();
            text += "C: " + f + " FETCH " + QByteArray::number(k) + " (RFC822.HEADER)\nS: * " + QByteArray::number(k)
                    + " FETCH (RFC822.HEADER {" + QByteArray::number(header.size()) + "}\n";
            for (const QByteArray &line : header.split('\n'))
                if (!line.isEmpty())
                    text += "S: " + line.chopped(1) + "\n";
            text += "S: )\nS: " + f + " OK Fetch completed.\n";
        }
        return *this;
    }
    Script &size(int k)
    {
        const QByteArray t = next();
        text += "C: " + t + " FETCH " + QByteArray::number(k) + " (RFC822.SIZE)\nS: * " + QByteArray::number(k)
                + " FETCH (RFC822.SIZE 100)\nS: " + t + " OK Fetch completed.\n";
        return *this;
    }
    Script &command(const QByteArray &command, const QByteArray &status = "OK done")
    {
        const QByteArray t = next();
        text += "C: " + t + " " + command + "\nS: " + t + " " + status + "\n";
        return *this;
    }
    Script &line(const QByteArray &l)
    {
        text += l + "\n";
        return *this;
    }
    // The client's next command, left unanswered.
    Script &unanswered(const QByteArray &command) { return line("C: " + next() + " " + command); }
    Script &end()
    {
        command("EXPUNGE");
        const QByteArray t = next();
        text += "C: " + t + " LOGOUT\nS: * BYE\nS: " + t + " OK Logout completed.\nX\n";
        return *this;
    }
};

struct ImapSession : ::testing::Test {
    test::TempHome home;
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    test::ScriptedServer server;
    std::unique_ptr<MailSessions> sessions;

    void SetUp() override
    {
        ASSERT_TRUE(app.loadAtStart());
        app.status = &ui;
        app.prompts = &ui;
        app.windows = &ui;
        app.notifier = &ui;
        app.memo.setPort(&ui);
        app.memo.lineLimit = 0;
        app.logFileField = "Quillfence.log";
        sessions = std::make_unique<MailSessions>(app);
        app.sessions = sessions.get();
        MemTable &bw = app.lists.BWList;
        bw.resetToDesign();
        bw.open();
        for (const auto &[address, black] : {std::pair{"black@spam.ru", true}, std::pair{"friend@box.ru", false}}) {
            const int r = bw.appendRow();
            bw.setValue(r, "bl_adress", QByteArray(address));
            bw.setValue(r, "BL_DEL", black);
        }
        addMailbox(kBox, "alicepw", server.port());
        app.CheckRunning = true;
        app.mode = 1;
        app.delSpamChecked = true;
        app.moveSpamChecked = true;
        app.saveLog = true;
    }
    void addMailbox(const QByteArray &address, const QByteArray &password, quint16 port)
    {
        MemTable &t = app.MailBoxMT;
        const int r = t.appendRow();
        t.setValue(r, "MB_CHK", true);
        t.setValue(r, "MB_PROTOKOL", 1);
        t.setValue(r, "MB_ADRESS", address);
        t.setValue(r, "MB_LOGIN", QByteArray("alice"));
        t.setValue(r, "MB_PASS", password);
        t.setValue(r, "MB_SERVER", QByteArray("127.0.0.1"));
        t.setValue(r, "MB_PORT", int(port));
        t.setValue(r, "MB_TIMEOUT", 2);
        t.setValue(r, "MB_DEL", true);
    }
    void usePort(quint16 port) { app.MailBoxMT.setValue(0, "MB_PORT", int(port)); }
    void resetForNextSession()
    {
        app.SummaryLines.clear();
        app.memo.clear();
        app.RxMD1.clearRows();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        QFile::remove(app.logFilePath());
    }
    void run() { sessions->checkImap(0); }
    void runCycle()
    {
        SetBusyState(app);
        RunCheckCycle(app, CheckSource::N5);
    }
    static void expectFollowed(const test::ScriptedServer &s)
    {
        EXPECT_TRUE(s.mismatch().isEmpty()) << s.mismatch().toStdString();
        EXPECT_TRUE(s.finished());
    }
    static bool sent(const test::ScriptedServer &s, const QByteArray &command)
    {
        for (const QByteArray &line : s.received())
            if (line.mid(line.indexOf(' ') + 1).startsWith(command))
                return true;
        return false;
    }
    QByteArray logText() const
    {
        QFile f(app.logFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int rowOf(const QByteArray &id) const { return app.RxMD1.locate("IDMESS", id); }
};

} // namespace qf::test
