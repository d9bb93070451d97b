// The learned token counts and the record of learned messages, held in memory and kept in
// one SQLite file of the data folder (tables Tokens, Totals, Learned). Learning is per
// message: the same message learned again counts once, learned as the other kind it moves.
#pragma once
#include "engine/learning/TokenTable.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <unordered_map>

namespace qf::learning {

enum class Kind : qint8 { None = 0, Spam = 1, Ham = 2 };
enum class LearnResult { Added, Moved, Already };

struct TokenCounts {
    quint32 spam = 0;
    quint32 ham = 0;
};

class TokenStore {
public:
    static constexpr int kDefaultBound = 1000000;
    static constexpr int kMaxRecords = 200000;   // learned messages remembered for moving

    int spamMessages() const { return spam_; }
    int hamMessages() const { return ham_; }
    int tokenCount() const { return int(tokens_.size()); }
    bool dirty() const { return dirty_; }

    TokenCounts counts(const QByteArray &token) const;
    TokenCounts counts(quint64 tokenHash) const;
    Kind learnedAs(quint64 messageKey) const;

    // Counts the message's tokens for `kind` (Spam or Ham); `day` marks the tokens as seen.
    LearnResult learn(quint64 messageKey, const QVector<QByteArray> &tokens, Kind kind, int day);
    void clear();
    // Past `bound` tokens, drops the rarest, oldest ones down to nine tenths of it.
    void prune(int bound = kDefaultBound);

    // A missing file is an empty store. A file that is not a token store is renamed to
    // "<name>.damaged" (nothing lost) and the store starts empty; `error` says so.
    bool load(const QString &path, QString *error);
    // Writes a new file beside the old one, flushes it and renames it over the old one.
    bool save(const QString &path, QString *error);

    static quint64 hashOf(const QByteArray &token);

private:
    struct Record {
        Kind kind = Kind::None;
        qint32 day = 0;
        QByteArray tokens;   // joined by '\n'
    };
    void count(const QVector<QByteArray> &tokens, Kind kind, int delta, int day);
    void trimRecords();

    TokenTable tokens_;
    std::unordered_map<quint64, Record> records_;
    int spam_ = 0, ham_ = 0;
    bool dirty_ = false;
};

} // namespace qf::learning
