/*
 * Building blocks of a mailbox session: transport options and the connect lines before and after
 * connecting, a loop head per message, filling the current message from its header, and the
 * summary and log after the loop. The MessageLoop value carries the progress and notice flags from
 * EnterMessage to AddSessionCounts. AddSessionCounts uses them to take out the progress line
 * without losing a stop or limit notice written after it. All text goes to app.memo, and the
 * tallies come from AppCore's counters.
 */
#include "engine/SessionSteps.h"

#include "data/CertificatePins.h"
#include "engine/Classifier.h"
#include "engine/HeaderDecoder.h"
#include "engine/LogFile.h"
#include "engine/SenderAddress.h"
#include "platform/Codec.h"

#include <QDateTime>

namespace qf {

namespace {

constexpr int kKeepAliveEvery = 30;
constexpr int kDefaultTimeoutMs = 30000;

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
    // With fewer than two lines there is no progress line left to replace.
    if (memo.lines().size() < 2)
        return;   // the line limit already pushed the progress line out
    // [..., progress, notice] becomes [..., notice]: the notice is copied, removed, then written
    // over the progress line.
    const QByteArray notice = memo.lines().last();
    memo.removeLastLine();
    memo.replaceLastLine(notice);
}

} // namespace

QByteArray SessionTime()
{
    return formatLogTime(QTime::currentTime());
}

QByteArray CountLine(const char *label, int count)
{
    return w(label) + QByteArray::number(count) + w(" сообщений");
}

QByteArray NotJudgedLine(int number)
{
    return w("   Сообщение ") + QByteArray::number(number) + w(" не проверено: заголовок больше 1 МБ");
}

QByteArray OutOfStepLine()
{
    return w("   Сервер ответил не по порядку, удаление отменено");
}

QByteArray DeletionRefusedLine()
{
    return w("   Сервер отказался удалить сообщение, удаление отменено");
}

TransportOptions MailboxTransportOptions(const AppCore &app, int row)
{
    const MemTable &box = app.MailBoxMT;
    TransportOptions o;
    o.host = fromWin1251(box.text(row, "MB_SERVER"));
    // 1..65535; a negative number is how an older file's SMALLINT held a port above 32767.
    const qint32 port = box.integer(row, "MB_PORT");
    // A negative value is read back as 16 bits: -1 gives 65535 and -25536 gives 40000; a value
    // above 65535 gives port 0.
    o.port = port < 0 ? quint16(qint16(port)) : port <= 65535 ? quint16(port) : 0;
    // A time-out of 0 or less would fail every read at once; the dialog keeps 10..3600.
    const int timeout = box.integer(row, "MB_TIMEOUT");
    // A stored 20 gives 20000 ms; 0, a negative value or no value gives 30000 ms.
    o.timeoutMs = timeout > 0 ? timeout * 1000 : kDefaultTimeoutMs;
    o.tls = box.boolean(row, "MB_SSL");
    // STARTTLS is read only when the table has the column, and never together with implicit TLS.
    o.startTls = !o.tls && box.hasField("MB_STARTTLS") && box.boolean(row, "MB_STARTTLS");
    o.certsDir = app.paths.certsDir();
    // The pin is looked up by both host and port, so one host can have different pins on different
    // ports.
    o.pinnedSha256 = PinnedFingerprint(CertificatePinsFile(app.paths.home), o.host, o.port);
    return o;
}

void AnnounceConnect(AppCore &app, const QByteArray &address)
{
    app.setStatusText("(" + address + w(") Установка соединения"));
    app.memo.appendLine(address);
    app.memo.AddStatusLine(w("Начало соединения в ") + SessionTime());
}

bool ReportConnect(AppCore &app, bool connected, const QByteArray &reason)
{
    if (connected)
        app.memo.AddStatusLine(w("Соединение установлено ") + SessionTime());
    else if (reason.isEmpty())
        app.memo.AddStatusLine(w("   Ошибка соединения") + "\r\n");
    else
        app.memo.AddStatusLine(w("   Ошибка соединения: ") + reason + "\r\n");
    return connected;
}

