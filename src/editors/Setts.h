// The settings dialog "Настройки" (TSetts): a page list on the left, the page on the right,
// "Ok", "Отмена" and "Применить" below. Modeless; closing hides it, and its controls keep
// their state until the object is discarded. Its bound controls are read from the settings
// file when it is created and written on "Применить", after which the running settings are
// loaded again.
#pragma once
#include <QDialog>

#include <functional>

class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace qf {

class AppCore;
class DialController;
class SettsDialUpPage;
class SettsFileEdit;
class SettsSkins;

class Setts : public QDialog {
    Q_OBJECT
public:
    // `dial`: the dial controller whose entries the dial-up page shows (none: the page only
    // holds its values).
    Setts(AppCore &app, SettsSkins &skins, QWidget *parent = nullptr, DialController *dial = nullptr);

    // "Применить": false (with a message) when the settings file could not be written.
    bool sButton3Click();
    void sButton1Click();   // "Ok"
    void sButton2Click();   // "Отмена"

    // Plays a sound file for "Тест"; the platform's player unless a test replaces it.
    std::function<void(const QString &path)> playSound;
    // True while a handler of the dialog waits (a sound playing): it must not be discarded then.
    bool inUse() const { return playing_ > 0; }

    QTreeWidget *sTreeView1 = nullptr;
    QStackedWidget *pages = nullptr;
    QPushButton *sButton1 = nullptr, *sButton2 = nullptr, *sButton3 = nullptr;

protected:
    void reject() override;

private:
    void buildLayout();
    void FormCreate();
    void wireImmediateWrites();
    void wireSkins();
    void testSound(SettsFileEdit *field);
    template <typename T>
    T *control(const char *name) const;

    AppCore &app_;
    SettsSkins &skins_;
    DialController *dial_;
    SettsDialUpPage *dialUpPage_ = nullptr;
    int playing_ = 0;
};

} // namespace qf
