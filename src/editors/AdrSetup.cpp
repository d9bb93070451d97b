#include "editors/AdrSetup.h"

#include "editors/MessageBoxes.h"
#include "editors/logic/MailboxDefaults.h"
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
constexpr int kAddressWidth = 81, kLoginWidth = 30, kPasswordWidth = 20, kServerWidth = 50;

} // namespace

AdrSetup::AdrSetup(AppCore &app, QWidget *parent) : QDialog(parent), app_(app)
{
    setObjectName("AdrSetup");
    setWindowTitle(QString());   // the dialog has no title text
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
    auto addRow = [&](const QString &label, QWidget *field, QWidget *after = nullptr) {
        auto *l = new QLabel(label);
        l->setBuddy(field);
        g->addWidget(l, row, 0);
        if (after) {
            auto *h = new QHBoxLayout;
            h->addWidget(field);
            h->addWidget(after);
            h->addStretch();
            g->addLayout(h, row++, 1);
        } else {
            g->addWidget(field, row++, 1);
        }
    };
    sEdit4 = named(new QLineEdit, "sEdit4");
    sEdit4->setMaxLength(kAddressWidth);
    addRow(QStringLiteral("Ваш e-mail"), sEdit4);
    sEdit1 = named(new QLineEdit, "sEdit1");
    sEdit1->setMaxLength(kLoginWidth);
    addRow(QStringLiteral("Имя входа (логин)"), sEdit1);
    sEdit2 = named(new QLineEdit, "sEdit2");
    sEdit2->setMaxLength(kPasswordWidth);
    sEdit2->setEchoMode(QLineEdit::Password);
    addRow(QStringLiteral("Пароль"), sEdit2);
    cbProt = named(new QComboBox, "cbProt");
    cbProt->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    addRow(QStringLiteral("Протокол"), cbProt);
    sEdit3 = named(new QLineEdit, "sEdit3");
    sEdit3->setMaxLength(kServerWidth);
    addRow(QStringLiteral("Сервер"), sEdit3);
    cePort = named(new QSpinBox, "cePort");
    // No bounds of its own: an unusable port is refused with a message instead.
    cePort->setRange(-999999, 999999);
    cePort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    cePort->setMinimumWidth(80);
    addRow(QStringLiteral("Порт"), cePort, new QLabel);
    ceTimeOut = named(new QSpinBox, "ceTimeOut");
    // A wide range so that a value typed outside 10..3600 can be brought to the nearer bound.
    ceTimeOut->setRange(0, 999999);
    ceTimeOut->setMinimumWidth(80);
    addRow(QStringLiteral("TimeOut"), ceTimeOut, new QLabel(QStringLiteral("сек.")));
    g->setColumnStretch(1, 1);
    outer->addLayout(g);

    ChkSSL = named(new QCheckBox(QStringLiteral("Подключаться через безопасное соединение (SSL)")), "ChkSSL");
    setchk = named(new QCheckBox(QStringLiteral("Включить проверку этого почтового ящика")), "setchk");
    Setdel = named(new QCheckBox(QStringLiteral("Удалять СПАМ из этого ящика")), "Setdel");
    outer->addWidget(ChkSSL);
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

    connect(cbProt, &QComboBox::currentIndexChanged, this, [this] { setDefaultPort(); });
    connect(ChkSSL, &QCheckBox::toggled, this, [this] { setDefaultPort(); });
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
    const int port = DefaultPort(cbProt->currentIndex(), ChkSSL->isChecked());
    if (port > 0)
        cePort->setValue(port);
}

int AdrSetup::timeoutValue() const
{
    return ClampTimeout(ceTimeOut->value());
}

void AdrSetup::setNewMode()
{
    mode_ = Mode::New;
    row_ = -1;
    for (QLineEdit *e : {sEdit4, sEdit1, sEdit2, sEdit3})
        e->clear();
    filledPassword_.clear();
    cbProt->setCurrentIndex(kProtocolPop3);
    ChkSSL->setChecked(false);
    cePort->setValue(DefaultPort(kProtocolPop3, false));
    ceTimeOut->setValue(kNewMailboxTimeout);
    // A user who adds a mailbox means to check it.
    setchk->setChecked(true);
    Setdel->setChecked(false);
}

