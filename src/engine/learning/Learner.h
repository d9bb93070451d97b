// The learning filter as the rest of the program sees it: learn a message as spam or as a
// letter, and judge one by its header. Owns the token store of the data folder, read on
// first use and written by save().
#pragma once
#include "engine/learning/HeaderTokens.h"
#include "engine/learning/TokenStore.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace qf {

class MailMessage;

namespace learning {

enum class Outcome { Unsure, Spam, Ham };

struct Clue {
    QByteArray token;
    double probability = 0.5;
};

struct LearnedVerdict {
    Outcome outcome = Outcome::Unsure;
    double score = 0.5;
    QVector<Clue> clues;   // the tokens that counted, strongest first (when asked for)
};

// How token counts become a score: Robinson's strength `s` and prior `x` for a token's
// probability, the least distance from 0.5 a token needs to count, how many of the strongest
// count at most, and how many of one kind (the prefix up to ':'; 0: no limit). Tokens of one
// kind tell much the same thing (the hosts of one chain, the words of one X-Mailer), and
// counting them as independent clues let one header outvote the rest. The values were
// chosen on a public corpus (bench/learning_accuracy.sh): by cross-validation, and by
// learning the earlier spam and judging the later. A hop's names, address and network
// counted as one kind with two clues a kind ranked the later spam better but scored all spam
// lower: at any cut-off that kept the letters' budget it caught less. A token seen once has
// to count strongly (leaving such tokens out cost 3 to 7 points of the spam caught within
// the letters' budget), so `s` stays small.
struct JudgeParams {
    double strength = 0.02;
    double prior = 0.5;
    double minDeviation = 0.1;
    int maxClues = 40;
    int maxPerKind = 1;
};

// Learned messages of each kind needed before a verdict is given.
constexpr int kMinLearned = 50;
// Default cut-offs, in hundredths of the score. The chi-square combining puts a header with
// strong clues both ways (a spam sent through a mailing list, or from a new host and mailer
// with an old kind of subject) near 0.5, and spam from hosts and mailers not yet learned
// lands a little below it. A lower letter cut-off lets the signs catch more of that spam, but
// the signs then judge more letters too: on the tuning mail 46 catches 85 % of the later spam
// instead of 78 % at 50 and judges 0.18 % of the letters spam (0.40 % at 40). Lower still
// costs letters of kinds not learned yet more than the tuning mail shows: on the corpus's
// later mail 20 judged 3.7 % of the ordinary letters spam (0.2 % at 46). Where the letters
// too come from another time than those learned (folds in time), 46 judges 2.1 % of them spam
// against 1.2 % at 50.
constexpr int kDefaultSpamCut = 90;
constexpr int kDefaultHamCut = 46;

// The identity of a message for learning: the same message read from a server and from a
// file gets the same key.
quint64 MessageKey(const MailMessage &msg);

// The score and outcome of `tokens` against `store`; cut-offs in hundredths. The clues are
// kept only `withClues`: a check needs the score alone, and copying them out costs more than
// the rest of the combining.
LearnedVerdict Judge(const TokenStore &store, const TokenList &tokens, int spamCut, int hamCut,
                     const JudgeParams &params = JudgeParams(), bool withClues = true);
LearnedVerdict Judge(const TokenStore &store, const QVector<QByteArray> &tokens, int spamCut, int hamCut,
                     const JudgeParams &params = JudgeParams());

class Learner {
public:
    explicit Learner(QString path) : path_(std::move(path)) {}

    const QString &path() const { return path_; }
    // Reads the store on first use; false with `error` when the file had to be set aside.
    bool ensureLoaded(QString *error = nullptr);
    TokenStore &store() { ensureLoaded(); return store_; }

    LearnResult learn(const MailMessage &msg, Kind kind, int day);
    LearnResult learnHeader(const QByteArray &rawHeader, Kind kind, int day);
    // At least kMinLearned of each kind learned.
    bool ready();
    LearnedVerdict judge(const MailMessage &msg, int spamCut, int hamCut, bool withClues = true);
    // The header as a check has it, read without parsing it into a message.
    LearnedVerdict judgeHeader(const QByteArray &rawHeader, int spamCut, int hamCut, bool withClues = true);
    // Prunes past the bound and writes the store when anything changed.
    bool save(QString *error = nullptr, int bound = TokenStore::kDefaultBound);

private:
    QString path_;
    TokenStore store_;
    TokenList tokens_;   // reused from one judged header to the next
    bool loaded_ = false;
};

// The file name of the store in the data folder.
inline constexpr const char *kStoreFileName = "Learned.db";

} // namespace learning
} // namespace qf
