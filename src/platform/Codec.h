// The one place where the system's Windows-1251 byte texts meet Unicode (widgets, terminal, JSON).
#pragma once
#include <QByteArray>
#include <QString>

namespace qf {

QString fromWin1251(const QByteArray &bytes);
QByteArray toWin1251(const QString &text);
QString fromKoi8r(const QByteArray &bytes);

// Shorthand for the Russian literals of the program, which are written in UTF-8 in the
// sources but live as Windows-1251 bytes in tables, memo lines and the log.
inline QByteArray w(const char *utf8) { return toWin1251(QString::fromUtf8(utf8)); }

} // namespace qf
