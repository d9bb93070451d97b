// The verdict for one message of a check: sender list, rules, subject signs and IP list,
// by the filtering mode; and the readers of the raw header text that feed it (the sender's
// address is SenderAddress's).
#pragma once
#include "engine/AppCore.h"
#include "engine/CurrentMessage.h"
#include "engine/RuleMatcher.h"

#include <QByteArray>
#include <functional>

namespace qf {

// Verdict codes stored in a statistics row's TYPE.
enum RowType : qint16 { RowPassed = 1, RowUnrecognised = 2, RowSpam = 3 };

// The mailbox being checked, as read when its session began.
struct MailboxValues {
    QByteArray address;    // MB_ADRESS
    bool mayDelete = false; // MB_DEL
};

// Everything one classification works on besides the application object.
struct ClassifyScope {
    AppCore &app;
    CurrentMessage &message;
    const RuleSet &rules;          // prepared once per session from RulTable
    MailboxValues mailbox;
    bool imap = false;             // the white list then counts as decided by a rule
    // The protocol's spam disposal (DisposeSpamPop3 or the IMAP one) for message n.
    std::function<void(int n)> disposeSpam;
};

// Decides the message and carries the outcome out: a statistics row, or the spam disposal.
// Renews BL_DATA of a black-listed sender. Table errors are not caught here.
void ClassifyMessage(ClassifyScope &scope, int n);

// The rules of RulTable in table order; an empty set when the table is closed.
RuleSet LoadRuleSet(const MemTable &RulTable);

// The address of the first "To:" line that follows a CR LF (case-sensitive): the text in
// angle brackets, else the whole line trimmed. Empty when there is no such line.
QByteArray ParseToAddress(const QByteArray &raw);
// The IP list holds the address (or, with IPLan_Checked, its network: the first three
// numbers, or the /64 of an IPv6 address). False
// when IPSave_Checked is off or the list is closed. Hash look-up, no scan.
bool IsListedIp(const AppCore &app, const QByteArray &address);
// "192.168.100.7" gives "192.168.100"; fewer dots give a shorter text. An IPv6 address
// gives its /64 network ("2a02:6b8:0:1::"), an IPv6 text that is no address the empty text.
QByteArray NetworkOfAddress(const QByteArray &address);

// Six characters starting eight after the first "charset" (case-sensitive); empty without.
QByteArray HeaderCharsetOf(const QByteArray &raw);

} // namespace qf
