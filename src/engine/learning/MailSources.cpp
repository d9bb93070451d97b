/*
 * Finds message header blocks on disk and hands each one to a callback. ReadMessageHeaders sends
 * folders to readFolder and files to readFile. readFile either splits an mbox with readMbox or
 * treats the file as one message, and both paths cut the block with headerAt at the first empty
 * line. Files inside a folder that fail to open are skipped silently, so only a top-level file can
 * make the call return false.
 */
#include "engine/learning/MailSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qf::learning {

namespace {

constexpr qint64 kMaxHeader = 256 * 1024;   // the check reads no more of a header either

// The header block of a message starting at `from`: up to the first empty line.
QByteArray headerAt(const QByteArray &data, qsizetype from, qsizetype to)
{
    // A line that is empty or holds only "\r" ends the block, and the block keeps the newline of
    // its last header line: "A: b\n\nbody" gives "A: b\n".
    qsizetype pos = from;
    while (pos < to) {
        qsizetype eol = data.indexOf('\n', pos);
        if (eol < 0 || eol > to)
            eol = to;
        const qsizetype len = eol - pos;
        if (len == 0 || (len == 1 && data.at(pos) == '\r'))
            return data.mid(from, pos - from);
        pos = eol + 1;
        // A header with no empty line within the limit is cut at kMaxHeader bytes instead of
        // running on into the body.
        if (pos - from > kMaxHeader)
            return data.mid(from, kMaxHeader);
    }
    return data.mid(from, to - from);
}

void readMbox(const QByteArray &data, const std::function<void(const QByteArray &)> &each)
{
    // Messages start at a line beginning "From " after an empty line (or at the start).
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype body = data.indexOf('\n', start);
        if (body < 0)
            break;
        // The line at `start` is the "From " separator itself, so the header begins after it. A
        // last separator line with no newline ends the scan.
        ++body;
        qsizetype next = body;
        for (;;) {
            next = data.indexOf("\nFrom ", next);
            if (next < 0) {
                next = data.size();
                break;
            }
            // A "From " line counts as a separator only after an empty line ("\n\n" or "\n\r\n").
            // Otherwise the search moves on by one byte, so a body line starting "From " stays
            // inside its message.
            if (next > 0 && (data.at(next - 1) == '\n'
                             || (data.at(next - 1) == '\r' && next > 1 && data.at(next - 2) == '\n'))) {
                ++next;
                break;
            }
            ++next;
        }
        const QByteArray header = headerAt(data, body, next);
        if (!header.trimmed().isEmpty())
            each(header);
        start = next;
    }
}

bool readFile(const QString &file, const std::function<void(const QByteArray &)> &each)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // peek leaves the bytes unread, so the single-message path still reads from the first byte.
    const QByteArray first = f.peek(5);
    if (first == "From ") {
        readMbox(f.readAll(), each);
        return true;
    }
    const QByteArray head = f.read(kMaxHeader);
    const QByteArray header = headerAt(head, 0, head.size());
    if (!header.trimmed().isEmpty())
        each(header);
    return true;
}

void readFolder(const QString &dir, const std::function<void(const QByteArray &)> &each)
{
    const QDir d(dir);
    // Either cur or new marks a Maildir. Then only those two subfolders are read, in name order,
    // and nothing below them is walked.
    if (d.exists(QStringLiteral("cur")) || d.exists(QStringLiteral("new"))) {
        for (const char *sub : {"cur", "new"})
            for (const QFileInfo &fi : QDir(d.filePath(QString::fromLatin1(sub))).entryInfoList(QDir::Files, QDir::Name))
                readFile(fi.filePath(), each);
        return;
    }
    for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (fi.isDir())
            readFolder(fi.filePath(), each);
        else
            readFile(fi.filePath(), each);
    }
}

} // namespace

bool ReadMessageHeaders(const QString &path, const std::function<void(const QByteArray &)> &each,
                        QString *error)
{
    const QFileInfo fi(path);
    if (fi.isDir()) {
        readFolder(path, each);
        return true;
    }
    if (!fi.exists() || !readFile(path, each)) {
        if (error)
            *error = path + QStringLiteral(": cannot be read");
        return false;
    }
    return true;
}

} // namespace qf::learning
