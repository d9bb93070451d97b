// Removal of spam from an IMAP mailbox during a check: an optional copy into the
// deleted-items folder (or a local one for the quarantine), then the \Deleted flag; the
// session's EXPUNGE makes it final.
#pragma once
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"
#include "mail/ImapClient.h"

#include <QByteArray>
#include <QVector>
#include <vector>

namespace qf {

// The deleted-items folder as the connect found it: the name it tested (IMAPFolder_Text at
// that moment) and whether that folder exists or was created (DeletedFolderReady).
struct DeletedFolderState {
    QByteArray name;
    bool DeletedFolderReady = false;
};

// Spam disposal of a selection at the cost of a few round trips. Nothing after a stop. With
// "Удалять СПАМ ", MB_DEL and the message not kept by the user it is deleted, else recorded
// as spam. While the check walks the
// list (which needs no network), each message to delete is only noted; flush() then carries
// them out together: one "UID COPY set folder" where the deleted-items folder is used, the
// copies for the quarantine of the rest read with one "UID FETCH set (… BODY.PEEK[])" a
// group and written, one "UID STORE set +FLAGS (\Deleted)" of those kept; then, in message
// order, the notices, log lines, counts and rows exactly as one at a time. The session's
// EXPUNGE follows. A connection lost before the flags were confirmed deletes nothing: those
// messages are neither counted nor recorded, as a message in progress is.
class ImapSpamRemoval {
public:
    ImapSpamRemoval(AppCore &app, ImapClient &client, const MailboxValues &box, const DeletedFolderState &folder,
                    QVector<QByteArray> &logLines)
        : app_(app), client_(client), box_(box), folder_(folder), logLines_(logLines) {}

    // The disposal of message k of the list (UID `uid`), just judged spam.
    void dispose(const CurrentMessage &m, int k, quint32 uid);
    // Carries out what was noted: at the end of the walk, and before a notice about a later
    // message. A lost connection throws; nothing noted is left over either way.
    void flush();

private:
    enum class Outcome { Deleted, NotKept, Refused, Gone };
    struct Pending {
        CurrentMessage message;
        int number = 0;
        quint32 uid = 0;
        Outcome outcome = Outcome::Refused;
        bool kept = false;   // copy on disk (or keeping off)
        bool gone = false;   // not given for the copy: another client removed it
        QString why = {};    // not kept: why the copy failed
    };
    bool copyAll(const std::vector<quint32> &uids);
    void keepCopies(std::vector<Pending *> &toKeep);
    void report(Pending &p);

    AppCore &app_;
    ImapClient &client_;
    MailboxValues box_;
    const DeletedFolderState &folder_;
    QVector<QByteArray> &logLines_;
    std::vector<Pending> pending_;
};

} // namespace qf
