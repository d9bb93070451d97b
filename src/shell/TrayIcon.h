// The notification-area icon with its menu, animation and the sound after a check. Where no
// system tray exists (plain X servers, offscreen) the icon stays invisible and the main
// window is never hidden, so the program stays reachable.
#pragma once
#include "engine/UiPorts.h"

#include <QIcon>
#include <QObject>
#include <QTimer>
#include <QVector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace qf {

class TrayIcon : public QObject, public NotifierPort {
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    static bool available();
    static QIcon programIcon();

    QMenu *menu() const { return menu_; }
    QAction *N1 = nullptr;   // "Показать статистику"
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

    int animationMark() const { return mark_; }

signals:
    void doubleClicked();

private:
    QMenu *menu_ = nullptr;
    QSystemTrayIcon *icon_ = nullptr;
    QTimer animation_;
    QVector<QIcon> frames_;
    int frame_ = 0;
    int mark_ = 0;
};

} // namespace qf
