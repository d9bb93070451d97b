// The one place where the system's Windows-1251 byte texts meet Unicode (widgets, terminal,
// JSON) and where text in other charsets (mail headers) is brought to Windows-1251.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace qf {

QString fromWin1251(const QByteArray &bytes);
QByteArray toWin1251(const QString &text);
QString fromKoi8r(const QByteArray &bytes);

// Unicode to Windows-1251, one byte a character: a character the code page lacks
// (Latin accents, CJK, emoji) becomes "?".
QByteArray toWin1251Lossy(QStringView text);

// The canonical name of a charset as a MIME header may name it ("utf8", "CP866",
// "x-cp1251"), or empty when the name is unknown. An RFC 2231 language suffix
// ("UTF-8*ru") is not part of the name.
QByteArray canonicalCharset(const QByteArray &name);

// Bytes in a charset (a canonical name) to Windows-1251, through Unicode; bytes the charset
// does not allow and characters Windows-1251 lacks become "?". Empty for an unknown charset.
QByteArray charsetToWin1251(const QByteArray &bytes, const QByteArray &canonical);

// Valid UTF-8 to Windows-1251 as charsetToWin1251; false, leaving `out` alone, when the
// bytes are not valid UTF-8.
bool utf8ToWin1251(const QByteArray &bytes, QByteArray &out);

// Shorthand for the Russian literals of the program, which are written in UTF-8 in the
// sources but live as Windows-1251 bytes in tables, memo lines and the log.
inline QByteArray w(const char *utf8) { return toWin1251(QString::fromUtf8(utf8)); }

} // namespace qf
