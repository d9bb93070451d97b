#include "shell/TrayIcon.h"

#include "platform/Sound.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace qf {

namespace {

// The program's pictures are drawn, not shipped: an envelope, and for the animation the same
// envelope with a green tick (mail passed) or a red mark (spam left) growing and shrinking.
QPixmap envelope(const QColor &badge, int badgeSize)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 110), 2));
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(3, 8, 26, 18);
    p.drawLine(3, 8, 16, 19);
    p.drawLine(29, 8, 16, 19);
    if (badgeSize > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(badge);
        p.drawEllipse(QPointF(24, 22), badgeSize / 2.0, badgeSize / 2.0);
    }
    return pm;
}

} // namespace

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon TrayIcon::programIcon()
{
    return QIcon(envelope(QColor(30, 120, 200), 10));
}

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    menu_ = new QMenu();
    menu_->setObjectName("PopupMenu1");
    auto add = [this](const char *name, const QString &text) {
        QAction *a = menu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N1 = add("N1", QStringLiteral("Показать статистику"));
    menu_->setDefaultAction(N1);
    N5 = add("N5", QStringLiteral("Проверить почту"));
    N10 = add("N10", QStringLiteral("Доп. настройки"));
    N2 = add("N2", QStringLiteral("Открыть"));
    menu_->addSeparator()->setObjectName("N6");
    N7 = add("N7", QStringLiteral("Получить почту"));
    menu_->addSeparator()->setObjectName("N9");
    N8 = add("N8", QStringLiteral("Старт"));
    menu_->addSeparator()->setObjectName("N3");
    N4 = add("N4", QStringLiteral("Выход"));

    icon_ = new QSystemTrayIcon(programIcon(), this);
    icon_->setObjectName("RxTrayIcon1");
    icon_->setContextMenu(menu_);
    icon_->setToolTip(QStringLiteral("QuillFENCE"));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
    });
    animation_.setInterval(150);
    connect(&animation_, &QTimer::timeout, this, [this] {
        if (frames_.isEmpty())
            return;
        frame_ = (frame_ + 1) % int(frames_.size());
        icon_->setIcon(frames_[frame_]);
    });
}

TrayIcon::~TrayIcon()
{
    delete menu_;
}

void TrayIcon::setTrayAnimation(int trayMark)
{
    mark_ = trayMark;
    animation_.stop();
    frames_.clear();
    frame_ = 0;
    if (trayMark == 1) {
        for (int s : {4, 7, 10, 13, 10})
            frames_.append(QIcon(envelope(QColor(40, 170, 60), s)));
    } else if (trayMark == 2) {
        for (int s : {6, 10, 14, 14, 10})
            frames_.append(QIcon(envelope(QColor(210, 40, 40), s)));
    }
    if (frames_.isEmpty()) {
        icon_->setIcon(programIcon());
        return;
    }
    icon_->setIcon(frames_[0]);
    animation_.start();
}

void TrayIcon::showTrayIcon()
{
    if (available())
        icon_->show();
}

void TrayIcon::clearTrayHint()
{
    icon_->setToolTip(QStringLiteral("QuillFENCE"));
}

void TrayIcon::playSoundAndWait(const QString &path)
{
    qf::playSoundAndWait(path);
}

} // namespace qf
