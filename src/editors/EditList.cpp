/*
 * Edits the sender list app_.lists.BWList through a MemTableModel whose row filter shows either
 * its white or its black rows, as setMode chooses. The window holds the list from its first show
 * until done or destruction, with holding_ pairing acquireBWList and releaseBWList so the release
 * happens once. Adds, deletes and edits in place go straight to the table and then refresh the
 * model, finding the selection again by table row. The white list can also take senders from a
 * text export or a vCard file; the vCard file is read and parsed on its own thread, and its rows
 * are added on the window's thread once that thread ends.
 */
#include "editors/EditList.h"

#include "editors/AddAdr.h"
#include "editors/MemTableModel.h"
#include "editors/MessageBoxes.h"
#include "editors/logic/AddressBookText.h"
#include "editors/logic/SenderRows.h"
#include "editors/logic/VCardReader.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Named.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace qf {

namespace {

// An address book larger than this is not read (it would only be a wrong file).
constexpr qint64 kMaxImportBytes = 64 * 1024 * 1024;

} // namespace

EditList::EditList(AppCore &app, QWidget *parent) : QDialog(parent), app_(app)
{
    setObjectName("EditList");
    model_ = new MemTableModel(app_.lists.BWList,
                               {{"bl_name", QStringLiteral("Имя"), false, true},
                                {"bl_adress", QStringLiteral("Адрес"), false, true},
                                {"BL_SERV", QStringLiteral("Сервер"), false, true}},
                               this);
    DBGridEh1 = named(new QTableView, "DBGridEh1");
    DBGridEh1->setModel(model_);
    // BL_SERV stays in the model but is hidden, as it is derived from the address.
    DBGridEh1->setColumnHidden(2, true);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing start an edit in place, which then reports through cellEdited.
    DBGridEh1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
    DBGridEh1->verticalHeader()->hide();
    DBGridEh1->verticalHeader()->setDefaultSectionSize(22);
    DBGridEh1->horizontalHeader()->setSectionsClickable(true);
    DBGridEh1->horizontalHeader()->resizeSection(0, 200);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    connect(DBGridEh1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { titleClick(column); });
    // BL_SERV follows an address edited in place.
    connect(model_, &MemTableModel::cellEdited, this, [this](int row, const QByteArray &field) {
        MemTable &bw = app_.lists.BWList;
        // The row is checked against the table, which may have changed since the edit began.
        if (field == "bl_adress" && row < bw.rowCount())
            bw.setValue(row, "BL_SERV", SenderServer(bw.text(row, "bl_adress")));
    });

    sButton1 = named(new QPushButton(QStringLiteral("Добавить")), "sButton1");
    sButton2 = named(new QPushButton(QStringLiteral("Удалить")), "sButton2");
    sBitBtn1 = named(new QPushButton(QStringLiteral("Закрыть")), "sBitBtn1");

    // The import panel is shown only for the white list, which is where imports go.
    sContainer1 = named(new QWidget, "sContainer1");
    auto *panel = new QVBoxLayout(sContainer1);
    panel->setContentsMargins(0, 8, 0, 0);
    panel->setSpacing(2);
    for (const QString &line : {QStringLiteral("Импортировать "), QStringLiteral("из адресной"),
                                QStringLiteral("книги")})
        panel->addWidget(new QLabel(line));
    // "Outllook" stands for the desktop's address book, read from its vCard export.
    sRB1 = named(new QRadioButton(QStringLiteral("Outllook")), "sRB1");
    sRB1->setToolTip(QStringLiteral("Адресная книга в формате vCard (*.vcf)"));
    sRB2 = named(new QRadioButton(QStringLiteral("The Bat/*.txt")), "sRB2");
    sRB1->setChecked(true);
    sButton3 = named(new QPushButton(QStringLiteral("Добавить")), "sButton3");
    panel->addSpacing(4);
    panel->addWidget(sRB1);
    panel->addWidget(sRB2);
    panel->addWidget(sButton3);

    // One width for the button column, so both lists look alike with or without the panel.
    for (QPushButton *b : {sButton1, sButton2, sButton3, sBitBtn1})
        b->setFixedWidth(120);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    buttons->addWidget(sContainer1);
    buttons->addStretch();
    buttons->addWidget(sBitBtn1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(buttons);

    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    connect(sButton3, &QPushButton::clicked, this, [this] { sButton3Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { accept(); });
    resize(600, 400);
    // setMode needs model_ and sContainer1, so it comes last.
    setMode(White);
}

EditList::~EditList()
{
    // The parse holds nothing of the window; only its result is waited for.
    if (importThread_) {
        // The finished handler is cut before waiting, so it never runs on a half-destroyed window;
        // the thread is deleted here since that handler's deleteLater will no longer run.
        disconnect(importThread_, nullptr, this, nullptr);
        importThread_->wait();
        delete importThread_;
    }
    // Gives the list back if it was taken at show and done never ran.
    release();
}

void EditList::setMode(Mark mark)
{
    mark_ = mark;
    const bool black = mark == Black;
    setWindowTitle(black ? QStringLiteral("Редактирование \"черного\" списка")
                         : QStringLiteral("Редактирование \"белого\" списка"));
    // "BL_DEL = True" / "BL_DEL = False", in this window's view only.
    model_->setRowFilter([black](const MemTable &t, int r) { return t.boolean(r, "BL_DEL") == black; });
    sContainer1->setVisible(!black);
}

void EditList::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The editor's own hold on the sender list, beside the opener's.
    if (!holding_)
        holding_ = app_.lists.acquireBWList();
    model_->refresh();
    // With an empty view index(0, 0) is invalid and nothing is selected.
    DBGridEh1->setCurrentIndex(model_->index(0, 0));
}

void EditList::done(int result)
{
    QDialog::done(result);
    release();
}

void EditList::release()
{
    if (!holding_)
        return;
    holding_ = false;
    app_.lists.releaseBWList();
}

void EditList::refreshKeepingRow()
{
    const int row = currentRow();
    model_->refresh();
    // A refresh may reorder or filter rows, so the selection is looked up by table row; when
    // viewRow gives -1 the first row is selected.
    const int view = model_->viewRow(row);
    DBGridEh1->setCurrentIndex(model_->index(view >= 0 ? view : 0, 0));
}

int EditList::currentRow() const
{
    return model_->tableRow(DBGridEh1->currentIndex().row());
}

void EditList::titleClick(int column)
{
    // The clicked column's field follows bl_del among the sort keys; as the filter fixes BL_DEL,
    // the clicked field decides the order.
    model_->setSortFields({"bl_del", model_->column(column).field});
    DBGridEh1->setCurrentIndex(model_->index(0, 0));
}

void EditList::sButton1Click()
{
    // The dialog deletes itself on close; its fields are read in accepted, before that.
    auto *dialog = new AddAdr(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        addSender(toWin1251(dialog->sEdit1->text()), toWin1251(dialog->sEdit2->text()));
    });
    dialog->open();
}

