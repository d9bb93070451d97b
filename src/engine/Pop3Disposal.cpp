#include "engine/Pop3Disposal.h"

#include "engine/QuarantineKeep.h"
#include "engine/Recorder.h"
#include "mail/SessionError.h"

#include <algorithm>

namespace qf {

namespace {

// Messages asked for ahead and not yet written are held in memory; past this many octets (by
// the server's sizes) the oldest is waited for before another is asked.
constexpr qint64 kMaxPendingBytes = 64 * 1024 * 1024;
// Copies written and not yet flushed: past either bound they are made durable together and
// their DELEs sent.
constexpr size_t kGroupMessages = 256;
constexpr qint64 kGroupBytes = 32 * 1024 * 1024;

KeepOrigin originOf(const MailboxValues &box, const CurrentMessage &m)
{
    return KeepOrigin{0, box.address, QByteArray(), m.MessageSize};
}

} // namespace

void Pop3SpamRemoval::dispose(const CurrentMessage &m, int n)
{
    if (!client_.pipelinesCommands()) {
        DisposeSpamPop3(
            app_, m, box_, logLines_, [this](int k) { client_.dele(k); }, n,
            [this](int k) { return client_.retr(k); });
        return;
    }
    // A stop that arrived while this message was examined: neither deleted nor recorded.
    if (!app_.CheckRunning)
        return;
    if (!app_.delSpamChecked || !box_.mayDelete || IsKeptByUser(app_, m.MessageId)) {
        RecordKeptSpam(app_, m, box_.address, n);
        return;
    }
    if (!app_.settings.QuarKeep_Checked) {
        client_.deleAhead(n);
        NoteDeletion(app_, m, logLines_, n);
        return;
    }
    if (!KeepsWholeMessage(app_, m.MessageSize)) {
        // Nothing to read: the header alone is kept, with the group's copies.
        group_.join();
        if (!KeepBeforeDelete(app_, m, originOf(box_, m), {}, &logLines_, true)) {
            RecordKeptSpam(app_, m, box_.address, n);
            return;
        }
        NoteDeletion(app_, m, logLines_, n);
        awaitDurable(Pending{m, n, 0, 0});
        return;
    }
    pending_.push_back({m, n, client_.retrAhead(n), std::max<qint64>(m.MessageSize, 0)});
    pendingBytes_ += pending_.back().size;
    NoteDeletion(app_, m, logLines_, n);
    takeArrived();
    while (pendingBytes_ > kMaxPendingBytes && !pending_.empty())
        keepFront();
}

void Pop3SpamRemoval::takeArrived()
{
    while (!pending_.empty() && client_.retrArrived(pending_.front().ticket))
        keepFront();
}

void Pop3SpamRemoval::finish()
{
    while (!pending_.empty())
        keepFront();
    commitKept();
}

void Pop3SpamRemoval::awaitDurable(const Pending &p)
{
    kept_.push_back(p);
    keptBytes_ += p.size;
    if (kept_.size() >= kGroupMessages || keptBytes_ >= kGroupBytes)
        commitKept();
}

void Pop3SpamRemoval::commitKept()
{
    if (kept_.empty())
        return;
    std::vector<Pending> group;
    group.swap(kept_);
    keptBytes_ = 0;
    QString error;
    if (!group_.commit(&error)) {
        for (const Pending &p : group)
            takeBack(p, error);
        return;
    }
    for (const Pending &p : group)
        client_.deleAhead(p.number);
}

void Pop3SpamRemoval::keepFront()
{
    const Pending p = pending_.front();
    pending_.pop_front();
    pendingBytes_ -= p.size;
    WholeMessage whole;
    bool read = true;
    try {
        whole.bytes = client_.takeRetr(p.ticket);
    } catch (const SessionError &e) {
        if (e.kind() == SessionError::Kind::Refused) {
            takeBack(p, ServerGaveNoMessage());
            return;
        }
        // Too large for a reply: the header is kept in its place.
        if (e.kind() != SessionError::Kind::TooLarge)
            throw;
        read = false;
    }
    group_.join();
    QString error;
    if (!StoreKeptCopy(app_, p.message, originOf(box_, p.message), read ? &whole : nullptr, &logLines_, &error)) {
        takeBack(p, error);
        return;
    }
    awaitDurable(p);
}

void Pop3SpamRemoval::takeBack(const Pending &p, const QString &why)
{
    // The notice stays where it was; the line after it says the message stayed.
    app_.memo.insertBeforeLast(NotKeptText(p.message, why));
    --app_.DeletedCount;
    if (app_.saveLog) {
        const QByteArray line = DeletionLogLine(p.message);
        for (qsizetype i = logLines_.size() - 1; i > 0; --i)
            if (logLines_.at(i) == line) {
                logLines_.remove(i);
                break;
            }
    }
    // Already counted as spam and suspected by the notice.
    if (app_.BoxContent.isOpen())
        AppendBoxContent(app_, p.message, RowSpam, p.number);
    RecordMessage(app_, p.message, box_.address, RowSpam, true);
}

} // namespace qf