void AdrSetup::setEditMode(int row)
{
    const MemTable &t = app_.MailBoxMT;
    if (row < 0 || row >= t.rowCount())
        return;
    mode_ = Mode::Edit;
    row_ = row;
    auto text = [&](const char *field) { return fromWin1251(t.text(row, field)); };
    // The order matters: the protocol and the SSL box each set their default port, and the
    // stored port comes after them so that it wins.
    sEdit1->setText(text("MB_LOGIN"));
    sEdit2->setText(text("MB_PASS"));
    filledPassword_ = sEdit2->text();
    sEdit3->setText(text("MB_SERVER"));
    sEdit4->setText(text("MB_ADRESS"));
    const int protocol = t.integer(row, "MB_PROTOKOL");
    cbProt->setCurrentIndex(protocol >= 0 && protocol < cbProt->count() ? protocol : -1);
    ChkSSL->setChecked(t.hasField("MB_SSL") && t.boolean(row, "MB_SSL"));
    cePort->setValue(t.integer(row, "MB_PORT"));
    setchk->setChecked(t.boolean(row, "MB_CHK"));
    if (Setdel->isEnabled())
        Setdel->setChecked(t.boolean(row, "MB_DEL"));
    ceTimeOut->setValue(ClampTimeout(t.integer(row, "MB_TIMEOUT")));
}

bool AdrSetup::portAccepted(int highest)
{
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
    if (testing_ || !portAccepted(kMaxStoredPort))
        return;
    MemTable &t = app_.MailBoxMT;
    int r = row_;
    if (mode_ == Mode::New)
        r = t.appendRow();
    if (r < 0 || r >= t.rowCount()) {
        reject();
        return;
    }
    t.setValue(r, "MB_CHK", setchk->isChecked());
    t.setValue(r, "MB_LOGIN", toWin1251(sEdit1->text()));
    // A password the key could not open rides along sealed; keep it unless one was typed.
    const bool sealedKept = mode_ == Mode::Edit && !t.keptValue(r, t.fieldIndex("MB_PASS")).isEmpty();
    if (!sealedKept || sEdit2->text() != filledPassword_)
        t.setValue(r, "MB_PASS", toWin1251(sEdit2->text()));
    t.setValue(r, "MB_SERVER", toWin1251(sEdit3->text()));
    t.setValue(r, "MB_PROTOKOL", cbProt->currentIndex());
    t.setValue(r, "MB_PORT", cePort->value());
    t.setValue(r, "MB_ADRESS", toWin1251(sEdit4->text()));
    t.setValue(r, "MB_TIMEOUT", timeoutValue());
    t.setValue(r, "MB_DEL", Setdel->isEnabled() && Setdel->isChecked());
    if (t.hasField("MB_SSL"))
        t.setValue(r, "MB_SSL", ChkSSL->isChecked());
    row_ = r;
    emit saved(r);
    accept();
}

void AdrSetup::sButton2Click()
{
    // Any TCP port can be tried; only storing is limited by the 16-bit field.
    if (testing_ || !portAccepted(kMaxTcpPort))
        return;
    testing_ = true;
    for (QWidget *b : {static_cast<QWidget *>(SaveBtn), static_cast<QWidget *>(sButton1),
                       static_cast<QWidget *>(sButton2)})
        b->setEnabled(false);
    const bool connected = runTest();
    testing_ = false;
    for (QWidget *b : {static_cast<QWidget *>(SaveBtn), static_cast<QWidget *>(sButton1),
                       static_cast<QWidget *>(sButton2)})
        b->setEnabled(true);
    if (closeAfterTest_) {
        QDialog::done(Rejected);
        return;
    }
    if (connected)
        showNotice(this, QStringLiteral("Соединение произошло успешно."));
    else
        showNotice(this, QStringLiteral("Ошибка соединения.\r\nПроверьте настройки соединения"),
                   QMessageBox::Warning);
}

bool AdrSetup::runTest()
{
    TransportOptions o;
    o.host = sEdit3->text();
    o.port = quint16(cePort->value());
    o.tls = ChkSSL->isChecked();
    o.timeoutMs = timeoutValue() * 1000;
    o.certsDir = app_.paths.certsDir();
    const QByteArray login = toWin1251(sEdit1->text());
    const QByteArray password = toWin1251(sEdit2->text());
    // The connect waits in a local event loop, so the window stays live; a close meanwhile
    // aborts the connection (done()).
    return test_.run(cbProt->currentIndex() != kProtocolPop3, o, login, password);
}

void AdrSetup::done(int result)
{
    // Closing while the test waits: drop its connection and finish when the test returns.
    if (testing_) {
        closeAfterTest_ = true;
        test_.abort();
        return;
    }
    QDialog::done(result);
}

} // namespace qf
