/*
 * Copies a message about to be deleted into the quarantine store, either whole or as its header
 * alone, and turns a failed copy into a memo notice so the caller leaves the message on the
 * server. KeepBeforeDelete reads the message through the caller's readWhole only when
 * KeepsWholeMessage allows it, then hands the result to StoreKeptCopy. StoreKeptCopy skips a copy
 * already kept, falls back to the header past the size cap and logs that fallback. KeepGroup wraps
 * the store's group calls so that one commit makes several copies durable.
 */
#include "engine/QuarantineKeep.h"

#include "engine/LogFile.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <QDate>
#include <QFileInfo>

#include <optional>

namespace qf {

QByteArray NotKeptText(const CurrentMessage &m, const QString &why)
{
    return w("Копия сообщения от <") + m.FromAddress + w("> не сохранена (") + toWin1251(why)
           + w("): сообщение не удалено.") + "\r\n";
}

namespace {

void tellNotDeleted(AppCore &app, const CurrentMessage &m, const QString &why, bool replaceProgress)
{
    // True when the notice should take the place of the message's progress line rather than be
    // added after it.
    if (replaceProgress)
        app.memo.replaceLastLine(NotKeptText(m, why));
    else
        app.memo.AddStatusLine(NotKeptText(m, why));
}

} // namespace

QuarantineLimits QuarantineLimitsOf(const RunningSettings &s)
{
    QuarantineLimits l;
    l.days = s.QuarDays_Value;
    // The megabyte settings are widened to qint64 before multiplying: 3000 MB is 3,145,728,000
    // bytes, which is past the int range.
    l.totalBytes = qint64(s.QuarTotalMB_Value) * 1024 * 1024;
    l.maxMessageBytes = qint64(s.QuarMsgMB_Value) * 1024 * 1024;
    return l;
}

void ExpireQuarantine(AppCore &app)
{
    // A folder that was never made needs no expiry, and is not made for it.
    if (!QFileInfo::exists(app.quarantine.folder()))
        return;
    app.quarantine.expire(QuarantineLimitsOf(app.settings));
}

QByteArray MarkedByUserReason()
{
    return w("помечено пользователем");
}

bool KeepMarked(AppCore &app, CurrentMessage m, const KeepOrigin &origin,
                const std::function<WholeMessage()> &readWhole)
{
    m.Reason = MarkedByUserReason();
    return KeepBeforeDelete(app, m, origin, readWhole, nullptr, false);
}

bool KeepsWholeMessage(const AppCore &app, qint64 size)
{
    // An unknown size (-1) is never over the cap, so such a message is read whole. With a 10 MB
    // cap, 10,485,760 bytes is read whole and 10,485,761 is not.
    return app.settings.QuarKeep_Checked && size <= QuarantineLimitsOf(app.settings).maxMessageBytes;
}

QString ServerGaveNoMessage()
{
    return QString::fromUtf8("сервер не отдал сообщение");
}

bool StoreKeptCopy(AppCore &app, const CurrentMessage &m, const KeepOrigin &origin, const WholeMessage *whole,
                   QVector<QByteArray> *logLines, QString *error)
{
    // With keeping off, the deletion goes ahead with nothing stored.
    if (!app.settings.QuarKeep_Checked)
        return true;
    const QuarantineLimits limits = QuarantineLimitsOf(app.settings);
    // Kept already by a check that ended before its deletions were final: one copy is enough.
    if (app.quarantine.findCopy(origin.mailbox, m.MessageId, origin.size))
        return true;

    QuarantineEntry e;
    e.mailbox = origin.mailbox;
    e.protocol = origin.protocol;
    e.folder = origin.folder;
    e.messageId = m.MessageId;
    e.from = m.FromText.isEmpty() ? m.FromAddress : m.FromText;
    e.subject = m.Subject;
    e.messageDate = m.MessageDate;
    e.size = origin.size;
    e.reason = m.Reason;
    // Too large to keep: the header goes in its place and the deletion goes ahead.
    e.headerOnly = !whole || whole->bytes.size() > limits.maxMessageBytes;
    if (whole) {
        e.flags = whole->flags;
        e.internalDate = whole->internalDate;
    }
    // The stored bytes are the raw header for a header-only entry, otherwise the whole message.
    if (!app.quarantine.keep(e, e.headerOnly ? m.RawHeader : whole->bytes, error))
        return false;
    // Only a header-only keep gets its own log line, and only when the caller passed a log.
    if (e.headerOnly && logLines)
        logLines->append(formatLogDate(QDate::currentDate()) + " | " + m.FromAddress + " | " + m.Subject
                         + w(" | в карантине только заголовок: сообщение больше ")
                         + QByteArray::number(app.settings.QuarMsgMB_Value) + w(" МБ"));
    return true;
}

void KeepGroup::join()
{
    // With keeping off no group is begun; commit still asks the store to commit.
    if (app_.settings.QuarKeep_Checked)
        app_.quarantine.beginGroup();
}

bool KeepGroup::commit(QString *error)
{
    return app_.quarantine.commitGroup(error);
}

bool KeepBeforeDelete(AppCore &app, const CurrentMessage &m, const KeepOrigin &origin,
                      const std::function<WholeMessage()> &readWhole,
                      QVector<QByteArray> *logLines, bool replaceProgress)
{
    if (!app.settings.QuarKeep_Checked)
        return true;
    std::optional<WholeMessage> whole;
    // Over the cap, readWhole is never called and whole stays empty.
    if (KeepsWholeMessage(app, origin.size)) {
        try {
            whole = readWhole();
        } catch (const SessionError &e) {
            // A message larger than a reply may be is kept by its header, like one over the cap.
            if (e.kind() == SessionError::Kind::Refused || e.kind() == SessionError::Kind::Protocol) {
                // A refused read stores nothing, and false tells the caller to keep the message on
                // the server.
                tellNotDeleted(app, m, ServerGaveNoMessage(), replaceProgress);
                return false;
            }
            // Any other error, such as a lost connection, goes to the caller; TooLarge falls
            // through with whole empty.
            if (e.kind() != SessionError::Kind::TooLarge)
                throw;
        }
    }
    QString error;
    if (!StoreKeptCopy(app, m, origin, whole ? &*whole : nullptr, logLines, &error)) {
        tellNotDeleted(app, m, error, replaceProgress);
        return false;
    }
    return true;
}

} // namespace qf
