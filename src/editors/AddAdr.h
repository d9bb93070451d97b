// The small dialog "Добавить адресс" that asks for a sender's name and address.
#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qf {

class AddAdr : public QDialog {
    Q_OBJECT
public:
    explicit AddAdr(QWidget *parent = nullptr);

    QLineEdit *sEdit1 = nullptr;   // "Имя"
    QLineEdit *sEdit2 = nullptr;   // "EMail"
    QPushButton *SaveBtn = nullptr, *CancelBtn = nullptr;
};

} // namespace qf
