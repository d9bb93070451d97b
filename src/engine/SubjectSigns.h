// The seven switchable subject heuristics that mark a message as spam when neither the
// sender lists nor the rules decided it.
#pragma once
#include <QByteArray>
#include <QList>

namespace qf {

struct RunningSettings;

// The number (1..7) of the first sign found, in the order: too long, too short,
// repetition, mixed alphabets, sent to a list, too many non-letters, no Cyrillic letter;
// 0 when none is. Texts are Windows-1251; a character is a byte. `recipients` are the
// addresses of every To line of the message (ToAddresses), `mailboxAddress` the address
// of the mailbox being checked; they are compared without regard to ASCII case.
int FindSubjectSpamSign(const QByteArray &subject, const QList<QByteArray> &recipients,
                        const QByteArray &mailboxAddress, const RunningSettings &s);

bool SubjectHasSpamSigns(const QByteArray &subject, const QList<QByteArray> &recipients,
                         const QByteArray &mailboxAddress, const RunningSettings &s);

} // namespace qf
