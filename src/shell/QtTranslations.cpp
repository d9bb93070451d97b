/*
 * Installs Qt's own Russian catalogue together with a small translator for file-dialog type names
 * that the catalogue lacks. Qt asks the most recently installed translator first, so the gap
 * translator goes in before the catalogue and only answers what the catalogue leaves empty.
 */
#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qf {

namespace {

// Texts Qt's Russian catalogue lacks: the file dialog's type column ("Folder") comes from a
// context the catalogue does not have yet.
class RussianGaps : public QTranslator {
public:
    using QTranslator::QTranslator;
    // Reports itself as non-empty, since it loads no file and the base class would otherwise count
    // it as empty.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !source)
            return QString();
        static const struct { const char *en, *ru; } table[] = {
            {"Folder", "Папка"}, {"File Folder", "Папка"}, {"Drive", "Диск"}, {"File", "Файл"},
            {"%1 File", "Файл %1"}, {"Alias", "Ярлык"}, {"Shortcut", "Ярлык"},
        };
        for (const auto &t : table)
            if (qstrcmp(source, t.en) == 0)
                return QString::fromUtf8(t.ru);
        return QString();
    }
};

} // namespace

bool installQtRussian()
{
    // Once the catalogue is installed, every later call returns true at once.
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    if (!QCoreApplication::instance())
        return false;
    // The gap translator is installed only once, even when a failed catalogue load makes callers
    // try again.
    static bool gaps = false;
    if (!gaps)
        gaps = QCoreApplication::installTranslator(new RussianGaps(QCoreApplication::instance()));
    auto *t = new QTranslator(QCoreApplication::instance());
    // The language is fixed to Russian whatever the system locale is.
    if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    installed = t;
    return true;
}

} // namespace qf
