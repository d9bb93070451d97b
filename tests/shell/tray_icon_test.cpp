/*
 * Tests the tray icon's menu, its animation frames and its hover hint, then how the mail client is
 * started and how a sound plays. Each tray test builds a `Tray`, which creates the application
 * object first, then the core over a temporary home, then a `TrayIcon` bound to that core; the
 * settings and summary lines set on the core decide which hint the icon shows. The mail client
 * tests put a small shell script where the client would be. The script writes each argument it
 * gets to a file, which `recorded` waits for and reads back.
 */
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Sound.h"
#include "shell/MailClientLauncher.h"
#include "shell/TrayHint.h"
#include "shell/TrayIcon.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

using namespace qf;

namespace {

// Creates the one QApplication on first use. The argument count and vector are static because
// QApplication keeps references to them for its whole life.
void ensureApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-tray-test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);   // kept: Qt's teardown after main() is not safe
    }
}

struct Tray {
    test::TempHome home;
    // The comma expression makes the application object exist before AppCore is built; members are
    // built in declaration order, so `home` is ready too.
    AppCore core{(ensureApp(), home.paths)};
    TrayIcon tray;
    Tray() { tray.setApp(&core); }
};

// Polls every 10 ms, and QTest::qWait keeps events and timers running in between. The final call
// reports the condition itself, so a success right at the deadline still counts.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// A stand-in mail client: writes its arguments, one a line, to `out`.
QString fakeClient(const QTemporaryDir &dir, const QString &name, const QString &out)
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The script writes to a `.tmp` file and renames it when done, so a reader that waits for
    // `out` to exist never reads a half-written list.
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'; mv '" + out
             + ".tmp' '" + out + "'\n").toUtf8());
    f.close();
    // Without the owner's execute bit, starting the script would fail.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

