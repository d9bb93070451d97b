/*
 * Turns a configured command line into a secret. SplitCommandLine breaks the line into words with
 * shell-like quoting, or gives nullopt with a Russian reason. RunSecretCommand runs those words
 * through runBounded with no input and capped output, and keeps the first line of standard output.
 * Any failure becomes Windows-1251 text, optionally followed by a one-line standard-error excerpt
 * with that line masked.
 */
#include "engine/signin/SecretCommand.h"

#include "platform/BoundedProcess.h"
#include "platform/Codec.h"

#include <QDir>

namespace qf::signin {

namespace {

// A token is a few kilobytes at most; what a command prints past this is dropped unread.
constexpr qint64 kMaxOutput = 64 * 1024;
// Standard error is read only up to 4096 bytes, and the memo shows at most 200 characters of it.
constexpr qint64 kMaxErrorRead = 4096;
constexpr int kMaxErrorShown = 200;

// The command's standard error for the memo: one line, printable, cut short, and never the
// secret should the command have echoed it there.
QByteArray errorExcerpt(const QByteArray &err, const QByteArray &secret)
{
    QString text = QString::fromLocal8Bit(err);
    // Both are decoded the same way so the secret can match; a secret of fewer than four bytes is
    // not masked.
    if (secret.size() >= 4)
        text.replace(QString::fromLocal8Bit(secret), QStringLiteral("****"));
    // simplified() turns line breaks and runs of blanks into single spaces, so the excerpt is one
    // line.
    text = text.simplified();
    for (QChar &c : text)
        if (!c.isPrint())
            c = QLatin1Char('?');
    // E.g. 250 characters become the first 200 followed by an ellipsis.
    if (text.size() > kMaxErrorShown)
        text = text.left(kMaxErrorShown) + QStringLiteral("…");
    return toWin1251Lossy(text);
}

QByteArray withError(QByteArray text, const QByteArray &excerpt)
{
    return excerpt.isEmpty() ? text : text + ": " + excerpt;
}

} // namespace

std::optional<QStringList> SplitCommandLine(const QString &line, QString *error)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quotedStart = false;   // the word began with a quote: no "~/" there
    enum class Quote { None, Single, Double } quote = Quote::None;
    const auto finish = [&] {
        if (!inWord)
            return;
        // Only an unquoted start expands: ~ and ~/x take the home directory, while "~/x" and ~user
        // stay as written.
        if (!quotedStart && (word == QLatin1String("~") || word.startsWith(QLatin1String("~/"))))
            word = QDir::homePath() + word.mid(1);
        words << word;
        word.clear();
        inWord = quotedStart = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quote == Quote::Single) {
            if (c == QLatin1Char('\''))
                quote = Quote::None;
            else
                word += c;
            continue;
        }
        if (quote == Quote::Double) {
            if (c == QLatin1Char('"')) {
                quote = Quote::None;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size()
                       && QStringLiteral("\"\\$`").contains(line.at(i + 1))) {
                word += line.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        // Runs of blanks never make empty words, since finish() does nothing outside a word; an
        // empty quoted pair still does: a "" b gives three words.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            finish();
            continue;
        }
        if (!inWord)
            quotedStart = c == QLatin1Char('\'') || c == QLatin1Char('"');
        inWord = true;
        if (c == QLatin1Char('\'')) {
            quote = Quote::Single;
        } else if (c == QLatin1Char('"')) {
            quote = Quote::Double;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= line.size()) {
                if (error)
                    *error = QStringLiteral("обратная косая черта в конце строки");
                return std::nullopt;
            }
            word += line.at(++i);
        } else {
            word += c;
        }
    }
    // Checked before finish(), so the unfinished word is never returned.
    if (quote != Quote::None) {
        if (error)
            *error = QStringLiteral("незакрытая кавычка");
        return std::nullopt;
    }
    finish();
    return words;
}

CommandSecret RunSecretCommand(const QString &line, int timeoutMs)
{
    CommandSecret r;
    QString why;
    const std::optional<QStringList> words = SplitCommandLine(line, &why);
    if (!words) {
        r.failure = w("команда входа записана с ошибкой: ") + toWin1251(why);
        return r;
    }
    if (words->isEmpty()) {
        r.failure = w("команда входа не задана");
        return r;
    }
    ProcessOptions options;
    options.noInput = true;
    options.maxOutBytes = kMaxOutput;
    options.maxErrBytes = kMaxErrorRead;
    // No shell is involved: the first word is the program, the rest are its arguments as split.
    const ProcessResult p = runBounded(words->first(), words->mid(1), timeoutMs, options);
    if (!p.started) {
        r.failure = w("команда входа не запускается: ") + toWin1251Lossy(words->first());
        return r;
    }
    // With no newline indexOf gives -1 and left() keeps the whole output; output tok CR LF more
    // gives tok once the CR is chopped.
    QByteArray first = p.out.left(p.out.indexOf('\n'));
    if (first.endsWith('\r'))
        first.chop(1);
    // The first line is the value masked in the excerpt, even when the run failed.
    const QByteArray excerpt = errorExcerpt(p.err, first);
    if (p.timedOut) {
        // Seconds are rounded up: 1500 ms reads 2 sec.
        r.failure = withError(w("команда входа не ответила за ") + QByteArray::number((timeoutMs + 999) / 1000)
                                  + w(" сек."),
                              excerpt);
    } else if (p.crashed) {
        r.failure = withError(w("команда входа завершилась аварийно"), excerpt);
    } else if (p.exitCode != 0) {
        r.failure = withError(w("команда входа завершилась с кодом ") + QByteArray::number(p.exitCode), excerpt);
    } else if (first.isEmpty()) {
        r.failure = withError(w("команда входа ничего не вывела (код завершения 0)"), excerpt);
    } else {
        r.ok = true;
        r.secret = first;
    }
    return r;
}

} // namespace qf::signin
