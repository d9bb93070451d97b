/*
 * The settings window: buildLayout makes a page list whose item index selects the matching page in
 * a QStackedWidget. FormCreate then fills the lists and restores the bound controls from the
 * settings file, and only after that are the immediate writes and skin reactions connected. Most
 * values reach the file only through "Применить", which saves every stored property through
 * FormStorage and then reloads the running settings; "Ok" does the same and hides, while "Отмена",
 * Escape and the close button only hide. Page controls are found by object name through
 * control<T>(), and playing_ counts the sound tests in progress for inUse().
 */
#include "editors/Setts.h"

#include "data/FormStorage.h"
#include "editors/SettsChoiceBox.h"
#include "editors/SettsClientPage.h"
#include "editors/SettsDialUpPage.h"
#include "editors/SettsFileEdit.h"
#include "editors/SettsLearnPage.h"
#include "editors/SettsLookPage.h"
#include "editors/SettsNotifyPage.h"
#include "editors/SettsProgramPage.h"
#include "editors/SettsQuarantinePage.h"
#include "editors/SettsSignsPage.h"
#include "editors/SettsSkins.h"
#include "editors/logic/SettingsKeys.h"
#include "editors/logic/SettingsSound.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "platform/Sound.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qf {

namespace {
// The section of the settings file that the file fields are read from and written to.
constexpr const char *kSection = "TMainForm";
} // namespace

template <typename T>
T *Setts::control(const char *name) const
{
    // Searches every descendant by object name. Callers use the result directly, so each name
    // asked for must exist with that type on some page.
    return findChild<T *>(QString::fromLatin1(name));
}

Setts::Setts(AppCore &app, SettsSkins &skins, QWidget *parent, DialController *dial)
    : QDialog(parent), app_(app), skins_(skins), dial_(dial)
{
    setObjectName(QStringLiteral("Setts"));
    setWindowTitle(QStringLiteral("Настройки"));
    setModal(false);
    // The default player blocks until the sound ends; a test may replace it.
    playSound = [](const QString &path) { playSoundAndWait(path); };
    buildLayout();
    // Restoring needs the controls built above, and it runs before the wiring below, so the
    // reactions connected there are not in place while stored values are read.
    FormCreate();
    wireImmediateWrites();
    wireSkins();
}

void Setts::buildLayout()
{
    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    sTreeView1 = new QTreeWidget(this);
    sTreeView1->setObjectName(QStringLiteral("sTreeView1"));
    sTreeView1->setHeaderHidden(true);
    sTreeView1->setRootIsDecorated(false);
    sTreeView1->setFixedWidth(190);
    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("sPageControl1"));
    // Each entry's position is both its tree row and its stack index, so the order here fixes
    // which caption shows which page. dialUpPage_ is kept for FormCreate.
    const QList<std::pair<QString, QWidget *>> entries = {
        {QStringLiteral("Доп. признаки спама"), new SettsSignsPage},
        {QStringLiteral("Почтовый клиент"), new SettsClientPage},
        {QStringLiteral("Доп. настройки программы"), new SettsProgramPage},
        {QStringLiteral("Внешний вид"), new SettsLookPage},
        {QStringLiteral("Оповещения"), new SettsNotifyPage},
        {QStringLiteral("Менеджер соединений"), dialUpPage_ = new SettsDialUpPage(&app_, dial_)},
        {QStringLiteral("Обучение"), new SettsLearnPage(&app_)},
        {QStringLiteral("Карантин"), new SettsQuarantinePage(&app_)},
    };
    for (const auto &[caption, page] : entries) {
        new QTreeWidgetItem(sTreeView1, QStringList{caption});
        pages->addWidget(page);
    }
    // A click while no entry is selected changes nothing.
    connect(sTreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item)
            pages->setCurrentIndex(sTreeView1->indexOfTopLevelItem(item));
    });
    // currentItemChanged covers keyboard moves and the setCurrentItem call below, and itemClicked
    // covers a click on the item already current.
    connect(sTreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            pages->setCurrentIndex(sTreeView1->indexOfTopLevelItem(item));
    });
    // Through currentItemChanged, this shows the first page.
    sTreeView1->setCurrentItem(sTreeView1->topLevelItem(0));
    body->addWidget(sTreeView1);
    body->addWidget(pages, 1);
    outer->addLayout(body, 1);

    auto *buttons = new QHBoxLayout;
    sButton1 = new QPushButton(QStringLiteral("Ok"), this);
    sButton2 = new QPushButton(QStringLiteral("Отмена"), this);
    sButton3 = new QPushButton(QStringLiteral("Применить"), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton2->setObjectName(QStringLiteral("sButton2"));
    sButton3->setObjectName(QStringLiteral("sButton3"));
    // No default button: Return in a field must not apply or close the dialog.
    for (QPushButton *b : {sButton1, sButton2, sButton3}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
    }
    buttons->addStretch(1);
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    buttons->addWidget(sButton3);
    outer->addLayout(buttons);
    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    connect(sButton3, &QPushButton::clicked, this, [this] { sButton3Click(); });
}

