// The Received lines a letter gathers at the user's provider today: its own IPv6 relay, a
// local filter re-injecting the mail and a private relay above the hop from the Internet,
// which names the sending server.
#pragma once
#include <QByteArray>

namespace qf::test {

inline QByteArray throughProvider(const QByteArray &server, const QByteArray &address)
{
    return "Received: from mx1.provider.test (mx1.provider.test [IPv6:2a02:6b8:c0e:500:1:45:d181:d507])\r\n"
           "\tby mxback3.provider.test with LMTP id 9; Mon, 14 Dec 2026 10:00:04 +0300\r\n"
           "Received: from localhost (localhost [127.0.0.1])\r\n"
           "\tby mx1.provider.test (Postfix) with ESMTP; Mon, 14 Dec 2026 10:00:03 +0300\r\n"
           "Received: from in7.provider.test (unknown [10.161.64.7])\r\n"
           "\tby mx1.provider.test (Postfix) with ESMTP; Mon, 14 Dec 2026 10:00:02 +0300\r\n"
           "Received: from " + server + " (" + server + " [" + address + "])\r\n"
           "\tby in7.provider.test (Postfix) with ESMTPS; Mon, 14 Dec 2026 10:00:01 +0300\r\n";
}

} // namespace qf::test
