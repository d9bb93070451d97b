// Form storage: saves and restores named controls' properties as "Name_Property" keys of the
// settings file's TMainForm section, booleans as "True"/"False". Works on QObject properties,
// so it needs no widget type; a control's object name is its name in the settings file.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

namespace qf {

struct StoredProperty {
    QByteArray control;    // object name, e.g. "sLLCount"
    QByteArray property;   // e.g. "Value"; the Qt property is given separately
    const char *qtProperty;
};

class IniFile;

namespace FormStorage {

// Sets each found control's property from the file; absent keys leave the control as it is.
// A boolean property reads true exactly when the text is "True".
void restore(QObject *root, const QVector<StoredProperty> &props, const IniFile &ini);
// Writes every listed property with one write of the file.
bool save(QObject *root, const QVector<StoredProperty> &props, const QString &iniPath,
          const QVector<std::pair<QByteArray, QByteArray>> &extra = {});

QByteArray key(const StoredProperty &p);

} // namespace FormStorage

} // namespace qf