void EditList::addSender(const QByteArray &name, const QByteArray &address)
{
    MemTable &bw = app_.lists.BWList;
    if (!bw.isOpen())
        return;
    // The new sender is taken to be the table's last row, which is then selected.
    AddSender(bw, name, address, mark_ == Black, app_.TodayDayNumber);
    const int row = bw.rowCount() - 1;
    model_->refresh();
    DBGridEh1->setCurrentIndex(model_->index(model_->viewRow(row), 0));
}

void EditList::sButton2Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The address is taken now, so deleteSender can find the sender even if rows move while the
    // question is open.
    const QByteArray address = app_.lists.BWList.text(row, "bl_adress");
    askYesNo(this, QStringLiteral("Будет удалена запись об отправителе из списка"), QMessageBox::Warning,
             [this, row, address] { deleteSender(row, address); });
}

void EditList::deleteSender(int row, const QByteArray &address)
{
    MemTable &bw = app_.lists.BWList;
    // Rows may have been added meanwhile (a check's deletions teach the list); delete the
    // sender that was asked about, wherever it is now.
    int target = row;
    auto matches = [&](int r) {
        return r >= 0 && r < bw.rowCount() && bw.text(r, "bl_adress") == address
            && bw.boolean(r, "BL_DEL") == (mark_ == Black);
    };
    // Example: asked about row 5, a row added before it moves the sender to 6; row 5 no longer
    // matches, so the scan takes the first row with that address and this window's mark.
    if (!matches(target)) {
        target = -1;
        for (int r = 0; r < bw.rowCount() && target < 0; ++r)
            if (matches(r))
                target = r;
    }
    // A sender already gone leaves the table untouched.
    if (target < 0)
        return;
    bw.deleteRow(target);
    const int view = DBGridEh1->currentIndex().row();
    model_->refresh();
    // The view position is kept, held to the last remaining row; with an empty view min gives -1
    // and no row is selected.
    DBGridEh1->setCurrentIndex(model_->index(std::min(view, model_->rowCount() - 1), 0));
}

