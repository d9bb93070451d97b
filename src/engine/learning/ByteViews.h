// Small readings of header text as views, shared by the learning filter's tokenizer and its
// Received-hop reader: case folding of Windows-1251 bytes (Latin and Cyrillic), cutting and
// searching without copies. Internal to src/engine/learning.
#pragma once
#include <QByteArrayView>

#include <array>
#include <cstring>

namespace qf::learning::views {

using View = QByteArrayView;

struct FoldTable {
    std::array<unsigned char, 256> to{};
    std::array<bool, 256> word{};
    constexpr FoldTable()
    {
        for (int c = 0; c < 256; ++c)
            to[c] = static_cast<unsigned char>(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            to[c] = static_cast<unsigned char>(c + 32);
        for (int c = 0xC0; c <= 0xDF; ++c)
            to[c] = static_cast<unsigned char>(c + 32);
        to[0xA8] = 0xE5;   // Ё
        to[0xB8] = 0xE5;   // ё
        to[0xAA] = 0xBA;   // Є
        to[0xAF] = 0xBF;   // Ї
        to[0xB2] = 0xB3;   // І
        to[0xA5] = 0xB4;   // Ґ
        to[0xA1] = 0xA2;   // Ў
        for (int c = '0'; c <= '9'; ++c)
            word[c] = true;
        for (int c = 'a'; c <= 'z'; ++c)
            word[c] = word[c - 32] = true;
        for (int c = 0xC0; c <= 0xFF; ++c)
            word[c] = true;
        for (int c : {0xA8, 0xB8, 0xAA, 0xBA, 0xAF, 0xBF, 0xB2, 0xB3, 0xA5, 0xB4, 0xA1, 0xA2})
            word[c] = true;
        word['$'] = true;
    }
};

// Built at compile time: it is read for every byte of a header.
inline constexpr FoldTable kFold;

inline constexpr const FoldTable &fold()
{
    return kFold;
}

inline unsigned char byteAt(View v, qsizetype i)
{
    return static_cast<unsigned char>(v[i]);
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isWordByte(char c)
{
    return fold().word[static_cast<unsigned char>(c)];
}

// Text from `at` up to the end, or `len` bytes of it; a negative length means the rest.
inline View mid(View v, qsizetype at, qsizetype len = -1)
{
    if (at >= v.size())
        return View();
    if (at < 0)
        at = 0;
    if (len < 0 || at + len > v.size())
        len = v.size() - at;
    return v.sliced(at, len);
}

inline View left(View v, qsizetype n)
{
    return n < v.size() ? v.first(qMax<qsizetype>(n, 0)) : v;
}

inline qsizetype lastOf(View v, char c, qsizetype from)
{
    for (qsizetype i = qMin(from, v.size() - 1); i >= 0; --i)
        if (v[i] == c)
            return i;
    return -1;
}

inline qsizetype lastOf(View v, char c)
{
    return lastOf(v, c, v.size() - 1);
}

inline qsizetype firstOf(View v, char a, char b, qsizetype from = 0)
{
    for (qsizetype i = from; i < v.size(); ++i)
        if (v[i] == a || v[i] == b)
            return i;
    return v.size();
}

// The header names worth a branch, compared without case.
inline bool named(View name, const char *lowerName)
{
    const qsizetype n = qsizetype(std::strlen(lowerName));
    if (name.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (fold().to[byteAt(name, i)] != static_cast<unsigned char>(lowerName[i]))
            return false;
    return true;
}


// "mail.example.co.uk" gives "example.co.uk"-like parents: the last two labels.
inline View parentDomain(View domain)
{
    const qsizetype last = lastOf(domain, '.');
    if (last <= 0)
        return View();
    const qsizetype prev = lastOf(domain, '.', last - 1);
    return prev < 0 ? domain : domain.sliced(prev + 1);
}


// Where `lowerNeedle` first occurs in `text`, compared without case; -1 when nowhere.
inline qsizetype indexFolded(View text, const char *lowerNeedle)
{
    const FoldTable &f = fold();
    const qsizetype n = qsizetype(std::strlen(lowerNeedle));
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < n && f.to[byteAt(text, i + k)] == static_cast<unsigned char>(lowerNeedle[k]))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}


inline bool sameFolded(View a, View b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold().to[byteAt(a, i)] != fold().to[byteAt(b, i)])
            return false;
    return true;
}

} // namespace qf::learning::views
