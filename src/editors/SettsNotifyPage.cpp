/*
 * Builds the notification page: the statistics-window check, three sound-mode radio buttons and
 * two sound file rows with test buttons. The chosen mode is mirrored as 0, 1 or 2 in NoSound's Tag
 * property, in the order NoSound, MySound, OtherSound.
 */
#include "editors/SettsNotifyPage.h"

#include "editors/SettsFileEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qf {

SettsNotifyPage::SettsNotifyPage(QWidget *parent) : SettsPage(QStringLiteral("Оповещения"), parent)
{
    rows_->addWidget(check("sCkShStat", QStringLiteral("Открывать окно статистики при получении почты")));
    rows_->addSpacing(6);
    QRadioButton *NoSound = radio("NoSound", QStringLiteral("Не использовать звуковое оповещение"));
    QRadioButton *MySound = radio("MySound", QStringLiteral("Звуковое оповещение о приходе только моей почты"));
    QRadioButton *OtherSound = radio("OtherSound", QStringLiteral("Звуковое оповещение о приходе любой корреспонденции"), true);
    // OtherSound starts chosen before its handler is connected, so the Tag is set to its index 2
    // by hand.
    NoSound->setProperty("Tag", 2);
    rows_->addWidget(NoSound);
    rows_->addWidget(MySound);
    rows_->addWidget(OtherSound);
    rows_->addSpacing(6);

    const QString wav = QStringLiteral("Медиафайлы (*.wav)");
    // Captures by reference, which holds because it runs only inside this constructor.
    auto soundRow = [&](const char *field, const char *button, const QString &caption, const char *start) {
        rows_->addWidget(label(caption));
        auto *edit = new SettsFileEdit(wav, this);
        edit->setObjectName(QString::fromLatin1(field));
        edit->setText(QString::fromLatin1(start));
        auto *test = new QPushButton(QStringLiteral("Тест"), this);
        test->setObjectName(QString::fromLatin1(button));
        test->setMinimumWidth(70);   // skins drop the style's own minimum
        // No trailing stretch: the file field's stretch factor lets it take the row's width.
        QHBoxLayout *h = row({edit, test}, false);
        h->setStretch(0, 1);
        rows_->addLayout(h);
    };
    soundRow("MySndFile", "sButton4", QStringLiteral("Проиграть файл при получении моей почты"), "chimes.wav");
    soundRow("OtherSndFile", "sButton5", QStringLiteral("Проиграть файл при получении других сообщений"), "notify.wav");
    rows_->addStretch(1);

    const QList<QRadioButton *> modes{NoSound, MySound, OtherSound};
    for (int mode = 0; mode < modes.size(); ++mode)
        connect(modes[mode], &QRadioButton::toggled, this, [NoSound, mode](bool on) {
            // toggled fires for the button turned off too; only the one turned on writes its
            // index.
            if (on)
                NoSound->setProperty("Tag", mode);
        });
}

} // namespace qf
