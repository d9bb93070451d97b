// The encoded-word decoding the message parser applies to Subject and From (RFC 2047).
// Words in a charset Qt knows become Windows-1251 text ("?" for a character the code page
// lacks); Windows-1251 words and unknown ISO-*/WINDOWS-* charsets become their raw bytes;
// KOI8-R and KOI8-U words, and other unknown charsets, stay encoded for the engine's header
// decoder, which has its own rules for them.
#pragma once
#include <QByteArray>

namespace qf {

QByteArray decodeEncodedWords(const QByteArray &value);

} // namespace qf
