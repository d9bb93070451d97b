// The messages a user already has, read for learning: mbox files (a mail client's Junk or
// Inbox), Maildir folders (cur/ and new/), single message files (.eml), and folders of them.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace qf::learning {

// Calls `each` with the header block of every message under `path`. A file that starts
// with an mbox "From " line is read as an mbox; any other file as one message. A folder is
// walked (cur/ and new/ of a Maildir, else every file in it, sorted). Returns false with
// `error` for a path that cannot be read; files inside that cannot be read are skipped.
bool ReadMessageHeaders(const QString &path, const std::function<void(const QByteArray &header)> &each,
                        QString *error);

} // namespace qf::learning
