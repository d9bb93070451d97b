// Tuning the learning filter in-process, by cross-validation inside the folders it is given
// (one message file each, as bench/learning_accuracy.sh lays the corpus out). Every message
// is judged by a store learned from the other folds, so no message judges itself.
//
// Usage: learning_tune --spam DIR… --ham DIR… [--folds N | --time | --chrono[-spam] F] [--s S] [--x X]
//                      [--mindev D] [--clues N] [--sweep] [--show N]
//   --time    folds of neighbouring messages instead of shuffled ones: each folder's files in
//             name order (the order of arrival in the corpus) cut into N runs, so that what is
//             judged is mostly mail of another time than what was learned
//   --chrono F  each folder's messages in the order they arrived (the date of the topmost
//             Received, else the Date): the earliest share F learned by every fold's store, the
//             rest judged and never learned, as the program meets mail that comes after what it
//             learned (spam drifts: new hosts, new mailers, new subjects). For letters too
//             (--chrono 0.6) it shows what letters of kinds not learned yet cost: at a letter
//             cut-off of 20 it judged 3.3 % of the ordinary letters spam, where the shuffled
//             folds said 0.2 % and the corpus's later letters, checked, came to 3.7 %
//   --chrono-spam F  the same for the spam folders only; the letters in shuffled folds
//   --spam-cut N --ham-cut N  the cut-offs (hundredths) of the whole verdict (default: the
//             program's own)
//   --sweep   every combination of a grid of s, x, min-deviation and clue counts, one line each
//   --grid "S,…;X,…;D,…;N,…"  the values --sweep tries
//   --show N  the N worst-judged letters and spam with their strongest tokens
//   --drop P,Q  tokens starting with these prefixes left out (to see what a kind is worth)
//   --dump    prints every message's tokens instead (to compare two builds of the tokenizer)
// Prints, for the chosen settings, the share of spam above and of letters above each
// cut-off, the best cut-off that keeps letters judged spam at or under 0.5 % (and the same for
// the first letters' folder alone, with what that costs the others), and the whole
// verdict as a check gives it with no lists or rules: the learned spam and letter, and for
// "unsure" the subject signs at their defaults, for a mailbox none of the mail was sent to
// (as in bench/learning_heldout.cpp).
#include "data/Settings.h"
#include "engine/CurrentMessage.h"
#include "engine/SessionSteps.h"
#include "engine/SubjectSigns.h"
#include "engine/learning/HeaderTokens.h"
#include "engine/learning/Learner.h"
#include "engine/learning/MailSources.h"
#include "engine/learning/WrittenDate.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qf;
using namespace qf::learning;

namespace {

struct Message {
    QByteArray header;
    QVector<QByteArray> tokens;
    bool spam = false;
    int fold = 0;
    int folder = 0;
    bool sign = false;   // a subject sign at its default fires on it
    enum Role { Both, LearnedOnly, JudgedOnly } role = Both;
};

QStringList folders;

struct Scored {
    double score;
    int index;
};

struct Figures {
    double recallAtHalf = 0;   // spam caught with letters misjudged at most 0.5 %
    double cutAtHalf = 1;
    double recallAtTenth = 0;  // … at most 0.1 %
    double cutAtTenth = 1;
};

// The lowest cut-off c (score > c is spam) that keeps the misjudged letters at most `share`.
void bestCut(const std::vector<double> &spam, const std::vector<double> &ham, double share, double *cut, double *recall)
{
    std::vector<double> h = ham;
    std::sort(h.begin(), h.end(), std::greater<double>());
    const size_t allowed = size_t(share * double(h.size()));
    // Scores strictly above the (allowed+1)-th highest letter score are spam.
    const double c = allowed < h.size() ? h[allowed] : 0.0;
    size_t caught = 0;
    for (double s : spam)
        caught += s > c;
    *cut = c;
    *recall = spam.empty() ? 0 : double(caught) / double(spam.size());
}

Figures figuresOf(const std::vector<Message> &all, const std::vector<double> &scores)
{
    std::vector<double> spam, ham;
    for (size_t i = 0; i < all.size(); ++i)
        (all[i].spam ? spam : ham).push_back(scores[i]);
    Figures f;
    bestCut(spam, ham, 0.005, &f.cutAtHalf, &f.recallAtHalf);
    bestCut(spam, ham, 0.001, &f.cutAtTenth, &f.recallAtTenth);
    return f;
}

struct Runner {
    std::vector<Message> all;
    std::vector<TokenStore> stores;   // one per fold: learned from every other fold
    int folds = 5;
    bool timeSplit = false;
    double chrono = 0;        // > 0: the earlier share of each folder learned, the rest judged
    bool chronoSpamOnly = false;

