// The base of the POP3 and IMAP session tests: an application with recording ports and a
// log file, a sender list (black@spam.ru black, friend@box.ru white), and the mailbox
// me@box.ru of the user alice on a scripted server, filtered by the black list with spam
// deleted. Each protocol's fixture adds its own runner.
#pragma once
#include "engine/AppCore.h"
#include "engine/MailSessions.h"
#include "platform/Codec.h"
#include "support/ExpectMemo.h"
#include "support/MailboxHome.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace qf::test {

struct ScriptedSessionFixture : ::testing::Test {
    static inline const QByteArray kBox = "me@box.ru";

    explicit ScriptedSessionFixture(bool imap) : imap_(imap) {}

    TempHome home;
    AppCore app{(ensureApp(), home.paths)};
    RecordingPorts ui;
    ScriptedServer server;
    std::unique_ptr<MailSessions> sessions;

    void SetUp() override
    {
        ASSERT_TRUE(app.loadAtStart());
        // The scripted dialogues are those of the deletion itself; the reads that keep a
        // copy first are tested against Dovecot (quarantine_e2e_test).
        app.settings.QuarKeep_Checked = false;
        attachPorts(app, ui);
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
        app.saveLog = true;
    }
    // Another mailbox of alice's, on this fixture's protocol, after those there are.
    void addMailbox(const QByteArray &address, const QByteArray &password, quint16 port)
    {
        appendMailboxRow(app.MailBoxMT, {.address = address, .login = "alice", .password = password,
                                         .port = port, .imap = imap_, .timeoutSeconds = 2});
    }
    static void expectFollowed(const ScriptedServer &s)
    {
        EXPECT_TRUE(s.mismatch().isEmpty()) << s.mismatch().toStdString();
        EXPECT_TRUE(s.finished());
    }
    QByteArray logText() const
    {
        QFile f(app.logFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The mixed mailbox of three (white-listed, black-listed, unknown sender) in black-list
    // filtering reports the same over either protocol: the memo, status texts and marks...
    void expectMixedMailboxReport()
    {
        expectMemo(app.memo.lines(), {kBox, w("Начало соединения в *"), w("Соединение установлено *"),
                                      w("Получено - 3 сообщений"),
                                      w("2 Сообщение от 'Black' <black@spam.ru> Тема:Cheap pills - удалено."),
                                      w("Подозрений на СПАМ - 2 сообщений"), w("Из них СПАМ - 1 сообщений"),
                                      w("Удалено - 1 сообщений"), w("В ящике осталось - 2 сообщений"),
                                      w("Соединение разорвано *"), ""});
        EXPECT_EQ(ui.statusTexts, (QVector<QByteArray>{w("(me@box.ru) Установка соединения"),
                                                       w("(me@box.ru) Проверка почты ..."), w("Отсоединение")}));
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:3/2/1/1"});
        EXPECT_EQ(app.TrayMark, 2);
        EXPECT_TRUE(app.MyMailFlag);
    }
    // ...and the log block of its one deletion.
    void expectMixedMailboxLog() const
    {
        const QList<QByteArray> log = logText().split('\n');
        ASSERT_EQ(log.size(), 3) << logText().constData();
        EXPECT_TRUE(log[0].startsWith("***** ") && log[0].endsWith(" | me@box.ru\r"));
        EXPECT_TRUE(log[1].contains(" | Black | black@spam.ru | Cheap pills | "));
        EXPECT_TRUE(log[1].endsWith(" | Deleted\r"));
    }

    // An empty mailbox: no counts, no marks, the session ends as usual.
    void expectEmptyMailboxReport()
    {
        expectMemo(app.memo.lines(), {kBox, w("Начало соединения в *"), w("Соединение установлено *"),
                                      w("Получено - 0 сообщений"), w("Соединение разорвано *"), ""});
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:0"});
        EXPECT_EQ(app.TrayMark, 0);
        EXPECT_FALSE(app.MyMailFlag);
    }

private:
    bool imap_;
};

} // namespace qf::test
