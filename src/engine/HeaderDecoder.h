// Turns header values and text parts in KOI8-R, KOI8-U or Windows-1251 (encoded words,
// quoted-printable, base64, 8-bit) into Windows-1251 text for display, rules and signs.
#pragma once
#include <QByteArray>

namespace qf {

// Replaces every byte that is the KOI8 code of a letter-table entry by its Windows-1251
// code; all other bytes stay as they are.
QByteArray Koi8ToWin(const QByteArray &text);

// Decodes "=XX" codes (hex in either case) of KOI8 letter-table entries to Windows-1251,
// and "_" to a space. Other "=" sequences are kept verbatim.
QByteArray DecodeKoi8Qp(const QByteArray &text);

// As DecodeKoi8Qp for Windows-1251 codes of letter-table entries, and drops soft line
// breaks ("=" CR LF).
QByteArray DecodeWinQp(const QByteArray &text);

// Decodes a header value (or a viewer's text part) to Windows-1251. Recognises KOI8-R and
// KOI8-U Q and B words and Windows-1251 B words; otherwise decides by the hints (8-bit text
// under a UTF-8 charset hint is converted from UTF-8 when it is valid UTF-8). Malformed
// input gives a best-effort text; only a base64 error with a base64 transfer hint, and no
// encoded word nor KOI8 charset, throws SessionError (Kind::Protocol).
QByteArray DecodeHeaderText(const QByteArray &text, const QByteArray &charsetHint,
                            const QByteArray &transferHint);

} // namespace qf
