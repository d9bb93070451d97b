#include "engine/QuarantineKeep.h"

#include "engine/LogFile.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <QDate>
#include <QFileInfo>

namespace qf {

namespace {

void tellNotDeleted(AppCore &app, const CurrentMessage &m, const QString &why, bool replaceProgress)
{
    const QByteArray text = w("Копия сообщения от <") + m.FromAddress + w("> не сохранена (") + toWin1251(why)
                            + w("): сообщение не удалено.") + "\r\n";
    if (replaceProgress)
        app.memo.replaceLastLine(text);
    else
        app.memo.AddStatusLine(text);
}

} // namespace

QuarantineLimits QuarantineLimitsOf(const RunningSettings &s)
{
    QuarantineLimits l;
    l.days = s.QuarDays_Value;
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

bool KeepBeforeDelete(AppCore &app, const CurrentMessage &m, const KeepOrigin &origin,
                      const std::function<WholeMessage()> &readWhole,
                      QVector<QByteArray> *logLines, bool replaceProgress)
{
    if (!app.settings.QuarKeep_Checked)
        return true;
    const QuarantineLimits limits = QuarantineLimitsOf(app.settings);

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

    WholeMessage whole;
    if (origin.size > limits.maxMessageBytes) {
        // Too large to keep: the header goes in its place and the deletion goes ahead.
        whole.bytes = m.RawHeader;
        e.headerOnly = true;
    } else {
        try {
            whole = readWhole();
        } catch (const SessionError &e2) {
            if (e2.kind() != SessionError::Kind::Refused && e2.kind() != SessionError::Kind::Protocol
                && e2.kind() != SessionError::Kind::TooLarge)
                throw;
            tellNotDeleted(app, m, QString::fromUtf8("сервер не отдал сообщение"), replaceProgress);
            return false;
        }
        if (whole.bytes.size() > limits.maxMessageBytes) {
            whole.bytes = m.RawHeader;
            e.headerOnly = true;
        }
    }
    e.flags = whole.flags;
    e.internalDate = whole.internalDate;

    QString error;
    if (!app.quarantine.keep(e, whole.bytes, &error)) {
        tellNotDeleted(app, m, error, replaceProgress);
        return false;
    }
    if (e.headerOnly && logLines)
        logLines->append(formatLogDate(QDate::currentDate()) + " | " + m.FromAddress + " | " + m.Subject
                         + w(" | в карантине только заголовок: сообщение больше ")
                         + QByteArray::number(app.settings.QuarMsgMB_Value) + w(" МБ"));
    return true;
}

} // namespace qf
