/*
 * Builds the message viewer from a ViewedMessage. Six caption/value label pairs fill a two-column
 * grid, and a read-only text edit holding the body sits below them. The window is centred on the
 * primary screen. dbEh1DblClick() runs ViewMessageOperation for a statistics row and creates the
 * viewer only for a Shown or ShownPartly outcome.
 */
#include "review/MessageViewer.h"

#include "platform/Codec.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScreen>

namespace qf {

namespace {

QLabel *caption(QWidget *parent, const char *name, const char *text)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Plain text keeps markup in a sender name or subject from being rendered. The fixed 330 by 17
// size clips long values instead of widening the window.
QLabel *value(QWidget *parent, const char *name, const QByteArray &text)
{
    auto *l = new QLabel(fromWin1251(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFixedSize(330, 17);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QStringLiteral("color: navy;"));
    return l;
}

} // namespace

MessageViewer::MessageViewer(const ViewedMessage &m, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TMess_view"));
    setWindowTitle(QStringLiteral("Просмотр сообщения"));
    resize(524, 359);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(2);
    // The window keeps its size whatever the font makes of the captions.
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    sLabel1 = caption(this, "sLabel1", "От");
    sLabel5 = value(this, "sLabel5", m.fromName);
    sLabel2 = caption(this, "sLabel2", "Адрес отправителя");
    sLabel6 = value(this, "sLabel6", m.fromAddress);
    sLabel4 = caption(this, "sLabel4", "Адрес получателя");
    sLabel8 = value(this, "sLabel8", m.toAddress);
    sLabel9 = caption(this, "sLabel9", "Тема сообщения ");
    sLabel10 = value(this, "sLabel10", m.subject);
    sLabel11 = caption(this, "sLabel11", "Размер сообщения (байт)");
    sLabel13 = value(this, "sLabel13", QByteArray::number(m.size));
    sLabel12 = caption(this, "sLabel12", "Дата получения");
    // An invalid date gives an empty label. The formatted date goes through toWin1251 because
    // value() decodes its text with fromWin1251.
    sLabel14 = value(this, "sLabel14",
                     m.date.isValid() ? toWin1251(QLocale::system().toString(m.date, QLocale::ShortFormat))
                                      : QByteArray());
    // The pairs are in display order: row r gets the caption in column 0 and the value in column
    // 1. The loop bound 6 is the number of rows here.
    const QLabel *pairs[][2] = {{sLabel1, sLabel5},   {sLabel2, sLabel6},   {sLabel4, sLabel8},
                                {sLabel9, sLabel10},  {sLabel11, sLabel13}, {sLabel12, sLabel14}};
    for (int r = 0; r < 6; ++r) {
        // The const_cast only undoes the const of the table above.
        grid->addWidget(const_cast<QLabel *>(pairs[r][0]), r, 0);
        grid->addWidget(const_cast<QLabel *>(pairs[r][1]), r, 1, Qt::AlignLeft);
    }
    sMemo1 = new QPlainTextEdit(this);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setReadOnly(true);
    sMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The body's CR LF become the edit's own line breaks.
    QString text = fromWin1251(m.text);
    // Only CR LF pairs are replaced here.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sMemo1->setPlainText(text);
    grid->addWidget(sMemo1, 6, 0, 1, 2);
    // The body row takes all spare height, and the value column takes all spare width.
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(1, 1);

    // Centring uses the size set by resize() above. Without a primary screen the window stays
    // where it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void MessageViewer::keyPressEvent(QKeyEvent *e)
{
    // Escape with any modifier held goes to the base class like any other key.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

MessageViewer *dbEh1DblClick(AppCore &app, int statRow, QWidget *parent)
{
    ViewedMessage message;
    const ViewOutcome outcome = ViewMessageOperation(app, statRow, message);
    // Any other outcome shows nothing; the fetched message is dropped and nullptr is returned.
    if (outcome != ViewOutcome::Shown && outcome != ViewOutcome::ShownPartly)
        return nullptr;
    auto *viewer = new MessageViewer(message, parent);
    // The viewer deletes itself on close, so the returned pointer must not be kept past that.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowModality(Qt::ApplicationModal);
    viewer->show();
    return viewer;
}

} // namespace qf
