// The tokens the learning filter reads from a header block: decoded words of the Subject
// and the display name (case-folded, Cyrillic and Latin alike), sender address parts, the
// Received hops, identifiers of the sending software, list and authentication marks, the
// time of sending and the header names. Each token carries a short prefix of its kind.
#pragma once
#include <QByteArray>
#include <QVector>

namespace qf {

class MailMessage;

namespace learning {

// Every distinct token of the header, in first-seen order. Never fails; a malformed
// header gives the tokens that can be read.
QVector<QByteArray> HeaderTokens(const MailMessage &msg);
QVector<QByteArray> HeaderTokens(const QByteArray &rawHeader);

// Windows-1251 text in lower case (Latin and Cyrillic; Ё folds to е).
QByteArray FoldCase(const QByteArray &text);

} // namespace learning
} // namespace qf
