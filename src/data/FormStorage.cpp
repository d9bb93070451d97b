/*
 * Copies listed QObject properties to and from the TMainForm section of an INI file under
 * "control_property" keys. The text form of each value follows the property's current type:
 * booleans as "True"/"False", integers as decimal, strings as Windows-1251, anything else as raw
 * bytes. Restore reads those same forms back. Controls are found by object name under a root, and
 * save gathers every value before one write of the file.
 */
#include "data/FormStorage.h"

#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QVariant>

namespace qf::FormStorage {

namespace {
constexpr const char *kSection = "TMainForm";

// The root is checked first because findChild looks only among the root's descendants, where it
// returns the first object with that name.
QObject *find(QObject *root, const QByteArray &name)
{
    if (root->objectName().toLatin1() == name)
        return root;
    return root->findChild<QObject *>(QString::fromLatin1(name));
}
} // namespace

// For example, control "sLLCount" with property "Value" gives the key "sLLCount_Value".
QByteArray key(const StoredProperty &p)
{
    return p.control + '_' + p.property;
}

void restore(QObject *root, const QVector<StoredProperty> &props, const IniFile &ini)
{
    for (const StoredProperty &p : props) {
        QObject *o = find(root, p.control);
        if (!o || !ini.contains(kSection, key(p)))
            continue;
        const QByteArray text = ini.value(kSection, key(p));
        const QVariant current = o->property(p.qtProperty);
        // The conversion follows the type the property holds now, so the same text suits whatever
        // widget owns it.
        if (current.typeId() == QMetaType::Bool) {
            o->setProperty(p.qtProperty, text == "True");
        } else if (current.typeId() == QMetaType::Int) {
            // Text that is not a whole number leaves the property as it was.
            int v = 0;
            if (parseWholeNumber(text, &v))
                o->setProperty(p.qtProperty, v);
        } else if (current.typeId() == QMetaType::QString) {
            // The file is Windows-1251; a widget's text is Unicode.
            o->setProperty(p.qtProperty, fromWin1251(text));
        } else {
            o->setProperty(p.qtProperty, text);
        }
    }
}

bool save(QObject *root, const QVector<StoredProperty> &props, const QString &iniPath,
          const QVector<std::pair<QByteArray, QByteArray>> &extra)
{
    // The caller's extra pairs come first, and each control's pair is appended after them, so
    // everything goes out in the single writeValues call.
    QVector<std::pair<QByteArray, QByteArray>> values = extra;
    for (const StoredProperty &p : props) {
        QObject *o = find(root, p.control);
        // A control that cannot be found contributes no key.
        if (!o)
            continue;
        const QVariant v = o->property(p.qtProperty);
        QByteArray text;
        if (v.typeId() == QMetaType::Bool)
            text = v.toBool() ? "True" : "False";
        else if (v.typeId() == QMetaType::Int)
            text = QByteArray::number(v.toInt());
        else if (v.typeId() == QMetaType::QString)
            text = toWin1251(v.toString());
        else
            text = v.toByteArray();
        values.append({key(p), text});
    }
    return IniFile::writeValues(iniPath, kSection, values);
}

} // namespace qf::FormStorage
