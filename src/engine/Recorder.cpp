/*
 * Records what became of each message in a check: a statistics row in RxMD1, an optional
 * BoxContent row, the counters, log lines and memo notices. DisposeSpamPop3 is the
 * one-message-at-a-time POP3 path. It deletes only when spam deletion is on, the mailbox allows
 * it, the user has not kept the message, and its copy was stored. Otherwise the message is
 * recorded as kept spam.
 */
#include "engine/Recorder.h"

#include "engine/LogFile.h"
#include "engine/QuarantineKeep.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"

#include <QDate>

namespace qf {

void RecordMessage(AppCore &app, const CurrentMessage &m, const QByteArray &boxName,
                   qint16 rowType, bool marked)
{
    MemTable &t = app.RxMD1;
    const int r = t.appendRow();
    t.setValue(r, "DEL", marked);
    t.setValue(r, "FROM_EMAIL", m.FromAddress);
    t.setValue(r, "FROM_NAME", m.FromName);
    t.setValue(r, "FROM", m.FromText);
    t.setValue(r, "SUBJECT", m.Subject);
    // A date field: the time of day is not kept.
    t.setValue(r, "DATEMES", m.MessageDate.isValid() ? QVariant(m.MessageDate.date()) : QVariant(QDateTime()));
    t.setValue(r, "BOXNAME", boxName);
    t.setValue(r, "TOADR", m.ToAddress);
    // Marked messages count as decided by rule as well.
    t.setValue(r, "ADETECT", m.DecidedByRule || marked);
    t.setValue(r, "IDMESS", m.MessageId);
    t.setValue(r, "SIZE", m.MessageSize);
    t.setValue(r, "IPADR", m.SenderIp);
    t.setValue(r, "TYPE", rowType);
    // Kept by the row's own (cut) values, so the window's "Это спам" finds it again.
    app.recentHeaders.remember(learning::RowKey(t.text(r, "IDMESS"), t.text(r, "FROM_EMAIL"), t.text(r, "SUBJECT")),
                               m.RawHeader);
    if (t.hasField("REASON"))
        t.setValue(r, "REASON", m.Reason);
    // Only row type 1 counts as passed; every other type counts as spam.
    if (rowType == 1)
        ++app.PassedCount;
    else
        ++app.SpamCount;
    // The tab counts are refreshed only when a window port is attached.
    if (app.windows)
        app.windows->updateTabCounts();
}

void AppendBoxContent(AppCore &app, const CurrentMessage &m, qint16 verdict, int messageNumber)
{
    MemTable &t = app.BoxContent;
    const int r = t.appendRow();
    t.setValue(r, "TYPE", verdict);
    // The listing row always starts with OUTNUM 0.
    t.setValue(r, "OUTNUM", 0);
    t.setValue(r, "MSGNUM", messageNumber);
    t.setValue(r, "MSGSIZE", m.MessageSize);
    t.setValue(r, "MSGUID", m.MessageId);
}

void RecordKeptSpam(AppCore &app, const CurrentMessage &m, const QByteArray &boxName, int n)
{
    if (app.BoxContent.isOpen())
        AppendBoxContent(app, m, RowSpam, n);
    // Kept spam is recorded as marked, so it is flagged for deletion in the statistics.
    RecordMessage(app, m, boxName, RowSpam, true);
    ++app.SessionSpamCount;
    ++app.SuspectedCount;
}

bool IsKeptByUser(const AppCore &app, const QByteArray &messageId)
{
    const MemTable &kept = app.MyMesList;
    const int f = kept.fieldIndex("UIDMESS");
    // A list without the UIDMESS field, or an empty list, keeps nothing.
    if (f < 0 || kept.rowCount() == 0)
        return false;
    // The list holds identifiers as the statistics row stored them, cut to the field's
    // width; a longer identifier must still be recognised, or the kept message is deleted.
    const int width = kept.fields().at(f).size;
    // With a field width of 60, an 80-character identifier is matched by its first 60 characters;
    // a width of 0 compares the whole identifier.
    return kept.locate("UIDMESS", width > 0 ? messageId.left(width) : messageId) >= 0;
}

QByteArray DeletionLogLine(const CurrentMessage &m)
{
    // Pop3SpamRemoval::takeBack rebuilds this line and removes the exact match, so it must come
    // out the same for the same message.
    return formatLogDate(QDate::currentDate()) + " | " + m.FromName + " | " + m.FromAddress + " | "
           + m.Subject + " | " + formatLogDateTime(m.MessageDate)
           + (m.Reason.isEmpty() ? QByteArray() : " | " + m.Reason) + " | Deleted";
}

void DisposeSpamPop3(AppCore &app, const CurrentMessage &m, const MailboxValues &box,
                     QVector<QByteArray> &logLines, const std::function<void(int)> &dele, int n,
                     const std::function<QByteArray(int)> &retr)
{
    // A stop that arrived while this message was examined: neither deleted nor recorded.
    if (!app.CheckRunning)
        return;
    if (app.delSpamChecked && box.mayDelete && !IsKeptByUser(app, m.MessageId)) {
        const KeepOrigin origin{0, box.address, QByteArray(), m.MessageSize};
        // POP3 gives no flags or internal date, so those stay empty.
        if (!KeepBeforeDelete(app, m, origin, [&] { return WholeMessage{retr(n), {}, {}}; }, &logLines, true)) {
            RecordKeptSpam(app, m, box.address, n);
            return;
        }
        // DELE is sent only after the copy is stored or keeping is off.
        dele(n);
        NoteDeletion(app, m, logLines, n);
        return;
    }
    RecordKeptSpam(app, m, box.address, n);
}

void CountDeletion(AppCore &app, const CurrentMessage &m, QVector<QByteArray> &logLines)
{
    // A deletion also counts toward the session's spam and the suspected total.
    ++app.DeletedCount;
    ++app.SessionSpamCount;
    ++app.SuspectedCount;
    if (app.saveLog)
        logLines.append(DeletionLogLine(m));
}

QByteArray DeletionNotice(const CurrentMessage &m, int number)
{
    return QByteArray::number(number) + w(" Сообщение от '") + m.FromName + "' <" + m.FromAddress + w("> Тема:")
           + m.Subject + w(" - удалено.") + "\r\n";
}

void NoteDeletion(AppCore &app, const CurrentMessage &m, QVector<QByteArray> &logLines, int number)
{
    CountDeletion(app, m, logLines);
    // The notice replaces the message's progress line in the memo.
    app.memo.replaceLastLine(DeletionNotice(m, number));
}

} // namespace qf
