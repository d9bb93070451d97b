#include "engine/SubjectSigns.h"

#include "data/Settings.h"

#include <QByteArrayView>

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

bool isLatinLetter(uchar c)
{
    return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A);
}

// The Cyrillic letters of Windows-1251: А..я, and below C0 Ё ё, the Ukrainian, Belarusian,
// Serbian and Macedonian letters (Є І Ї Ґ Ў Ђ Љ Њ Ћ Џ ...), which ordinary subjects use.
bool isCyrillicLetter(uchar c)
{
    if (c >= 0xC0)
        return true;
    switch (c) {
    case 0x80: case 0x81: case 0x83: case 0x8A: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
    case 0x90: case 0x9A: case 0x9C: case 0x9D: case 0x9E: case 0x9F: case 0xA1: case 0xA2:
    case 0xA3: case 0xA5: case 0xA8: case 0xAA: case 0xAF: case 0xB2: case 0xB3: case 0xB4:
    case 0xB8: case 0xBA: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        return true;
    default:
        return false;
    }
}

// A Latin letter planted in a Cyrillic word ("прoдажа") or the other way round; quotes,
// dashes and brackets beside a letter are no other alphabet.
bool hasMixedAlphabets(QByteArrayView subj)
{
    for (qsizetype i = 0; i + 1 < subj.size(); ++i) {
        const uchar a = static_cast<uchar>(subj[i]);
        const uchar b = static_cast<uchar>(subj[i + 1]);
        if ((isLatinLetter(a) && isCyrillicLetter(b)) || (isCyrillicLetter(a) && isLatinLetter(b)))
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
    if (isCyrillicLetter(c))
        return false;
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
    for (char ch : subj)
        if (isCyrillicLetter(static_cast<uchar>(ch)))
            return false;
    return true;
}

// ASCII letters only: a byte above 7F is a Windows-1251 character, not Latin-1.
bool sameAddress(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        uchar x = static_cast<uchar>(a[i]), y = static_cast<uchar>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// The mailbox's address is not among the recipients: the letter went to a list (or as a
// blind copy). Without a To address the mailbox is compared with the empty text.
bool notAmongRecipients(const QList<QByteArray> &recipients, const QByteArray &mailboxAddress)
{
    if (recipients.isEmpty())
        return !mailboxAddress.isEmpty();
    for (const QByteArray &r : recipients)
        if (sameAddress(r, mailboxAddress))
            return false;
    return true;
}

} // namespace

int FindSubjectSpamSign(const QByteArray &subject, const QList<QByteArray> &recipients,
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
    if (s.sToCheck_Checked && notAmongRecipients(recipients, mailboxAddress))
        return 5;
    // The short-subject value is the minimum length here even when that sign is off.
    if (s.ChPersent_Checked && len > minLength && hasTooManyNonLetters(subj, value16(s.SePersent_Value)))
        return 6;
    if (s.sCyrChar_Checked && len > 0 && hasNoCyrillic(subj))
        return 7;
    return 0;
}

bool SubjectHasSpamSigns(const QByteArray &subject, const QList<QByteArray> &recipients,
                         const QByteArray &mailboxAddress, const RunningSettings &s)
{
    return FindSubjectSpamSign(subject, recipients, mailboxAddress, s) != 0;
}

} // namespace qf
