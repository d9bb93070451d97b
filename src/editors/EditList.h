// The sender list editor: one half of the sender list (black or white) in a grid of its own
// view, adding and deleting senders, sorting by a column and, for the white list, importing
// an address book (a vCard file or a text export). The table itself stays whole for every
// other reader, a running check included.
#pragma once
#include <QDialog>

class QPushButton;
class QRadioButton;
class QTableView;
class QThread;

namespace qf {

class AppCore;
class MemTableModel;
struct VCardFile;

class EditList : public QDialog {
    Q_OBJECT
public:
    // The editor mark the opener sets: 0 the white list, 1 the black list.
    enum Mark { White = 0, Black = 1 };

    explicit EditList(AppCore &app, QWidget *parent = nullptr);
    ~EditList() override;

    // Caption, the view's half of the list, where added senders go, the import panel.
    void setMode(Mark mark);
    Mark mark() const { return mark_; }
    MemTableModel *model() const { return model_; }
    // The grid's current sender (a row of the sender table), -1 without one.
    int currentRow() const;

    // The text import once a file is chosen; false after showing its failure message.
    bool importTextFile(const QString &path);
    // Starts the vCard import, which reads and parses the file off the window's thread and
    // ends in vCardImported (after the failure message when it failed). False while one runs.
    bool importVCardFile(const QString &path);

    QTableView *DBGridEh1 = nullptr;
    QPushButton *sButton1 = nullptr, *sButton2 = nullptr, *sBitBtn1 = nullptr, *sButton3 = nullptr;
    QWidget *sContainer1 = nullptr;
    QRadioButton *sRB1 = nullptr, *sRB2 = nullptr;

signals:
    void vCardImported(bool ok);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void sButton1Click();
    void sButton2Click();
    void sButton3Click();
    void titleClick(int column);
    void addSender(const QByteArray &name, const QByteArray &address);
    void deleteSender(int row, const QByteArray &address);
    void release();
    void refreshKeepingRow();
    bool readFile(const QString &path, QByteArray *data) const;
    bool finishVCardImport(const VCardFile &book);

    AppCore &app_;
    Mark mark_ = White;
    MemTableModel *model_ = nullptr;
    bool holding_ = false;
    QThread *importThread_ = nullptr;
};

} // namespace qf
