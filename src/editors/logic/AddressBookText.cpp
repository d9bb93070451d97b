#include "editors/logic/AddressBookText.h"

#include "platform/Codec.h"

#include <QStringDecoder>

namespace qf {

namespace {

// Blanks and control characters, as a trim of the export's lines removes them.
bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

QByteArray trimmed(const QByteArray &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && blankOrControl(text[b]))
        ++b;
    while (e > b && blankOrControl(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

} // namespace

ImportedSender ParseTextExportLine(const QByteArray &line)
{
    ImportedSender s;
    const qsizetype open = line.indexOf('<');
    const qsizetype close = line.indexOf('>');
    if (open >= 0)
        s.name = trimmed(line.left(open));
    if (open >= 0 && close > open)
        s.address = trimmed(line.mid(open + 1, close - open - 1));
    return s;
}

QByteArray TextFileToWin1251(const QByteArray &file)
{
    QByteArray bytes = file;
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom)
        bytes.remove(0, 3);
    bool ascii = true;
    for (char c : std::as_const(bytes))
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return bytes;
    // Windows-1251 Cyrillic is practically never valid UTF-8 (its letters follow each other,
    // never a lead byte then continuation bytes), so valid UTF-8 means UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (bom || !utf8.hasError())
        return toWin1251(text);
    return bytes;
}

QVector<ImportedSender> ParseTextExport(const QByteArray &file)
{
    QVector<ImportedSender> out;
    const QByteArray text = TextFileToWin1251(file);
    // No line counter of a fixed width: a file of any length imports whole.
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        const ImportedSender s = ParseTextExportLine(text.mid(pos, end - pos));
        if (!s.address.isEmpty())
            out.append(s);
        pos = end + 1;
    }
    return out;
}

} // namespace qf
