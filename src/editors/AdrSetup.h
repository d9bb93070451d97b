// The mailbox properties dialog: one row of the mailbox table, new or edited, and a test
// connection with the values typed in. The test uses clients of its own, so it never
// touches a connection that a check is using.
#pragma once
#include "editors/logic/ConnectionTest.h"
#include "editors/logic/MailServerGuess.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qf {

class AppCore;
class AdrSetupSignIn;

class AdrSetup : public QDialog {
    Q_OBJECT
public:
    enum class Mode { New, Edit };

    explicit AdrSetup(AppCore &app, QWidget *parent = nullptr);

    // New mode with the defaults of a new mailbox.
    void setNewMode();
    // Edit mode on row `row` of the mailbox table, filled so that a stored port wins over
    // the default that the protocol and SSL set on the way.
    void setEditMode(int row);
    Mode mode() const { return mode_; }
    int row() const { return row_; }
    bool testRunning() const { return testing_; }

    // The time-out as the dialog uses it: held in 10..3600.
    int timeoutValue() const;

    QLineEdit *sEdit4 = nullptr, *sEdit1 = nullptr, *sEdit2 = nullptr, *sEdit3 = nullptr;
    QComboBox *cbProt = nullptr;
    // "Безопасность": kSecurityNone, kSecurityTls, kSecurityStartTls (MailboxDefaults.h).
    QComboBox *cbSecurity = nullptr;
    // Shown with no encryption and a server not on this computer.
    QLabel *lbPlainWarning = nullptr;
    // "Найти сервер" and the one line it leaves (an app password the provider wants).
    QPushButton *FindServerBtn = nullptr;
    QLabel *lbServerNote = nullptr;

    // Fills protocol, server, port, security and login from the address (the provider table,
    // else DNS SRV, answered later): only what the user has not typed or chosen.
    void findServer();
    SrvServerLookup &serverLookup() { return lookup_; }
    QSpinBox *cePort = nullptr, *ceTimeOut = nullptr;
    QCheckBox *setchk = nullptr, *Setdel = nullptr;
    QPushButton *SaveBtn = nullptr, *sButton1 = nullptr, *sButton2 = nullptr;
    // How the mailbox signs in, with the fields each way needs (AdrSetupSignIn.h).
    AdrSetupSignIn *signIn = nullptr;

signals:
    // "Записать" wrote the row (its index in the mailbox table).
    void saved(int row);

public slots:
    void done(int result) override;

private:
    void buildControls();
    void setDefaultPort();
    void updatePlainWarning();
    void applyGuess(const std::optional<ServerGuess> &guess);
    bool portAccepted(int highest);
    void SaveBtnClick();
    void sButton2Click();
    bool runTest();
    void offerCertificate();
    QByteArray testFailure_;   // the reason of the last failed test, where there is one
    QLabel *passwordLabel_ = nullptr;

    AppCore &app_;
    Mode mode_ = Mode::New;
    int row_ = -1;
    QString filledPassword_;
    bool testing_ = false;
    bool closeAfterTest_ = false;
    ConnectionTest test_;
    SrvServerLookup lookup_;
    bool protocolChosen_ = false;   // the user picked a protocol or security himself
    bool securityChosen_ = false;
};

} // namespace qf
