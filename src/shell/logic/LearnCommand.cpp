/*
 * Runs the learning filter from the command line. Every command opens a Learner on the store file
 * in the data folder and loads it through openStore. A load error there is reported but does not
 * stop the run, which then starts from an empty store. RunLearnFiles and RunLearnImapFolder feed
 * each message to the learner as spam or ham and count each result in a Tally; finish then saves
 * the store and prints the counts along with the store's totals. RunClassify only judges messages
 * and prints verdicts and clues; it does not call save. Exit code 2 marks a bad argument, an
 * unreadable source or a store that cannot be written.
 */
#include "shell/logic/LearnCommand.h"

#include "data/DayNumber.h"
#include "data/Settings.h"
#include "engine/AppCore.h"
#include "engine/LogFile.h"
#include "engine/SessionSteps.h"
#include "engine/learning/Learner.h"
#include "engine/learning/MailSources.h"
#include "engine/signin/MailboxSignIn.h"
#include "mail/ImapClient.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QDir>

namespace qf {

namespace {

using learning::Kind;

// Only the exact lowercase words "spam" and "ham" are accepted. For any other text, *kind is left
// unset and false is returned.
bool kindOf(const QString &text, Kind *kind)
{
    if (text == QLatin1String("spam"))
        *kind = Kind::Spam;
    else if (text == QLatin1String("ham"))
        *kind = Kind::Ham;
    else
        return false;
    return true;
}

// Creates the data folder before naming the store, so that a later save has a folder to write
// into. The result of mkpath is not checked.
QString storePath(const AppPaths &paths)
{
    QDir().mkpath(paths.dataDir());
    return paths.dataFile(QString::fromLatin1(learning::kStoreFileName));
}

// Any result other than Added or Moved counts as already known.
struct Tally {
    int added = 0, moved = 0, already = 0;
    void note(learning::LearnResult r)
    {
        if (r == learning::LearnResult::Added) ++added;
        else if (r == learning::LearnResult::Moved) ++moved;
        else ++already;
    }
};

// Saving comes first. If it fails, no counts are printed and the return is 2. On success the line
// gives this run's added, moved and known counts, then the store's totals of spam messages, ham
// messages and tokens.
int finish(learning::Learner &learner, const Tally &t, QTextStream &out, QTextStream &err)
{
    QString error;
    if (!learner.save(&error)) {
        err << QStringLiteral("Не удалось записать обучение: ") << error << '\n';
        err.flush();
        return 2;
    }
    learning::TokenStore &s = learner.store();
    out << QStringLiteral("Изучено: %1, перенесено: %2, уже известно: %3. Всего спама: %4, писем: %5, слов: %6.")
               .arg(t.added).arg(t.moved).arg(t.already)
               .arg(s.spamMessages()).arg(s.hamMessages()).arg(s.tokenCount())
        << '\n';
    out.flush();
    return 0;
}

// Always returns true. A load error only becomes a line on err, and the caller goes on either way.
bool openStore(learning::Learner &learner, QTextStream &err)
{
    QString error;
    if (!learner.ensureLoaded(&error))
        err << error << '\n';   // set aside: learning goes on from an empty store
    return true;
}

// Masks control characters before decoding, because subjects and tokens come straight from mail
// and are printed to a terminal.
QString shown(const QByteArray &token)
{
    return fromWin1251(MaskControlChars(token));
}

} // namespace

int RunLearnFiles(const AppPaths &paths, const QString &kindText, const QStringList &sources, QTextStream &out,
                  QTextStream &err)
{
    Kind kind;
    // An empty source list is refused with the same message as a bad kind.
    if (!kindOf(kindText, &kind) || sources.isEmpty()) {
        err << QStringLiteral("--learn ждёт spam или ham и хотя бы один путь.") << '\n';
        err.flush();
        return 2;
    }
    learning::Learner learner(storePath(paths));
    openStore(learner, err);
    // The day number is computed once, so every message of the run is learned under the same day.
    const int today = todayDayNumber();
    Tally t;
    for (const QString &src : sources) {
        QString error;
        // Each message's headers are learned inside the reader's callback, so messages are counted
        // as they are read and not after the whole source is read.
        if (!learning::ReadMessageHeaders(src, [&](const QByteArray &h) { t.note(learner.learnHeader(h, kind, today)); },
                                          &error)) {
            err << error << '\n';
            err.flush();
            // On a read failure, whatever was learned from earlier messages is still saved,
            // ignoring the save's result. The function then returns 2 without printing counts.
            learner.save();
            return 2;
        }
    }
    return finish(learner, t, out, err);
}

int RunLearnImapFolder(const AppPaths &paths, const QString &kindText, const QString &mailbox,
                       const QString &folder, QTextStream &out, QTextStream &err)
{
    Kind kind;
    if (!kindOf(kindText, &kind)) {
        err << QStringLiteral("--learn ждёт spam или ham.") << '\n';
        err.flush();
        return 2;
    }
    AppCore app(paths);
    // If loading fails at start, the function returns 2 without writing a line of its own.
    if (!app.loadAtStart())
        return 2;
    int row = -1;
    const QByteArray key = toWin1251(mailbox);
    // The address is compared as exact Windows-1251 bytes, and the loop does not stop at a match,
    // so with duplicate addresses the last matching row is used.
    for (int r = 0; r < app.MailBoxMT.rowCount(); ++r)
        if (app.MailBoxMT.text(r, "MB_ADRESS") == key)
            row = r;
    if (row < 0) {
        err << QStringLiteral("Нет почтового ящика с адресом %1.").arg(mailbox) << '\n';
        err.flush();
        return 2;
    }
    learning::Learner learner(storePath(paths));
    openStore(learner, err);
    ImapClient client;
    // The transport options come from the mailbox's row and must be set before SignInMailbox
    // connects.
    client.setOptions(MailboxTransportOptions(app, row));
    Tally t;
    try {
        SignInMailbox(app, client, row);
        client.select(toWin1251(folder));
        const int today = todayDayNumber();
        // Every message in the selected folder is learned in order; the count is what the server
        // reported for the select.
        for (int i = 0; i < client.messageCount(); ++i)
            t.note(learner.learn(client.message(i), kind, today));
        client.logout();
    } catch (const std::exception &e) {
        // The reason in Russian where the user has to act (a sign-in command, a new sign-in).
        const auto *session = dynamic_cast<const SessionError *>(&e);
        // The user text of a SessionError is preferred when it is not empty; any other exception
        // is shown through what(), decoded as local 8-bit. This path returns 2 before finish runs.
        const QString why = session && !session->userText().isEmpty() ? fromWin1251(session->userText())
                                                                       : QString::fromLocal8Bit(e.what());
        err << QStringLiteral("Папка %1 ящика %2 не прочитана: %3").arg(folder, mailbox, why)
            << '\n';
        err.flush();
        return 2;
    }
    return finish(learner, t, out, err);
}

int RunClassify(const AppPaths &paths, const QString &path, QTextStream &out, QTextStream &err)
{
    RunningSettings settings;
    // Settings are read only to get the two cut-offs that judge uses.
    LoadSettings(settings, IniFile::read(paths.settingsFile), paths.mediaFolder);
    learning::Learner learner(storePath(paths));
    openStore(learner, err);
    // The names are indexed by int(v.outcome), so their order must follow the outcome's enum
    // values: not sure, spam, ham.
    const char *names[] = {"не уверен", "спам", "письмо"};
    int rc = 0;
    QString error;
    const bool read = learning::ReadMessageHeaders(path, [&](const QByteArray &h) {
        const MailMessage msg = MailMessage::parse(h);
        const learning::LearnedVerdict v = learner.judge(msg, settings.sLearnSpam_Value, settings.sLearnHam_Value);
        out << shown(msg.subject()) << '\n';
        out << QStringLiteral("  итог: %1, оценка %2").arg(QString::fromUtf8(names[int(v.outcome)]))
                   .arg(v.score, 0, 'f', 4);
        // Below kMinLearned spam or ham messages, the learner is not ready, and the line says that
        // the verdict ignores the learned data.
        if (!learner.ready())
            out << QStringLiteral(" (изучено меньше %1 спама или писем: проверка их не учитывает)").arg(learning::kMinLearned);
        out << '\n';
        // The clues are gone through twice. The first pass takes those with probability above 0.5
        // for spam; the second takes the rest, so exactly 0.5 lands on the ham side. Each pass
        // prints at most 10 clues, in the order the verdict lists them.
        for (bool spamSide : {true, false}) {
            out << (spamSide ? QStringLiteral("  за спам:") : QStringLiteral("  за письмо:")) << '\n';
            int shownCount = 0;
            for (const learning::Clue &c : v.clues) {
                if ((c.probability > 0.5) != spamSide)
                    continue;
                out << QStringLiteral("    %1  %2").arg(c.probability, 0, 'f', 3).arg(shown(c.token)) << '\n';
                if (++shownCount == 10)
                    break;
            }
        }
    }, &error);
    // A read failure is reported after any messages already printed and gives exit code 2.
    if (!read) {
        err << error << '\n';
        rc = 2;
    }
    out.flush();
    err.flush();
    return rc;
}

} // namespace qf
