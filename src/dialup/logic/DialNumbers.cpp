/*
 * Reads and writes an entry's dial-up numbers as one INI section of the settings file. It also
 * switches a number between its pulse and tone form.
 */
#include "dialup/logic/DialNumbers.h"

#include "platform/IniFile.h"

namespace qf {

void readDialNumbers(const QString &settingsFile, const QByteArray &entry, RunningSettings &s)
{
    const IniFile ini = IniFile::read(settingsFile);
    s.DialNumCount = 0;
    // The vector is always reset to kMaxDialNumbers empty slots, so after the clamp below every
    // index i - 1 is valid.
    s.DialNumbers = QVector<QByteArray>(RunningSettings::kMaxDialNumbers);
    if (!ini.hasSection(entry))
        return;
    // A negative NumCount gives 0, and one above kMaxDialNumbers is cut down to it.
    s.DialNumCount = qBound(0, ini.intValue(entry, "NumCount", 0), RunningSettings::kMaxDialNumbers);
    for (int i = 1; i <= s.DialNumCount; ++i) {
        const QByteArray v = ini.value(entry, "Num" + QByteArray::number(i));
        // An empty NumN key still counts but leaves its slot empty; a value longer than 20 bytes
        // is cut to its first 20.
        if (!v.isEmpty())
            s.DialNumbers[i - 1] = v.left(20);
    }
}

bool writeDialNumbers(const QString &settingsFile, const QByteArray &entry,
                      const QVector<QByteArray> &numbers)
{
    if (entry.isEmpty())
        return false;
    IniFile ini = IniFile::read(settingsFile);
    // Removing the section first drops stale keys: an entry that had five numbers and gets two
    // loses Num3 to Num5.
    ini.removeSection(entry);
    ini.setValue(entry, "NumCount", QByteArray::number(numbers.size()));
    for (int i = 0; i < numbers.size(); ++i)
        ini.setValue(entry, "Num" + QByteArray::number(i + 1), numbers[i]);
    return ini.write(settingsFile);
}

QByteArray applyDialMode(const QByteArray &number, bool pulse)
{
    if (number.isEmpty())
        return number;
    const bool marked = number.front() == 'p' || number.front() == 'P';
    if (pulse)
        return marked ? number : "p" + number;
    // For example, tone mode turns "p123" into "123", and pulse mode turns "123" into "p123".
    return marked ? number.mid(1) : number;
}

} // namespace qf
