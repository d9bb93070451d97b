// One letter in the encodings mail programs use today, checked on a real Dovecot over POP3
// and IMAP with default settings: Windows-1251 words, UTF-8 B and Q words and 8-bit UTF-8
// must all give the same row, rule match, deletion notice and log line, as the headless
// check reports them.
#include "data/DataFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "shell/logic/HeadlessCheck.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace qf;
using test::DovecotServer;
using Service = DovecotServer::Service;

namespace {

const char *const kLetters[] = {"charsets/01-win1251-b.eml", "charsets/02-utf8-b.eml", "charsets/03-utf8-q.eml",
                                "charsets/04-utf8-raw.eml"};

struct CharsetCheck : ::testing::TestWithParam<Service> {
    test::TempHome home;
    DovecotServer::User user;

    // A new Dovecot user with the four letters, and a program folder with that mailbox.
    void seed(DovecotServer &s, const QVector<std::pair<QByteArray, QByteArray>> &settings)
    {
        user = s.newUser();
        ASSERT_FALSE(user.login.isEmpty());
        for (const char *f : kLetters)
            ASSERT_TRUE(s.deliverFixture(user.login, QString::fromLatin1(f))) << f;
        const test::MailboxHome folder(home.paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes({test::dovecotMailbox(s, GetParam(), "alice@example.ru", user)}, &error))
            << error.toStdString();
        ASSERT_TRUE(folder.writeSettings(settings));
    }

    QJsonObject check()
    {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        EXPECT_EQ(RunHeadlessCheck(home.paths, QString(), true, out, err), 0);
        out.flush();
        EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(outText.toUtf8()).object();
        EXPECT_FALSE(report.isEmpty()) << outText.toStdString();
        return report;
    }
};

} // namespace

// Default settings (learning mode, no lists): four equal rows, none taken for spam.
TEST_P(CharsetCheck, OneLetterInFourEncodingsGivesFourEqualRows)
{
    QF_SHARED_DOVECOT(s);
    ASSERT_NO_FATAL_FAILURE(seed(s, {}));
    const QJsonObject report = check();
    const QJsonArray rows = report.value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const std::string id = row.value("IDMESS").toString().toStdString();
        EXPECT_EQ(row.value("SUBJECT").toString(), QString::fromUtf8("Встреча в пятницу")) << id;
        EXPECT_EQ(row.value("FROM_NAME").toString(), QString::fromUtf8("Мария Иванова")) << id;
        EXPECT_EQ(row.value("FROM_EMAIL").toString(), QStringLiteral("maria@mail.example")) << id;
        // A readable Russian subject from a sender on neither list shows no spam sign.
        EXPECT_EQ(row.value("TYPE").toInt(), 2) << id;
        EXPECT_FALSE(row.value("ADETECT").toBool()) << id;
    }
}

// A rule on the sender's name finds all four, and the deletion notices and log lines read
// the same for each.
TEST_P(CharsetCheck, RuleDeletionMemoAndLogReadTheSameForEachEncoding)
{
    QF_SHARED_DOVECOT(s);
    ASSERT_NO_FATAL_FAILURE(seed(s, {{"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}, {"SaveLog_Checked", "True"},
                                     {"sRulCheck_Checked", "True"}}));
    MemTable rules("RulTable", tables::RulTable());
    rules.open();
    const int r = rules.appendRow();
    rules.setValue(r, "Del", true);
    rules.setValue(r, "Type", 1);    // sender name
    rules.setValue(r, "Type1", 0);   // "Содержит", letter case ignored
    rules.setValue(r, "RulText", w("иванова"));
    QString error;
    ASSERT_TRUE(DataFile::save(rules, home.data(files::Rules), &error)) << error.toStdString();

    const QJsonObject report = check();
    EXPECT_TRUE(report.value("rows").toArray().isEmpty());
    int notices = 0;
    for (const QJsonValue &line : report.value("memo").toArray())
        notices += line.toString().endsWith(QString::fromUtf8(
            " Сообщение от 'Мария Иванова' <maria@mail.example> Тема:Встреча в пятницу - удалено."));
    EXPECT_EQ(notices, 4) << QJsonDocument(report.value("memo").toArray()).toJson().constData();
    EXPECT_TRUE(s.messages(user.login).isEmpty());

    QFile log(home.paths.home + "/Quillfence.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray entry = w(" | Мария Иванова | maria@mail.example | Встреча в пятницу | ");
    EXPECT_EQ(log.readAll().count(entry), 4);
}

INSTANTIATE_TEST_SUITE_P(Protocols, CharsetCheck, ::testing::Values(Service::Pop3, Service::Imap),
                         [](const ::testing::TestParamInfo<Service> &p) {
                             return std::string(p.param == Service::Pop3 ? "Pop3" : "Imap");
                         });