    void build()
    {
        const int n = folds;
        stores.assign(size_t(n), TokenStore());
        for (size_t i = 0; i < all.size(); ++i)
            for (int f = 0; f < n; ++f)
                if (all[i].role == Message::LearnedOnly || (all[i].role == Message::Both && all[i].fold != f))
                    stores[size_t(f)].learn(quint64(i + 1), all[i].tokens, all[i].spam ? Kind::Spam : Kind::Ham, 1);
    }

    // Scores of every message, each judged by the store of its fold.
    std::vector<double> scores(const JudgeParams &p, std::vector<LearnedVerdict> *verdicts = nullptr) const
    {
        std::vector<double> out(all.size(), -1);
        if (verdicts)
            verdicts->assign(all.size(), LearnedVerdict());
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].role == Message::LearnedOnly)
                continue;
            LearnedVerdict v = Judge(stores[size_t(all[i].fold)], all[i].tokens, 90, 40, p);
            out[i] = v.score;
            if (verdicts)
                (*verdicts)[i] = std::move(v);
        }
        return out;
    }
};

QList<QByteArray> dropped;
int showClues = 12;

QVector<QByteArray> tokensOf(const QByteArray &header)
{
    QVector<QByteArray> t = HeaderTokens(header);
    t.removeIf([](const QByteArray &token) {
        return std::any_of(dropped.begin(), dropped.end(), [&](const QByteArray &p) { return token.startsWith(p); });
    });
    return t;
}

// When the message arrived: the date the topmost Received gives it (the sender's Date is
// the sender's to forge), else its Date; 0 when neither reads.
qint64 arrivalOf(const MailMessage &m)
{
    const QList<QByteArray> hops = m.headerValues("Received");
    if (!hops.isEmpty()) {
        const qsizetype semi = hops.first().lastIndexOf(';');
        const WrittenDate d = semi < 0 ? WrittenDate() : ReadWrittenDate(QByteArrayView(hops.first()).sliced(semi + 1));
        if (d.valid)
            return d.utcSeconds;
    }
    const WrittenDate d = ReadWrittenDate(m.headerValue("Date"));
    return d.valid ? d.utcSeconds : 0;
}

// Whether a subject sign at its default fires, for a mailbox the message was not sent to:
// the check's own reading of the header and its own signs.
bool signFires(const MailMessage &msg)
{
    static const RunningSettings defaults;
    CurrentMessage m;
    FillCurrentMessage(m, msg);
    return FindSubjectSpamSign(m.Subject, m.ToAddresses, "box@judged.example", defaults) != 0;
}

