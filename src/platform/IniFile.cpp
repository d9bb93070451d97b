#include "platform/IniFile.h"

#include "platform/Codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qf {

namespace {

// Names compare without regard to case, Cyrillic included: a dial-up connection's section is
// named after the connection, which the user may have named in Russian.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    return fromWin1251(a).compare(fromWin1251(b), Qt::CaseInsensitive) == 0;
}

// The name runs to the line's last ']', so a name holding ']' (a dial-up section is named
// after a NetworkManager connection, which may be called anything) reads back whole.
QByteArray sectionName(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || t.front() != '[')
        return QByteArray();
    const int close = t.lastIndexOf(']');
    if (close < 0)
        return QByteArray();
    return t.mid(1, close - 1).trimmed();
}

// A section name as the file holds it: a line break would split the header line, so CR and
// LF are written as "\r" and "\n" and every look-up goes through the same form. The
// surrounding blanks are not kept by a header line either.
QByteArray storedSectionName(const QByteArray &section)
{
    QByteArray name = section.trimmed();
    name.replace("\r", "\\r").replace("\n", "\\n");
    return name;
}

bool isSectionLine(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith('[') && t.indexOf(']') > 0;
}

} // namespace

bool parseWholeNumber(const QByteArray &text, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok && out)
        *out = v;
    return ok;
}

IniFile IniFile::read(const QString &path)
{
    IniFile ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ini;
    const QByteArray all = f.readAll();
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        ini.lines_.append(line);
    }
    // split() leaves an empty last piece after the final line end; it is not a line.
    if (!ini.lines_.isEmpty() && ini.lines_.last().isEmpty() && all.endsWith('\n'))
        ini.lines_.removeLast();
    return ini;
}

int IniFile::findSection(const QByteArray &section) const
{
    const QByteArray name = storedSectionName(section);
    for (int i = 0; i < lines_.size(); ++i)
        if (isSectionLine(lines_[i]) && sameName(sectionName(lines_[i]), name))
            return i;
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    int i = sectionLine + 1;
    while (i < lines_.size() && !isSectionLine(lines_[i]))
        ++i;
    return i;
}

int IniFile::findKey(int sectionLine, const QByteArray &key) const
{
    const int end = sectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        const QByteArray &l = lines_[i];
        const int eq = l.indexOf('=');
        if (eq <= 0 || l.trimmed().startsWith(';'))
            continue;
        if (sameName(l.left(eq).trimmed(), key))
            return i;
    }
    return -1;
}

bool IniFile::hasSection(const QByteArray &section) const
{
    return findSection(section) >= 0;
}

bool IniFile::contains(const QByteArray &section, const QByteArray &key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QByteArray IniFile::value(const QByteArray &section, const QByteArray &key,
                          const QByteArray &def) const
{
    const int s = findSection(section);
    if (s < 0)
        return def;
    const int k = findKey(s, key);
    if (k < 0)
        return def;
    const QByteArray &l = lines_[k];
    QByteArray v = l.mid(l.indexOf('=') + 1).trimmed();
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.mid(1, v.size() - 2);
    return v;
}

int IniFile::intValue(const QByteArray &section, const QByteArray &key, int def) const
{
    int v = def;
    if (!contains(section, key) || !parseWholeNumber(value(section, key), &v))
        return def;
    return v;
}

void IniFile::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    // A value cannot carry a line break: it would become a line of its own.
    QByteArray clean = value;
    clean.replace('\r', ' ').replace('\n', ' ');
    const QByteArray line = key + '=' + clean;
    int s = findSection(section);
    if (s < 0) {
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
            lines_.append(QByteArray());
        lines_.append('[' + storedSectionName(section) + ']');
        lines_.append(line);
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        lines_[k] = line;
        return;
    }
    // After the section's last non-empty line, so blank separators stay where they were.
    int end = sectionEnd(s);
    while (end > s + 1 && lines_[end - 1].trimmed().isEmpty())
        --end;
    lines_.insert(end, line);
}

void IniFile::removeSection(const QByteArray &section)
{
    const int s = findSection(section);
    if (s < 0)
        return;
    lines_.remove(s, sectionEnd(s) - s);
}

bool IniFile::write(const QString &path) const
{
    // A new account may lack the folder (~/.config): make it rather than lose the settings.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray all;
    for (const QByteArray &l : lines_) {
        all += l;
        all += "\r\n";
    }
    f.write(all);
    return f.commit();
}

bool IniFile::writeValue(const QString &path, const QByteArray &section, const QByteArray &key,
                         const QByteArray &value)
{
    return writeValues(path, section, {{key, value}});
}

bool IniFile::writeValues(const QString &path, const QByteArray &section,
                          const QVector<std::pair<QByteArray, QByteArray>> &values)
{
    IniFile ini = read(path);
    for (const auto &kv : values)
        ini.setValue(section, kv.first, kv.second);
    return ini.write(path);
}

} // namespace qf
