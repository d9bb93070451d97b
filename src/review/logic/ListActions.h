// What the user teaches the filter from the statistics window, without widgets: the senders
// of marked rows to the black or the white list, the skip list, and rules made from a
// subject (also used when marked messages are deleted and by the sender list editor).
#pragma once
#include <QByteArray>

namespace qf {

class AppCore;
class MemTable;

// Appends one sender to the sender list `bw` and commits it; it does not look for an
// existing entry. `today` goes into BL_DATA when the list has that sixth field.
void AddSender(MemTable &bw, const QByteArray &name, const QByteArray &address, bool black, int today);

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

// The skip-list entry holding `messageId`, or -1.
int SkipEntry(const MemTable &kept, const QByteArray &messageId);
// "Пропустить сообщение": removes the message's entry when it has one, else adds one.
// Returns whether the message is skipped afterwards.
bool ToggleSkip(MemTable &kept, const QByteArray &messageId);

} // namespace qf