QStringList recorded(const QString &out)
{
    // Returning a marker rather than an empty list makes a failed start show up plainly in the
    // comparison.
    if (!waitFor([&] { return QFile::exists(out); }, 5000))
        return {"<not started>"};
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    // SkipEmptyParts drops the empty piece after the final newline, so a script given no arguments
    // yields an empty list.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(TrayMenu, ItemsInOrderWithTheDefaultItem)
{
    Tray t;
    QStringList seen;
    for (QAction *a : t.tray.menu()->actions())
        seen << a->objectName() + ":" + a->text();
    // Objects N6, N9 and N3 have empty text and sit between groups of items; the order and the
    // text of every item are pinned.
    EXPECT_EQ(seen, QStringList({"N1:Показать статистику", "N11:Карантин", "N5:Проверить почту", "N10:Доп. настройки",
                                 "N2:Открыть", "N6:", "N7:Получить почту", "N9:", "N8:Старт", "N3:",
                                 "N4:Выход"}));
    EXPECT_EQ(t.tray.menu()->defaultAction(), t.tray.N1);
    t.tray.menu()->adjustSize();
    t.tray.menu()->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/tray-menu.png");
}

TEST(TrayAnimation, FramesByMarkWithTheirSizesEvery150ms)
{
    Tray t;
    const struct {
        int mark;
        QStringList names;
        QList<QSize> sizes;
    } rows[] = {
        {1, {"OK1", "OK2", "OK3", "OK4", "OK5"}, {{22, 16}, {22, 16}, {22, 16}, {22, 16}, {22, 16}}},
        {2, {"TREY2", "TREY3", "TREY4", "TREY4", "TREY3"}, {{23, 22}, {23, 21}, {23, 21}, {23, 21}, {23, 21}}},
    };
    for (const auto &r : rows) {
        t.tray.setTrayAnimation(r.mark);
        EXPECT_TRUE(t.tray.animating());
        EXPECT_EQ(t.tray.animationInterval(), 150);
        EXPECT_EQ(t.tray.currentFrameNames(), r.names);
        for (int i = 0; i < r.names.size(); ++i)
            EXPECT_EQ(TrayIcon::frameImage(r.names[i]).size(), r.sizes[i]) << r.names[i].toStdString();
    }
    // Guards against every OK frame being drawn from the same image.
    EXPECT_NE(TrayIcon::frameImage("OK1").toImage(), TrayIcon::frameImage("OK5").toImage());
    // Six frames at a 26-pixel stride, starting at x = 1, land at 1, 27, 53, 79, 105 and 131, and
    // each fits in 26 × 24 with a 1-pixel margin.
    QPixmap strip(6 * 26, 24);   // all frames side by side, enlarged below, to look at
    strip.fill(Qt::white);
    {
        QPainter p(&strip);
        int x = 1;
        for (const char *n : {"OK1", "OK3", "OK5", "TREY2", "TREY3", "TREY4"}) {
            p.drawPixmap(x, 1, TrayIcon::frameImage(n));
            x += 26;
        }
    }
    // Scaling by four turns the 156 × 24 strip into 624 × 96 so the frames are easier to see.
    strip.scaled(strip.size() * 4).save(QString::fromLatin1(QF_BINARY_DIR) + "/tray-frames.png");
    // Mark 0 stops the animation.
    t.tray.setTrayAnimation(0);
    EXPECT_FALSE(t.tray.animating());
}

TEST(TrayHint, NothingBeforeAnyCheck)
{
    Tray t;
    t.tray.RxTrayIcon1MouseMove({500, 500});
    EXPECT_EQ(t.tray.hintWindow(), nullptr);
    EXPECT_EQ(t.tray.toolTip(), "") << "no text of its own before the first check";
    // With no summary lines, a move shows neither the custom window nor a tooltip, whether or not
    // the standard hint is chosen.
    t.core.settings.ChHint_Checked = true;
    t.tray.RxTrayIcon1MouseMove({500, 500});
    EXPECT_EQ(t.tray.toolTip(), "");
}

TEST(TrayHint, StandardHintCarriesTheLastCheck)
{
    Tray t;
    t.core.settings.ChHint_Checked = true;
    t.core.SummaryLines = {w("a@b.ru: 3 письма"), w("c@d.ru: Ошибка соединения.")};
    t.tray.RxTrayIcon1MouseMove({500, 500});
    // With the standard hint chosen, the summary lines are joined with newlines into the icon's
    // tooltip.
    EXPECT_EQ(t.tray.toolTip(), "a@b.ru: 3 письма\nc@d.ru: Ошибка соединения.");
    EXPECT_EQ(t.tray.hintWindow(), nullptr);
}

TEST(TrayHint, CustomHintIsPlacedStyledAndGoesASecondAfterTheLastMove)
{
    Tray t;
    RunningSettings &s = t.core.settings;
    // Clearing ChHint_Checked selects the custom hint window in place of the tooltip.
    s.ChHint_Checked = false;
    s.Font1_FontName = "DejaVu Sans";
    s.sFSize_Value = 11;
    s.sFBold_Checked = true;
    s.sFItalic_Checked = true;
    s.Color1_SelectedColor = 0x0080FF;   // BGR: orange
    t.core.SummaryLines = {w("почта@пример.рф: 2 письма, СПАМ 1"), w("x@y.ru: 0")};
    const QPoint cursor(900, 700);
    t.tray.RxTrayIcon1MouseMove(cursor);
    QPointer<TrayHint> hint = t.tray.hintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(t.tray.toolTip(), "") << "the icon's own hint is cleared";
    EXPECT_EQ(hint->lines(), QStringList({"почта@пример.рф: 2 письма, СПАМ 1", "x@y.ru: 0"}));
    EXPECT_TRUE(hint->font().bold());
    EXPECT_TRUE(hint->font().italic());
    EXPECT_EQ(hint->font().pointSize(), 11);
    // Read as BGR, 0x0080FF is blue 0x00, green 0x80 and red 0xFF, so the window colour is RGB
    // (0xFF, 0x80, 0x00).
    EXPECT_EQ(hint->palette().color(QPalette::Window), QColor(0xFF, 0x80, 0x00));
    const QFontMetrics fm(hint->font());
    const int w = fm.horizontalAdvance(hint->lines()[0]) + 4;
    // The hint sits above and to the left of the cursor. With the cursor at (900, 700) and a font
    // 17 pixels high, the right edge is x 899, the bottom is y 683 (16 pixels clear), and the top
    // is 700 − 34 − 18 = 648. The width is the first line's advance plus 4, with 4 more to the
    // left.
    const QRect r = hint->placeFor(cursor);
    EXPECT_EQ(r.right() + 1, cursor.x());
    EXPECT_EQ(r.bottom() + 1, cursor.y() - 16);
    EXPECT_EQ(r.top(), cursor.y() - fm.height() * 2 - 18);
    EXPECT_EQ(r.left(), cursor.x() - w - 4);
    hint->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/tray-hint.png");

    // Moves keep the same window alive; it goes one second after the last one.
    for (int i = 0; i < 3; ++i) {
        // Three moves 400 ms apart take 1200 ms in all, which proves that each move restarts the
        // one-second countdown.
        QTest::qWait(400);
        t.tray.RxTrayIcon1MouseMove(cursor);
        EXPECT_EQ(t.tray.hintWindow(), hint.data());
    }
    // 700 ms after the last move, the hint is still inside its second. The next second allows for
    // the timer firing and the deferred deletion.
    QTest::qWait(700);
    EXPECT_FALSE(hint.isNull()) << "still inside the second";
    EXPECT_TRUE(waitFor([&] { return hint.isNull(); }, 1000));
    EXPECT_FALSE(t.tray.hintTimer().isActive());
}

TEST(MailClient, CommandLineInBothModes)
{
    RunningSettings s;
    const struct {
        bool other;
        const char *client, *extra, *expected;
    } rows[] = {
        {false, "", "", "xdg-email"},
        {false, "thunderbird", "--to a@b.ru", "xdg-email --to a@b.ru"},
        {true, "/opt/mail/client -P", "", "/opt/mail/client -P"},
        {true, "/opt/mail/client", "-compose \"to='a b'\"", "/opt/mail/client -compose \"to='a b'\""},
        {true, "", "", ""},
    };
    for (const auto &r : rows) {
        s.sMCOther_Checked = r.other;
        s.edMClient_Text = w(r.client);
        s.AddMCSet_Text = w(r.extra);
        EXPECT_EQ(MailClientLauncher::commandLine(s), QString::fromUtf8(r.expected)) << r.expected;
    }
}

TEST(MailClient, OwnClientGetsItsArgumentsWithoutAShell)
{
    ensureApp();
    QTemporaryDir dir;
    const QString out = dir.path() + "/args.txt";
    const QString client = fakeClient(dir, "my client", out);
    RunningSettings s;
    s.sMCOther_Checked = true;
    // The settings hold Windows-1251 bytes. The quoted path contains a space and must still reach
    // the start as one program name, and the quoted profile stays one argument.
    s.edMClient_Text = toWin1251("\"" + client + "\" --profile \"Мой профиль\"");
    // `$HOME` and `;` must reach the client literally. The file named after `touch` must not
    // appear, which shows that no shell read the line.
    s.AddMCSet_Text = toWin1251("-compose $HOME;touch " + dir.path() + "/pwned");
    EXPECT_EQ(MailClientLauncher::start(MailClientLauncher::commandLine(s)), 0);
    EXPECT_EQ(recorded(out), QStringList({"--profile", "Мой профиль", "-compose", "$HOME;touch",
                                          dir.path() + "/pwned"}));
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));
}

