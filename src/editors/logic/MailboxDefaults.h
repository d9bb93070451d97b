// The rules of the mailbox properties dialog that need no window: default ports by protocol
// and SSL, the time-out bounds, and which ports the table's 16-bit field can hold.
#pragma once

namespace qf {

inline constexpr int kProtocolPop3 = 0;
inline constexpr int kProtocolImap = 1;

inline constexpr int kMinTimeout = 10;
inline constexpr int kMaxTimeout = 3600;
inline constexpr int kNewMailboxTimeout = 60;

// The port a protocol uses by default (110/995 POP3, 143/993 IMAP); -1 when no protocol is
// chosen, so the port field is left alone.
int DefaultPort(int protocolIndex, bool ssl);

// A time-out outside 10..3600 seconds becomes the nearer bound.
int ClampTimeout(int seconds);

// MB_PORT is a signed 16-bit field: a larger number would be stored wrapped and the check
// would then connect somewhere else.
inline constexpr int kMaxStoredPort = 32767;
inline constexpr int kMaxTcpPort = 65535;

} // namespace qf
