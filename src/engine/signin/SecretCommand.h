// A command that prints a mailbox's password or OAuth2 access token (a keyring's or password
// manager's client, a token helper): split into arguments like a shell line but never run
// through a shell, run without input and with a time limit; the first line it prints is the
// secret. What it prints is never shown, logged or kept.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qf::signin {

// Words as a POSIX shell splits them, without any expansion but a leading "~/": blanks
// separate, '…' is literal, "…" keeps \" \\ \$ \` escaped, a backslash outside quotes takes
// the next character. An unclosed quote or a trailing backslash: nullopt, `error` says which
// (Russian).
std::optional<QStringList> SplitCommandLine(const QString &line, QString *error = nullptr);

struct CommandSecret {
    bool ok = false;
    QByteArray secret;    // the first line printed, without its line end
    QByteArray failure;   // Windows-1251: why there is none (exit status, cut stderr)
};

// Runs the command line and takes the first line of its output. Everything but a clean exit
// (status 0) with a non-empty first line is a failure: not started, killed after
// `timeoutMs`, a non-zero status or a signal, nothing printed.
CommandSecret RunSecretCommand(const QString &line, int timeoutMs);

} // namespace qf::signin
