#include "engine/learning/Learner.h"

#include "engine/learning/ChiCombine.h"
#include "engine/learning/HeaderTokens.h"
#include "mail/MailMessage.h"

#include <QCryptographicHash>
#include <algorithm>

namespace qf::learning {

namespace {

constexpr double kMinStrength = 0.1;   // tokens nearer 0.5 than this say nothing
constexpr int kMaxClues = 150;

} // namespace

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

LearnedVerdict Judge(const TokenStore &store, const QVector<QByteArray> &tokens, int spamCut, int hamCut)
{
    LearnedVerdict v;
    const int spam = store.spamMessages(), ham = store.hamMessages();
    v.clues.reserve(tokens.size());
    for (const QByteArray &t : tokens) {
        const TokenCounts c = store.counts(t);
        if (c.spam == 0 && c.ham == 0)
            continue;
        const double p = TokenProbability(int(c.spam), int(c.ham), spam, ham);
        if (qAbs(p - 0.5) >= kMinStrength)
            v.clues.append({t, p});
    }
    std::sort(v.clues.begin(), v.clues.end(),
              [](const Clue &a, const Clue &b) { return qAbs(a.probability - 0.5) > qAbs(b.probability - 0.5); });
    if (v.clues.size() > kMaxClues)
        v.clues.resize(kMaxClues);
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
