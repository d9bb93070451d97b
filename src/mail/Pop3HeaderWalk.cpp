#include "mail/Pop3HeaderWalk.h"

#include <algorithm>

namespace qf {

Pop3HeaderWalk::Pop3HeaderWalk(Pop3Client &client, int count, int last, int keepAliveEvery)
    : client_(client), count_(std::max(count, 0)), last_(std::clamp(last, 0, std::max(count, 0))),
      keepAliveEvery_(keepAliveEvery)
{
}

Pop3HeaderWalk::~Pop3HeaderWalk()
{
    client_.stopReadAhead();
}

void Pop3HeaderWalk::start()
{
    started_ = true;
    // RFC 2449 first: whether the headers may be asked for ahead. Then the sizes come with
    // the "LIST n" beside each "TOP n 0".
    if (client_.pipelining() && client_.readAheadAllowed()) {
        listEach_ = true;
    } else if (count_ > Pop3Client::kMaxListedMessages) {
        listEach_ = true;
    } else {
        try {
            sizes_ = client_.listAll(count_);
        } catch (const SessionError &e) {
            // RFC 1939 makes the bare LIST a must, yet a server that refuses it still answers
            // "LIST n"; any other failure has cost the connection.
            if (e.kind() != SessionError::Kind::Refused)
                throw;
            listEach_ = true;
        }
    }
    client_.startReadAhead(last_, keepAliveEvery_);
}

MailMessage Pop3HeaderWalk::header(int n)
{
    if (!started_)
        start();
    QByteArray header;
    try {
        header = client_.top(n, 0);
    } catch (const SessionError &e) {
        // The LIST n sent beside it is read too, so its reply is checked and not left kept.
        if (e.kind() == SessionError::Kind::TooLarge && client_.isConnected())
            size(n);
        throw;
    }
    MailMessage msg = MailMessage::parse(header);
    // A server that answers TOP with no header lines gets asked for the whole message.
    if (msg.isEmpty())
        msg = MailMessage::parse(client_.retr(n));
    return msg;
}

qint64 Pop3HeaderWalk::size(int n)
{
    if (!started_)
        start();
    if (!listEach_)
        return n >= 1 && n <= sizes_.size() ? sizes_.at(n - 1) : -1;
    return client_.list(n);
}

} // namespace qf
