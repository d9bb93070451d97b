// The numbers of a dial-up entry in the settings file (a section named after the entry with
// "NumCount" and "Num1", "Num2", …) and the pulse/tone form of a number.
#pragma once
#include "data/Settings.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace qf {

// Fills DialNumCount and DialNumbers of `s` from the entry's section; no section gives 0.
void readDialNumbers(const QString &settingsFile, const QByteArray &entry, RunningSettings &s);

// Replaces the entry's section by "NumCount" and the list in order. False when the entry has
// no name or the file could not be written.
bool writeDialNumbers(const QString &settingsFile, const QByteArray &entry,
                      const QVector<QByteArray> &numbers);

// Pulse dialling puts "p" in front of a number unless it already starts with "p"/"P"; tone
// dialling takes such a first letter away. An empty number stays empty.
QByteArray applyDialMode(const QByteArray &number, bool pulse);

} // namespace qf
