/*
 * Shows the mailbox table in a grid with buttons that open the properties dialog for a new or the
 * current mailbox, and that delete the current one after a question. Edits go through AdrSetup,
 * whose saved signal refreshes the grid and selects the saved row. Closing the window by the
 * button, Esc or program end writes the mailbox file. Deleting is refused while a check cycle
 * runs, both when asked and again when the answer comes.
 */
#include "editors/MBoxList.h"

#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "editors/AdrSetup.h"
#include "editors/MemTableModel.h"
#include "editors/MessageBoxes.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Named.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qf {

MBoxList::MBoxList(AppCore &app, QWidget *parent) : QDialog(parent), app_(app)
{
    setObjectName("MBoxList");
    setWindowTitle(QStringLiteral("Список проверяемых адресов"));
    // A tool window without caption buttons: "Закрыть" (or Esc) closes it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Both columns are built read-only, since the two flags after the title are check box and
    // editable. MB_CHK shows its state as a check box that cannot be toggled here, and MB_ADRESS
    // is plain text.
    model_ = new MemTableModel(app_.MailBoxMT,
                               {{"MB_CHK", QStringLiteral("Проверка"), true, false},
                                {"MB_ADRESS", QStringLiteral("Адрес"), false, false}},
                               this);
    DBGridEh1 = named(new QTableView, "DBGridEh1");
    DBGridEh1->setModel(model_);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridEh1->verticalHeader()->hide();
    DBGridEh1->verticalHeader()->setDefaultSectionSize(22);
    DBGridEh1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    // A double-click acts like the "Свойства" button on the current row.
    connect(DBGridEh1, &QTableView::doubleClicked, this, [this] { sBitBtn2Click(); });

    sBitBtn1 = named(new QPushButton(QStringLiteral("Новый почтовый адресс")), "sBitBtn1");
    sBitBtn2 = named(new QPushButton(QStringLiteral("Свойства")), "sBitBtn2");
    sBitBtn3 = named(new QPushButton(QStringLiteral("Удалить почтовый адрес")), "sBitBtn3");
    sBitBtn4 = named(new QPushButton(QStringLiteral("Закрыть")), "sBitBtn4");
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {sBitBtn1, sBitBtn2, sBitBtn3})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(sBitBtn4);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(buttons);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { accept(); });
    resize(520, 300);
    // The program ending while the window is open still keeps the user's edits.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            done(Accepted);
    });
}

int MBoxList::currentRow() const
{
    // The grid gives a view row, and the model maps it back to a table row. The result is -1 with
    // no current index, or when the row has left the table since the last refresh.
    return model_->tableRow(DBGridEh1->currentIndex().row());
}

void MBoxList::setCurrentRow(int tableRow)
{
    // Takes a table row. A row the view doesn't show maps to -1 and leaves the selection as it
    // was. Column 1 is the address column.
    const int v = model_->viewRow(tableRow);
    if (v >= 0)
        DBGridEh1->setCurrentIndex(model_->index(v, 1));
}

void MBoxList::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The table may have changed while the window was hidden, so rows are read again before table
    // row 0 is selected.
    model_->refresh();
    setCurrentRow(0);
}

void MBoxList::openProperties(AdrSetup *dialog)
{
    properties_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The signal carries a table row, so after the refresh it is mapped to wherever the sort now
    // places that row.
    connect(dialog, &AdrSetup::saved, this, [this](int row) {
        model_->refresh();
        setCurrentRow(row);
    });
    dialog->open();
}

void MBoxList::sBitBtn1Click()
{
    auto *dialog = new AdrSetup(app_, this);
    dialog->setNewMode();
    openProperties(dialog);
}

void MBoxList::sBitBtn2Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    auto *dialog = new AdrSetup(app_, this);
    dialog->setEditMode(row);
    openProperties(dialog);
}

void MBoxList::sBitBtn3Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    if (refuseWhileChecking())
        return;
    // The address is taken now so that deleteCurrent can tell whether the row still holds this
    // mailbox when the answer arrives.
    const QByteArray address = app_.MailBoxMT.text(row, "MB_ADRESS");
    askYesNo(this, QStringLiteral("Вы хотите удалить запись?"), QMessageBox::Question,
             [this, row, address] { deleteCurrent(row, address); });
}

bool MBoxList::refuseWhileChecking()
{
    // A running check walks the table by row number and reads its row again after each wait;
    // taking a row out from under it would make it read past the end.
    if (!app_.cycleActive)
        return false;
    showNotice(this, QStringLiteral("Идет проверка почты. Удалить почтовый ящик можно после ее окончания."),
               QMessageBox::Warning);
    return true;
}

void MBoxList::deleteCurrent(int row, const QByteArray &address)
{
    // The check may have started while the question waited.
    if (refuseWhileChecking())
        return;
    MemTable &t = app_.MailBoxMT;
    // The question doesn't block, so the table may have changed meanwhile. If an earlier row was
    // removed and row 3 now holds another mailbox, the address differs and nothing is deleted.
    if (row >= t.rowCount() || t.text(row, "MB_ADRESS") != address)
        return;
    t.deleteRow(row);
    model_->refresh();
    setCurrentRow(0);
}

void MBoxList::done(int result)
{
    // The properties dialog finishes first (a test connection in it may still be waiting).
    if (properties_) {
        properties_->reject();
        // properties_ is tested again because reject may have cleared it. A dialog still running
        // its test stays open, and this window's close is dropped, so the file isn't written yet.
        if (properties_ && properties_->testRunning())
            return;
    }
    QDialog::done(result);
    // The file is written after the window is hidden, so a failure box is parented to the parent
    // window.
    writeFile();
}

void MBoxList::writeFile()
{
    QString error;
    const QString path = app_.paths.dataFile(QString::fromLatin1(files::Mailboxes));
    const bool ok = SaveMailboxTable(app_.MailBoxMT, path, app_.vault, &error);
    if (!ok)
        // The edits stay in the table; the next close tries again.
        showNotice(parentWidget(),
                   QStringLiteral("Немогу сохранить файл ADRESSBOOK.FNQ\n%1").arg(error),
                   QMessageBox::Critical);
    emit fileWritten(ok);
}

} // namespace qf
