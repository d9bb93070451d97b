/*
 * Checks how the sender's IP address is taken from a message's Received chain and how address
 * texts are normalized and classed. SenderAddressOf reads the Received hops from the top down,
 * passes over private, local and provider hops, and returns the canonical address of the first
 * public sender, or an empty text if there is none. CanonicalIpText turns an IPv4 or IPv6 text
 * into one normal form, or an empty text if it is invalid, and IsPublicIp judges that form.
 * Ipv6Network keeps the first 64 bits of an IPv6 address.
 */
#include "engine/SenderAddress.h"
#include "mail/MailMessage.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

// The hop from the Internet, as the provider's edge server records it.
const QByteArray kInternetHop = "Received: from mail.sender.example (mail.sender.example [198.51.100.23])\r\n"
                                "\tby mx1.provider.ru (Postfix) with ESMTPS id 4F2A;\r\n"
                                "\tMon, 15 Dec 2026 10:00:00 +0300\r\n";
// What the spammer wrote below it: never read while a hop above names a sender.
const QByteArray kForgedBelow = "Received: from innocent.example ([203.0.113.77]) by mail.sender.example;\r\n"
                                " Mon, 15 Dec 2026 09:59:00 +0300\r\n";
// Holds no Received line and no bracketed address, so any address found must come from the hops
// placed above it.
const QByteArray kTail = "From: a@sender.example\r\nSubject: x\r\n";

QByteArray chainOf(const QByteArray &top)
{
    return top + kInternetHop + kForgedBelow + kTail;
}

} // namespace

TEST(SenderAddress, ReceivedChains)
{
    // The cases show that a name inside the parentheses, such as relay.PROVIDER.ru., places a hop
    // in the provider's domain regardless of letter case or a trailing dot, while the HELO name
    // after "from" does not. Only the bracket in the from part counts; one after "by" or in the
    // date is ignored.
    const struct {
        const char *name;
        QByteArray header;
        QByteArray expected;
    } cases[] = {
        {"the edge hop alone", chainOf(""), "198.51.100.23"},
        {"private relay on top",
         chainOf("Received: from mx1.provider.ru (unknown [10.161.64.7]) by mail-in.corp.test (Postfix);\r\n"
                 " Mon, 15 Dec 2026 10:00:02 +0300\r\n"),
         "198.51.100.23"},
        {"local filter re-injecting",
         chainOf("Received: from localhost (localhost [127.0.0.1])\r\n"
                 "\tby mx1.provider.ru (Postfix) with ESMTP id 1;\r\n\tMon, 15 Dec 2026 10:00:03 +0300\r\n"
                 "Received: from mx1.provider.ru ([127.0.0.1])\r\n"
                 "\tby localhost (mx1.provider.ru [127.0.0.1]) (amavisd-new, port 10024)\r\n"
                 "\twith ESMTP id 2; Mon, 15 Dec 2026 10:00:02 +0300\r\n"),
         "198.51.100.23"},
        {"the provider's IPv6 relays, public addresses",
         chainOf("Received: from mxback7.provider.ru (mxback7.provider.ru [IPv6:2a02:6b8:c0e:500:1:45:d181:d507])\r\n"
                 "\tby forward100.provider.ru (Yandex) with ESMTP id 3; Mon, 15 Dec 2026 10:00:04 +0300\r\n"
                 "Received: from mx1.provider.ru (mx1.provider.ru [2a02:6b8:c0e:500::7])\r\n"
                 "\tby mxback7.provider.ru with LMTP id 4; Mon, 15 Dec 2026 10:00:03 +0300\r\n"),
         "198.51.100.23"},
        {"shared, link-local, unique-local and mapped private hops",
         chainOf("Received: from a.other.test (a.other.test [100.64.1.1]) by mx0.provider.ru; x\r\n"
                 "Received: from b.other.test (b.other.test [169.254.3.3]) by a.other.test; x\r\n"
                 "Received: from c.other.test (c.other.test [IPv6:fe80::1]) by b.other.test; x\r\n"
                 "Received: from d.other.test (d.other.test [fd12:3456::9]) by c.other.test; x\r\n"
                 "Received: from e.other.test (e.other.test [IPv6:::ffff:192.168.1.9]) by d.other.test; x\r\n"
                 "Received: from f.other.test (f.other.test [IPv6:::1]) by e.other.test; x\r\n"
                 "Received: from g.other.test (g.other.test [172.31.0.2]) by f.other.test; x\r\n"
                 "Received: from h.other.test (h.other.test [0.1.2.3]) by g.other.test; x\r\n"),
         "198.51.100.23"},
        {"a local pickup on top names no host",
         chainOf("Received: by mx1.provider.ru (Postfix, from userid 0) id 5; x\r\n"), "198.51.100.23"},
        {"an IPv6 sender", "Received: from smtp.v6.example (smtp.v6.example [IPv6:2001:DB8:0:0:1:0:0:1])\r\n"
                           "\tby mx1.provider.ru with ESMTP; x\r\n" + kTail,
         "2001:db8::1:0:0:1"},
        {"an IPv6 sender without the prefix", "Received: from h.v6.example ([2001:db8:aa::0012]) by mx.provider.ru; x\r\n",
         "2001:db8:aa::12"},
        {"an IPv4-mapped public sender", "Received: from h.example ([IPv6:::ffff:198.51.100.9]) by mx.provider.ru; x\r\n",
         "198.51.100.9"},
        {"Exim's form", "Received: from [198.51.100.40] (helo=mx.provider.ru)\r\n"
                        "\tby smtp.provider.ru with esmtp (Exim 4.96); x\r\n",
         "198.51.100.40"},
        {"a sender naming itself after the provider is judged by the verified name",
         "Received: from mx9.provider.ru (unknown [198.51.100.66]) by mx1.provider.ru; x\r\n" + kForgedBelow,
         "198.51.100.66"},
        {"a verified name in the provider's domain",
         "Received: from helo.anything (relay.PROVIDER.ru. [198.51.100.5]) by mx1.provider.ru; x\r\n" + kInternetHop,
         "198.51.100.23"},
        {"no public hop at all",
         "Received: from localhost (localhost [127.0.0.1]) by mx1.provider.ru; x\r\n"
         "Received: from pc.lan (pc.lan [192.168.0.10]) by localhost; x\r\n" + kTail,
         ""},
        {"a bracket that is not an address",
         "Received: from h.example (HELO [mail server]) by mx1.provider.ru; x\r\n"
         "Received: from x.example ([1.2.3]) by h.example; x\r\n"
         "Received: from y.example ([256.1.1.1]) by x.example; x\r\n"
         "Received: from z.example ([fe80::1%eth0]) by y.example; x\r\n" + kTail,
         ""},
        {"a bad bracket before the address in one hop",
         "Received: from h.example (HELO [mail server]) ([198.51.100.8]) by mx1.provider.ru; x\r\n", "198.51.100.8"},
        {"a bracket of the by clause or of a comment of the date is not the sender's",
         "Received: from h.example (h.example) by mx1.provider.ru ([192.0.2.1]) with SMTP; [198.51.100.3]\r\n", ""},
        {"a bracket elsewhere in the header", "X-Note: [198.51.100.1]\r\n" + kTail, ""},
        {"no header", "", ""},
    };
    // Each header is parsed as a whole message, so folded continuation lines belong to their
    // Received hop.
    for (const auto &c : cases)
        EXPECT_EQ(SenderAddressOf(MailMessage::parse(c.header)), c.expected) << c.name;
}

