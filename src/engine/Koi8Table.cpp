#include "engine/Koi8Table.h"

namespace qf {

// Order follows the table as it was defined: space (twice), the Russian letters by KOI8
// code, the ten KOI8-U letters, then the ASCII characters that map to themselves.
const std::array<LetterPair, kLetterTableSize> kLetterTable = {{
    {0x20, 0x20}, {0x20, 0x20},
    {0xC0, 0xFE}, {0xC1, 0xE0}, {0xC2, 0xE1}, {0xC3, 0xF6}, {0xC4, 0xE4}, {0xC5, 0xE5}, {0xC6, 0xF4}, {0xC7, 0xE3}, // юабцдефг
    {0xC8, 0xF5}, {0xC9, 0xE8}, {0xCA, 0xE9}, {0xCB, 0xEA}, {0xCC, 0xEB}, {0xCD, 0xEC}, {0xCE, 0xED}, {0xCF, 0xEE}, // хийклмно
    {0xD0, 0xEF}, {0xD1, 0xFF}, {0xD2, 0xF0}, {0xD3, 0xF1}, {0xD4, 0xF2}, {0xD5, 0xF3}, {0xD6, 0xE6}, {0xD7, 0xE2}, // пярстужв
    {0xD8, 0xFC}, {0xD9, 0xFB}, {0xDA, 0xE7}, {0xDB, 0xF8}, {0xDC, 0xFD}, {0xDD, 0xF9}, {0xDE, 0xF7}, {0xDF, 0xFA}, // ьызшэщчъ
    {0xE0, 0xDE}, {0xE1, 0xC0}, {0xE2, 0xC1}, {0xE3, 0xD6}, {0xE4, 0xC4}, {0xE5, 0xC5}, {0xE6, 0xD4}, {0xE7, 0xC3}, // ЮАБЦДЕФГ
    {0xE8, 0xD5}, {0xE9, 0xC8}, {0xEA, 0xC9}, {0xEB, 0xCA}, {0xEC, 0xCB}, {0xED, 0xCC}, {0xEE, 0xCD}, {0xEF, 0xCE}, // ХИЙКЛМНО
    {0xF0, 0xCF}, {0xF1, 0xDF}, {0xF2, 0xD0}, {0xF3, 0xD1}, {0xF4, 0xD2}, {0xF5, 0xD3}, {0xF6, 0xC6}, {0xF7, 0xC2}, // ПЯРСТУЖВ
    {0xF8, 0xDC}, {0xF9, 0xDB}, {0xFA, 0xC7}, {0xFB, 0xD8}, {0xFC, 0xDD}, {0xFD, 0xD9}, {0xFE, 0xD7}, {0xFF, 0xDA}, // ЬЫЗШЭЩЧЪ
    // Ё ё Є є І і Ї ї Ґ ґ (KOI8-U, RFC 2319)
    {0xB3, 0xA8}, {0xA3, 0xB8}, {0xB4, 0xAA}, {0xA4, 0xBA}, {0xB6, 0xB2},
    {0xA6, 0xB3}, {0xB7, 0xAF}, {0xA7, 0xBF}, {0xBD, 0xA5}, {0xAD, 0xB4},
    {'[', '['}, {']', ']'},
    {'0', '0'}, {'1', '1'}, {'2', '2'}, {'3', '3'}, {'4', '4'},
    {'5', '5'}, {'6', '6'}, {'7', '7'}, {'8', '8'}, {'9', '9'},
    {'~', '~'}, {'|', '|'}, {'-', '-'}, {'=', '='},
    {'a', 'a'}, {'b', 'b'}, {'c', 'c'}, {'d', 'd'}, {'e', 'e'}, {'f', 'f'}, {'g', 'g'},
    {'h', 'h'}, {'i', 'i'}, {'j', 'j'}, {'k', 'k'}, {'l', 'l'}, {'m', 'm'}, {'n', 'n'},
    {'o', 'o'}, {'p', 'p'}, {'q', 'q'}, {'r', 'r'}, {'s', 's'}, {'t', 't'}, {'u', 'u'},
    {'v', 'v'}, {'w', 'w'}, {'x', 'x'}, {'y', 'y'}, {'z', 'z'},
    {'A', 'A'}, {'B', 'B'}, {'C', 'C'}, {'D', 'D'}, {'E', 'E'}, {'F', 'F'}, {'G', 'G'},
    {'H', 'H'}, {'I', 'I'}, {'J', 'J'}, {'K', 'K'}, {'L', 'L'}, {'M', 'M'}, {'N', 'N'},
    {'O', 'O'}, {'P', 'P'}, {'Q', 'Q'}, {'R', 'R'}, {'S', 'S'}, {'T', 'T'}, {'U', 'U'},
    {'V', 'V'}, {'W', 'W'}, {'X', 'X'}, {'Y', 'Y'}, {'Z', 'Z'},
    {'(', '('}, {')', ')'},
}};

namespace {

// The table is scanned once into two byte-indexed maps. Both columns are free of
// conflicting duplicates, so the first entry for a code is the only one that matters.
struct LetterMaps {
    std::array<short, 256> koi8ToWin{};
    std::array<bool, 256> isWin{};
    LetterMaps()
    {
        koi8ToWin.fill(-1);
        for (const LetterPair &p : kLetterTable) {
            if (koi8ToWin[p.koi8] < 0)
                koi8ToWin[p.koi8] = p.win;
            isWin[p.win] = true;
        }
    }
};

const LetterMaps &maps()
{
    static const LetterMaps m;
    return m;
}

} // namespace

int Koi8LetterToWin(uchar koi8) { return maps().koi8ToWin[koi8]; }

bool IsWinLetterCode(uchar win) { return maps().isWin[win]; }

} // namespace qf
