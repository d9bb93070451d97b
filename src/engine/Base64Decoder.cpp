/*
 * Decodes base64 with a 256-entry table, built at compile time, that maps each byte to its six-bit
 * value or to a padding, skip or reject mark. Significant characters are gathered in groups of
 * four. A padded group does not end decoding, so padded pieces written one after another decode
 * back to back. Base64StatusText turns each outcome into a fixed message.
 */
#include "engine/Base64Decoder.h"

#include <array>

namespace qf {

namespace {

constexpr signed char kSkip = -2;
constexpr signed char kBad = -1;
// 64 lies outside 0 to 63, so padding cannot be mistaken for a digit value.
constexpr signed char kPad = 64;

constexpr std::array<signed char, 256> makeAlphabet()
{
    std::array<signed char, 256> a{};
    for (auto &v : a)
        v = kBad;
    for (int i = 0; i < 26; ++i) {
        a['A' + i] = static_cast<signed char>(i);
        a['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        a['0' + i] = static_cast<signed char>(52 + i);
    a['+'] = 62;
    a['/'] = 63;
    a['='] = kPad;
    a[' '] = a['\t'] = a['\r'] = a['\n'] = kSkip;
    return a;
}

constexpr std::array<signed char, 256> kAlphabet = makeAlphabet();

} // namespace

Base64Status DecodeBase64Groups(const QByteArray &text, QByteArray &out)
{
    out.clear();
    // Four characters give at most three bytes; the extra 3 leaves room to spare.
    out.reserve(text.size() / 4 * 3 + 3);
    int group[4];
    int n = 0;
    for (char ch : text) {
        const signed char v = kAlphabet[static_cast<uchar>(ch)];
        if (v == kSkip)
            continue;
        if (v == kBad)
            return Base64Status::BadCharacter;
        group[n++] = v;
        if (n < 4)
            continue;
        n = 0;
        // Padding may only close a group: "xx==" or "xxx=".
        if (group[0] == kPad || group[1] == kPad || (group[2] == kPad && group[3] != kPad))
            return Base64Status::BadPadding;
        // For "QQ==", (16 << 2) | (16 >> 4) = 65, the single byte 'A'.
        out.append(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
        if (group[2] == kPad)
            continue;
        out.append(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
        if (group[3] == kPad)
            continue;
        out.append(static_cast<char>(((group[2] & 0x03) << 6) | group[3]));
    }
    // One to three leftover characters make an incomplete group. Bytes from the complete groups
    // are already in out.
    return n == 0 ? Base64Status::Ok : Base64Status::IncompleteGroup;
}

const char *Base64StatusText(Base64Status status)
{
    switch (status) {
    case Base64Status::Ok:
        return "Ok";
    case Base64Status::BadCharacter:
        return "Invalid character in base64 text";
    case Base64Status::BadPadding:
        return "Misplaced padding in base64 text";
    case Base64Status::IncompleteGroup:
        return "Base64 text ends inside a group of four";
    }
    // Reached only for a value outside the listed statuses.
    return "Invalid base64 text";
}

} // namespace qf