void EditList::sButton3Click()
{
    const bool vcard = sRB1->isChecked();
    // A vCard is looked for from the user's home folder, a text export from the program's home.
    auto *dialog = new QFileDialog(this, QString(),
                                   vcard ? QDir::homePath() : app_.paths.home,
                                   vcard ? QStringLiteral("*.vcf (*.vcf *.vcard)") : QStringLiteral("*.txt (*.txt)"));
    dialog->setObjectName("OpenDialog1");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    connect(dialog, &QFileDialog::fileSelected, this, [this, vcard](const QString &path) {
        if (vcard)
            importVCardFile(path);
        else
            importTextFile(path);
    });
    dialog->open();
}

namespace {

bool readImportFile(const QString &path, QByteArray *data)
{
    QFile f(path);
    // A file that does not open or is over kMaxImportBytes is refused before any reading; an error
    // during readAll fails too.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxImportBytes)
        return false;
    *data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

} // namespace

bool EditList::readFile(const QString &path, QByteArray *data) const
{
    return readImportFile(path, data);
}

bool EditList::importTextFile(const QString &path)
{
    MemTable &bw = app_.lists.BWList;
    QByteArray data;
    // A closed list and an unreadable file get the same notice.
    if (!bw.isOpen() || !readFile(path, &data)) {
        showNotice(this, QStringLiteral("Не удается занести записи из файла!"), QMessageBox::Warning);
        return false;
    }
    ImportIntoWhiteList(bw, ParseTextExport(data), app_.TodayDayNumber);
    refreshKeepingRow();
    return true;
}

bool EditList::importVCardFile(const QString &path)
{
    // One vCard import at a time: a call while one runs returns false, and sButton3 stays disabled
    // until it ends.
    if (importThread_)
        return false;
    // Reading and parsing a large address book happen beside the window, which stays live;
    // the rows are added here, on the window's thread, once the cards are read.
    auto book = std::make_shared<VCardFile>();
    importThread_ = QThread::create([path, book] {
        QByteArray data;
        if (readImportFile(path, &data))
            *book = ReadVCards(data);
    });
    sButton3->setEnabled(false);
    QThread *thread = importThread_;
    // With this as the context object the handler runs on the window's thread, queued from the
    // import thread.
    connect(thread, &QThread::finished, this, [this, thread, book] {
        thread->deleteLater();
        // importThread_ is cleared before the result is handled, so a new import may start from
        // there on.
        importThread_ = nullptr;
        sButton3->setEnabled(true);
        emit vCardImported(finishVCardImport(*book));
    });
    thread->start();
    return true;
}

bool EditList::finishVCardImport(const VCardFile &book)
{
    MemTable &bw = app_.lists.BWList;
    // A window closed meanwhile has given the table back: nothing to add to.
    if (!isVisible())
        return false;
    if (!book.isVCard || !bw.isOpen()) {
        showNotice(this, QStringLiteral("Не найден файл адресной книги!"), QMessageBox::Warning);
        return false;
    }
    ImportIntoWhiteList(bw, book.contacts, app_.TodayDayNumber);
    refreshKeepingRow();
    return true;
}

} // namespace qf
