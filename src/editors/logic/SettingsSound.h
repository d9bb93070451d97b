// The media-folder rule of the sound fields: a bare file name lives in the field's start
// folder (the media folder unless the name read at creation had a folder of its own).
#pragma once
#include <QString>

namespace qf::settings {

// The folder a sound field's file dialog starts in, from the name read at creation.
QString soundStartFolder(const QString &fileName, const QString &mediaFolder);
// The file that "Тест" plays for the field's text, or empty when there is nothing to play
// (an empty field or no such file).
QString soundTestPath(const QString &fieldText, const QString &startFolder);
// The folder part of a name ("" when it has none); "\" counts as a separator as well.
QString folderOf(const QString &fileName);

} // namespace qf::settings
