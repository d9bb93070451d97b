// The headers and sizes of a maildrop's messages, read in ascending order, as a check, the
// deletion of marked messages and the viewer's search by Message-ID need them: each header
// from "TOP n 0" ("RETR n" when that gives no header lines). Where the server announces
// PIPELINING they are asked for ahead with "LIST n" beside each (Pop3Client::startReadAhead),
// whose echo of n ties the header to its message and gives its size; otherwise the sizes
// come from one LIST ("LIST n" each where the server refuses it). Nothing is sent before
// the first header.
#pragma once
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"

#include <QVector>

namespace qf {

class Pop3HeaderWalk {
public:
    // `count`: the STAT count; `last`: the last message the walk is expected to reach (a
    // per-session limit), at most `count`. Messages past it are still read when asked for,
    // without read-ahead. `keepAliveEvery`: the caller's "NOOP" comes before every message
    // that is a multiple of it, so it can be sent ahead with the headers (0: none).
    Pop3HeaderWalk(Pop3Client &client, int count, int last, int keepAliveEvery = 0);
    ~Pop3HeaderWalk();
    Pop3HeaderWalk(const Pop3HeaderWalk &) = delete;
    Pop3HeaderWalk &operator=(const Pop3HeaderWalk &) = delete;

    // The header of message n. A refusal or a failure is a SessionError; a header over
    // Pop3Client::kMaxTopBytes is SessionError(TooLarge) with the connection kept, so the
    // walk can go on with the next message.
    MailMessage header(int n);
    // The size of message n in octets; -1 when the server does not give it as a number.
    qint64 size(int n);

private:
    void start();

    Pop3Client &client_;
    int count_;
    int last_;
    int keepAliveEvery_;
    bool started_ = false;
    bool listEach_ = false;      // the bare LIST was refused: "LIST n" for each message
    QVector<qint64> sizes_;
};

} // namespace qf
