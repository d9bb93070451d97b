/*
 * Prepares the user's rule rows once and then tests each message against them in table order. The
 * RuleSet constructor drops rows of an unknown kind or comparison and upper-cases the text of
 * subject and sender-name rules through a 256-entry Windows-1251 table built on first use. It also
 * records whether any such rule exists, so MatchRules upper-cases the message's subject or name
 * only when a rule needs it. MatchRules splits the sender address at '@' into login and domain,
 * picks the value each rule looks at and returns on the first match.
 */
#include "engine/RuleMatcher.h"

#include "platform/Codec.h"

#include <QByteArrayView>
#include <QString>
#include <array>

namespace qf {

namespace {

// The values are those of Rule::Type; the RuleSet constructor treats anything outside
// Subject..Recipient as unknown and drops it.
enum Kind : qint16 { Subject = 0, FromName = 1, FromAddress = 2, Domain = 3, Login = 4, Recipient = 5 };

// Windows-1251 is one byte per character and its case mapping has no context, so the
// codec round trip is done once per byte value and then applied as a table.
std::array<char, 256> makeUpperTable()
{
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        table[b] = byte;
        const QString ch = fromWin1251(QByteArray(1, byte));
        const QString up = ch.toUpper();
        if (up == ch)
            continue;
        const QByteArray back = toWin1251(up);
        // A capital is used only when it encodes to a single byte that reads back unchanged, so
        // the output keeps one byte per input byte.
        if (back.size() == 1 && fromWin1251(back) == up)
            table[b] = back[0];
    }
    return table;
}

const std::array<char, 256> &upperTable()
{
    // A function-local static is built once, on the first call, and the language makes that first
    // initialisation thread-safe.
    static const std::array<char, 256> table = makeUpperTable();
    return table;
}

bool ruleMatches(bool equals, QByteArrayView ruleText, QByteArrayView value)
{
    if (equals)
        return ruleText == value;
    // An empty "contains" text never matches, but an empty "equals" text matches an empty value,
    // for example a Recipient rule on a message with no recipient address.
    return !ruleText.isEmpty() && value.indexOf(ruleText) >= 0;
}

} // namespace

QByteArray RuleDescription(qint16 type, bool equals, const QByteArray &text)
{
    static const char *const kinds[] = {"тема", "имя отправителя", "адрес отправителя",
                                        "домен отправителя", "логин отправителя", "адрес получателя"};
    // The range test keeps an unknown type from indexing past the six entries of `kinds`.
    const char *kind = type >= Subject && type <= Recipient ? kinds[type] : "?";
    return w("правило: ") + w(kind) + (equals ? w(" равно \"") : w(" содержит \"")) + text + '"';
}

QByteArray UpperCaseWin1251(const QByteArray &text)
{
    const std::array<char, 256> &table = upperTable();
    QByteArray out = text;
    for (char &ch : out)
        ch = table[static_cast<uchar>(ch)];
    return out;
}

RuleSet::RuleSet(const QVector<Rule> &rules)
{
    rules_.reserve(rules.size());
    for (const Rule &r : rules) {
        if (r.Type < Subject || r.Type > Recipient || (r.Type1 != 0 && r.Type1 != 1))
            continue;
        const bool caseIgnored = r.Type == Subject || r.Type == FromName;
        rules_.append({r.Del, r.Type, r.Type1 == 1, caseIgnored ? UpperCaseWin1251(r.RulText) : r.RulText,
                       r.RulText});
        needsUpperSubject_ |= r.Type == Subject;
        needsUpperName_ |= r.Type == FromName;
    }
}

int MatchRules(const RuleSet &rules, const CurrentMessage &m, QByteArray *why)
{
    if (rules.rules_.isEmpty())
        return 0;
    const QByteArray subject = rules.needsUpperSubject_ ? UpperCaseWin1251(m.Subject) : QByteArray();
    const QByteArray name = rules.needsUpperName_ ? UpperCaseWin1251(m.FromName) : QByteArray();
    const QByteArrayView address(m.FromAddress);
    const qsizetype at = address.indexOf('@');
    const QByteArrayView domain = at < 0 ? address : address.sliced(at + 1);
    const QByteArrayView login = at < 0 ? QByteArrayView("") : address.first(at);

    for (const RuleSet::Prepared &r : rules.rules_) {
        QByteArrayView value;
        switch (r.kind) {
        case Subject: value = subject; break;
        case FromName: value = name; break;
        case FromAddress: value = address; break;
        case Domain: value = domain; break;
        case Login: value = login; break;
        case Recipient: value = m.ToAddress; break;
        }
        // Rules are tried in table order, so an earlier passing rule wins over a later deleting
        // one.
        if (ruleMatches(r.equals, r.text, value)) {
            if (why)
                *why = RuleDescription(r.kind, r.equals, r.original);
            return r.del ? 1 : 2;
        }
    }
    return 0;
}

} // namespace qf
