// The mailbox list window ("Список проверяемых адресов"), created hidden at start and opened
// from the main window. It adds, edits and removes rows of the mailbox table through the
// properties dialog and writes the mailbox file when it closes.
#pragma once
#include "editors/AdrSetup.h"

#include <QDialog>
#include <QPointer>

class QPushButton;
class QTableView;

namespace qf {

class AppCore;
class MemTableModel;

class MBoxList : public QDialog {
    Q_OBJECT
public:
    explicit MBoxList(AppCore &app, QWidget *parent = nullptr);

    // The grid's current mailbox (a row of the mailbox table), -1 without one.
    int currentRow() const;
    void setCurrentRow(int tableRow);
    // The properties dialog while it is open (null otherwise).
    AdrSetup *properties() const { return properties_; }

    QTableView *DBGridEh1 = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *sBitBtn3 = nullptr, *sBitBtn4 = nullptr;

signals:
    // The mailbox file was written (true) or could not be (false) after the window closed.
    void fileWritten(bool ok);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sBitBtn3Click();
    void openProperties(AdrSetup *dialog);
    bool refuseWhileChecking();
    void deleteCurrent(int row, const QByteArray &address);
    void writeFile();

    AppCore &app_;
    MemTableModel *model_ = nullptr;
    QPointer<AdrSetup> properties_;
};

} // namespace qf
