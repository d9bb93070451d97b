#include "shell/TrayIcon.h"

#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Sound.h"
#include "shell/TrayHint.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>

namespace qf {

namespace {

// The program's pictures are drawn, not shipped as bitmaps: an envelope (the same design as
// resources/icons/quillfence.svg), and for the animation a smaller envelope with a green tick
// (mail passed) or a red exclamation badge (spam left) that grows and shrinks.
void drawEnvelope(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(40, 60, 110), qMax(1.0, r.height() / 10)));
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(r);
    const QPointF mid(r.center().x(), r.top() + r.height() * 0.6);
    p.drawLine(r.topLeft(), mid);
    p.drawLine(r.topRight(), mid);
}

QPixmap envelope(const QColor &badge, int badgeSize)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawEnvelope(p, QRectF(3, 8, 26, 18));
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

QStringList TrayIcon::frameNames(int trayMark)
{
    if (trayMark == 1)
        return {"OK1", "OK2", "OK3", "OK4", "OK5"};
    if (trayMark == 2)
        return {"TREY2", "TREY3", "TREY4", "TREY4", "TREY3"};
    return {};
}

QPixmap TrayIcon::frameImage(const QString &name)
{
    const bool ok = name.startsWith("OK");
    const int step = name.right(1).toInt();   // OK1..OK5, TREY2..TREY4
    const QSize size = ok ? QSize(22, 16) : name == "TREY2" ? QSize(23, 22) : QSize(23, 21);
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawEnvelope(p, QRectF(0.5, 0.5, size.width() * 0.7, size.height() * 0.6));
    const double badge = ok ? 4 + 1.5 * step : 3.0 * step + 2;
    const QPointF c(size.width() - badge / 2 - 0.5, size.height() - badge / 2 - 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? QColor(40, 160, 60) : QColor(210, 40, 40));
    p.drawEllipse(c, badge / 2, badge / 2);
    p.setPen(QPen(Qt::white, qMax(1.0, badge / 6), Qt::SolidLine, Qt::RoundCap));
    const double h = badge / 4;
    if (ok) {
        p.drawLine(c + QPointF(-h, 0), c + QPointF(-h / 3, h));
        p.drawLine(c + QPointF(-h / 3, h), c + QPointF(h, -h));
    } else {
        p.drawLine(c + QPointF(0, -h * 1.2), c + QPointF(0, h * 0.3));
        p.drawPoint(c + QPointF(0, h * 1.1));
    }
    return pm;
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
    N11 = add("N11", QStringLiteral("Карантин"));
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
    icon_->setToolTip(QString());   // nothing to say before the first check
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
    // Running from the start: its first tick finds no hint window and stops.
    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    Timer2.start();
    // On an XEmbed tray the icon is a widget of the application: its mouse moves drive the
    // hint. Trays that own the icon themselves send no moves; the standard tool tip then
    // carries the results, set at the end of each check (showTrayIcon).
    if (qApp)
        qApp->installEventFilter(this);
}

TrayIcon::~TrayIcon()
{
    if (qApp)
        qApp->removeEventFilter(this);
    delete hint_.data();
    delete menu_;
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *e)
{
    if ((e->type() == QEvent::MouseMove || e->type() == QEvent::ToolTip) && watched->isWidgetType()
        && qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") == 0) {
        RxTrayIcon1MouseMove(QCursor::pos());
        return app_ && !app_->settings.ChHint_Checked && e->type() == QEvent::ToolTip;
    }
    return false;
}

void TrayIcon::setTrayAnimation(int trayMark)
{
    mark_ = trayMark;
    animation_.stop();
    frames_.clear();
    frame_ = 0;
    frameNames_ = frameNames(trayMark);
    for (const QString &name : std::as_const(frameNames_))
        frames_.append(QIcon(frameImage(name)));
    if (frames_.isEmpty()) {
        icon_->setIcon(programIcon());
        return;
    }
    icon_->setIcon(frames_[0]);
    animation_.start();
}

void TrayIcon::showTrayIcon()
{
    // Shown even without a tray: Qt adds the icon when a tray appears later.
    icon_->show();
    // The custom hint needs mouse moves over the icon, which only an XEmbed tray delivers;
    // everywhere else the results go into the standard tool tip whatever ChHint says.
    if (app_ && !app_->SummaryLines.isEmpty() && (app_->settings.ChHint_Checked || !movesDelivered()))
        icon_->setToolTip(summaryText());
}

void TrayIcon::clearTrayHint()
{
    icon_->setToolTip(QString());
}

bool TrayIcon::movesDelivered()
{
    if (!qApp)
        return false;
    const QWidgetList tops = QApplication::topLevelWidgets();
    return std::any_of(tops.begin(), tops.end(), [](const QWidget *w) {
        return qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0;
    });
}

QString TrayIcon::toolTip() const
{
    return icon_->toolTip();
}

QString TrayIcon::summaryText() const
{
    QStringList lines;
    for (const QByteArray &l : app_->SummaryLines)
        lines << fromWin1251(l);
    return lines.join('\n');
}

void TrayIcon::RxTrayIcon1MouseMove(const QPoint &cursor)
{
    if (!app_ || app_->SummaryLines.isEmpty())
        return;
    if (app_->settings.ChHint_Checked) {
        icon_->setToolTip(summaryText());
        return;
    }
    if (Timer2.isActive() && hint_) {
        Timer2.stop();
    } else {
        icon_->setToolTip(QString());
        delete hint_.data();
        hint_ = new TrayHint(summaryText().split('\n'), app_->settings);
        QRect r = hint_->placeFor(cursor);
        if (QScreen *s = QGuiApplication::screenAt(cursor) ? QGuiApplication::screenAt(cursor)
                                                           : QGuiApplication::primaryScreen()) {
            const QRect avail = s->availableGeometry();
            r.moveLeft(qBound(avail.left(), r.left(), qMax(avail.left(), avail.right() - r.width() + 1)));
            r.moveTop(qBound(avail.top(), r.top(), qMax(avail.top(), avail.bottom() - r.height() + 1)));
        }
        hint_->setGeometry(r);
        hint_->show();
    }
    Timer2.start();
}

void TrayIcon::Timer2Timer()
{
    delete hint_.data();
    hint_ = nullptr;
    Timer2.stop();
}

void TrayIcon::playSoundAndWait(const QString &path)
{
    qf::playSoundAndWait(path);
}

} // namespace qf
