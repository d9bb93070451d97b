/*
 * Edits one row of the application's mailbox table in a dialog with two modes: setNewMode clears
 * the fields for a row that Save will append, and setEditMode fills them from an existing row. An
 * address can fill in server, protocol, security, port and login from a known provider or an
 * asynchronous lookup, without overriding choices the user made. Save writes every field back,
 * with the security choice split into MB_SSL and MB_STARTTLS when the table has those columns.
 * Test connects with the current values in a local event loop, and done() defers a close until
 * that test returns. AdrSetupSignIn adds its own fields and stores them with the row.
 */
#include "editors/AdrSetup.h"

#include "editors/AdrSetupSignIn.h"
#include "editors/MessageBoxes.h"
#include "editors/logic/MailboxDefaults.h"
#include "data/CertificatePins.h"
#include "mail/CertificateCheck.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

namespace {

// Field widths of the mailbox table: what is typed is what is stored and tested.
constexpr int kAddressWidth = 81, kLoginWidth = kMaxLoginChars, kPasswordWidth = kMaxPasswordChars,
              kServerWidth = 50;

} // namespace

AdrSetup::AdrSetup(AppCore &app, QWidget *parent) : QDialog(parent), app_(app)
{
    setObjectName("AdrSetup");
    setWindowTitle(QString());   // the dialog has no title text
    // The controls must exist before setNewMode and Setdel are touched below.
    buildControls();
    // The spam box follows the main window's "Удалять СПАМ " at creation; disabled, it stays
    // unchecked and saves false.
    Setdel->setEnabled(app_.delSpamEnabled);
    setNewMode();
}

