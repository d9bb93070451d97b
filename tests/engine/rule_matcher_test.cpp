/*
 * Checks the rule matcher and its Windows-1251 upper-casing. Each rule is written as {action,
 * kind, comparison, text}. MatchRules walks a RuleSet in order and reports 0 when no rule matches,
 * 1 when the first matching rule deletes and 2 when it passes. The message helper builds one fixed
 * message, and a case may change it through its edit function before matching. A second test
 * reuses one RuleSet for several messages, and a third maps each Windows-1251 lower-case letter to
 * its capital.
 */
#include "engine/RuleMatcher.h"
#include "platform/Codec.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

// Kinds and comparisons are numbered from 0 in this order, matching the numbers the rules store;
// values outside these ranges are used below as kinds the matcher must ignore.
enum : qint16 { Subject, Name, Address, Domain, Login, Recipient };
enum : qint16 { Contains, Equals };
// The first field of a rule is its action: true deletes and yields 1 on a match, false passes and
// yields 2.
constexpr bool Delete = true;
constexpr bool Pass = false;

CurrentMessage message()
{
    CurrentMessage m;
    // The subject mixes Cyrillic capitals, Latin letters and Ё, so one text covers both alphabets
    // and the Е/Ё pair when letter case is ignored.
    m.Subject = w("СКИДКА на всё: Viagra и часы");
    m.FromName = w("ИВАН Петров");
    // The address has capitals in both the login and the domain, so a case-sensitive comparison
    // can be told apart from one that ignores case.
    m.FromAddress = "Ivan.Petrov@Mail.ru";
    m.ToAddress = "me@example.ru";
    m.RawHeader = "Received: from x [10.0.0.1]\r\nTo: me@example.ru\r\nTo: other@example.ru\r\n";
    return m;
}

struct RuleCase {
    const char *name;
    QVector<Rule> rules;
    int expected;
    // Optional change to the fresh message before matching, e.g. clearing the subject or replacing
    // the sender address.
    void (*edit)(CurrentMessage &) = nullptr;
};

} // namespace

