// Putting a kept message back: for an IMAP mailbox an APPEND into the folder it came from,
// with its original flags and date; a POP3 server takes nothing back, so its .eml is named.
#pragma once
#include "engine/AppCore.h"
#include "mail/ImapClient.h"

#include <QByteArray>

namespace qf {

struct RestoreOutcome {
    bool restored = false;   // put back on the server and removed from the quarantine
    QByteArray text;         // what to tell the user (Windows-1251)
};

// Restores kept message `id`. The mailbox is found in MailBoxMT by its address; `client` is
// connected, used and logged out here. Network failures become the outcome's text.
RestoreOutcome RestoreFromQuarantine(AppCore &app, ImapClient &client, qint64 id);

} // namespace qf
