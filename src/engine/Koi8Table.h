// The header decoder's fixed letter table: which KOI8 codes it turns into which
// Windows-1251 codes. A byte without an entry is never decoded from an "=XX" code.
#pragma once
#include <QtGlobal>
#include <array>

namespace qf {

struct LetterPair {
    uchar koi8;
    uchar win;
};

inline constexpr int kLetterTableSize = 146;
extern const std::array<LetterPair, kLetterTableSize> kLetterTable;

// The Windows-1251 code paired with a KOI8 code, or -1 when the table has no such entry.
int Koi8LetterToWin(uchar koi8);
// True when some entry has this Windows-1251 code.
bool IsWinLetterCode(uchar win);

} // namespace qf
