#include "engine/SubjectSigns.h"

#include "data/Settings.h"

#include <QByteArrayView>
#include <cstdlib>

namespace qf {

namespace {

// The settings' numbers are 16-bit values; a wider number read from a hand-edited file
// wraps the same way here as everywhere else they are used.
qint64 value16(int v) { return static_cast<qint16>(v); }

bool hasRepetition(QByteArrayView subj)
{
    // Only a subject of 40 characters or more can hold its first 20 again after them.
    return subj.size() > 21 && QByteArrayView(subj).sliced(20).indexOf(subj.first(20)) >= 0;
}

bool hasMixedAlphabets(QByteArrayView subj)
{
    for (qsizetype i = 0; i + 1 < subj.size(); ++i) {
        const int a = static_cast<uchar>(subj[i]);
        const int b = static_cast<uchar>(subj[i + 1]);
        // Latin (41..7A) next to Russian (C0..FF) is always more than 64 apart; two
        // letters of one alphabet never are.
        if (a >= 0x41 && b >= 0x41 && std::abs(a - b) > 64)
            return true;
    }
    return false;
}

// Round-half-to-even of n / 100, exactly.
qint64 roundedPercent(qint64 n)
{
    qint64 q = n / 100;
    qint64 r = n % 100;
    if (r < 0) { // floor division for negative settings
        r += 100;
        --q;
    }
    if (r > 50 || (r == 50 && (q & 1)))
        ++q;
    return q;
}

bool isNonLetter(uchar c)
{
    return (c >= 0x20 && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF);
}

bool hasTooManyNonLetters(QByteArrayView subj, qint64 percent)
{
    const qint64 limit = roundedPercent(qint64(subj.size()) * percent);
    qint64 count = 0;
    for (char ch : subj)
        if (isNonLetter(static_cast<uchar>(ch)))
            ++count;
    return count > limit;
}

bool hasNoCyrillic(QByteArrayView subj)
{
    // Ё, ё and the Ukrainian letters lie below C0 and do not count.
    for (char ch : subj)
        if (static_cast<uchar>(ch) >= 0xC0)
            return false;
    return true;
}

} // namespace

int FindSubjectSpamSign(const QByteArray &subject, const QByteArray &recipient,
                        const QByteArray &mailboxAddress, const RunningSettings &s)
{
    const QByteArrayView subj(subject);
    const qint64 len = subj.size();
    const qint64 minLength = value16(s.sMinChVal_Value);
    if (s.sSubjCarh_Checked && len > value16(s.sSubjLength_Value))
        return 1;
    if (s.sMinSChar_Checked && len < minLength)
        return 2;
    if (s.sSubjRe_Checked && hasRepetition(subj))
        return 3;
    if (s.sCharCh_Checked && hasMixedAlphabets(subj))
        return 4;
    if (s.sToCheck_Checked && recipient != mailboxAddress)
        return 5;
    // The short-subject value is the minimum length here even when that sign is off.
    if (s.ChPersent_Checked && len > minLength && hasTooManyNonLetters(subj, value16(s.SePersent_Value)))
        return 6;
    if (s.sCyrChar_Checked && len > 0 && hasNoCyrillic(subj))
        return 7;
    return 0;
}

bool SubjectHasSpamSigns(const QByteArray &subject, const QByteArray &recipient,
                         const QByteArray &mailboxAddress, const RunningSettings &s)
{
    return FindSubjectSpamSign(subject, recipient, mailboxAddress, s) != 0;
}

} // namespace qf
