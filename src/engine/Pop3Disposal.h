// Spam removal from a POP3 maildrop during a check. Where the server pipelines (RFC 2449),
// a message judged spam costs no round trip: the read of its copy for the quarantine
// ("RETR n") goes into the walk's ordered stream, the copy is written once that reply has
// come, and once the copies of a group are flushed to the disk together "DELE n" is sent,
// also without a wait. Nothing is final before the
// QUIT, which follows finish(). The deletion notice, log line and counts come at once, in
// message order, as one at a time; a copy that fails afterwards takes them back and leaves
// the message on the server, recorded as spam. Without pipelining each message is disposed
// of in its turn (DisposeSpamPop3).
#pragma once
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"
#include "engine/QuarantineKeep.h"
#include "mail/Pop3Client.h"

#include <QByteArray>
#include <QVector>
#include <deque>
#include <vector>

namespace qf {

class Pop3SpamRemoval {
public:
    Pop3SpamRemoval(AppCore &app, Pop3Client &client, const MailboxValues &box, QVector<QByteArray> &logLines)
        : app_(app), client_(client), box_(box), logLines_(logLines) {}

    // The disposal of message n just judged spam (the check's disposeSpam).
    void dispose(const CurrentMessage &m, int n);
    // Writes the copies whose messages have come and sends their DELEs; no wait.
    void takeArrived();
    // Waits for every copy still due, writes it and sends its DELE. Before the QUIT; a lost
    // connection throws, leaving the rest undone (without QUIT nothing was deleted).
    void finish();

private:
    struct Pending {
        CurrentMessage message;
        int number = 0;
        qint64 ticket = 0;
        qint64 size = 0;
    };
    void keepFront();
    void awaitDurable(const Pending &p);
    void commitKept();
    void takeBack(const Pending &p, const QString &why);

    AppCore &app_;
    Pop3Client &client_;
    MailboxValues box_;
    QVector<QByteArray> &logLines_;
    std::deque<Pending> pending_;
    qint64 pendingBytes_ = 0;
    // Copies written in the group, their DELEs not yet sent.
    KeepGroup group_{app_};
    std::vector<Pending> kept_;
    qint64 keptBytes_ = 0;
};

} // namespace qf
