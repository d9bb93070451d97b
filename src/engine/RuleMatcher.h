// The user's subject, sender and recipient rules: a rule set prepared once per check and
// matched against each message, giving the action of the first rule that matches.
#pragma once
#include "engine/CurrentMessage.h"

#include <QByteArray>
#include <QVector>

namespace qf {

// One row of RulTable. Type: 0 subject, 1 sender name, 2 sender address, 3 sender domain,
// 4 sender login, 5 recipient address. Type1: 0 "contains", 1 "equals".
struct Rule {
    bool Del = false; // true: the message is spam; false: it passes
    qint16 Type = 0;
    qint16 Type1 = 0;
    QByteArray RulText;
};

// The rules in table order, with what matching needs worked out in advance (subject and
// name texts upper-cased once). Rules of an unknown Type or Type1 are left out: they never
// match. A default-constructed set is the closed table: nothing matches.
class RuleSet {
public:
    RuleSet() = default;
    explicit RuleSet(const QVector<Rule> &rules);

    qsizetype size() const { return rules_.size(); }
    bool isEmpty() const { return rules_.isEmpty(); }

private:
    friend int MatchRules(const RuleSet &rules, const CurrentMessage &m, QByteArray *why);

    struct Prepared {
        bool del;
        qint16 kind;
        bool equals;
        QByteArray text; // upper-cased for the kinds whose letter case is ignored
        QByteArray original;
    };
    QVector<Prepared> rules_;
    bool needsUpperSubject_ = false;
    bool needsUpperName_ = false;
};

// 0 when no rule matches, 1 when the first matching rule deletes, 2 when it passes. `why`,
// when given, gets the matching rule as the user reads it: "правило: тема содержит "…"".
int MatchRules(const RuleSet &rules, const CurrentMessage &m, QByteArray *why = nullptr);

// A rule as the reasons name it: "правило: " + what it looks at + " содержит|равно "text"".
QByteArray RuleDescription(qint16 type, bool equals, const QByteArray &text);

// Windows-1251 text in upper case by the Unicode rules of its letters (Cyrillic included);
// a letter whose capital has no Windows-1251 code stays as it is, so the length is kept.
QByteArray UpperCaseWin1251(const QByteArray &text);

} // namespace qf
