#include "editors/logic/SettingsSound.h"

#include "platform/AppPaths.h"

#include <QFileInfo>

namespace qf::settings {

QString folderOf(const QString &fileName)
{
    const int cut = qMax(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\'));
    return cut < 0 ? QString() : fileName.left(cut == 0 ? 1 : cut);
}

QString soundStartFolder(const QString &fileName, const QString &mediaFolder)
{
    return hasFolderPart(fileName) ? folderOf(fileName) : mediaFolder;
}

QString soundTestPath(const QString &fieldText, const QString &startFolder)
{
    if (fieldText.isEmpty())
        return QString();
    // Names written on another system may differ in letter case from the files here.
    const QString path = hasFolderPart(fieldText) ? fieldText : resolveIgnoringCase(startFolder, fieldText);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace qf::settings
