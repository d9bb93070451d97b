// What the user teaches the filter from the statistics window, without widgets: the senders
// of marked rows to the black or the white list (one new sender is AddSender of
// editors/logic/SenderRows), the skip list, and rules made from a subject (also used when
// marked messages are deleted).
#pragma once
#include <QByteArray>
#include <QVector>

namespace qf {

class AppCore;
class MemTable;

// A subject-contains delete rule with `text`, unless such a rule with the same text (letter
// case ignored) exists. Nothing happens while the rule table is closed.
void AddSubjectRule(MemTable &rules, const QByteArray &text);

// Rules from the words of a subject: a ten-space rule when the subject is padded, then every
// word longer than four characters once a final А, Е, У, Ы, Ю or Я is cut off.
void AddRulesFromSubject(MemTable &rules, const QByteArray &subject);

// "В черный список" / "В белый список": every marked row visible under the statistics
// table's filter moves its sender to that list (an existing entry is switched and renewed,
// else added) and leaves the table. Returns the rows handled; none while the sender list is
// closed, so nothing is lost.
int SendersToList(AppCore &app, bool black);

// "Это спам" / "Это не спам": learns the messages of `rows` from the headers they were
// judged on, and writes the learning. Returns how many could be learned: a row whose header
// is no longer kept (an older check, another session of the program) is skipped.
int LearnRows(AppCore &app, const QVector<int> &rows, bool spam);
// The rows those actions work on: the ticked visible rows, else the current one.
QVector<int> RowsToLearn(const AppCore &app, int currentRow);

// The skip-list entry holding `messageId`, or -1.
int SkipEntry(const MemTable &kept, const QByteArray &messageId);
// "Пропустить сообщение": removes the message's entry when it has one, else adds one.
// Returns whether the message is skipped afterwards.
bool ToggleSkip(MemTable &kept, const QByteArray &messageId);

} // namespace qf
