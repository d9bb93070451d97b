// The settings dialog's bound controls, page by page: object name, bound property, kind and
// the value the control starts with. The dialog binds its controls from this table, so what
// "Применить" writes and what creation reads are the same list.
#pragma once
#include <QByteArray>
#include <QVector>

namespace qf {

struct StoredProperty;

namespace settings {

enum class KeyKind { Check, Number, Text, Colour, Font, Tag };

struct BoundKey {
    const char *control;   // object name of the control
    const char *property;  // property name in the key: Checked, Value, Text, ...
    KeyKind kind;
    int page;              // position of the control's page in the page list
    QByteArray start;      // the starting value as the settings file spells it
    int min = 0, max = 0;  // bounds of a number (min == max: any whole number)
    bool writtenAtOnce = false;   // also written when the field is left
};

enum Page { SpamSigns, MailClient, ProgramOptions, Appearance, Notifications, DialUp, Learning, Quarantine,
            PageCount };

// Every bound control of the dialog, in page order.
const QVector<BoundKey> &boundKeys();
// The key in the settings file: control name, "_" and property.
QByteArray keyName(const BoundKey &k);
// The Qt property that holds the value of a control of this kind.
const char *qtProperty(KeyKind kind);
// The table in form-storage terms.
QVector<StoredProperty> storedProperties();

// System colour values of the settings file (negative numbers) for the two colour defaults.
constexpr int kClInfoBk = int(0xFF000018);
constexpr int kClWindow = int(0xFF000005);

} // namespace settings
} // namespace qf
