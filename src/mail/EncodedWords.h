// The encoded-word decoding the message parser applies to Subject and From: RFC 2047 words
// whose charset begins with "ISO" or "WINDOWS" become their raw bytes (no charset
// conversion); words in any other charset (KOI8-R, KOI8-U, ...) stay encoded for the
// engine's header decoder.
#pragma once
#include <QByteArray>

namespace qf {

QByteArray decodeIsoWindowsWords(const QByteArray &value);

} // namespace qf
