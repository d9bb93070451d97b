#include "engine/Pop3Session.h"

#include "engine/CheckCycle.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"
#include "engine/HeaderDecoder.h"
#include "engine/LogFile.h"
#include "engine/Recorder.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"

#include <QDateTime>
#include <limits>

namespace qf {

namespace {

constexpr int kKeepAliveEvery = 30;
constexpr int kDefaultTimeoutMs = 30000;

QByteArray now()
{
    return formatLogTime(QTime::currentTime());
}

QByteArray countLine(const char *label, int count)
{
    return w(label) + QByteArray::number(count) + w(" сообщений");
}

// Keeps `active` true exactly while the session runs, whichever way it leaves.
struct ActiveGuard {
    Pop3SessionControl &c;
    explicit ActiveGuard(Pop3SessionControl &control) : c(control)
    {
        c.active = true;
        c.abortRequested = false;
    }
    ~ActiveGuard() { c.active = false; }
};

// Fills the message values from the header the client received, in the order the
// classification and the recording expect them.
void fillCurrentMessage(CurrentMessage &m, const MailMessage &msg)
{
    const QByteArray &raw = msg.rawHeader();
    m.RawHeader = raw;
    m.ToAddress = ParseToAddress(raw);
    m.SenderIp = ExtractBracketIp(raw);
    m.HeaderCharset = HeaderCharsetOf(raw);
    m.FromAddress = msg.fromAddress();
    m.FromName = DecodeHeaderText(msg.fromName(), m.HeaderCharset, QByteArray());
    m.FromText = msg.fromText();
    m.Subject = DecodeHeaderText(msg.subject(), m.HeaderCharset, QByteArray());
    m.MessageId = msg.messageId();
    // The date as the user's clock shows it, like every other time in the program.
    const QDateTime date = msg.date();
    m.MessageDate = date.isValid() ? date.toLocalTime() : QDateTime();
    m.DecidedByRule = false;
}

// Takes the progress line out of the memo before the summary; a stop or limit notice
// written after it stays where it is.
void removeProgressLine(StatusMemo &memo, bool progressShown, bool noticeAfterProgress)
{
    if (!progressShown)
        return;
    if (!noticeAfterProgress) {
        memo.removeLastLine();
        return;
    }
    if (memo.lines().size() < 2)
        return;   // the line limit already pushed the progress line out
    const QByteArray notice = memo.lines().last();
    memo.removeLastLine();
    memo.replaceLastLine(notice);
}

} // namespace

bool ConnectPop3(AppCore &app, Pop3Client &client, int row)
{
    const MemTable &box = app.MailBoxMT;
    const QByteArray address = box.text(row, "MB_ADRESS");
    client.setUsername(box.text(row, "MB_LOGIN"));
    client.setPassword(box.text(row, "MB_PASS"));
    TransportOptions o;
    o.host = fromWin1251(box.text(row, "MB_SERVER"));
    o.port = quint16(qint16(box.integer(row, "MB_PORT")));
    // A time-out of 0 or less would fail every read at once; the dialog keeps 10..3600.
    const int timeout = box.integer(row, "MB_TIMEOUT");
    o.timeoutMs = timeout > 0 ? timeout * 1000 : kDefaultTimeoutMs;
    o.tls = box.boolean(row, "MB_SSL");
    o.certsDir = app.paths.certsDir();
    client.setOptions(o);

    app.setStatusText("(" + address + w(") Установка соединения"));
    app.memo.appendLine(address);
    app.memo.AddStatusLine(w("Начало соединения в ") + now());
    try {
        client.connectAndLogin();
    } catch (const std::exception &) {
        // The memo line below is the whole report of a failed connection or login.
    }
    if (client.isConnected()) {
        app.memo.AddStatusLine(w("Соединение установлено ") + now());
        return true;
    }
    app.memo.AddStatusLine(w("   Ошибка соединения") + "\r\n");
    return false;
}

void CheckPop3Mailbox(AppCore &app, Pop3Client &client, int row, Pop3SessionControl &control)
{
    ActiveGuard guard(control);
    const MailboxValues box{app.MailBoxMT.text(row, "MB_ADRESS"), app.MailBoxMT.boolean(row, "MB_DEL")};
    QByteArray summary = box.address + ":";

    if (!ConnectPop3(app, client, row)) {
        app.SummaryLines.append(summary + w(" Ошибка соединения"));
        return;
    }

    try {
        app.setStatusText("(" + box.address + w(") Проверка почты ..."));
        int examined = 0;
        int keepAlive = 1;
        QVector<QByteArray> logLines{"***** " + formatLogDateTime(QDateTime::currentDateTime()) + " | " + box.address};

        app.MessageCount = client.stat().count;
        app.memo.AddStatusLine(countLine("Получено - ", app.MessageCount));
        summary += QByteArray::number(app.MessageCount);

        const RuleSet rules = LoadRuleSet(app.lists.RulTable);
        CurrentMessage m;
        ClassifyScope scope{app, m, rules, box, false, nullptr};
        const auto dele = [&client](int k) { client.dele(k); };
        scope.disposeSpam = [&](int k) { DisposeSpamPop3(app, m, box, logLines, dele, k); };

        bool progressShown = false;
        bool noticeAfterProgress = false;
        try {
            for (int n = 1; n <= app.MessageCount; ++n) {
                if (!app.CheckRunning || control.abortRequested) {
                    app.memo.AddStatusLine(w("Проверка прервана пользователем."));
                    noticeAfterProgress = progressShown;
                    break;
                }
                ++examined;
                if (app.settings.sChkCMsgSeans_Checked && examined > app.settings.sVMsgSeans_Value) {
                    app.memo.AddStatusLine(w("Превышено ограничение по кол-ву сообщений"));
                    noticeAfterProgress = progressShown;
                    break;
                }
                // A NOOP before messages 31, 62, ... keeps long sessions from the server's
                // inactivity time-out.
                if (keepAlive > kKeepAliveEvery) {
                    bool alive = false;
                    try {
                        client.noop();
                        alive = true;
                    } catch (const std::exception &) {
                    }
                    if (!alive) {
                        // Without "QUIT" the server keeps every message, so nothing was deleted.
                        logLines.clear();
                        client.abort();
                        break;
                    }
                    keepAlive = 1;
                } else {
                    ++keepAlive;
                }
                app.memo.ShowProgress(n, app.MessageCount);
                progressShown = true;

                MailMessage msg = MailMessage::parse(client.top(n, 0));
                if (msg.isEmpty())
                    msg = MailMessage::parse(client.retr(n));
                fillCurrentMessage(m, msg);
                const qint64 size = client.list(n);
                m.MessageSize = size <= std::numeric_limits<qint32>::max() ? qint32(size) : -1;
                ClassifyMessage(scope, n);
            }
        } catch (const std::exception &) {
            // An error inside the loop ends the loop only; the session still closes properly.
        }

        if (app.MessageCount > 0) {
            removeProgressLine(app.memo, progressShown, noticeAfterProgress);
            summary += "/" + QByteArray::number(app.SuspectedCount) + "/"
                       + QByteArray::number(app.SessionSpamCount) + "/" + QByteArray::number(app.DeletedCount);
            if (app.DeletedCount > 10)
                app.memo.AddStatusLine(w("Почтовый ящик - ") + box.address + w(" нач. кол-во сообщений ")
                                       + QByteArray::number(app.MessageCount));
            app.memo.AddStatusLine(countLine("Подозрений на СПАМ - ", app.SuspectedCount));
            app.memo.AddStatusLine(countLine("Из них СПАМ - ", app.SessionSpamCount));
            app.memo.AddStatusLine(countLine("Удалено - ", app.DeletedCount));
            app.memo.AddStatusLine(countLine("В ящике осталось - ", app.MessageCount - app.DeletedCount));
        }
        app.SummaryLines.append(summary);

        app.setStatusText(w("Отсоединение"));
        // A connection already lost (a drop, a time-out, "Стоп") gets no "QUIT": the
        // server then keeps the messages marked for deletion, so their log lines go too.
        const bool quitSent = client.isConnected();
        if (quitSent)
            client.quit();
        else
            logLines.clear();
        app.memo.AddStatusLine(w("Соединение разорвано ") + now() + "\r\n");

        if (logLines.size() > 1) {
            QByteArray message;
            if (!WriteLogLines(logLines, app.logFilePath(), &message))
                app.showMessage(message);
        }
        RaiseTrayMarks(app);
    } catch (...) {
        // The next session must start from a closed connection.
        client.abort();
        throw;
    }
}

} // namespace qf