void Setts::FormCreate()
{
    // 1. The skin names of the skin folders.
    auto *SkinNames = control<SettsChoiceBox>("SkinNames");
    // Index -1 leaves nothing chosen until restore sets the stored name, which SettsChoiceBox adds
    // when no skin folder has it.
    SkinNames->addItems(skins_.names());
    SkinNames->setCurrentIndex(-1);
    // 2. The dial-up entries, when dial-up is used.
    if (app_.settings.RBDialUp_Checked)
        dialUpPage_->fillEntryList();
    // 3. Every bound control; setting a box runs its reaction (toggled), as a click would.
    const IniFile ini = IniFile::read(app_.paths.settingsFile);
    FormStorage::restore(this, settings::storedProperties(), ini);
    // 4. The stored entry is chosen: its login and numbers.
    dialUpPage_->selectStoredEntry();
    // 5. The other client's command; its dialog starts in the command's folder.
    auto *edMClient = control<SettsFileEdit>("edMClient");
    // The stored text is Windows-1251 and is decoded here.
    edMClient->setText(fromWin1251(ini.value(kSection, "edMClient_Text")));
    edMClient->startFolder = settings::folderOf(edMClient->text());
    // The field's state follows the sMCOther radio button as restored.
    edMClient->setEnabled(control<QRadioButton>("sMCOther")->isChecked());
    // 6, 7. The sound files: an empty name is the default; a bare name lives in the media folder.
    const QString media = app_.paths.mediaFolder;
    // For example, "MySndFile" reads the key "MySndFile_Text" with a default of "Chimes.wav", and
    // an empty stored value also becomes "Chimes.wav".
    for (auto [name, fallback] : {std::pair{"MySndFile", "Chimes.wav"}, std::pair{"OtherSndFile", "Notify.wav"}}) {
        auto *field = control<SettsFileEdit>(name);
        QString value = fromWin1251(ini.value(kSection, QByteArray(name) + "_Text", fallback));
        if (value.isEmpty())
            value = QString::fromLatin1(fallback);
        field->setText(value);
        field->startFolder = settings::soundStartFolder(value, media);
    }
    // 8. The sound mode.
    const int mode = control<QRadioButton>("NoSound")->property("Tag").toInt();
    if (mode == 0)
        control<QRadioButton>("NoSound")->setChecked(true);
    else if (mode == 1)
        control<QRadioButton>("MySound")->setChecked(true);
}

void Setts::wireImmediateWrites()
{
    for (const settings::BoundKey &k : settings::boundKeys()) {
        // Only fields marked writtenAtOnce get this; the rest wait for "Применить".
        if (!k.writtenAtOnce)
            continue;
        auto *field = control<SettsFileEdit>(k.control);
        const QByteArray key = settings::keyName(k);
        // Leaving the field rewrites its single key, encoded to Windows-1251, without saving the
        // other settings.
        connect(field, &SettsFileEdit::left, this, [this, field, key] {
            IniFile::writeValue(app_.paths.settingsFile, kSection, key, toWin1251(field->text()));
        });
    }
    auto *MySndFile = control<SettsFileEdit>("MySndFile");
    auto *OtherSndFile = control<SettsFileEdit>("OtherSndFile");
    // sButton4 tests MySndFile and sButton5 tests OtherSndFile.
    connect(control<QPushButton>("sButton4"), &QPushButton::clicked, this, [this, MySndFile] { testSound(MySndFile); });
    connect(control<QPushButton>("sButton5"), &QPushButton::clicked, this, [this, OtherSndFile] { testSound(OtherSndFile); });
}

void Setts::testSound(SettsFileEdit *field)
{
    // A missing file is silence, and nothing is reported.
    const QString path = settings::soundTestPath(field->text(), field->startFolder);
    // An empty path means there is no file to play.
    if (path.isEmpty() || !playSound)
        return;
    // The player waits in an event loop; a timed check may come meanwhile (see inUse()).
    ++playing_;
    playSound(path);
    --playing_;
}

void Setts::wireSkins()
{
    auto *SkinUse = control<QCheckBox>("SkinUse");
    auto *SkinNames = control<SettsChoiceBox>("SkinNames");
    // Connected after creation has read the stored name. Skins change at once; "Отмена" does
    // not undo them.
    connect(SkinUse, &QCheckBox::toggled, this, [this, SkinNames](bool on) {
        // Only a change made while the window is shown switches skins.
        if (!isVisible())
            return;
        if (on) {
            // Turning skins on with no name chosen picks the first skin, when any exists.
            if (SkinNames->text().isEmpty() && SkinNames->count() > 0)
                SkinNames->setCurrentIndex(0);
            skins_.setName(SkinNames->text());
        }
        skins_.setActive(on);
    });
    // Every name change is applied at once, including one made through setText.
    connect(SkinNames, &QComboBox::currentTextChanged, this, [this](const QString &name) { skins_.setName(name); });
}

bool Setts::sButton3Click()
{
    // Besides the stored properties, the file gets "FormVersion" = "0".
    if (!FormStorage::save(this, settings::storedProperties(), app_.paths.settingsFile, {{"FormVersion", "0"}})) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QuillFENCE"),
                                    QStringLiteral("Немогу сохранить файл настроек ") + app_.paths.settingsFile,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() does not wait, so the failure is returned while the message is still shown.
        box->open();
        return false;
    }
    // The running settings are reloaded only after a successful save.
    app_.reloadSettings();
    return true;
}

void Setts::sButton1Click()
{
    // When the save fails the window stays open, with the message shown.
    if (sButton3Click())
        hide();
}

void Setts::sButton2Click()
{
    // Unsaved edits stay in the controls, and the next "Применить" writes them.
    hide();
}

void Setts::reject()
{
    // Escape and the window's close button are "Отмена": hide, keep the controls as they are.
    hide();
}

} // namespace qf
