// The one exception type of the mail layer and the sessions: a network, protocol or
// server-refusal error, caught exactly where the check's error guards are.
#pragma once
#include <QByteArray>
#include <stdexcept>

namespace qf {

class SessionError : public std::runtime_error {
public:
    // OutOfStep: a reply that does not fit the request in its place (lost, repeated or extra
    // replies); the connection is dropped and nothing it asked for may be committed.
    enum class Kind { Network, Timeout, Closed, Refused, Protocol, TooLarge, Usage, OutOfStep };
    SessionError(Kind kind, const QByteArray &message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    // Windows-1251 or ASCII text, never containing a password.
    const QByteArray &message() const { return message_; }

private:
    Kind kind_;
    QByteArray message_;
};

} // namespace qf
