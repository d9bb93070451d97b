// The sign-in command: split like a shell line without a shell, run without input and with
// a time limit, the first line taken, and every failure told with its status and a cut
// standard error that never repeats the secret.
#include "engine/signin/SecretCommand.h"
#include "platform/Codec.h"
#include "support/QtApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace qf;
using namespace qf::signin;

TEST(SecretCommand, SplitsLikeAShellLineWithoutExpanding)
{
    const QString home = QDir::homePath();
    const struct {
        const char *line;
        QStringList words;
    } cases[] = {
        {"secret-tool lookup mail  \"alice@example.ru\"", {"secret-tool", "lookup", "mail", "alice@example.ru"}},
        {"pass show 'mail/my box'", {"pass", "show", "mail/my box"}},
        {R"(a\ b "c\"d" 'e\f' "g\h")", {"a b", "c\"d", "e\\f", "g\\h"}},
        {R"(printf "%s" $HOME "" x''y)", {"printf", "%s", "$HOME", "", "xy"}},
        {"~/bin/token --user=~ \"~/quoted\"", {home + "/bin/token", "--user=~", "~/quoted"}},
        {"   ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), std::optional<QStringList>(c.words)) << c.line;
    QString error;
    EXPECT_EQ(SplitCommandLine(QStringLiteral("pass show \"mail"), &error), std::nullopt);
    EXPECT_EQ(error, QStringLiteral("незакрытая кавычка"));
    EXPECT_EQ(SplitCommandLine(QStringLiteral("token \\"), &error), std::nullopt);
}

TEST(SecretCommand, FirstLineOrAFailureThatSaysWhy)
{
    test::ensureApp();
    const struct {
        const char *line;
        int timeoutMs;
        bool ok;
        const char *result;   // the secret, or the failure text
    } cases[] = {
        {"printf 'pass word\\r\\nsecond line\\n'", 5000, true, "pass word"},
        {"sh -c \"echo 'no such entry' >&2; exit 3\"", 5000, false, "команда входа завершилась с кодом 3: no such entry"},
        {"sh -c 'echo tok123; echo \"bad tok123\" >&2; exit 1'", 5000, false, "команда входа завершилась с кодом 1: bad ****"},
        {"sleep 5", 300, false, "команда входа не ответила за 1 сек."},
        {"true", 5000, false, "команда входа ничего не вывела (код завершения 0)"},
        // Standard input is closed: a command that reads it ends at once instead of waiting.
        {"cat", 5000, false, "команда входа ничего не вывела (код завершения 0)"},
        {"sh -c 'kill -9 $$'", 5000, false, "команда входа завершилась аварийно"},
        {"/nonexistent/token-helper --get", 5000, false, "команда входа не запускается: /nonexistent/token-helper"},
        {"pass show \"mail", 5000, false, "команда входа записана с ошибкой: незакрытая кавычка"},
        {"", 5000, false, "команда входа не задана"},
    };
    for (const auto &c : cases) {
        QElapsedTimer clock;
        clock.start();
        const CommandSecret r = RunSecretCommand(QString::fromUtf8(c.line), c.timeoutMs);
        EXPECT_LT(clock.elapsed(), 3000) << c.line;
        EXPECT_EQ(r.ok, c.ok) << c.line;
        EXPECT_EQ(c.ok ? QString::fromUtf8(r.secret) : fromWin1251(r.failure), QString::fromUtf8(c.result)) << c.line;
    }
    // A long standard error is cut short.
    const CommandSecret chatty = RunSecretCommand(QStringLiteral("sh -c 'yes complaint | head -c 5000 >&2; exit 2'"), 5000);
    EXPECT_LT(chatty.failure.size(), 300);
    EXPECT_TRUE(fromWin1251(chatty.failure).endsWith(QStringLiteral("…")));
}