void readGroup(const QString &dir, bool spam, std::vector<Message> &into, bool timeSplit, int folds, double chrono)
{
    std::vector<Message> group;
    const int folder = int(folders.size());
    folders << dir;
    ReadMessageHeaders(dir, [&](const QByteArray &h) { group.push_back({h, tokensOf(h), spam, 0, folder}); }, nullptr);
    if (chrono > 0) {
        std::vector<std::pair<qint64, size_t>> order;
        for (size_t i = 0; i < group.size(); ++i)
            order.push_back({arrivalOf(MailMessage::parse(group[i].header)), i});
        std::stable_sort(order.begin(), order.end());
        for (size_t k = 0; k < order.size(); ++k)
            group[order[k].second].role = double(k) < chrono * double(order.size()) ? Message::LearnedOnly : Message::JudgedOnly;
    }
    for (size_t i = 0; i < group.size(); ++i) {
        group[i].sign = signFires(MailMessage::parse(group[i].header));
        if (timeSplit) {
            group[i].fold = int(i * size_t(folds) / group.size());
        } else {
            // A fixed shuffle, the same on every run: the fold from a hash of the sender and the
            // subject's letters, so that a spam sent again and again is judged in one fold
            // and cannot vouch for its own copies.
            const MailMessage m = MailMessage::parse(group[i].header);
            QByteArray key = m.fromAddress().toLower() + '\n';
            for (char ch : m.subject())
                if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
                    key += char(ch | 0x20);
            const QByteArray h = QCryptographicHash::hash(key, QCryptographicHash::Md5);
            group[i].fold = int(static_cast<unsigned char>(h.at(0))) % folds;
        }
        into.push_back(std::move(group[i]));
    }
    std::fprintf(stderr, "%s: %zu messages\n", qPrintable(dir), group.size());
}

QString shown(const QByteArray &text)
{
    QByteArray t = text;
    t.replace('\n', ' ');
    t.replace('\r', ' ');
    return fromWin1251(t.left(120));
}

// The share of each folder's messages above each cut-off.
void printCurve(const std::vector<Message> &all, const std::vector<double> &scores)
{
    std::printf("cut ");
    for (const QString &f : folders)
        std::printf("  %14s", qPrintable(f.section('/', -1)));
    std::printf("\n");
    for (double c : {0.02, 0.05, 0.1, 0.12, 0.15, 0.18, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99}) {
        std::printf("%.2f", c);
        for (int g = 0; g < int(folders.size()); ++g) {
            int above = 0, n = 0;
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].folder == g && scores[i] >= 0) {
                    ++n;
                    above += scores[i] > c;
                }
            std::printf("  %7.2f %% %4d", 100.0 * above / qMax(1, n), above);
        }
        std::printf("\n");
    }
}

void printFigures(const char *label, const Figures &f)
{
    std::printf("%s  caught %.2f %% at cut %.3f (letters <= 0.5 %%); %.2f %% at cut %.3f (<= 0.1 %%)\n", label,
                100 * f.recallAtHalf, f.cutAtHalf, 100 * f.recallAtTenth, f.cutAtTenth);
}

// The same budget kept by the first letters' folder alone (ordinary letters), and what that
// cut-off costs the other letters' folders (newsletters, shop mail).
void printFirstLettersBudget(const std::vector<Message> &all, const std::vector<double> &scores, int firstLetters)
{
    std::vector<double> spam, letters;
    for (size_t i = 0; i < all.size(); ++i)
        if (scores[i] >= 0 && (all[i].spam || all[i].folder == firstLetters))
            (all[i].spam ? spam : letters).push_back(scores[i]);
    for (double share : {0.001, 0.0025, 0.005}) {
        double cut, recall;
        bestCut(spam, letters, share, &cut, &recall);
        int above = 0, n = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (scores[i] >= 0 && !all[i].spam && all[i].folder > firstLetters) {
                ++n;
                above += scores[i] > cut;
            }
        std::printf("first letters' folder <= %.2f %%: caught %.2f %% at cut %.3f; other letters above it %.2f %%\n",
                    100 * share, 100 * recall, cut, 100.0 * above / qMax(1, n));
    }
}

// The verdict a check gives with no lists or rules: learned spam is spam, a learned letter is
// not, and "unsure" is what the subject signs say.
struct Whole {
    int spam = 0, caught = 0, spamInLetterBand = 0, spamUnsure = 0, unsureCaught = 0;
    int ham = 0, misjudged = 0, hamUnsure = 0, hamLearnedSpam = 0;
    double caughtShare() const { return 100.0 * caught / qMax(1, spam); }
    double misjudgedShare() const { return 100.0 * misjudged / qMax(1, ham); }
};

