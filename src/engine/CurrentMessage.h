// The header values of the message being examined: filled by the sessions, read by
// classification, subject signs, rule matching and recording. One instance, reused.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace qf {

struct CurrentMessage {
    QByteArray FromAddress;   // Windows-1251 bytes, as every text here
    QByteArray FromName;      // decoded display name
    QByteArray FromText;      // display name and address in angle brackets
    QByteArray ToAddress;     // from the first To line
    QList<QByteArray> ToAddresses; // every address of every To line (the sent-to-a-list sign)
    QByteArray Subject;       // decoded
    QByteArray MessageId;
    QByteArray HeaderCharset; // six characters
    QByteArray SenderIp;
    QDateTime MessageDate;    // invalid when the Date header cannot be read
    qint32 MessageSize = -1;  // bytes; -1 when unknown
    bool DecidedByRule = false;
    QByteArray RawHeader;     // the raw header text the per-header parsers read
    QByteArray Reason;        // why the verdict: the list, the rule, the sign, the IP entry

    void clear() { *this = CurrentMessage(); }
};

} // namespace qf
