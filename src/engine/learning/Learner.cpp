#include "engine/learning/Learner.h"

#include "engine/learning/ChiCombine.h"
#include "engine/learning/HeaderTokens.h"
#include "mail/MailMessage.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>

namespace qf::learning {

quint64 MessageKey(const MailMessage &msg)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    const QByteArray id = msg.messageId().trimmed();
    if (!id.isEmpty()) {
        // Delivery adds lines at the top (Received, Delivered-To), so the whole header
        // would differ between the server's copy and a saved one; these do not.
        h.addData(id);
        h.addData("\n");
        h.addData(msg.headerValue("Date"));
        h.addData("\n");
        h.addData(msg.headerValue("From"));
        h.addData("\n");
        h.addData(msg.headerValue("Subject"));
    } else {
        h.addData(msg.rawHeader());
    }
    const QByteArray r = h.result();
    quint64 k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | static_cast<unsigned char>(r.at(i));
    return k & 0x7fffffffffffffffull;   // fits SQLite's signed integer key
}

namespace {

// The clues of a header's tokens and its score: `hashAt(i)` and `textAt(i)` read token i of n.
template <typename HashAt, typename TextAt>
LearnedVerdict judgeTokens(const TokenStore &store, int n, HashAt hashAt, TextAt textAt, int spamCut, int hamCut,
                           const JudgeParams &params, bool withClues)
{
    struct Candidate {
        double probability;
        qint64 strength;   // |p - 0.5| in steps of 1e-12: a letter-only and a spam-only token of
                           // the same counts tie, where their doubles differ in the last bit
        int index;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(n));
    const int spam = store.spamMessages(), ham = store.hamMessages();
    for (int i = 0; i < n; ++i) {
        const TokenCounts c = store.counts(hashAt(i));
        if (c.spam == 0 && c.ham == 0)
            continue;
        const double p = TokenProbability(int(c.spam), int(c.ham), spam, ham, params.strength, params.prior);
        const double strength = qAbs(p - 0.5);
        if (strength >= params.minDeviation)
            candidates.push_back({p, qint64(std::llround(strength * 1e12)), i});
    }
    // Strongest first; among equals, the earlier token, so that a verdict never depends on
    // the sort's whims.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.strength != b.strength ? a.strength > b.strength : a.index < b.index;
    });
    LearnedVerdict v;
    std::vector<quint64> kinds;   // of the clues taken, one entry per clue
    QVector<double> ps;
    ps.reserve(qMin(params.maxClues, int(candidates.size())));
    if (withClues)
        v.clues.reserve(ps.capacity());
    for (const Candidate &c : candidates) {
        if (ps.size() >= params.maxClues)
            break;
        const QByteArrayView text = textAt(c.index);
        if (params.maxPerKind > 0) {
            // Tokens of one kind (one chain's hosts, one X-Mailer's words) say much the same thing.
            const quint64 kind = TokenHash(text.first(text.indexOf(':') + 1));
            if (std::count(kinds.begin(), kinds.end(), kind) >= params.maxPerKind)
                continue;
            kinds.push_back(kind);
        }
        if (withClues)
            v.clues.append({text.toByteArray(), c.probability});
        ps.append(c.probability);
    }
    v.score = CombineChi(ps);
    if (ps.isEmpty())
        return v;   // nothing learned speaks about it: unsure whatever the cut-offs
    if (v.score * 100.0 >= spamCut)
        v.outcome = Outcome::Spam;
    else if (v.score * 100.0 <= hamCut)
        v.outcome = Outcome::Ham;
    return v;
}

} // namespace

LearnedVerdict Judge(const TokenStore &store, const TokenList &tokens, int spamCut, int hamCut,
                     const JudgeParams &params, bool withClues)
{
    return judgeTokens(
        store, tokens.size(), [&](int i) { return tokens.hashAt(i); }, [&](int i) { return tokens.at(i); }, spamCut,
        hamCut, params, withClues);
}

LearnedVerdict Judge(const TokenStore &store, const QVector<QByteArray> &tokens, int spamCut, int hamCut,
                     const JudgeParams &params)
{
    return judgeTokens(
        store, int(tokens.size()), [&](int i) { return TokenHash(tokens.at(i)); },
        [&](int i) { return QByteArrayView(tokens.at(i)); }, spamCut, hamCut, params, true);
}

bool Learner::ensureLoaded(QString *error)
{
    if (loaded_)
        return true;
    loaded_ = true;
    return store_.load(path_, error);
}

LearnResult Learner::learn(const MailMessage &msg, Kind kind, int day)
{
    ensureLoaded();
    return store_.learn(MessageKey(msg), HeaderTokens(msg), kind, day);
}

LearnResult Learner::learnHeader(const QByteArray &rawHeader, Kind kind, int day)
{
    return learn(MailMessage::parse(rawHeader), kind, day);
}

bool Learner::ready()
{
    ensureLoaded();
    return store_.spamMessages() >= kMinLearned && store_.hamMessages() >= kMinLearned;
}

LearnedVerdict Learner::judge(const MailMessage &msg, int spamCut, int hamCut, bool withClues)
{
    return judgeHeader(msg.rawHeader(), spamCut, hamCut, withClues);
}

LearnedVerdict Learner::judgeHeader(const QByteArray &rawHeader, int spamCut, int hamCut, bool withClues)
{
    ensureLoaded();
    HeaderTokens(rawHeader, tokens_);
    return Judge(store_, tokens_, spamCut, hamCut, JudgeParams(), withClues);
}

bool Learner::save(QString *error, int bound)
{
    if (!loaded_)
        return true;
    store_.prune(bound);
    if (!store_.dirty())
        return true;
    return store_.save(path_, error);
}

} // namespace qf::learning
