// Per-message costs of the check's pure steps: reading and decoding a subject, the seven subject
// signs, and matching a large rule table.
#include "data/Settings.h"
#include "engine/HeaderDecoder.h"
#include "engine/RuleMatcher.h"
#include "engine/SubjectSigns.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"

#include <benchmark/benchmark.h>

using namespace qf;

namespace {

// "Счёт на оплату. Срочно" as a mailer writes it in KOI8-R.
const QByteArray kQSubject =
    "=?koi8-r?Q?=F3=DE=A3=D4_=CE=C1_=CF=D0=CC=C1=D4=D5=2E_=F3=D2=CF=DE=CE=CF?=";
const QByteArray kBSubject = "Re: =?koi8-r?B?896j1CDOwSDP0MzB1A==?= =?koi8-r?B?1SDawSDRztfB0tg=?=";

void BM_DecodeKoi8QSubject(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHeaderText(kQSubject, "koi8-r", ""));
}
BENCHMARK(BM_DecodeKoi8QSubject);

void BM_DecodeKoi8BSubject(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHeaderText(kBSubject, "koi8-r", ""));
}
BENCHMARK(BM_DecodeKoi8BSubject);

void BM_DecodePlainSubject(benchmark::State &state)
{
    const QByteArray subject = w("Отчёт за март, итоги квартала");
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHeaderText(subject, "windows-1251", ""));
}
BENCHMARK(BM_DecodePlainSubject);

// A header as mailers write it today: the parser's encoded-word step for From and
// Subject, in Windows-1251 and in UTF-8 (two words, as long subjects are folded).
const QByteArray kWin1251Header = "From: =?windows-1251?B?zODw6P8gyOLg7e7i4A==?= <maria@example.ru>\r\n"
                                  "Subject: =?windows-1251?B?wvHy8OX34CDiIO//8u3o9vM=?=\r\n";
const QByteArray kUtf8Header = "From: =?UTF-8?B?0JzQsNGA0LjRjyDQmNCy0LDQvdC+0LLQsA==?= <maria@example.ru>\r\n"
                               "Subject: =?UTF-8?B?0JLRgdGC0YDQtdGH0LAg0LIg?=\r\n =?UTF-8?B?0L/Rj9GC0L3QuNGG0YM=?=\r\n";

void BM_ParseWin1251Words(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MailMessage::parse(kWin1251Header));
}
BENCHMARK(BM_ParseWin1251Words);

void BM_ParseUtf8Words(benchmark::State &state)
{
    if (MailMessage::parse(kUtf8Header).subject() != w("Встреча в пятницу"))
        state.SkipWithError("the UTF-8 subject was meant to decode");
    for (auto _ : state)
        benchmark::DoNotOptimize(MailMessage::parse(kUtf8Header));
}
BENCHMARK(BM_ParseUtf8Words);

// An 8-bit UTF-8 subject with the message's charset hint.
void BM_DecodeRawUtf8Subject(benchmark::State &state)
{
    const QByteArray subject = QByteArray("Отчёт за март, итоги квартала");
    if (DecodeHeaderText(subject, "utf-8\r", "") != w("Отчёт за март, итоги квартала"))
        state.SkipWithError("the UTF-8 subject was meant to decode");
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHeaderText(subject, "utf-8\r", ""));
}
BENCHMARK(BM_DecodeRawUtf8Subject);

// Every sign switched on and none found, so all seven run to the end.
void BM_AllSevenSigns(benchmark::State &state)
{
    RunningSettings s;
    s.sSubjCarh_Checked = s.sMinSChar_Checked = s.sSubjRe_Checked = s.sCharCh_Checked = true;
    s.sToCheck_Checked = s.ChPersent_Checked = s.sCyrChar_Checked = true;
    const QByteArray subject = w("Отчёт бухгалтерии за первый квартал, версия 2 от понедельника");
    const QByteArray mailbox = "me@example.ru";
    const QList<QByteArray> recipients{"bob@example.ru", mailbox};
    if (SubjectHasSpamSigns(subject, recipients, mailbox, s))
        state.SkipWithError("the subject was meant to show no sign");
    for (auto _ : state)
        benchmark::DoNotOptimize(SubjectHasSpamSigns(subject, recipients, mailbox, s));
}
BENCHMARK(BM_AllSevenSigns);

QVector<Rule> thousandRules()
{
    QVector<Rule> rules;
    rules.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const qint16 kind = qint16(i % 6);
        const qint16 cmp = qint16(i % 2);
        QByteArray text = kind <= 1 ? w("правило номер ") + QByteArray::number(i)
                                    : "rule" + QByteArray::number(i) + "@nowhere.example";
        rules.append({i % 3 == 0, kind, cmp, text});
    }
    return rules;
}

CurrentMessage typicalMessage()
{
    CurrentMessage m;
    m.Subject = w("Счёт на оплату. Срочно, до конца недели");
    m.FromName = w("Бухгалтерия ООО Ромашка");
    m.FromAddress = "buh@romashka.example.ru";
    m.ToAddress = "me@example.ru";
    return m;
}

// No rule matches, so all 1,000 are tried.
void BM_MatchThousandRules(benchmark::State &state)
{
    const RuleSet rules(thousandRules());
    const CurrentMessage m = typicalMessage();
    if (MatchRules(rules, m) != 0)
        state.SkipWithError("no rule was meant to match");
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchRules(rules, m));
}
BENCHMARK(BM_MatchThousandRules);

void BM_BuildThousandRuleSet(benchmark::State &state)
{
    const QVector<Rule> rules = thousandRules();
    for (auto _ : state)
        benchmark::DoNotOptimize(RuleSet(rules));
}
BENCHMARK(BM_BuildThousandRuleSet);

} // namespace

BENCHMARK_MAIN();