void AdrSetup::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(6);
    int row = 0;
    // The helper captures row by reference and advances it for each field; it returns the label so
    // that its visibility can be toggled later.
    auto addRow = [&](const QString &label, QWidget *field, QWidget *after = nullptr) -> QLabel * {
        auto *l = new QLabel(label);
        l->setBuddy(field);
        g->addWidget(l, row, 0);
        // An extra widget sits beside the field in one row, with a stretch after it.
        if (after) {
            auto *h = new QHBoxLayout;
            h->addWidget(field);
            h->addWidget(after);
            h->addStretch();
            g->addLayout(h, row++, 1);
        } else {
            g->addWidget(field, row++, 1);
        }
        return l;
    };
    sEdit4 = named(new QLineEdit, "sEdit4");
    sEdit4->setMaxLength(kAddressWidth);
    FindServerBtn = named(new QPushButton(QStringLiteral("Найти сервер")), "FindServerBtn");
    addRow(QStringLiteral("Ваш e-mail"), sEdit4, FindServerBtn);
    sEdit1 = named(new QLineEdit, "sEdit1");
    sEdit1->setMaxLength(kLoginWidth);
    addRow(QStringLiteral("Имя входа (логин)"), sEdit1);
    sEdit2 = named(new QLineEdit, "sEdit2");
    sEdit2->setMaxLength(kPasswordWidth);
    sEdit2->setEchoMode(QLineEdit::Password);
    sEdit3 = named(new QLineEdit, "sEdit3");   // placed below; the sign-in part reads it
    sEdit3->setMaxLength(kServerWidth);
    // The sign-in part gets the login and server fields, so it can read what the user typed.
    signIn = named(new AdrSetupSignIn(app_, sEdit1, sEdit3, this), "AdrSetupSignIn");
    signIn->placeChoice(g, row);
    passwordLabel_ = addRow(QStringLiteral("Пароль"), sEdit2);
    signIn->placeFields(g, row);
    // The password row is hidden whenever the chosen sign-in kind needs no password.
    connect(signIn, &AdrSetupSignIn::kindChanged, this, [this] {
        passwordLabel_->setVisible(signIn->needsPassword());
        sEdit2->setVisible(signIn->needsPassword());
    });
    cbProt = named(new QComboBox, "cbProt");
    cbProt->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    addRow(QStringLiteral("Протокол"), cbProt);
    cbSecurity = named(new QComboBox, "cbSecurity");
    cbSecurity->addItems({QStringLiteral("Нет"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS")});
    addRow(QStringLiteral("Безопасность"), cbSecurity);
    addRow(QStringLiteral("Сервер"), sEdit3);
    cePort = named(new QSpinBox, "cePort");
    // No bounds of its own: an unusable port is refused with a message instead.
    cePort->setRange(-999999, 999999);
    cePort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    cePort->setMinimumWidth(80);
    // The empty label only keeps the port row laid out like the time-out row.
    addRow(QStringLiteral("Порт"), cePort, new QLabel);
    ceTimeOut = named(new QSpinBox, "ceTimeOut");
    // A wide range so that a value typed outside 10..3600 can be brought to the nearer bound.
    ceTimeOut->setRange(0, 999999);
    ceTimeOut->setMinimumWidth(80);
    addRow(QStringLiteral("TimeOut"), ceTimeOut, new QLabel(QStringLiteral("сек.")));
    g->setColumnStretch(1, 1);
    outer->addLayout(g);
    lbServerNote = named(new QLabel, "lbServerNote");
    lbServerNote->setWordWrap(true);
    lbServerNote->hide();
    outer->addWidget(lbServerNote);

    lbPlainWarning = named(new QLabel(QStringLiteral(
                               "Без шифрования пароль будет передаваться по сети открытым текстом.")),
                           "lbPlainWarning");
    lbPlainWarning->setWordWrap(true);
    lbPlainWarning->setStyleSheet(QStringLiteral("color: #a00000"));
    setchk = named(new QCheckBox(QStringLiteral("Включить проверку этого почтового ящика")), "setchk");
    Setdel = named(new QCheckBox(QStringLiteral("Удалять СПАМ из этого ящика")), "Setdel");
    outer->addWidget(lbPlainWarning);
    outer->addWidget(setchk);
    outer->addWidget(Setdel);
    outer->addSpacing(6);

    auto *buttons = new QHBoxLayout;
    sButton2 = named(new QPushButton(QStringLiteral("Тест")), "sButton2");
    SaveBtn = named(new QPushButton(QStringLiteral("Записать")), "SaveBtn");
    sButton1 = named(new QPushButton(QStringLiteral("Отмена")), "sButton1");
    SaveBtn->setDefault(true);
    buttons->addWidget(sButton2);
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(sButton1);
    outer->addLayout(buttons);

    // Any change of protocol or security resets the port to its default, which is why applyGuess
    // and setEditMode set the port last.
    connect(cbProt, &QComboBox::currentIndexChanged, this, [this] { setDefaultPort(); });
    connect(cbSecurity, &QComboBox::currentIndexChanged, this, [this] {
        setDefaultPort();
        updatePlainWarning();
    });
    connect(sEdit3, &QLineEdit::textChanged, this, [this] { updatePlainWarning(); });
    // activated fires only on a user's pick, not on setCurrentIndex, so these flags mark choices
    // the user made.
    connect(cbProt, &QComboBox::activated, this, [this] { protocolChosen_ = true; });
    connect(cbSecurity, &QComboBox::activated, this, [this] { securityChosen_ = true; });
    connect(FindServerBtn, &QPushButton::clicked, this, [this] { findServer(); });
    // Leaving the address field in New mode with an empty server starts the search on its own.
    connect(sEdit4, &QLineEdit::editingFinished, this, [this] {
        if (mode_ == Mode::New && sEdit3->text().trimmed().isEmpty())
            findServer();
    });
    connect(&lookup_, &SrvServerLookup::finished, this, [this] { applyGuess(lookup_.result()); });
    // Snaps a typed time-out to the value ClampTimeout gives, so the field shows what will be
    // saved.
    connect(ceTimeOut, &QSpinBox::editingFinished, this, [this] {
        if (ceTimeOut->value() != timeoutValue())
            ceTimeOut->setValue(timeoutValue());
    });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(sButton1, &QPushButton::clicked, this, [this] { reject(); });
    connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    setMinimumWidth(420);
}

void AdrSetup::setDefaultPort()
{
    // A non-positive result (for example, no protocol selected) leaves the port as it is.
    const int port = DefaultPort(cbProt->currentIndex(), cbSecurity->currentIndex());
    if (port > 0)
        cePort->setValue(port);
}

void AdrSetup::findServer()
{
    const QString address = sEdit4->text().trimmed();
    // Nothing happens without a domain in the address, or while a lookup is already running.
    if (AddressDomain(address).isEmpty() || lookup_.isRunning())
        return;
    // A known provider is answered at once; only an unknown domain needs the lookup.
    if (const std::optional<ServerGuess> known = ProviderServer(address)) {
        applyGuess(known);
        return;
    }
    lbServerNote->setText(QStringLiteral("Поиск сервера…"));
    lbServerNote->show();
    lookup_.start(address);
}

void AdrSetup::applyGuess(const std::optional<ServerGuess> &guess)
{
    if (!guess) {
        lbServerNote->setText(QStringLiteral("Сервер для этого адреса не найден; введите его вручную."));
        lbServerNote->show();
        return;
    }
    // The port counts as typed when it is not the default of what the dialog shows now.
    const bool portTyped = mode_ == Mode::Edit
                           || cePort->value() != DefaultPort(cbProt->currentIndex(), cbSecurity->currentIndex());
    const int typedPort = cePort->value();
    if (!protocolChosen_)
        cbProt->setCurrentIndex(guess->protocol);
    if (!securityChosen_)
        cbSecurity->setCurrentIndex(guess->security);
    // The combo boxes above set their default port on the way; a typed one is put back.
    cePort->setValue(portTyped ? typedPort : guess->port);
    // The server and the login are filled only while they are empty, so typed values survive.
    if (sEdit3->text().trimmed().isEmpty())
        sEdit3->setText(guess->host);
    if (sEdit1->text().isEmpty())
        sEdit1->setText(guess->login);
    lbServerNote->setText(guess->note.isEmpty() ? QStringLiteral("Сервер найден: %1").arg(guess->host) : guess->note);
    lbServerNote->show();
}

void AdrSetup::updatePlainWarning()
{
    const QString host = sEdit3->text().trimmed();
    // The warning shows only when there is no encryption, a host is set and that host is not
    // loopback.
    lbPlainWarning->setVisible(cbSecurity->currentIndex() == kSecurityNone && !host.isEmpty()
                               && !IsLoopbackHost(host));
}

int AdrSetup::timeoutValue() const
{
    return ClampTimeout(ceTimeOut->value());
}

void AdrSetup::setNewMode()
{
    mode_ = Mode::New;
    // No row yet; Save appends one.
    row_ = -1;
    for (QLineEdit *e : {sEdit4, sEdit1, sEdit2, sEdit3})
        e->clear();
    // With nothing filled in, any password is treated as typed, so Save always writes it.
    filledPassword_.clear();
    signIn->clear();
    protocolChosen_ = securityChosen_ = false;
    lbServerNote->hide();
    cbProt->setCurrentIndex(kProtocolPop3);
    cbSecurity->setCurrentIndex(kSecurityNone);
    cePort->setValue(DefaultPort(kProtocolPop3, kSecurityNone));
    updatePlainWarning();
    ceTimeOut->setValue(kNewMailboxTimeout);
    // A user who adds a mailbox means to check it.
    setchk->setChecked(true);
    Setdel->setChecked(false);
}

void AdrSetup::setEditMode(int row)
{
    const MemTable &t = app_.MailBoxMT;
    // An out-of-range row is ignored, and the dialog keeps its previous mode and contents.
    if (row < 0 || row >= t.rowCount())
        return;
    mode_ = Mode::Edit;
    row_ = row;
    protocolChosen_ = securityChosen_ = true;   // stored choices are the user's
    lbServerNote->hide();
    auto text = [&](const char *field) { return fromWin1251(t.text(row, field)); };
    // The order matters: the protocol and the SSL box each set their default port, and the
    // stored port comes after them so that it wins.
    sEdit1->setText(text("MB_LOGIN"));
    // The filled text is remembered so that Save can tell whether the user changed the password.
    sEdit2->setText(PasswordText(t.text(row, "MB_PASS")));
    filledPassword_ = sEdit2->text();
    sEdit3->setText(text("MB_SERVER"));
    sEdit4->setText(text("MB_ADRESS"));
    const int protocol = t.integer(row, "MB_PROTOKOL");
    // A stored protocol outside the combo box's items leaves it with no selection (-1).
    cbProt->setCurrentIndex(protocol >= 0 && protocol < cbProt->count() ? protocol : -1);
    // Both security columns are optional; a table without them reads as no security.
    const bool tls = t.hasField("MB_SSL") && t.boolean(row, "MB_SSL");
    const bool startTls = t.hasField("MB_STARTTLS") && t.boolean(row, "MB_STARTTLS");
    cbSecurity->setCurrentIndex(tls ? kSecurityTls : startTls ? kSecurityStartTls : kSecurityNone);
    // A negative number is how a SMALLINT column holds a port above 32767.
    const int port = t.integer(row, "MB_PORT");
    // For example, a stored -25536 shows as 40000 and -1 as 65535; values below -32768 are kept as
    // they are, and portAccepted refuses them on save.
    cePort->setValue(port < 0 && port >= -32768 ? int(quint16(qint16(port))) : port);
    setchk->setChecked(t.boolean(row, "MB_CHK"));
    // A disabled box keeps its unchecked state instead of the stored value.
    if (Setdel->isEnabled())
        Setdel->setChecked(t.boolean(row, "MB_DEL"));
    ceTimeOut->setValue(ClampTimeout(t.integer(row, "MB_TIMEOUT")));
    // The sign-in part fills its fields last, after the login and server it reads.
    signIn->fill(t, row);
}

bool AdrSetup::portAccepted(int highest)
{
    // The port must lie from 1 to highest, both ends included.
    if (cePort->value() >= 1 && cePort->value() <= highest)
        return true;
    showNotice(this,
               QStringLiteral("Неверный номер порта: %1.\nПорт должен быть числом от 1 до %2.")
                   .arg(cePort->value())
                   .arg(highest),
               QMessageBox::Warning);
    cePort->setFocus();
    return false;
}

void AdrSetup::SaveBtnClick()
{
    // Saving is blocked while a test runs, and when the port is refused.
    if (testing_ || !portAccepted(kMaxTcpPort))
        return;
    MemTable &t = app_.MailBoxMT;
    int r = row_;
    // In New mode the row is appended only now, so a cancelled dialog leaves the table unchanged.
    if (mode_ == Mode::New)
        r = t.appendRow();
    // A row that is no longer valid ends the dialog as rejected without writing anything.
    if (r < 0 || r >= t.rowCount()) {
        reject();
        return;
    }
    t.setValue(r, "MB_CHK", setchk->isChecked());
    t.setValue(r, "MB_LOGIN", toWin1251(sEdit1->text()));
    // A password the key could not open rides along sealed; keep it unless one was typed.
    const bool sealedKept = mode_ == Mode::Edit && !t.keptValue(r, t.fieldIndex("MB_PASS")).isEmpty();
    if (!sealedKept || sEdit2->text() != filledPassword_)
        t.setValue(r, "MB_PASS", StoredPassword(sEdit2->text()));
    t.setValue(r, "MB_SERVER", toWin1251(sEdit3->text()));
    t.setValue(r, "MB_PROTOKOL", cbProt->currentIndex());
    t.setValue(r, "MB_PORT", cePort->value());
    t.setValue(r, "MB_ADRESS", toWin1251(sEdit4->text()));
    t.setValue(r, "MB_TIMEOUT", timeoutValue());
    // A disabled spam box always saves false.
    t.setValue(r, "MB_DEL", Setdel->isEnabled() && Setdel->isChecked());
    if (t.hasField("MB_SSL"))
        t.setValue(r, "MB_SSL", cbSecurity->currentIndex() == kSecurityTls);
    if (t.hasField("MB_STARTTLS"))
        t.setValue(r, "MB_STARTTLS", cbSecurity->currentIndex() == kSecurityStartTls);
    // The sign-in part stores its own fields into the same row.
    signIn->store(t, r);
    // saved carries the row written to, before the dialog accepts.
    row_ = r;
    emit saved(r);
    accept();
}

void AdrSetup::sButton2Click()
{
    if (testing_ || !portAccepted(kMaxTcpPort))
        return;
    // runTest spins a local event loop, so the buttons are disabled to keep a click from saving or
    // starting a second test meanwhile.
    testing_ = true;
    for (QWidget *b : {static_cast<QWidget *>(SaveBtn), static_cast<QWidget *>(sButton1),
                       static_cast<QWidget *>(sButton2)})
        b->setEnabled(false);
    const bool connected = runTest();
    testing_ = false;
    for (QWidget *b : {static_cast<QWidget *>(SaveBtn), static_cast<QWidget *>(sButton1),
                       static_cast<QWidget *>(sButton2)})
        b->setEnabled(true);
    // done() set this flag during the test; the close it asked for is finished now, as Rejected.
    if (closeAfterTest_) {
        QDialog::done(Rejected);
        return;
    }
    if (connected)
        showNotice(this, QStringLiteral("Соединение произошло успешно."));
    else if (!test_.rejectedCertificate().isNull())
        offerCertificate();
    else if (!testFailure_.isEmpty())
        showNotice(this, QStringLiteral("Ошибка соединения: ") + fromWin1251(testFailure_),
                   QMessageBox::Warning);
    else
        showNotice(this, QStringLiteral("Ошибка соединения.\r\nПроверьте настройки соединения"),
                   QMessageBox::Warning);
}

void AdrSetup::offerCertificate()
{
    // The facts to judge by, and one way to trust exactly this certificate for this server.
    const QSslCertificate cert = test_.rejectedCertificate();
    const QString host = sEdit3->text().trimmed();
    // The port has passed portAccepted, so this conversion keeps its value.
    const quint16 port = quint16(cePort->value());
    const QString text = QStringLiteral("Сертификат сервера %1:%2 не прошел проверку.\n\n")
                             .arg(host)
                             .arg(port)
                             + fromWin1251(CertificateFacts(cert)) + QStringLiteral("\nПричина: ")
                             + fromWin1251(testFailure_);
    // The box is non-modal and deletes itself on close; open() below returns at once.
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, this);
    box->setObjectName("CertBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *trust = box->addButton(QStringLiteral("Доверять этому сертификату"), QMessageBox::AcceptRole);
    trust->setObjectName("TrustCertBtn");
    box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    const QString pins = CertificatePinsFile(app_.paths.home);
    const QByteArray print = Sha256Fingerprint(cert);
    // The values are captured at this moment, so later edits of the server or port do not change
    // what gets pinned.
    connect(trust, &QPushButton::clicked, this, [this, pins, host, port, print] {
        QString error;
        if (!PinCertificate(pins, host, port, print, &error))
            showNotice(this, QStringLiteral("Не удалось записать файл доверенных сертификатов: ") + error,
                       QMessageBox::Warning);
    });
    box->open();
}

bool AdrSetup::runTest()
{
    TransportOptions o;
    o.host = sEdit3->text();
    o.port = quint16(cePort->value());
    o.tls = cbSecurity->currentIndex() == kSecurityTls;
    o.startTls = cbSecurity->currentIndex() == kSecurityStartTls;
    o.timeoutMs = timeoutValue() * 1000;
    o.certsDir = app_.paths.certsDir();
    // A fingerprint pinned earlier for this host and port is handed to the connection.
    o.pinnedSha256 = PinnedFingerprint(CertificatePinsFile(app_.paths.home), o.host, o.port);
    // Sent as UTF-8, as the check sends them.
    const QByteArray login = sEdit1->text().toUtf8();
    const QByteArray password = sEdit2->text().toUtf8();
    // The connect waits in a local event loop, so the window stays live; a close meanwhile
    // aborts the connection (done()).
    const bool connected = test_.run(cbProt->currentIndex() != kProtocolPop3, o, signIn->details(login, password),
                                     signIn->context());
    testFailure_ = test_.failure();
    return connected;
}

void AdrSetup::done(int result)
{
    // Any sign-in in progress is cancelled on every close, whatever the result.
    signIn->cancelSignIn();
    // Closing while the test waits: drop its connection and finish when the test returns.
    if (testing_) {
        closeAfterTest_ = true;
        test_.abort();
        return;
    }
    QDialog::done(result);
}

} // namespace qf
