#include "engine/learning/Learner.h"

#include "engine/learning/ChiCombine.h"
#include "engine/learning/HeaderTokens.h"
#include "mail/MailMessage.h"

#include <QCryptographicHash>
#include <QHash>
#include <algorithm>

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

LearnedVerdict Judge(const TokenStore &store, const QVector<QByteArray> &tokens, int spamCut, int hamCut,
                     const JudgeParams &params)
{
    LearnedVerdict v;
    const int spam = store.spamMessages(), ham = store.hamMessages();
    v.clues.reserve(tokens.size());
    for (const QByteArray &t : tokens) {
        const TokenCounts c = store.counts(t);
        if (c.spam == 0 && c.ham == 0)
            continue;
        const double p = TokenProbability(int(c.spam), int(c.ham), spam, ham, params.strength, params.prior);
        if (qAbs(p - 0.5) >= params.minDeviation)
            v.clues.append({t, p});
    }
    std::sort(v.clues.begin(), v.clues.end(),
              [](const Clue &a, const Clue &b) { return qAbs(a.probability - 0.5) > qAbs(b.probability - 0.5); });
    if (params.maxPerKind > 0) {
        // Tokens of one kind (one hop's names, one X-Mailer's words) say much the same thing.
        QHash<QByteArray, int> perKind;
        QVector<Clue> kept;
        for (const Clue &c : v.clues) {
            if (kept.size() >= params.maxClues)
                break;
            int &n = perKind[c.token.left(c.token.indexOf(':') + 1)];
            if (++n <= params.maxPerKind)
                kept.append(c);
        }
        v.clues = std::move(kept);
    }
    if (v.clues.size() > params.maxClues)
        v.clues.resize(params.maxClues);
    QVector<double> ps;
    ps.reserve(v.clues.size());
    for (const Clue &c : v.clues)
        ps.append(c.probability);
    v.score = CombineChi(ps);
    if (v.score * 100.0 >= spamCut)
        v.outcome = Outcome::Spam;
    else if (v.score * 100.0 <= hamCut)
        v.outcome = Outcome::Ham;
    return v;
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

LearnedVerdict Learner::judge(const MailMessage &msg, int spamCut, int hamCut)
{
    ensureLoaded();
    return Judge(store_, HeaderTokens(msg), spamCut, hamCut);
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