TEST(MailClient, DefaultClientIsXdgEmailWithTheExtraArguments)
{
    ensureApp();
    QTemporaryDir dir;
    const QString out = dir.path() + "/args.txt";
    fakeClient(dir, "xdg-email", out);
    const QByteArray oldPath = qgetenv("PATH");
    // Putting the directory first on PATH makes `xdg-email` resolve to the script. PATH is
    // restored right after the start, before any assertion can return early.
    qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);
    RunningSettings s;
    s.sMCOther_Checked = false;
    s.edMClient_Text = "ignored-client";
    s.AddMCSet_Text = "mailto:a@b.ru";
    const int rc = MailClientLauncher::start(MailClientLauncher::commandLine(s));
    qputenv("PATH", oldPath);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(recorded(out), QStringList({"mailto:a@b.ru"}));
}

TEST(MailClient, AStartThatFailsGivesTheErrorNumber)
{
    ensureApp();
    QTemporaryDir dir;
    QFile plain(dir.path() + "/not-a-program");
    plain.open(QIODevice::WriteOnly);
    plain.close();
    // An empty or blank command, a missing path and a name found nowhere on PATH all give ENOENT.
    // A file that exists but is not executable gives EACCES.
    EXPECT_EQ(MailClientLauncher::start(""), ENOENT);
    EXPECT_EQ(MailClientLauncher::start("   "), ENOENT);
    EXPECT_EQ(MailClientLauncher::start(dir.path() + "/missing --x"), ENOENT);
    EXPECT_EQ(MailClientLauncher::start("no-such-mail-client-here"), ENOENT);
    EXPECT_EQ(MailClientLauncher::start(dir.path() + "/not-a-program"), EACCES);
}

TEST(Sound, NoDeviceOrMissingFileIsSilentOnStandardError)
{
    ensureApp();
    QTemporaryDir dir;
    const QString errFile = dir.path() + "/stderr.txt";
    // Flushing before redirecting keeps earlier buffered output out of the capture file.
    // Descriptor 2 is then pointed at the file and put back through the saved duplicate.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE *sink = std::fopen(errFile.toLocal8Bit().constData(), "w");
    dup2(fileno(sink), 2);
    playSoundAndWait(QStringLiteral(QF_FIXTURES_DIR "/../../resources/sounds/Chimes.wav"), 3000);
    playSoundAndWait(dir.path() + "/missing.wav", 3000);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(sink);
    QFile f(errFile);
    f.open(QIODevice::ReadOnly);
    // Neither a machine with no sound device nor a missing file may write anything to standard
    // error.
    EXPECT_EQ(f.readAll(), "");
}
