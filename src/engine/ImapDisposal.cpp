#include "engine/ImapDisposal.h"

#include "engine/QuarantineKeep.h"
#include "engine/Recorder.h"
#include "mail/SessionError.h"

#include <algorithm>
#include <map>

namespace qf {

namespace {

// The copies of one UID FETCH: at most this many octets by the server's sizes, so what one
// command brings stays bounded while most selections need one command.
constexpr qint64 kFetchGroupBytes = 32 * 1024 * 1024;

KeepOrigin originOf(const MailboxValues &box, const CurrentMessage &m)
{
    return KeepOrigin{1, box.address, QByteArray("INBOX"), m.MessageSize};
}

} // namespace

void ImapSpamRemoval::dispose(const CurrentMessage &m, int k, quint32 uid)
{
    // A stop that arrived while this message was examined: neither deleted nor recorded.
    if (!app_.CheckRunning)
        return;
    if (!app_.delSpamChecked || !box_.mayDelete || IsKeptByUser(app_, m.MessageId)) {
        RecordKeptSpam(app_, m, box_.address, k);
        return;
    }
    pending_.push_back(Pending{.message = m, .number = k, .uid = uid});
}

void ImapSpamRemoval::flush()
{
    if (pending_.empty())
        return;
    // Whatever happens below, nothing noted is carried out twice.
    std::vector<Pending> batch;
    batch.swap(pending_);
    if (!app_.CheckRunning)
        return;

    std::vector<quint32> uids;
    for (const Pending &p : batch)
        uids.push_back(p.uid);
    // A message in the deleted-items folder is kept by the server; any other is kept here
    // before the flag that lets the EXPUNGE remove it.
    std::vector<Pending *> toFlag;
    std::vector<Pending *> toKeep;
    if (app_.moveSpamChecked && folder_.DeletedFolderReady && copyAll(uids)) {
        for (Pending &p : batch)
            toFlag.push_back(&p);
    } else if (app_.moveSpamChecked && folder_.DeletedFolderReady && client_.isConnected() && batch.size() > 1) {
        // A set is copied whole or not at all, and one message another client removed
        // refuses it: each is tried alone.
        for (Pending &p : batch)
            (copyAll({p.uid}) ? toFlag : toKeep).push_back(&p);
    } else {
        for (Pending &p : batch)
            toKeep.push_back(&p);
    }
    keepCopies(toKeep);
    for (Pending *p : toKeep) {
        if (p->kept)
            toFlag.push_back(p);
        else
            p->outcome = p->gone ? Outcome::Gone : Outcome::NotKept;
    }

    if (!toFlag.empty()) {
        std::vector<quint32> flagUids;
        for (const Pending *p : toFlag)
            flagUids.push_back(p->uid);
        try {
            const std::vector<quint32> flagged = client_.storeDeleted(flagUids);
            for (Pending *p : toFlag)
                p->outcome = std::binary_search(flagged.begin(), flagged.end(), p->uid) ? Outcome::Deleted
                                                                                        : Outcome::Gone;
        } catch (const SessionError &e) {
            // The server keeps them unflagged, so the EXPUNGE will not remove them: they stay
            // in the statistics as spam instead of being reported deleted.
            if (e.kind() != SessionError::Kind::Refused || !client_.isConnected())
                throw;
            for (Pending *p : toFlag)
                p->outcome = Outcome::Refused;
        }
    }
    for (Pending &p : batch)
        report(p);
}

bool ImapSpamRemoval::copyAll(const std::vector<quint32> &uids)
{
    try {
        client_.copy(uids, folder_.name);
        return true;
    } catch (const std::exception &) {
        // The deletion goes on without the copy; a lost connection fails what follows.
        return false;
    }
}

void ImapSpamRemoval::keepCopies(std::vector<Pending *> &toKeep)
{
    for (Pending *p : toKeep)
        p->kept = !app_.settings.QuarKeep_Checked;
    if (toKeep.empty() || !app_.settings.QuarKeep_Checked)
        return;
    // Every copy of the batch is made durable at once before any flag is set.
    KeepGroup durable(app_);
    durable.join();
    const qsizetype logLinesBefore = logLines_.size();
    std::vector<std::vector<Pending *>> groups(1);
    qint64 groupBytes = 0;
    for (Pending *p : toKeep) {
        p->why = ServerGaveNoMessage();
        if (!KeepsWholeMessage(app_, p->message.MessageSize)) {
            // Over the cap: the header alone, nothing to read.
            QString error;
            p->kept = StoreKeptCopy(app_, p->message, originOf(box_, p->message), nullptr, &logLines_, &error);
            if (!p->kept)
                p->why = error;
            continue;
        }
        const qint64 size = std::max<qint64>(p->message.MessageSize, 0);
        if (!groups.back().empty() && groupBytes + size > kFetchGroupBytes) {
            groups.emplace_back();
            groupBytes = 0;
        }
        groups.back().push_back(p);
        groupBytes += size;
    }
    for (const std::vector<Pending *> &group : groups) {
        if (group.empty())
            continue;
        std::map<quint32, Pending *> byUid;
        std::vector<quint32> uids;
        for (Pending *p : group) {
            byUid[p->uid] = p;
            uids.push_back(p->uid);
        }
        try {
            client_.fetchWhole(uids, [&](quint32 uid, ImapClient::WholeMessage &&got) {
                Pending *p = byUid.at(uid);
                const WholeMessage whole{std::move(got.bytes), got.flags, got.internalDate};
                QString error;
                p->kept = StoreKeptCopy(app_, p->message, originOf(box_, p->message), &whole, &logLines_, &error);
                if (!p->kept)
                    p->why = error;
            });
        } catch (const SessionError &e) {
            // A refusal leaves the group's messages not kept and so not deleted; a message
            // too large for a reply or a lost connection has cost the connection.
            if (e.kind() != SessionError::Kind::Refused || !client_.isConnected())
                throw;
        }
    }
    QString error;
    if (!durable.commit(&error)) {
        // Nothing of the batch is kept, so nothing of it is deleted; neither are the
        // header-only notes of its log true.
        for (Pending *p : toKeep)
            if (p->kept) {
                p->kept = false;
                p->why = error;
            }
        logLines_.resize(logLinesBefore);
    }
    // What the server did not give may be gone (another client removed it): then there is
    // nothing to delete or to tell, as the flag would have found.
    std::vector<quint32> missing;
    for (const Pending *p : toKeep)
        if (!p->kept && p->why == ServerGaveNoMessage())
            missing.push_back(p->uid);
    if (missing.empty())
        return;
    try {
        const std::vector<quint32> still = client_.present(missing);
        for (Pending *p : toKeep)
            if (!p->kept && p->why == ServerGaveNoMessage()
                && !std::binary_search(still.begin(), still.end(), p->uid))
                p->gone = true;
    } catch (const SessionError &e) {
        if (e.kind() != SessionError::Kind::Refused || !client_.isConnected())
            throw;
    }
}

void ImapSpamRemoval::report(Pending &p)
{
    switch (p.outcome) {
    case Outcome::Deleted:
        CountDeletion(app_, p.message, logLines_);
        app_.memo.insertBeforeLast(DeletionNotice(p.message, p.number));
        break;
    case Outcome::NotKept:
        app_.memo.insertBeforeLast(NotKeptText(p.message, p.why));
        RecordKeptSpam(app_, p.message, box_.address, p.number);
        break;
    case Outcome::Refused:
        RecordKeptSpam(app_, p.message, box_.address, p.number);
        break;
    case Outcome::Gone:
        // Another client removed it: there is nothing left to delete or to show.
        break;
    }
}

} // namespace qf
