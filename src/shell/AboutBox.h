// The About box "О программе": the product, its version and a close button.
#pragma once
#include <QDialog>

class QLabel;

namespace qf {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *parent = nullptr);
    void setVersion(const QString &version);
    QLabel *Version = nullptr;
};

} // namespace qf
