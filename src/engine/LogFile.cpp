/*
 * Builds the log file's path from the settings field, appends one session's lines with control
 * characters masked, cuts the file down to its newest lines, and formats log dates and times with
 * the system locale. Text leaves as Windows-1251 bytes, and both writing and trimming end every
 * line with CR LF, so a trimmed file has the same line form as an appended one.
 */
#include "engine/LogFile.h"

#include "platform/AppPaths.h"
#include "platform/Codec.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

namespace qf {

QString resolveLogFileName(const QByteArray &fieldText, const QString &home)
{
    // Quotes come off before the folder rule: a bare name written in quotes must still land
    // in the program folder, not in a path with the folder's first letter cut off.
    QString name = fromWin1251(fieldText);
    // Any quote anywhere removes the first and last characters: "\"log.txt\"" becomes log.txt and
    // then home/log.txt.
    if (name.contains('"'))
        name = name.mid(1, name.size() - 2);
    if (!hasFolderPart(name))
        name = home + '/' + name;
    return name;
}

QByteArray MaskControlChars(const QByteArray &text)
{
    QByteArray out = text;
    for (char &c : out) {
        const auto u = static_cast<unsigned char>(c);
        // CR and LF are below 0x20 too, so no message text can split one log line into two.
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            c = '?';
    }
    return out;
}

bool WriteLogLines(const QVector<QByteArray> &lines, const QString &path, QByteArray *message)
{
    QFile f(path);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Append);
    if (ok) {
        QByteArray all;
        for (const QByteArray &l : lines)
            all += MaskControlChars(l) + "\r\n";
        // A short write or a failed flush counts as a failure, so the message box also appears
        // when the disk fills.
        ok = f.write(all) == all.size() && f.flush();
        f.close();
    }
    if (!ok && message)
        *message = w("Немогу открыть файл!") + "\r\n\"" + toWin1251(path) + "\"\r\n"
                   + w("Проверьте, правильно ли указаны путь и название файла!");
    return ok;
}

void TrimLogFile(const QString &path, int maxLines)
{
    if (maxLines <= 0)
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.readAll();
    f.close();
    QVector<QByteArray> lines;
    int start = 0;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i] == '\n') {
            QByteArray l = all.mid(start, i - start);
            // Lines are split on LF alone; a CR just before it is dropped, and a last line without
            // LF is still kept.
            if (l.endsWith('\r'))
                l.chop(1);
            lines.append(l);
            start = i + 1;
        }
    }
    if (start < all.size())
        lines.append(all.mid(start));
    if (lines.size() <= maxLines)
        return;
    QByteArray out;
    for (int i = int(lines.size()) - maxLines; i < lines.size(); ++i)
        out += lines[i] + "\r\n";
    // QSaveFile replaces the file only on commit, so a failed write leaves the old log whole.
    QSaveFile save(path);
    if (save.open(QIODevice::WriteOnly)) {
        save.write(out);
        save.commit();
    }
}

namespace {
// The long time format without its time-zone part, which the log has never carried.
QString longTimeFormat()
{
    QString fmt = QLocale::system().timeFormat(QLocale::LongFormat);
    fmt.remove(QLatin1Char('t'));
    return fmt.trimmed();
}
} // namespace

QByteArray formatLogDate(const QDate &day)
{
    return toWin1251(QLocale::system().toString(day, QLocale::ShortFormat));
}

QByteArray formatLogTime(const QTime &time)
{
    return toWin1251(QLocale::system().toString(time, longTimeFormat()));
}

QByteArray formatLogDateTime(const QDateTime &when)
{
    if (!when.isValid())
        return QByteArray();
    const QByteArray date = formatLogDate(when.date());
    if (when.time() == QTime(0, 0))
        return date;
    return date + ' ' + toWin1251(QLocale::system().toString(when.time(), longTimeFormat()));
}

} // namespace qf
