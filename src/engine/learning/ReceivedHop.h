// One Received hop as the receiving host wrote it (RFC 5321 section 4.4): "from HELO (rDNS
// [IP]) by HOST with PROTOCOL"; Exim writes "from rDNS ([IP] helo=HELO)", qmail "from rDNS
// (HELO name) (IP)". Read into views for the learning filter's tokens.
#pragma once
#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace qf::learning {

// The views point into `line`, the hop's text folded to lower case; the line is reused from
// one hop to the next.
struct Hop {
    QByteArray line;
    QByteArrayView helo, rdns, ip, by, with;
    bool forged = false;   // the receiving host noted the name "may be forged"
};

void ParseHop(QByteArrayView value, Hop &hop);

// How the name the peer gave itself compares with the name its address has: "none",
// "address", "bare", "no-rdns", "same", "same-domain" or "other".
const char *HeloClass(const Hop &hop);
// A reverse name that spells its own address out ("p253-7.dsl.example" for x.x.7.253): a
// dial-up or home line.
bool LooksDynamic(const Hop &hop);

bool IsIpv4(QByteArrayView text);
// Loopback, private and link-local addresses: hops inside someone's own network.
bool IsPrivateIpv4(QByteArrayView ip);
// The IPv4 network of an address: its first three parts.
QByteArrayView NetworkOf(QByteArrayView ip);
// The four parts of an IPv4 address; empty views when it is none.
std::array<QByteArrayView, 4> OctetsOf(QByteArrayView ip);

} // namespace qf::learning
