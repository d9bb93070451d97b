// Carrying out a verdict during a check: the statistics row, and the removal of spam from
// a POP3 server when the user and the mailbox allow it.
#pragma once
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"

#include <QByteArray>
#include <QVector>
#include <functional>

namespace qf {

// Appends the RxMD1 row of the current message (ADETECT: DecidedByRule, else `marked`),
// counts it as passed or spam for the tabs and refreshes the tab captions.
void RecordMessage(AppCore &app, const CurrentMessage &m, const QByteArray &boxName,
                   qint16 rowType, bool marked);

// Appends a BoxContent row; callers call it only while that table is open.
void AppendBoxContent(AppCore &app, const CurrentMessage &m, qint16 verdict, int messageNumber);

// Records spam that stays on the server: the row (marked), the spam and suspect counters.
void RecordKeptSpam(AppCore &app, const CurrentMessage &m, const QByteArray &boxName, int n);

// True when MyMesList holds the message's identifier (the user chose to keep it).
bool IsKeptByUser(const AppCore &app, const QByteArray &messageId);

// POP3 spam disposal of message n: nothing after a stop; with "Удалять СПАМ ", MB_DEL and
// the message not kept by the user, its copy is kept first (`retr` reads it whole; a copy
// that cannot be kept leaves it recorded as spam, not deleted), then
// `dele` sends "DELE n" (a refusal throws), the counters
// rise, a log line is added to `logLines` when SaveLog is on and the progress line becomes
// the deletion notice; otherwise the message is recorded as spam.
void DisposeSpamPop3(AppCore &app, const CurrentMessage &m, const MailboxValues &box,
                     QVector<QByteArray> &logLines, const std::function<void(int)> &dele, int n,
                     const std::function<QByteArray(int)> &retr);

// A message removed from the server: the deleted, spam and suspect counters, the log line
// when SaveLog is on, and the progress line replaced by the notice with `number`.
void NoteDeletion(AppCore &app, const CurrentMessage &m, QVector<QByteArray> &logLines, int number);
// Its parts: the counters and log line; the notice's text.
void CountDeletion(AppCore &app, const CurrentMessage &m, QVector<QByteArray> &logLines);
QByteArray DeletionNotice(const CurrentMessage &m, int number);

// The log line of a deleted message: today | name | address | subject | date | Deleted,
// with " | " + the reason before "Deleted" when the verdict carries one.
QByteArray DeletionLogLine(const CurrentMessage &m);

} // namespace qf
