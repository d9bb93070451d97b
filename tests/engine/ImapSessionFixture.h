// The fixture of the IMAP session tests: the scripted-session base with an IMAP mailbox whose
// spam is moved to the deleted-items folder, and a builder for scripts too long or too timed
// for a scenario file.
#pragma once
#include "engine/CheckCycle.h"
#include "engine/ImapSession.h"
#include "support/ScriptedSessionFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace qf::test {

// Scripts made in code for long or timed conversations; every command gets the next tag.
struct Script {
    QByteArray text;
    int tag = 0;
    bool flagged = false;   // a STORE was answered: the session ends with EXPUNGE

    QByteArray next() { return 'A' + QByteArray::number(++tag).rightJustified(4, '0'); }
    Script &login()
    {
        const QByteArray t = next();
        text += "S: * OK ready\nC: " + t + " LOGIN \"alice\" \"alicepw\"\nS: " + t
                + " OK [CAPABILITY IMAP4rev1] Logged in\n";
        return *this;
    }
    // The UID the scripted INBOX gives message k: far from k, so a command that sends the
    // sequence number instead shows.
    static QByteArray uid(int k) { return QByteArray::number(100 + k); }
    // SELECT "INBOX" of `count` messages from `from`, every header and size in one fetch.
    Script &inbox(int count, const QList<QByteArray> &from)
    {
        const QByteArray t = next();
        text += "C: " + t + " SELECT \"INBOX\"\nS: * " + QByteArray::number(count) + " EXISTS\nS: * OK [UIDVALIDITY 7] UIDs\nS: "
                + t + " OK [READ-WRITE] Select completed.\n";
        if (count == 0)
            return *this;
        const QByteArray f = next();
        text += "C: " + f + " FETCH 1:" + QByteArray::number(count) + " (UID RFC822.SIZE BODY.PEEK[HEADER])\n";
        for (int k = 1; k <= count; ++k) {
            const QByteArray header = "From: " + from.at((k - 1) % from.size()) + "\r\nTo: me@box.ru\r\nSubject: x\r\n"
                                      "Message-ID: <" + QByteArray::number(k) + "@box.ru>\r\n\r\n";
            text += "S: * " + QByteArray::number(k) + " FETCH (UID " + uid(k) + " RFC822.SIZE 100 BODY[HEADER] {"
                    + QByteArray::number(header.size()) + "}\n";
            for (const QByteArray &line : header.split('\n'))
                if (!line.isEmpty())
                    text += "S: " + line.chopped(1) + "\n";
            text += "S: )\n";
        }
        text += "S: " + f + " OK Fetch completed.\n";
        return *this;
    }
    // The \Deleted flag of message k, which the server confirms with its new flags.
    Script &store(int k)
    {
        const QByteArray t = next();
        text += "C: " + t + " UID STORE " + uid(k) + " +FLAGS (\\Deleted)\nS: * " + QByteArray::number(k) + " FETCH (UID "
                + uid(k) + " FLAGS (\\Deleted))\nS: " + t + " OK Store completed.\n";
        flagged = true;
        return *this;
    }
    // The \Deleted flag of messages `ks` in one command, as a check sends what it deletes;
    // the server confirms those in `confirmed` and says nothing of the others, whose flags
    // are then asked for (and not given: another client removed them).
    static QByteArray uidSet(QList<int> ks)
    {
        std::sort(ks.begin(), ks.end());
        QByteArray set;
        for (qsizetype i = 0; i < ks.size();) {
            qsizetype j = i;
            while (j + 1 < ks.size() && ks[j + 1] == ks[j] + 1)
                ++j;
            set += (set.isEmpty() ? "" : ",") + uid(ks[i]) + (j > i ? ":" + uid(ks[j]) : QByteArray());
            i = j + 1;
        }
        return set;
    }
    Script &storeSet(const QList<int> &ks, const QList<int> &confirmed)
    {
        const QByteArray t = next();
        text += "C: " + t + " UID STORE " + uidSet(ks) + " +FLAGS (\\Deleted)\n";
        QList<int> unconfirmed;
        for (const int k : ks) {
            if (confirmed.contains(k))
                text += "S: * " + QByteArray::number(k) + " FETCH (UID " + uid(k) + " FLAGS (\\Deleted))\n";
            else
                unconfirmed << k;
        }
        text += "S: " + t + " OK Store completed.\n";
        if (!unconfirmed.isEmpty())
            command("UID FETCH " + uidSet(unconfirmed) + " (FLAGS)", "OK Fetch completed.");
        flagged = flagged || !confirmed.isEmpty();
        return *this;
    }
    Script &storeSet(const QList<int> &ks) { return storeSet(ks, ks); }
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
    // EXPUNGE (only when this session flagged something: without UIDPLUS a plain one), LOGOUT.
    Script &end()
    {
        if (flagged)
            command("EXPUNGE");
        const QByteArray t = next();
        text += "C: " + t + " LOGOUT\nS: * BYE\nS: " + t + " OK Logout completed.\nX\n";
        return *this;
    }
};

struct ImapSession : ScriptedSessionFixture {
    ImapSession() : ScriptedSessionFixture(true) {}

    void SetUp() override
    {
        ScriptedSessionFixture::SetUp();
        app.moveSpamChecked = true;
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
    static bool sent(const test::ScriptedServer &s, const QByteArray &command)
    {
        for (const QByteArray &line : s.received())
            if (line.mid(line.indexOf(' ') + 1).startsWith(command))
                return true;
        return false;
    }
    int rowOf(const QByteArray &id) const { return app.RxMD1.locate("IDMESS", id); }
};

} // namespace qf::test
