// The address of the server that handed a message to the user's provider, read from the
// Received chain, and the texts the IP list keeps for addresses and their networks.
#pragma once
#include <QByteArray>
#include <QList>

namespace qf {

class MailMessage;

// Walks the Received values (unfolded, the newest first) from the top: a hop whose `from`
// host lies in the domain of the topmost `by` host (the same last two labels) is the
// provider passing mail between its own machines, and a hop whose bracketed address is not
// a public one (private, loopback, link-local, shared, unique-local, IPv4-mapped forms of
// them) is a local relay or filter; both are skipped. The first remaining hop with an
// address gives it, in canonical text. Empty when no hop does.
QByteArray SenderAddressOfChain(const QList<QByteArray> &received);
// The same for a parsed header.
QByteArray SenderAddressOf(const MailMessage &msg);

// The canonical text of an IPv4 ("203.0.113.5") or IPv6 ("2a02:6b8::1", RFC 5952) address,
// with or without the "IPv6:" prefix of a mail header; an IPv4-mapped IPv6 address gives its
// IPv4 text. Empty when the text is not an address.
QByteArray CanonicalIpText(const QByteArray &text);
// False for addresses that never name a sender on the Internet (see above).
bool IsPublicIp(const QByteArray &canonical);
// The IPv6 /64 network of a canonical IPv6 address in canonical text ("2a02:6b8:0:1::");
// empty for anything else.
QByteArray Ipv6Network(const QByteArray &canonical);

} // namespace qf
