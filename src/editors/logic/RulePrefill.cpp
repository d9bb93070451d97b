/*
 * Derives a new rule's prefill text from a statistics row by rule kind, and appends a finished
 * rule to the rules table.
 */
#include "editors/logic/RulePrefill.h"

#include "data/MemTable.h"

namespace qf {

QByteArray RulePrefillText(int kind, const RuleSource &row)
{
    const int at = row.fromEmail.indexOf('@');
    switch (kind) {
    case KindSubject: return row.subject;
    case KindFromName: return row.fromName;
    case KindFromEmail: return row.fromEmail;
    case KindDomain: return at < 0 ? row.fromEmail : row.fromEmail.mid(at + 1);
    case KindLogin: return at < 0 ? QByteArray() : row.fromEmail.left(at);
    case KindRecipient: return row.toAddress;
    }
    return QByteArray();
}

void AppendRule(MemTable &rules, bool del, int type, int type1, const QByteArray &text)
{
    const int r = rules.appendRow();
    rules.setValue(r, "Del", del);
    rules.setValue(r, "Type", type);
    rules.setValue(r, "Type1", type1);
    rules.setValue(r, "RulText", text);
}

} // namespace qf
