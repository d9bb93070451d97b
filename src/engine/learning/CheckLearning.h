// The learning filter inside a check and the statistics window: the learned verdict of the
// current message, learning from the sender lists, and the headers rows were judged on.
#pragma once
#include "engine/learning/Learner.h"

#include <QByteArray>
#include <QHash>
#include <QQueue>

namespace qf {

class AppCore;
struct CurrentMessage;

namespace learning {

// The headers of the last messages checked, by row identity, so that a statistics row can
// be learned after the check. Bounded: the oldest go first.
class RecentHeaders {
public:
    static constexpr int kBound = 5000;
    void remember(const QByteArray &key, const QByteArray &rawHeader);
    QByteArray find(const QByteArray &key) const { return headers_.value(key); }
    int size() const { return int(headers_.size()); }

private:
    QHash<QByteArray, QByteArray> headers_;
    QQueue<QByteArray> order_;
};

// The identity of a statistics row: Message-ID, sender and subject as the row holds them.
QByteArray RowKey(const QByteArray &messageId, const QByteArray &fromAddress, const QByteArray &subject);

// Unsure unless "Учитывать обучение" is on and enough is learned; else the learned outcome
// of the current message, its score in `score`.
Outcome LearnedOutcome(AppCore &app, const CurrentMessage &m, double *score = nullptr);

// A message of a listed sender met by a check: learned as spam (black list) or letter,
// when learning is on.
void LearnFromSenderList(AppCore &app, const CurrentMessage &m, bool spam);

// Learns the message of a statistics row, when its header is still kept. False otherwise.
bool LearnRow(AppCore &app, const QByteArray &rowKey, Kind kind);

} // namespace learning
} // namespace qf