Whole wholeVerdict(const std::vector<Message> &all, const std::vector<double> &scores, int spamCut, int hamCut)
{
    Whole w;
    for (size_t i = 0; i < all.size(); ++i) {
        if (scores[i] < 0)
            continue;
        const bool learnedSpam = scores[i] * 100.0 >= spamCut, learnedHam = scores[i] * 100.0 <= hamCut;
        const bool unsure = !learnedSpam && !learnedHam;
        const bool judgedSpam = learnedSpam || (unsure && all[i].sign);
        if (all[i].spam) {
            ++w.spam;
            w.caught += judgedSpam;
            w.spamInLetterBand += learnedHam;
            w.spamUnsure += unsure;
            w.unsureCaught += unsure && all[i].sign;
        } else {
            ++w.ham;
            w.misjudged += judgedSpam;
            w.hamLearnedSpam += learnedSpam;
            w.hamUnsure += unsure;
        }
    }
    return w;
}

void printWholeVerdict(const Whole &w, int spamCut, int hamCut)
{
    std::printf("whole verdict (cut-offs %d/%d, signs at their defaults): %.2f %% of spam caught, %.2f %% of letters "
                "misjudged\n    spam: %d judged, %d learned letters, %d unsure (%d caught by a sign); letters: %d "
                "judged, %d learned spam, %d unsure\n",
                spamCut, hamCut, w.caughtShare(), w.misjudgedShare(), w.spam, w.spamInLetterBand, w.spamUnsure,
                w.unsureCaught, w.ham, w.hamLearnedSpam, w.hamUnsure);
}

