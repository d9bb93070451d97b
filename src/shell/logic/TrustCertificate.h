// "--trust-certificate HOST:PORT [--starttls pop3|imap] [--yes]": connects, shows the
// certificate the server presents and why it fails verification, and after the user's "да"
// on the terminal (or --yes) pins exactly that certificate for HOST:PORT.
#pragma once
#include "platform/AppPaths.h"

#include <QString>
#include <QTextStream>

namespace qf {

// Exit status: 0 pinned (or nothing to pin: the certificate verifies), 1 not pinned
// (declined, no connection, no certificate), 2 bad arguments.
int RunTrustCertificate(const AppPaths &paths, const QString &hostPort, const QString &startTls,
                        bool yes, QTextStream &in, QTextStream &out, QTextStream &err);

} // namespace qf
