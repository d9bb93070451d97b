// "Карантин": the messages the program deleted and kept, newest first, with why they went;
// read one in the message viewer, put it back (IMAP), save or open its .eml, or remove it.
#pragma once
#include "data/QuarantineStore.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace qf {

class AppCore;
class ImapClient;

class QuarantineWindow : public QWidget {
    Q_OBJECT
public:
    explicit QuarantineWindow(AppCore &app, QWidget *parent = nullptr);
    ~QuarantineWindow() override;

    // Reads the quarantine again, keeping the mailbox filter.
    void refresh();
    // The kept message of the grid's current row; none without a selection.
    std::optional<QuarantineEntry> currentEntry() const;
    // Where "Сохранить как…" writes, when set (tests): no file dialog then.
    QString saveAsTarget;

    QComboBox *QuarBox = nullptr;      // mailbox filter, "Все ящики" first
    QTableWidget *QuarGrid = nullptr;
    QPushButton *QuarView = nullptr, *QuarRestore = nullptr, *QuarSaveAs = nullptr;
    QPushButton *QuarOpen = nullptr, *QuarPurge = nullptr, *QuarClose = nullptr;
    QLabel *QuarStatus = nullptr;

signals:
    // After a restore, its questions answered (tests wait on it).
    void restoreFinished(bool restored);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fillGrid();
    void updateButtons();
    void viewCurrent();
    void restoreCurrent();
    void saveCurrent(const QString &target);
    void openCurrent();
    void purgeCurrent();
    void askFollowUps(const QuarantineEntry &e);
    void say(const QString &text);

    AppCore &app_;
    QVector<QuarantineEntry> shown_;
    bool busy_ = false;
};

} // namespace qf
