/*
 * Builds a fixed-size dialog showing the program icon, the product name in bold and a version
 * line, with a default close button that accepts the dialog. The version value stays empty until
 * setVersion writes it into the label the constructor creates, so the constructor must have run
 * first.
 */
#include "shell/AboutBox.h"

#include "shell/TrayIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName("TAbout");
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(253, 174);
    // Fixed size: no maximise button (the hints spelt out, or the desktop adds its defaults).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *picture = new QLabel;
    picture->setObjectName("ProgramIcon");
    picture->setPixmap(TrayIcon::programIcon().pixmap(32, 32));
    top->addWidget(picture, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *product = new QLabel(QStringLiteral("Quillfence free"));
    product->setObjectName("ProductName");
    QFont f = product->font();
    f.setBold(true);
    // The name is scaled by 1.3 from the label's own font, so a 9 pt font becomes 11.7 pt.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    product->setFont(f);
    texts->addWidget(product);
    auto *versionRow = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Версия"));
    caption->setObjectName("VersionCaption");
    Version = new QLabel;
    Version->setObjectName("Version");
    versionRow->addWidget(caption);
    versionRow->addWidget(Version);
    versionRow->addStretch();
    texts->addLayout(versionRow);
    top->addLayout(texts, 1);
    v->addLayout(top);
    // The stretch pushes the close button to the bottom of the fixed 174-pixel height.
    v->addStretch();
    auto *close = new QPushButton(QStringLiteral("Закрыть"));
    close->setObjectName("OKButton");
    // Default, so Enter closes the box.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(close, 0, Qt::AlignHCenter);
}

void AboutBox::setVersion(const QString &version)
{
    Version->setText(version);
}

} // namespace qf
