/*
 * Creates every main-window control, stores it in the window's member and gives it an object name,
 * then stacks four parts vertically: a grid of modes, switches, period, log file and buttons; a
 * hidden no-mailbox hint; a bottom button row; and a status bar. The object names match the
 * entries the window's stored-state code restores, and the window reads and connects these members
 * afterwards, so build runs before any of that.
 */
#include "shell/MainFormLayout.h"

#include "editors/SettsFileEdit.h"
#include "platform/Named.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace qf {

void MainFormLayout::build(MainWindow &w)
{
    auto *outer = new QVBoxLayout(&w);
    // Zero margins and spacing let the panels and the status bar meet the window edges.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    w.sPanel1 = named(new QWidget(&w), "sPanel1");
    // Tag holds the filtering mode: 0 for learning, 1 for the black list, 2 for the white list, as
    // the window's radio handlers set it.
    w.sPanel1->setProperty("Tag", 0);
    auto *g = new QGridLayout(w.sPanel1);
    g->setContentsMargins(6, 8, 6, 6);
    g->setVerticalSpacing(4);
    g->setHorizontalSpacing(4);
    // Every control placed with row++ moves the next one down a row.
    int row = 0;
    w.sRadioButton1 = named(new QRadioButton(QStringLiteral("Режим обучения")), "sRadioButton1");
    w.sRadioButton1->setChecked(true);
    w.ActionName = named(new QPushButton(QStringLiteral("?")), "ActionName");
    w.ActionName->setFixedSize(24, 24);
    w.ActionName->setToolTip(QStringLiteral("О программе"));
    g->addWidget(w.sRadioButton1, row, 0);
    g->addWidget(w.ActionName, row++, 1, Qt::AlignRight);
    // Each filtering mode is a radio button with its caption's second half on a label below,
    // beside the button that edits its list.
    // The list buttons take their captions' width; the second halves get the rest, a small
    // indent under their radio buttons, and wrap rather than lose a letter if a font is wider.
    auto modeRows = [&](QRadioButton *rb, const char *labelName, const QString &second, QPushButton *btn) {
        g->addWidget(rb, row++, 0, 1, 2);
        auto *label = named(new QLabel(second), labelName);
        label->setIndent(4);
        label->setWordWrap(true);
        label->setBuddy(rb);
        g->addWidget(label, row, 0);
        g->addWidget(btn, row++, 1);
    };
    w.srb1 = named(new QRadioButton(QStringLiteral("Отфильтровывать письма от респондентов ")), "srb1");
    w.sBitBtn3 = named(new QPushButton(QStringLiteral("\"Черный\" список")), "sBitBtn3");
    modeRows(w.srb1, "sLabel3", QStringLiteral("из \"черного\" списка"), w.sBitBtn3);
    w.srb2 = named(new QRadioButton(QStringLiteral("Отфильтровывать все кроме писем ")), "srb2");
    w.sBitBtn4 = named(new QPushButton(QStringLiteral("\"Белый\" список")), "sBitBtn4");
    modeRows(w.srb2, "sLabel2", QStringLiteral("от респондентов из \"белого\" списка"), w.sBitBtn4);
    w.sRulCheck = named(new QCheckBox(QStringLiteral("Включить правила")), "sRulCheck");
    w.sButton1 = named(new QPushButton(QStringLiteral("Правила")), "sButton1");
    g->addWidget(w.sRulCheck, row, 0);
    g->addWidget(w.sButton1, row++, 1);
    w.sAutoRun = named(new QCheckBox(QStringLiteral("Запускать при входе в систему")), "sAutoRun");
    g->addWidget(w.sAutoRun, row++, 0, 1, 2);
    w.start1 = named(new QCheckBox(QStringLiteral("Начать проверку при запуске программы")), "start1");
    g->addWidget(w.start1, row++, 0, 1, 2);
    auto *period = new QHBoxLayout;
    period->addWidget(named(new QLabel(QStringLiteral("Проверять через каждые")), "sLabel4"));
    w.stime = named(new QSpinBox, "stime");
    // From one minute to 1440, a day, with 5 by default.
    w.stime->setRange(1, 1440);
    w.stime->setValue(5);
    period->addWidget(w.stime);
    period->addWidget(new QLabel(QStringLiteral("минут")));
    period->addStretch();
    g->addLayout(period, row++, 0, 1, 2);
    w.DelSpam = named(new QCheckBox(QStringLiteral("Удалять СПАМ ")), "DelSpam");
    // Disabled here; the window enables it after reading its stored state, and MoveSpam follows
    // DelSpam being both enabled and checked.
    w.DelSpam->setEnabled(false);
    g->addWidget(w.DelSpam, row++, 0, 1, 2);
    w.MoveSpam = named(new QCheckBox(QStringLiteral("Переносить в папку УДАЛЕННЫЕ (для IMAP)")), "MoveSpam");
    w.MoveSpam->setEnabled(false);
    g->addWidget(w.MoveSpam, row++, 0, 1, 2);
    w.SaveLog = named(new QCheckBox(QStringLiteral("Записывать результаты в лог файл")), "SaveLog");
    g->addWidget(w.SaveLog, row++, 0, 1, 2);
    auto *logRow = new QHBoxLayout;
    logRow->addWidget(named(new QLabel(QStringLiteral("Имя файла")), "sLabel27"));
    // The settings dialog's file field: the name typed, or chosen with its browse button.
    auto *logFile = named(new SettsFileEdit(QStringLiteral("*.log (*.log);;* (*)")), "FName1");
    logFile->startFolder = QDir::homePath();
    w.FName1 = logFile;
    // A default only: the window replaces it with the stored name after the settings are read.
    w.FName1->setText(QStringLiteral("Quillfence.log"));
    // At most 255 characters for the log file name.
    w.FName1->setMaxLength(255);
    logRow->addWidget(w.FName1);
    g->addLayout(logRow, row++, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    w.StartBtn = named(new QPushButton(QStringLiteral("Старт")), "StartBtn");
    w.statViewBtn = named(new QPushButton(QStringLiteral("Показать статистику")), "statViewBtn");
    w.sButton2 = named(new QPushButton(QStringLiteral("Доп. настройки")), "sButton2");
    buttons->addWidget(w.StartBtn);
    buttons->addWidget(w.statViewBtn);
    buttons->addWidget(w.sButton2);
    g->addLayout(buttons, row++, 0, 1, 2);
    // Column 0 takes the spare width, so column 1 stays as wide as the list buttons need.
    g->setColumnStretch(0, 1);
    // Stretch 1 gives the grid panel any extra height, keeping the hint, the buttons and the
    // status bar at their natural height.
    outer->addWidget(w.sPanel1, 1);

    // Shown while no mailbox is set up: the first thing a new user has to do.
    w.NoMailboxHint = named(new QPushButton(QStringLiteral("Почтовые ящики не настроены. Настроить…")),
                            "NoMailboxHint");
    w.NoMailboxHint->setIcon(w.style()->standardIcon(QStyle::SP_MessageBoxWarning));
    w.NoMailboxHint->setFlat(true);
    w.NoMailboxHint->setCursor(Qt::PointingHandCursor);
    w.NoMailboxHint->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 10px; font-weight: bold;"));
    // Hidden until the window finds no mailbox; it then shows the hint and grows by its height.
    w.NoMailboxHint->hide();
    outer->addWidget(w.NoMailboxHint);

    auto *sPanel2 = named(new QWidget(&w), "sPanel2");
    auto *bottom = new QHBoxLayout(sPanel2);
    bottom->setContentsMargins(10, 4, 10, 4);
    w.sBitBtn1 = named(new QPushButton(QStringLiteral("Настройка почтовых ящиков")), "sBitBtn1");
    w.sBitBtn2 = named(new QPushButton(QStringLiteral("Спрятать")), "sBitBtn2");
    bottom->addWidget(w.sBitBtn1);
    bottom->addStretch();
    bottom->addWidget(w.sBitBtn2);
    outer->addWidget(sPanel2);

    auto *bar = named(new QStatusBar(&w), "sStatusBar1");
    // No size grip, as the window has a fixed size.
    bar->setSizeGripEnabled(false);
    w.statusPanel0 = new QLabel(QStringLiteral("Статус: "));
    // Right-aligned in a fixed 100 pixels, so the caption sits against the status text.
    w.statusPanel0->setFixedWidth(100);
    w.statusPanel0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Panel 1 takes the rest of the bar: the connection texts name the mailbox and are longer
    // than a fixed 84 pixels can show.
    w.statusPanel1 = new QLabel(QStringLiteral(" Ожидание"));
    bar->addWidget(w.statusPanel0);
    bar->addWidget(w.statusPanel1, 1);
    outer->addWidget(bar);
}

} // namespace qf
