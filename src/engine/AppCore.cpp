/*
 * Builds the shared application object and its start-up and helper steps. The constructor gives
 * each table its name and definition, lets the list tables resolve data-file names and show
 * messages through this object, and places the quarantine under the home folder. loadAtStart is
 * meant to run before the tables are used. The learner is created on the first call to learner().
 * Text goes to a port only once that port is set, so earlier messages are dropped.
 */
#include "engine/AppCore.h"

#include "data/DayNumber.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/LogFile.h"
#include "engine/QuarantineKeep.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QDir>

namespace qf {

// Members start in their declared order, and paths comes first. That is why vault reads the member
// paths here, not the parameter p that was moved from.
AppCore::AppCore(AppPaths p, QObject *parent)
    : QObject(parent),
      paths(std::move(p)),
      vault(paths.keyFile),
      MailBoxMT("MailBoxMT", tables::MailBoxMT()),
      MyMesList("MyMesList", tables::MyMesList()),
      BoxContent("BoxContent", tables::BoxContent()),
      RxMD1("RxMD1", tables::RxMD1()),
      lists([this](const QString &name) { return paths.dataFile(name); },
            [this](const QByteArray &text) { showMessage(text); }),
      quarantine(QDir(paths.home).filePath(QStringLiteral("Quarantine")))
{
    // A repeating timer; its interval is not set here.
    Timer1.setSingleShot(false);
}

AppCore::~AppCore() = default;

void AppCore::reloadSettings()
{
    LoadSettings(settings, IniFile::read(paths.settingsFile), paths.mediaFolder);
}

bool AppCore::loadAtStart()
{
    // Settings come first because the list preparation below uses BlackAdrSave_Value and
    // IPLive_Value.
    reloadSettings();
    TodayDayNumber = todayDayNumber();
    QDir().mkpath(paths.dataDir());
    // A failed read does not stop the later steps; only the return value reports it.
    const bool ok = LoadMailboxTable(MailBoxMT, paths.dataFile(QString::fromLatin1(files::Mailboxes)),
                                     vault, [this](const QByteArray &t) { showMessage(t); });
    MyMesList.open();
    RxMD1.open();
    lists.prepareAtStart(TodayDayNumber, settings.BlackAdrSave_Value, settings.IPLive_Value);
    ExpireQuarantine(*this);
    return ok;
}

learning::Learner &AppCore::learner()
{
    // Created and loaded once. A load failure is shown, but the learner is still kept and
    // returned, so later calls do not try again.
    if (!learner_) {
        learner_ = std::make_unique<learning::Learner>(paths.dataFile(QString::fromLatin1(learning::kStoreFileName)));
        QString error;
        if (!learner_->ensureLoaded(&error))
            showMessage(toWin1251(error));
    }
    return *learner_;
}

void AppCore::saveLearning()
{
    QString error;
    // Does nothing when the learner was never created.
    if (learner_ && !learner_->save(&error))
        showMessage(w("Не удалось записать обучение: ") + toWin1251(error));
}

void AppCore::setStatusText(const QByteArray &text)
{
    if (status)
        status->setStatusText(text);
    // Emitted even when no status port is set.
    emit statusTextChanged(text);
}

void AppCore::showMessage(const QByteArray &text)
{
    if (prompts)
        prompts->showMessage(text);
}

QString AppCore::logFilePath() const
{
    return resolveLogFileName(logFileField, paths.home);
}

QByteArray AppCore::mailboxText(int row, const char *field) const
{
    // A row outside the table gives empty bytes instead of reaching MemTable.
    if (row < 0 || row >= MailBoxMT.rowCount())
        return QByteArray();
    return MailBoxMT.text(row, field);
}

} // namespace qf