TEST(SenderAddress, AddressTextsAndTheirReach)
{
    const struct {
        QByteArray text, canonical;
        bool isPublic;
    } cases[] = {
        {"198.51.100.23", "198.51.100.23", true},
        {" 8.8.8.8 ", "8.8.8.8", true},
        {"010.001.2.3", "10.1.2.3", false},
        {"100.63.255.255", "100.63.255.255", true},
        {"100.64.0.0", "100.64.0.0", false},
        {"100.127.255.255", "100.127.255.255", false},
        {"100.128.0.0", "100.128.0.0", true},
        {"172.15.0.1", "172.15.0.1", true},
        {"172.16.0.1", "172.16.0.1", false},
        {"172.32.0.1", "172.32.0.1", true},
        {"169.254.0.1", "169.254.0.1", false},
        {"192.168.255.1", "192.168.255.1", false},
        {"127.8.8.8", "127.8.8.8", false},
        {"0.0.0.0", "0.0.0.0", false},
        {"IPv6:2A02:06B8:0000:0000:0000:0000:0000:0001", "2a02:6b8::1", true},
        {"ipv6:2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", true},   // a single zero stays
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1", true},                // the longer run is shortened
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", true},          // the first of equal runs
        {"::1", "::1", false},
        {"::", "::", false},
        {"fe80::1", "fe80::1", false},
        {"febf::1", "febf::1", false},
        {"fec0::1", "fec0::1", true},
        {"fc00::1", "fc00::1", false},
        {"fdff::1", "fdff::1", false},
        {"::ffff:10.0.0.1", "10.0.0.1", false},
        {"::ffff:c633:6417", "198.51.100.23", true},
        {"1.2.3", "", false},
        {"1.2.3.4.5", "", false},
        {"1.2.3.-4", "", false},
        {"1..3.4", "", false},
        {"256.1.1.1", "", false},
        {"1.2.3.4.", "", false},
        {"1.2.3.0004", "", false},
        {"080.2.3.4", "80.2.3.4", true},
        {"2001:db8::1::2", "", false},
        {"mail server", "", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CanonicalIpText(c.text), c.canonical) << c.text.constData();
        // Reach is judged on the canonical text, so an empty canonical text from bad input always
        // counts as not public.
        EXPECT_EQ(IsPublicIp(c.canonical), c.isPublic) << c.text.constData();
    }
    // The first four groups are kept: 2a02:6b8::1 expands to 2a02:06b8:0:0:…, which gives
    // 2a02:6b8::, while an IPv4 address has no network and gives an empty text.
    EXPECT_EQ(Ipv6Network("2a02:6b8:c0e:500:1:45:d181:d507"), "2a02:6b8:c0e:500::");
    EXPECT_EQ(Ipv6Network("2a02:6b8::1"), "2a02:6b8::");
    EXPECT_EQ(Ipv6Network("198.51.100.23"), "");
}
