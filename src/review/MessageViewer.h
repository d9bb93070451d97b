// The message viewer "Просмотр сообщения" (TMess_view): sender, recipient, subject, size and
// date of one message above its readable text. Text only; attachments are only listed.
#pragma once
#include "review/logic/FetchMessage.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace qf {

class AppCore;

class MessageViewer : public QWidget {
    Q_OBJECT
public:
    explicit MessageViewer(const ViewedMessage &message, QWidget *parent = nullptr);

    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel4 = nullptr, *sLabel9 = nullptr;
    QLabel *sLabel11 = nullptr, *sLabel12 = nullptr;
    QLabel *sLabel5 = nullptr, *sLabel6 = nullptr, *sLabel8 = nullptr, *sLabel10 = nullptr;
    QLabel *sLabel13 = nullptr, *sLabel14 = nullptr;
    QPlainTextEdit *sMemo1 = nullptr;

protected:
    // Escape closes the viewer, as its close box does.
    void keyPressEvent(QKeyEvent *e) override;
};

// The double click on a statistics row (and N7): fetches the message, then shows the viewer,
// modal to the application, deleted when closed. Returns it, or nullptr when nothing is shown.
// No nested event loop: the operation only starts when no check runs, and a check the timer
// starts while the viewer is open is not held up by it.
MessageViewer *dbEh1DblClick(AppCore &app, int statRow, QWidget *parent = nullptr);

} // namespace qf
