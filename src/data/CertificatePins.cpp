/*
 * Keeps one pin per server in a small text file. Each lookup and each change rereads the whole
 * file, comparing the host after trimming and lowering it, and a change writes every kept line
 * into a new copy that replaces the old file only once fully written.
 */
#include "data/CertificatePins.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace qf {

namespace {

constexpr qint64 kMaxPinsFile = 1024 * 1024;

// Gives the form a line starts with: " MX1 " and port 993 give "mx1:993".
QByteArray serverKey(const QString &host, quint16 port)
{
    return host.trimmed().toLower().toUtf8() + ':' + QByteArray::number(port);
}

QList<QByteArray> readLines(const QString &pinsFile)
{
    QFile file(pinsFile);
    // A file over 1 MiB, or one missing or unreadable, reads as no lines.
    if (file.size() > kMaxPinsFile || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

} // namespace

QString CertificatePinsFile(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("pinned-certificates.txt"));
}

QByteArray PinnedFingerprint(const QString &pinsFile, const QString &host, quint16 port)
{
    const QByteArray key = serverKey(host, port);
    for (const QByteArray &line : readLines(pinsFile)) {
        // Runs of spaces and tabs count as one; a line of other than two words is skipped, and the
        // first match wins.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words.at(0).toLower() == key)
            return words.at(1).toUpper();
    }
    return QByteArray();
}

bool PinCertificate(const QString &pinsFile, const QString &host, quint16 port,
                    const QByteArray &fingerprint, QString *error)
{
    const QByteArray key = serverKey(host, port);
    QByteArray out;
    for (const QByteArray &line : readLines(pinsFile)) {
        const QByteArray kept = line.trimmed();
        // Blank lines and any earlier pin of this server are dropped, so the new pin, added last,
        // is the only one.
        if (kept.isEmpty() || kept.split(' ').value(0).toLower() == key)
            continue;
        out += kept + '\n';
    }
    out += key + ' ' + fingerprint.toUpper() + '\n';
    QSaveFile file(pinsFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace qf
