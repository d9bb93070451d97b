// The learning filter without windows: `--learn spam|ham PATH…` (mbox, Maildir, .eml),
// `--learn spam|ham --mailbox ADDRESS --folder NAME` (an IMAP folder of a configured
// mailbox) and `--classify PATH` (outcome, score, the strongest tokens each way).
#pragma once
#include "platform/AppPaths.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace qf {

// Learns every message under `sources` as `kind` ("spam" or "ham") into the data folder's
// store and prints how many were learned, moved or already known. Returns 0; 2 with a line
// on `err` for a bad kind, a source that cannot be read or a store that cannot be written.
int RunLearnFiles(const AppPaths &paths, const QString &kind, const QStringList &sources, QTextStream &out,
                  QTextStream &err);

// Learns the headers of IMAP folder `folder` of the configured mailbox `mailbox`.
int RunLearnImapFolder(const AppPaths &paths, const QString &kind, const QString &mailbox,
                       const QString &folder, QTextStream &out, QTextStream &err);

// Prints, for each message under `path`, the outcome, the score and the ten strongest
// tokens each way, judged with the cut-offs of the settings file.
int RunClassify(const AppPaths &paths, const QString &path, QTextStream &out, QTextStream &err);

} // namespace qf
