// The notification-area icon with its menu, animation, hint and the sound after a check.
// Where no system tray exists (plain X servers, offscreen) the icon stays invisible and the
// main window is never hidden, so the program stays reachable.
#pragma once
#include "engine/UiPorts.h"
#include "shell/TrayHint.h"

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace qf {

class AppCore;
class TrayHint;

class TrayIcon : public QObject, public NotifierPort {
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    static bool available();
    static QIcon programIcon();
    // The animation pictures by their names ("OK1".."OK5", "TREY2".."TREY4").
    static QPixmap frameImage(const QString &name);
    static QStringList frameNames(int trayMark);

    // The check's results and the hint settings come from here.
    void setApp(const AppCore *app) { app_ = app; }

    QMenu *menu() const { return menu_; }
    QAction *N1 = nullptr;   // "Показать статистику"
    QAction *N11 = nullptr;  // "Карантин"
    QAction *N5 = nullptr;   // "Проверить почту"
    QAction *N10 = nullptr;  // "Доп. настройки"
    QAction *N2 = nullptr;   // "Открыть"
    QAction *N7 = nullptr;   // "Получить почту"
    QAction *N8 = nullptr;   // "Старт" / "Стоп"
    QAction *N4 = nullptr;   // "Выход"

    void setTrayAnimation(int trayMark) override;
    void showTrayIcon() override;
    void clearTrayHint() override;
    void playSoundAndWait(const QString &path) override;

    // The mouse moved over the icon at `cursor` (screen coordinates).
    void RxTrayIcon1MouseMove(const QPoint &cursor);
    QString toolTip() const;
    // True when the icon is a widget of this program (an XEmbed tray), whose mouse moves
    // can show the custom hint.
    static bool movesDelivered();
    TrayHint *hintWindow() const { return hint_; }
    const QTimer &hintTimer() const { return Timer2; }

    int animationMark() const { return mark_; }
    QStringList currentFrameNames() const { return frameNames_; }
    int animationInterval() const { return animation_.interval(); }
    bool animating() const { return animation_.isActive(); }

signals:
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Timer2Timer();
    QString summaryText() const;

    const AppCore *app_ = nullptr;
    QMenu *menu_ = nullptr;
    QSystemTrayIcon *icon_ = nullptr;
    QTimer animation_;
    QTimer Timer2;
    QPointer<TrayHint> hint_;
    QVector<QIcon> frames_;
    QStringList frameNames_;
    int frame_ = 0;
    int mark_ = 0;
};

} // namespace qf
