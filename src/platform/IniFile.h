// A settings file with the profile-file behaviour the program relies on: sections and keys
// compared without regard to case, values as Windows-1251 bytes, CR LF lines, and writes that
// keep every other section, key and comment. Each read or write opens the file once.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>
#include <utility>

namespace qf {

class IniFile {
public:
    // Reads the whole file once; a missing or unreadable file reads as empty.
    static IniFile read(const QString &path);

    bool hasSection(const QByteArray &section) const;
    bool contains(const QByteArray &section, const QByteArray &key) const;
    // The value with surrounding blanks removed (and one pair of enclosing quotes), or `def`.
    QByteArray value(const QByteArray &section, const QByteArray &key,
                     const QByteArray &def = QByteArray()) const;
    // A whole decimal number (optional sign); anything else gives `def`.
    int intValue(const QByteArray &section, const QByteArray &key, int def) const;

    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void removeSection(const QByteArray &section);

    // Writes the file through a temporary file and a rename, so a crash never leaves half a file.
    bool write(const QString &path) const;

    // One read-modify-write of the file for a handler's single write.
    static bool writeValue(const QString &path, const QByteArray &section, const QByteArray &key,
                           const QByteArray &value);
    static bool writeValues(const QString &path, const QByteArray &section,
                            const QVector<std::pair<QByteArray, QByteArray>> &values);

private:
    int findSection(const QByteArray &section) const;           // index of the header line
    int findKey(int sectionLine, const QByteArray &key) const;  // index of the key line
    int sectionEnd(int sectionLine) const;

    QVector<QByteArray> lines_;   // the file's lines without line ends
};

// Parses the system's numbers the way its readers do: optional blanks and sign, decimal digits.
bool parseWholeNumber(const QByteArray &text, int *out);

} // namespace qf