void FillCurrentMessage(CurrentMessage &m, const MailMessage &msg)
{
    const QByteArray &raw = msg.rawHeader();
    m.RawHeader = raw;
    m.ToAddress = ParseToAddress(raw);
    m.ToAddresses.clear();
    for (const QByteArray &to : msg.headerValues("To"))
        for (const MailAddress &a : MailAddress::parseAll(to))
            m.ToAddresses.append(a.address);
    m.SenderIp = SenderAddressOf(msg);
    m.HeaderCharset = HeaderCharsetOf(raw);
    m.FromAddress = msg.fromAddress();
    m.FromName = DecodeHeaderText(msg.fromName(), m.HeaderCharset, QByteArray());
    m.FromText = msg.fromText();
    m.Subject = DecodeHeaderText(msg.subject(), m.HeaderCharset, QByteArray());
    m.MessageId = msg.messageId();
    // The date as the user's clock shows it, like every other time in the program.
    const QDateTime date = msg.date();
    // An invalid date stays invalid instead of being converted.
    m.MessageDate = date.isValid() ? date.toLocalTime() : QDateTime();
    // Reset for every message, so a rule verdict from the previous message is not carried over.
    m.DecidedByRule = false;
}

bool EnterMessage(AppCore &app, const SessionControl &control, MessageLoop &loop, int number,
                  QVector<QByteArray> &logLines, const std::function<void()> &noop,
                  const std::function<void()> &dropConnection, const std::function<void()> &beforeLimitNotice)
{
    if (!app.CheckRunning || control.abortRequested) {
        app.memo.AddStatusLine(w("Проверка прервана пользователем."));
        // On the first message there is no progress line yet, so the notice is only "after
        // progress" once progress has been shown.
        loop.noticeAfterProgress = loop.progressShown;
        return false;
    }
    ++loop.examined;
    // `examined` is raised before the test, so with a limit of 100 the 101st message ends the
    // loop.
    if (app.settings.sChkCMsgSeans_Checked && loop.examined > app.settings.sVMsgSeans_Value) {
        if (beforeLimitNotice) {
            try {
                // An error here is swallowed so that the limit notice is still written and the
                // loop still ends.
                beforeLimitNotice();
            } catch (const std::exception &) {
            }
        }
        app.memo.AddStatusLine(w("Превышено ограничение по кол-ву сообщений"));
        loop.noticeAfterProgress = loop.progressShown;
        return false;
    }
    // A NOOP before messages 31, 62, ... keeps long sessions from the server's inactivity
    // time-out.
    if (loop.keepAlive > kKeepAliveEvery) {
        bool alive = false;
        try {
            noop();
            alive = true;
        } catch (const std::exception &) {
        }
        if (!alive) {
            // Without a proper goodbye the server keeps every message, so nothing was deleted.
            logLines.clear();
            try {
                dropConnection();
            } catch (const std::exception &) {
            }
            // The loop ends without a notice line after the emptied log and the dropped
            // connection.
            return false;
        }
        // Counting restarts at 1, so the next NOOP comes 31 passes later.
        loop.keepAlive = 1;
    } else {
        ++loop.keepAlive;
    }
    app.memo.ShowProgress(number, app.MessageCount);
    loop.progressShown = true;
    return true;
}

void AddSessionCounts(AppCore &app, const QByteArray &address, QByteArray summary, const MessageLoop &loop)
{
    if (app.MessageCount > 0) {
        removeProgressLine(app.memo, loop.progressShown, loop.noticeAfterProgress);
        // The summary gains "/suspected/spam/deleted", for example "/5/3/2".
        summary += "/" + QByteArray::number(app.SuspectedCount) + "/" + QByteArray::number(app.SessionSpamCount)
                   + "/" + QByteArray::number(app.DeletedCount);
        // The starting message count of the mailbox is repeated only when more than ten messages
        // were deleted.
        if (app.DeletedCount > 10)
            app.memo.AddStatusLine(w("Почтовый ящик - ") + address + w(" нач. кол-во сообщений ")
                                   + QByteArray::number(app.MessageCount));
        app.memo.AddStatusLine(CountLine("Подозрений на СПАМ - ", app.SuspectedCount));
        app.memo.AddStatusLine(CountLine("Из них СПАМ - ", app.SessionSpamCount));
        app.memo.AddStatusLine(CountLine("Удалено - ", app.DeletedCount));
        // The remaining count assumes every counted deletion was removed from the starting
        // MessageCount.
        app.memo.AddStatusLine(CountLine("В ящике осталось - ", app.MessageCount - app.DeletedCount));
    }
    // A session with no messages adds its summary without counts and keeps the memo as it is.
    app.SummaryLines.append(summary);
}

void WriteSessionLog(AppCore &app, const QVector<QByteArray> &logLines)
{
    // The first entry is the head line, so a block with no deletions is not written.
    if (logLines.size() <= 1)
        return;
    QByteArray message;
    // A failed write is reported to the user with the message WriteLogLines gives back.
    if (!WriteLogLines(logLines, app.logFilePath(), &message))
        app.showMessage(message);
}

} // namespace qf
