// The text export of an address book: one contact a line, a display name followed by the
// address in angle brackets ("Иван Петров <ivan@example.ru>").
#pragma once
#include "editors/logic/SenderRows.h"

#include <QByteArray>
#include <QVector>

namespace qf {

// Name: the text before the first "<" (empty without one). Address: the text between the
// first "<" and the first ">", only when both are there and in that order. Both trimmed of
// blanks and control characters.
ImportedSender ParseTextExportLine(const QByteArray &line);

// Every line of a file with an address, in file order, as Windows-1251. The file may be in
// Windows-1251 (the export's own encoding) or in UTF-8 (with or without a byte-order mark).
QVector<ImportedSender> ParseTextExport(const QByteArray &file);

// Windows-1251 text of a file that is either UTF-8 or already Windows-1251.
QByteArray TextFileToWin1251(const QByteArray &file);

} // namespace qf
