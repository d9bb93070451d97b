#include "engine/ImapDisposal.h"

#include "engine/QuarantineKeep.h"
#include "engine/Recorder.h"
#include "mail/SessionError.h"

namespace qf {

void DisposeSpamImap(AppCore &app, const CurrentMessage &m, const MailboxValues &box,
                     QVector<QByteArray> &logLines, ImapClient &client, const DeletedFolderState &folder,
                     int k, quint32 uid)
{
    // A stop that arrived while this message was examined: neither deleted nor recorded.
    if (!app.CheckRunning)
        return;
    if (!app.delSpamChecked || !box.mayDelete || IsKeptByUser(app, m.MessageId)) {
        RecordKeptSpam(app, m, box.address, k);
        return;
    }
    bool copied = false;
    if (app.moveSpamChecked && folder.DeletedFolderReady) {
        try {
            client.copy(uid, folder.name);
            copied = true;
        } catch (const std::exception &) {
            // The deletion goes on without the copy; a lost connection fails the STORE below.
        }
    }
    // A message in the deleted-items folder is kept by the server; any other is kept here
    // before the flag that lets the EXPUNGE remove it.
    if (!copied) {
        const KeepOrigin origin{1, box.address, QByteArray("INBOX"), m.MessageSize};
        const auto whole = [&] {
            ImapClient::WholeMessage got = client.fetchWhole(uid);
            return WholeMessage{got.bytes, got.flags, got.internalDate};
        };
        if (!KeepBeforeDelete(app, m, origin, whole, &logLines, true)) {
            RecordKeptSpam(app, m, box.address, k);
            return;
        }
    }
    ImapClient::StoreResult stored;
    try {
        stored = client.storeDeleted(uid);
    } catch (const SessionError &e) {
        if (e.kind() != SessionError::Kind::Refused)
            throw;
        // The server keeps the message unflagged, so the EXPUNGE will not remove it: it
        // stays in the statistics as spam instead of being reported deleted.
        RecordKeptSpam(app, m, box.address, k);
        return;
    }
    // Another client removed it: there is nothing left to delete or to show.
    if (stored == ImapClient::StoreResult::Gone)
        return;
    NoteDeletion(app, m, logLines, k);
}

} // namespace qf
