// The rules of the mailbox properties dialog that need no window: default ports by protocol
// and security, the time-out bounds, the port range, and when the dialog warns that the
// password travels unencrypted.
#pragma once
#include <QString>

namespace qf {

inline constexpr int kProtocolPop3 = 0;
inline constexpr int kProtocolImap = 1;

inline constexpr int kMinTimeout = 10;
inline constexpr int kMaxTimeout = 3600;
inline constexpr int kNewMailboxTimeout = 60;

// The "Безопасность" choices, in the combo box's order. Stored as MB_SSL (TLS) and
// MB_STARTTLS (STARTTLS); neither is no encryption.
inline constexpr int kSecurityNone = 0;
inline constexpr int kSecurityTls = 1;
inline constexpr int kSecurityStartTls = 2;

// The port a protocol uses by default (POP3 110/995/110, IMAP 143/993/143 for no
// encryption, TLS, STARTTLS); -1 when no protocol is chosen, so the port field is left alone.
int DefaultPort(int protocolIndex, int security);

// Whether the server name is this computer (localhost, 127.0.0.0/8, ::1): no warning about
// a password sent unencrypted there.
bool IsLoopbackHost(const QString &host);

// A time-out outside 10..3600 seconds becomes the nearer bound.
int ClampTimeout(int seconds);

inline constexpr int kMaxTcpPort = 65535;

} // namespace qf
