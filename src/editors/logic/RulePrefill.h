// What the new-rule dialog puts in its fields, without widgets: the text a kind of rule is
// prefilled with from a statistics row, and the rule appended when the user applies it.
#pragma once
#include <QByteArray>

namespace qf {

class MemTable;

// The statistics row values a rule can be made from.
struct RuleSource {
    QByteArray subject;     // SUBJECT
    QByteArray fromName;    // FROM_NAME
    QByteArray fromEmail;   // FROM_EMAIL
    QByteArray toAddress;   // TOADR
};

// Kinds in the order of the dialog's list; the index is the rule's Type.
enum RuleKind { KindSubject, KindFromName, KindFromEmail, KindDomain, KindLogin, KindRecipient };

// The prefill text of `kind` (0..5); empty for any other value.
QByteArray RulePrefillText(int kind, const RuleSource &row);

// Appends one rule as the dialog's "Применить" does; nothing is checked.
void AppendRule(MemTable &rules, bool del, int type, int type1, const QByteArray &text);

} // namespace qf