TEST(RuleMatcher, MatchesKindsAndComparisons)
{
    // Expected values follow the first-match rule: with "pass before delete" the Pass rule on
    // "часы" matches first and gives 2, even though the later Delete rule would also match.
    const RuleCase cases[] = {
        {"no rules", {}, 0},
        // Letter case ignored for subject and name, Cyrillic included.
        {"subject contains, lower-case Russian", {{Delete, Subject, Contains, w("скидка")}}, 1},
        {"subject contains, Latin case", {{Delete, Subject, Contains, "VIAGRA"}}, 1},
        {"subject contains ё against Ё", {{Delete, Subject, Contains, w("ВСЁ")}}, 1},
        {"subject equals, other case", {{Pass, Subject, Equals, w("скидка НА всё: viagra И ЧАСЫ")}}, 2},
        {"subject equals, part only", {{Pass, Subject, Equals, w("скидка")}}, 0},
        {"name contains, lower-case Russian", {{Delete, Name, Contains, w("иван")}}, 1},
        {"name equals", {{Pass, Name, Equals, w("иван петров")}}, 2},
        {"name text is not the subject", {{Delete, Name, Contains, "VIAGRA"}}, 0},
        // Letter case significant for addresses.
        {"address contains, wrong case", {{Delete, Address, Contains, "ivan.petrov"}}, 0},
        {"address contains, same case", {{Delete, Address, Contains, "Ivan.Petrov"}}, 1},
        {"address equals", {{Delete, Address, Equals, "Ivan.Petrov@Mail.ru"}}, 1},
        {"address equals, wrong case", {{Delete, Address, Equals, "ivan.petrov@mail.ru"}}, 0},
        {"domain equals", {{Delete, Domain, Equals, "Mail.ru"}}, 1},
        {"domain equals, wrong case", {{Delete, Domain, Equals, "mail.ru"}}, 0},
        {"domain excludes the at sign", {{Delete, Domain, Equals, "@Mail.ru"}}, 0},
        {"login equals", {{Delete, Login, Equals, "Ivan.Petrov"}}, 1},
        {"login contains the domain? no", {{Delete, Login, Contains, "Mail"}}, 0},
        {"recipient equals the first To line", {{Delete, Recipient, Equals, "me@example.ru"}}, 1},
        {"recipient of a later To line", {{Delete, Recipient, Contains, "other@"}}, 0},
        // Empty texts: "contains" never matches, "equals" matches an empty value.
        {"empty contains", {{Delete, Subject, Contains, ""}}, 0},
        {"empty contains, empty value", {{Delete, Subject, Contains, ""}}, 0,
         [](CurrentMessage &m) { m.Subject.clear(); }},
        {"empty equals, empty subject", {{Delete, Subject, Equals, ""}}, 1,
         [](CurrentMessage &m) { m.Subject.clear(); }},
        // Addresses without an at sign: the domain is the whole address, the login empty.
        {"domain of a bare address", {{Delete, Domain, Equals, "localuser"}}, 1,
         [](CurrentMessage &m) { m.FromAddress = "localuser"; }},
        {"empty login of a bare address", {{Pass, Login, Equals, ""}}, 2,
         [](CurrentMessage &m) { m.FromAddress = "localuser"; }},
        {"empty login of an address with one", {{Pass, Login, Equals, ""}}, 0},
        {"first at sign splits", {{Delete, Domain, Equals, "b@c"}}, 1,
         [](CurrentMessage &m) { m.FromAddress = "a@b@c"; }},
        // Order: the first matching rule decides.
        {"pass before delete", {{Pass, Subject, Contains, w("часы")}, {Delete, Address, Contains, "Ivan"}}, 2},
        {"delete before pass", {{Delete, Address, Contains, "Ivan"}, {Pass, Subject, Contains, w("часы")}}, 1},
        {"non-matching rule skipped", {{Pass, Subject, Contains, "zzz"}, {Delete, Domain, Equals, "Mail.ru"}}, 1},
        // Kinds and comparisons the editor cannot make never match.
        {"Type1 2", {{Delete, Subject, 2, w("СКИДКА")}}, 0},
        {"Type1 -1", {{Delete, Subject, -1, w("СКИДКА")}}, 0},
        {"Type 6", {{Delete, 6, Contains, "Ivan"}}, 0},
        {"Type -1 then a match", {{Pass, -1, Equals, ""}, {Delete, Login, Contains, "Petrov"}}, 1},
    };
    for (const RuleCase &c : cases) {
        // Each case starts from a new message, so an edit made for one case never carries into the
        // next.
        CurrentMessage m = message();
        if (c.edit)
            c.edit(m);
        EXPECT_EQ(MatchRules(RuleSet(c.rules), m), c.expected) << c.name;
    }
    // A default RuleSet has no rules and must behave as an empty table, giving 0.
    EXPECT_EQ(MatchRules(RuleSet(), message()), 0) << "closed table";
}

// A rule set serves many messages; its prepared texts must not leak between them.
TEST(RuleMatcher, OneSetForManyMessages)
{
    // The Pass rule is listed first, so "займ для мамы" from "МАМА" gives 2 even though its
    // subject also contains the delete text.
    const RuleSet rules({{Pass, Name, Equals, w("мама")}, {Delete, Subject, Contains, w("ЗАЙМ")}});
    const struct {
        const char *subject, *name;
        int expected;
    } cases[] = {
        {"Привет", "Мама", 2},
        {"Быстрый заём", "Банк", 0},
        {"Быстрый займ", "Банк", 1},
        {"займ для мамы", "МАМА", 2},
    };
    // "заём" differs from "займ" in its letters, not only in case, so the second message gives 0
    // while the third gives 1.
    for (const auto &c : cases) {
        CurrentMessage m;
        m.Subject = w(c.subject);
        m.FromName = w(c.name);
        EXPECT_EQ(MatchRules(rules, m), c.expected) << c.subject << " / " << c.name;
    }
}

TEST(RuleMatcher, UpperCasesWin1251Letters)
{
    // Rows cover the Russian alphabet, the extra Cyrillic letters of Windows-1251, ASCII with
    // digits and punctuation left as they are, µ, which has no capital in the code page, and the
    // empty text.
    const struct {
        QByteArray input, expected;
    } cases[] = {
        {w("абвгдеёжзийклмнопрстуфхцчшщъыьэюя"), w("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")},
        {w("ґєіїўђѓјљњћќџ"), w("ҐЄІЇЎЂЃЈЉЊЋЌЏ")},
        {"abc xyz 123 [_]", "ABC XYZ 123 [_]"},
        {w("µ"), w("µ")}, // its capital (Greek Mu) has no Windows-1251 code
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpperCaseWin1251(c.input), c.expected) << fromWin1251(c.input).toStdString();
}
