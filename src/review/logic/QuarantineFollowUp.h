// What the quarantine window offers after a message is put back: its sender to the white
// list, and the removal of the rule that caught it, both without widgets.
#pragma once
#include "data/QuarantineStore.h"

#include <QByteArray>

namespace qf {

class AppCore;
class MemTable;

// The address of a kept message's sender: the text in angle brackets, else the whole text.
QByteArray SenderAddressOf(const QuarantineEntry &e);
// The display name before the angle brackets, without quotes; empty without brackets.
QByteArray SenderNameOf(const QuarantineEntry &e);

// The row of RulTable whose description (RuleDescription) is the reason, or -1: the rule
// that caught the message, when a rule did and it still exists.
int RuleOfReason(const MemTable &rules, const QByteArray &reason);

// The sender to the white list (an existing entry is switched and renewed). The sender list
// is acquired and released here, which saves it. False when it cannot be opened.
bool WhiteListSenderOf(AppCore &app, const QuarantineEntry &e);
// Removes the rule RuleOfReason names, acquiring and releasing the rule table. False when
// there is no such rule or the table cannot be opened.
bool RemoveRuleOf(AppCore &app, const QuarantineEntry &e);

} // namespace qf
