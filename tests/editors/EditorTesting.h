// What the window tests of the editors share: the application object, the message box a
// window has open, and the grabs saved for looking at.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include <ostream>

namespace qf::test {

inline QApplication *guiApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-editors-test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);   // never torn down (Qt's own clean-up crashes after main)
    }
    return qobject_cast<QApplication *>(qApp);
}

// The visible message box among `parent`'s children, or null.
inline QMessageBox *openMessage(QWidget *parent)
{
    for (QMessageBox *box : parent->findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// Answers the open box with `button` and lets its deletion happen.
inline void answer(QMessageBox *box, QMessageBox::StandardButton button)
{
    box->button(button)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void grabTo(QWidget *w, const char *name)
{
    w->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/" + name + ".png");
}

} // namespace qf::test

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
