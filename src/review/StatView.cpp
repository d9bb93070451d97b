#include "review/StatView.h"

#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "engine/CheckStarter.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qf {

namespace {
// Commits the spin edit's value to the settings file when it loses the focus.
class FocusOutFilter : public QObject {
public:
    FocusOutFilter(QObject *parent, std::function<void()> f) : QObject(parent), f_(std::move(f)) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::FocusOut)
            f_();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> f_;
};
} // namespace

StatView::StatView(AppCore &app, CheckStarter &starter, QWidget *parent)
    : QWidget(parent, Qt::Window), app_(app), starter_(starter)
{
    setObjectName("StatView");
    setWindowTitle(QStringLiteral("Статистика"));
    resize(646, 421);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    sPageControl1 = new QTabBar(this);
    sPageControl1->setObjectName("sPageControl1");
    sPageControl1->addTab(QString());
    sPageControl1->addTab(QString());
    sPageControl1->setExpanding(false);
    top->addWidget(sPageControl1);

    auto *grid = new QWidget(this);   // the statistics grid takes this place
    grid->setObjectName("DBEh1");
    grid->setMinimumHeight(120);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("sSplitter1");
    splitter->setHandleWidth(4);
    splitter->addWidget(grid);

    auto *memoBox = new QWidget(this);
    auto *memoLayout = new QVBoxLayout(memoBox);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(memoBox);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoLayout->addWidget(Memo1);
    auto *limitRow = new QHBoxLayout;
    limitRow->addStretch();
    sLineCount1 = new QSpinBox(memoBox);
    sLineCount1->setObjectName("sLineCount1");
    sLineCount1->setRange(0, 1000);
    sLineCount1->setSingleStep(10);
    sLineCount1->setToolTip(QStringLiteral("Макс. кол-во сторк в поле"));
    limitRow->addWidget(sLineCount1);
    memoLayout->addLayout(limitRow);
    splitter->addWidget(memoBox);
    splitter->setSizes({260, 93});
    top->addWidget(splitter, 1);

    auto *buttons = new QWidget(this);
    buttons->setObjectName("sPanel1");
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    sButton6 = new QPushButton(QStringLiteral("Пров./Пол. почту"), buttons);
    sButton6->setObjectName("sButton6");
    sButton6->setMinimumWidth(146);
    row->addWidget(sButton6);
    ChkOneMail = new QComboBox(buttons);
    ChkOneMail->setObjectName("ChkOneMail");
    ChkOneMail->setFixedWidth(24);   // only its arrow shows beside the button
    ChkOneMail->setToolTip(QStringLiteral("Проверить один ящик"));
    row->addWidget(ChkOneMail);
    sButton1 = new QPushButton(QStringLiteral("Закрыть"), buttons);
    sButton1->setObjectName("sButton1");
    row->addWidget(sButton1);
    top->addWidget(buttons);

    // Creation: the memo's line limit from the settings file (200 when absent or not a number).
    const int limit = IniFile::read(app_.paths.settingsFile).intValue("TMainForm", "StrCount1", 200);
    sLineCount1->setValue(qBound(0, limit, 1000));
    app_.memo.lineLimit = sLineCount1->value();
    connect(sLineCount1, &QSpinBox::valueChanged, this, [this](int v) { app_.memo.lineLimit = v; });
    sLineCount1->installEventFilter(new FocusOutFilter(this, [this] { sLineCount1Exit(); }));

    connect(sButton6, &QPushButton::clicked, this, [this] { sButton6Click(); });
    connect(ChkOneMail, &QComboBox::activated, this, [this](int i) { ChkOneMailClick(i); });
    connect(sButton1, &QPushButton::clicked, this, &QWidget::close);
    UpdateTabCounts();
    refreshMailboxes();
    if (QScreen *s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void StatView::memoAppend(const QByteArray &line)
{
    Memo1->appendPlainText(fromWin1251(line));
}

void StatView::memoReplaceLast(const QByteArray &line)
{
    QTextCursor c(Memo1->document()->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(fromWin1251(line));
}

void StatView::memoRemoveFirst()
{
    QTextCursor c(Memo1->document()->firstBlock());
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    if (c.position() == 0 || Memo1->document()->blockCount() == 1) {
        memoClear();
        return;
    }
    c.removeSelectedText();
}

void StatView::memoRemoveLast()
{
    QTextDocument *doc = Memo1->document();
    if (doc->blockCount() <= 1) {
        memoClear();
        return;
    }
    QTextCursor c(doc->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock);
    c.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void StatView::memoClear()
{
    Memo1->clear();
}

void StatView::UpdateTabCounts()
{
    sPageControl1->setTabText(0, QStringLiteral("Нераспознанные / СПАМ (%1)").arg(app_.SpamCount));
    sPageControl1->setTabText(1, QStringLiteral("Пропущенные сообщения (%1)").arg(app_.PassedCount));
}

void StatView::selectTab(int tab)
{
    sPageControl1->setCurrentIndex(tab);
}

void StatView::setBusyControls(bool busy)
{
    sButton6->setText(busy ? QStringLiteral("Прервать сеанс") : QStringLiteral("Пров./Пол. почту"));
}

void StatView::refreshMailboxes()
{
    ChkOneMail->clear();
    for (int r = 0; r < app_.MailBoxMT.rowCount(); ++r)
        ChkOneMail->addItem(fromWin1251(app_.MailBoxMT.text(r, "MB_ADRESS")));
    ChkOneMail->setCurrentIndex(-1);
}

void StatView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!holding_) {
        // A failed acquisition has shown its own message; the window works on regardless.
        app_.lists.AcquireListTables(app_.rulesOn, app_.settings.IPSave_Checked, &hold_);
        holding_ = true;
    }
}

void StatView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    if (e->spontaneous())
        return;   // minimising is not closing
    if (holding_) {
        app_.lists.ReleaseListTables(hold_);
        holding_ = false;
    }
    if (app_.notifier)
        app_.notifier->setTrayAnimation(0);
}

void StatView::sButton6Click()
{
    if (app_.CheckRunning) {
        // Abort: the running operation notices at its next message.
        if (app_.sessions)
            app_.sessions->ForceDisconnect();
        SetIdleState(app_);
        return;
    }
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        if (app_.settings.CtrlClik_Checked)
            emit ctrlCheckRequested();
        return;
    }
    starter_.N5Click(CheckSource::StatView);
}

void StatView::ChkOneMailClick(int index)
{
    // While a mail operation runs the choice is refused: the selector shows no choice again.
    if (!starter_.ChkOneMailClick(index))
        ChkOneMail->setCurrentIndex(-1);
}

void StatView::sLineCount1Exit()
{
    IniFile::writeValue(app_.paths.settingsFile, "TMainForm", "StrCount1",
                        QByteArray::number(sLineCount1->value()));
}

} // namespace qf