void showWorst(const std::vector<Message> &all, const std::vector<double> &scores,
               const std::vector<LearnedVerdict> &verdicts, int count)
{
    for (bool spam : {false, true}) {
        std::vector<size_t> idx;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].spam == spam && scores[i] >= 0)
                idx.push_back(i);
        // Letters with the highest scores, spam with the lowest.
        std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            return spam ? scores[a] < scores[b] : scores[a] > scores[b];
        });
        std::printf("\n== worst %s ==\n", spam ? "spam" : "letters");
        for (int k = 0; k < count && k < int(idx.size()); ++k) {
            const size_t i = idx[size_t(k)];
            const MailMessage m = MailMessage::parse(all[i].header);
            std::printf("%.4f  %s | %s\n", scores[i], qPrintable(shown(m.fromAddress())), qPrintable(shown(m.subject())));
            int n = 0;
            for (const Clue &c : verdicts[i].clues) {
                std::printf("    %.3f %s\n", c.probability, qPrintable(shown(c.token)));
                if (++n == showClues)
                    break;
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList spamDirs, hamDirs;
    JudgeParams p;
    bool sweep = false, dump = false;
    // s, x, min-deviation and clue counts tried by --sweep; --grid "S,S;X,X;D,D;N,N" replaces them.
    std::vector<std::vector<double>> grid{{0.1, 0.25, 0.45, 1.0}, {0.4, 0.5, 0.6}, {0.0, 0.1, 0.2, 0.3, 0.4},
                                          {15, 30, 60, 150, 1000}};
    int show = 0, spamCut = kDefaultSpamCut, hamCut = kDefaultHamCut;
    Runner r;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--spam") spamDirs << next, ++i;
        else if (a == "--ham") hamDirs << next, ++i;
        else if (a == "--folds") r.folds = next.toInt(), ++i;
        else if (a == "--time") r.timeSplit = true;
        else if (a == "--chrono") r.chrono = next.toDouble(), ++i;
        else if (a == "--chrono-spam") r.chrono = next.toDouble(), r.chronoSpamOnly = true, ++i;
        else if (a == "--spam-cut") spamCut = next.toInt(), ++i;
        else if (a == "--ham-cut") hamCut = next.toInt(), ++i;
        else if (a == "--s") p.strength = next.toDouble(), ++i;
        else if (a == "--x") p.prior = next.toDouble(), ++i;
        else if (a == "--mindev") p.minDeviation = next.toDouble(), ++i;
        else if (a == "--clues") p.maxClues = next.toInt(), ++i;
        else if (a == "--per-kind") p.maxPerKind = next.toInt(), ++i;
        else if (a == "--sweep") sweep = true;
        else if (a == "--dump") dump = true;
        else if (a == "--grid") {
            const QStringList axes = next.split(';');
            for (int k = 0; k < axes.size() && k < 4; ++k) {
                grid[size_t(k)].clear();
                for (const QString &v : axes[k].split(','))
                    grid[size_t(k)].push_back(v.toDouble());
            }
            ++i;
        }
        else if (a == "--show") show = next.toInt(), ++i;
        else if (a == "--clues-shown") showClues = next.toInt(), ++i;
        else if (a == "--drop") dropped = next.toUtf8().split(','), ++i;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (spamDirs.isEmpty() || hamDirs.isEmpty() || r.folds < 2) {
        std::fprintf(stderr, "usage: learning_tune --spam DIR… --ham DIR… [--folds N] [--time] …\n");
        return 2;
    }
    QElapsedTimer t;
    t.start();
    for (const QString &d : spamDirs)
        readGroup(d, true, r.all, r.timeSplit, r.folds, r.chrono);
    for (const QString &d : hamDirs)
        readGroup(d, false, r.all, r.timeSplit, r.folds, r.chronoSpamOnly ? 0.0 : r.chrono);
    if (dump) {
        for (const Message &m : r.all) {
            for (const QByteArray &t : m.tokens)
                std::fwrite(t.constData(), 1, size_t(t.size()), stdout), std::fputc('\n', stdout);
            std::fputc('\n', stdout);
        }
        return 0;
    }
    r.build();
    std::fprintf(stderr, "read, tokenised and learned in %lld ms\n", t.elapsed());

    if (sweep) {
        std::printf("s     x     mindev clues  caught(<=0.5%%) cut    caught(<=0.1%%) cut    whole: caught misjudged\n");
        for (double s : grid[0])
            for (double x : grid[1])
                for (double d : grid[2])
                    for (double n : grid[3]) {
                        JudgeParams q = p;
                        q.strength = s;
                        q.prior = x;
                        q.minDeviation = d;
                        q.maxClues = int(n);
                        const std::vector<double> sc = r.scores(q);
                        std::vector<Message> judged;
                        std::vector<double> js;
                        for (size_t i = 0; i < r.all.size(); ++i)
                            if (sc[i] >= 0) {
                                judged.push_back({QByteArray(), {}, r.all[i].spam, 0});
                                js.push_back(sc[i]);
                            }
                        const Figures f = figuresOf(judged, js);
                        const Whole w = wholeVerdict(r.all, sc, spamCut, hamCut);
                        std::printf("%.2f  %.2f  %.2f   %4d   %6.2f %%      %.3f  %6.2f %%      %.3f   %6.2f %%  %5.2f %%\n",
                                    s, x, d, int(n), 100 * f.recallAtHalf, f.cutAtHalf, 100 * f.recallAtTenth,
                                    f.cutAtTenth, w.caughtShare(), w.misjudgedShare());
                        std::fflush(stdout);
                    }
        return 0;
    }
    std::vector<LearnedVerdict> verdicts;
    const std::vector<double> sc = r.scores(p, show > 0 ? &verdicts : nullptr);
    std::vector<Message> judged;
    std::vector<double> js;
    for (size_t i = 0; i < r.all.size(); ++i)
        if (sc[i] >= 0) {
            judged.push_back({QByteArray(), {}, r.all[i].spam, 0});
            js.push_back(sc[i]);
        }
    std::printf("s %.2f  x %.2f  min-deviation %.2f  clues %d  (%s)\n", p.strength, p.prior, p.minDeviation,
                p.maxClues, r.chrono > 0 ? (r.chronoSpamOnly ? "earlier spam learned, later judged; letters in shuffled folds" : "earlier learned, later judged") : r.timeSplit ? "folds in time" : "shuffled folds");
    printCurve(r.all, sc);
    printFigures("best:", figuresOf(judged, js));
    printFirstLettersBudget(r.all, sc, int(spamDirs.size()));
    printWholeVerdict(wholeVerdict(r.all, sc, spamCut, hamCut), spamCut, hamCut);
    if (show > 0)
        showWorst(r.all, sc, verdicts, show);
    return 0;
}
