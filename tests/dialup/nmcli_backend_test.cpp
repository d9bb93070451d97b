/*
 * Runs the NetworkManager dial-up backend against a shell script named nmcli that is put first on
 * PATH. The tests check the argument lists it receives, the state and error events it emits, and
 * where passwords go. Each test supplies the script's case branches. The fixture records every
 * call into a file that the helpers read back. waitForOutcome runs the event loop until a
 * connected or error event arrives. TearDown restores PATH so later code finds the installed
 * program again.
 */
#include "dialup/logic/NmcliBackend.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "platform/PasswordVault.h"
#include "support/QtApp.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// One stateChanged emission: the dial state, its text, and an error code that is greater than zero
// on failure.
struct Event {
    int state;
    QByteArray text;
    int error;
};

// A fake nmcli first on PATH: it records every call's arguments (one a line, "--" after each
// call), keeps a copy of a password file it is given, and answers by the shell `case` body
// the test supplies.
struct Nmcli : ::testing::Test {
    test::TempHome home;
    QTemporaryDir bin;
    // PATH is copied here, before SetUp changes it, so TearDown can put it back.
    QByteArray oldPath = qgetenv("PATH");
    PasswordVault vault{home.paths.keyFile};
    // Logins the backend stores go into this file inside the temporary home, with passwords sealed
    // by the vault.
    QString loginFile = home.dir.path() + "/dialup-logins.ini";
    NmcliBackend backend{vault, loginFile};
    QVector<Event> events;

    void SetUp() override
    {
        test::ensureApp();
        // Putting the temporary folder first makes the fake answer every nmcli call, even where a
        // real nmcli is installed.
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
        QObject::connect(&backend, &DialBackend::stateChanged,
                         [this](int s, const QByteArray &t, int e) { events.push_back({s, t, e}); });
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    // The script appends each argument on its own line to calls and then a "--" line. It copies
    // the file named after a "passwd-file" argument to passwd, then picks a branch by matching
    // "$*", all the arguments joined by spaces, so a quoted pattern like *'connection up'* matches
    // that word sequence anywhere in the call.
    void script(const QByteArray &cases)
    {
        QFile f(bin.path() + "/nmcli");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/calls\"; done\n"
                "printf -- '--\\n' >> \"$d/calls\"\n"
                "prev=\nfor a in \"$@\"; do [ \"$prev\" = passwd-file ] && cp \"$a\" \"$d/passwd\"; prev=$a; done\n"
                "case \"$*\" in\n" + cases + "\nesac\n");
        f.close();
        // The owner execute bit lets the shell run the script when it is found through PATH.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Every call's argument list.
    QVector<QStringList> calls() const
    {
        QFile f(bin.path() + "/calls");
        QVector<QStringList> out{{}};
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &l : f.readAll().split('\n')) {
            if (l == "--")
                out << QStringList();
            else if (!l.isEmpty())
                out.last() << QString::fromUtf8(l);
        }
        out.removeLast();
        return out;
    }
    // Matches substrings of any argument of any call, so a secret passed inside a longer argument
    // is still caught.
    bool anyCallContains(const QString &arg) const
    {
        for (const QStringList &c : calls())
            for (const QString &a : c)
                if (a.contains(arg))
                    return true;
        return false;
    }
    // Either an error above zero or Connected ends the wait; a 10 s deadline keeps a missing
    // outcome from blocking the test.
    bool waitForOutcome()
    {
        QDeadlineTimer deadline(10000);
        auto over = [&] {
            for (const Event &e : events)
                if (e.error > 0 || e.state == DialState::Connected)
                    return true;
            return false;
        };
        while (!over() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return over();
    }
};

// Answers the backend's type query for Modem with gsm. The quotes in the pattern keep the words
// together so only that exact sequence matches.
const QByteArray kGsmProfile = "*'-g connection.type connection show id Modem'*) echo gsm ;;\n";

TEST_F(Nmcli, ListsTheDialUpProfilesOnly)
{
    // In terse output an escaped colon belongs to the name. Only the gsm, pppoe and cdma rows are
    // kept, in their order, and "My\:DSL" comes back as "My:DSL".
    script("*'-t -f NAME,TYPE connection show'*) printf 'Wired:802-3-ethernet\\nModem:gsm\\n"
           "My\\\\:DSL:pppoe\\nCdma 1:cdma\\nWifi:802-11-wireless\\n' ;;");
    EXPECT_EQ(backend.listEntries(), (QVector<QByteArray>{"Modem", "My:DSL", "Cdma 1"}));
    // The C++ literal is the text a\\b\:c:d: "\\" becomes a backslash, "\:" becomes a colon, and
    // only the bare colon splits, giving "a\b:c" and "d".
    EXPECT_EQ(splitTerseLine("a\\\\b\\:c:d"), (QStringList{"a\\b:c", "d"}));
}

TEST_F(Nmcli, ASuccessfulDialSetsTheNumberForThisDialAndPassesThePasswordInAFile)
{
    script(kGsmProfile + "*'connection modify'*) exit 0 ;;\n"
                         "*'connection up'*) echo 'Connection successfully activated' ;;");
    backend.dial("Modem", "p5550000", {"user", "pw"});
    // Nothing is emitted during dial itself; the events come later from the event loop.
    EXPECT_TRUE(events.isEmpty()) << "the dial returns before its outcome";
    ASSERT_TRUE(waitForOutcome());
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events[0].state, DialState::PortOpened);
    EXPECT_EQ(events[1].state, DialState::ConnectDevice);
    EXPECT_EQ(events.last().state, DialState::Connected);
    EXPECT_EQ(events.last().error, 0);

    const auto c = calls();
    // Three calls in order: the type query, the modify that sets the number, and the activation.
    ASSERT_EQ(c.size(), 3);
    // With --temporary the number set for this dial is not saved into the stored profile.
    EXPECT_EQ(c[1], (QStringList{"connection", "modify", "--temporary", "id", "Modem", "gsm.number",
                                 "p5550000"}));
    EXPECT_EQ(c[2].mid(0, 6), (QStringList{"--wait", "60", "connection", "up", "id", "Modem"}));
    // The activation has 8 arguments, and the last two pass a file path, so the password never
    // appears on the command line.
    ASSERT_EQ(c[2].size(), 8);
    EXPECT_EQ(c[2][6], "passwd-file");
    for (const QStringList &call : c)
        EXPECT_FALSE(call.contains("pw")) << "no secret on a command line";
    QFile copy(bin.path() + "/passwd");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "gsm.password:pw\n");
    // The script kept a copy of the file, but the path the backend passed no longer exists once
    // the dial is over.
    EXPECT_FALSE(QFile::exists(c[2][7])) << "the password file is gone after the dial";
}

TEST_F(Nmcli, FailuresBecomeErrorEventsWithAReadableText)
{
    // entry defaults to "Modem"; only the last case overrides it with an empty name.
    struct Case {
        const char *name;
        QByteArray cases;
        int code;
        const char *text;
        QByteArray entry = "Modem";
    } cases[] = {
        {"secrets", kGsmProfile + "*'connection up'*) echo 'Error: Connection activation failed: "
                                  "Secrets were required, but not provided' >&2; exit 4 ;;",
         DialError::AuthFailed, "Ошибка проверки имени и пароля: Error: Connection activation failed"},
        {"timeout", kGsmProfile + "*'connection up'*) echo 'Error: Timeout expired' >&2; exit 3 ;;",
         DialError::NoAnswer, "Нет ответа"},
        {"no device", kGsmProfile + "*'connection up'*) echo 'Error: no device found' >&2; exit 4 ;;",
         DialError::DialFailed, "Ошибка соединения: Error: no device found"},
        {"not running", "*) echo 'Error: NetworkManager is not running.' >&2; exit 8 ;;",
         DialError::ServiceMissing, "Служба NetworkManager не запущена"},
        {"no profile", "*) echo 'Error: Modem - no such connection profile.' >&2; exit 10 ;;",
         DialError::EntryNotFound, "Соединение не найдено"},
        {"no entry chosen", kGsmProfile, DialError::EntryNotFound, "Соединение не найдено", ""},
    };
    // For each failure the last event carries the error code as both its state and its error, and
    // its text starts with the readable message, which includes nmcli's own error text where the
    // case shows one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        script(c.cases);
        backend.dial(c.entry, "", {});
        ASSERT_TRUE(waitForOutcome());
        EXPECT_EQ(events.last().state, c.code);
        EXPECT_EQ(events.last().error, c.code);
        EXPECT_TRUE(events.last().text.startsWith(w(c.text))) << fromWin1251(events.last().text).toStdString();
    }
}

TEST_F(Nmcli, WithoutNmcliEveryOperationEndsAndTheDialFailsReadably)
{
    // This test writes no script, so the folder is empty and nmcli is found nowhere.
    qputenv("PATH", bin.path().toUtf8());   // an empty folder: no nmcli anywhere
    EXPECT_EQ(backend.unavailableReason(), w("Нет программы nmcli: NetworkManager не установлен"));
    EXPECT_TRUE(backend.listEntries().isEmpty());
    EXPECT_EQ(backend.connectionState("Modem"), DialState::Disconnected);
    EXPECT_TRUE(backend.readDialParams("Modem").userName.isEmpty());
    // A hang-up with nothing up emits no event.
    backend.hangUp("Modem");
    EXPECT_TRUE(events.isEmpty()) << "nothing was up";
    backend.dial("Modem", "1", {});
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(events.last().state, DialError::ServiceMissing);
    EXPECT_EQ(events.last().text, w("Нет программы nmcli: NetworkManager не установлен"));
}

TEST_F(Nmcli, TheServiceIsThereOnlyWhileNetworkManagerRuns)
{
    // Each case is the fake's reply to "general". A state other than running counts as not
    // running, and a failing call adds nmcli's error text after a colon.
    const struct {
        const char *answer;   // the fake's reply to "general"
        const char *reason;   // UTF-8; empty: it can dial
    } cases[] = {
        {"echo running", ""},
        {"echo starting", "Служба NetworkManager не запущена"},
        {"echo 'Error: NetworkManager is not running.' >&2; exit 8",
         "Служба NetworkManager не запущена: Error: NetworkManager is not running."},
    };
    for (const auto &c : cases) {
        script(QByteArray("*general*) ") + c.answer + " ;;");
        EXPECT_EQ(backend.unavailableReason(), w(c.reason)) << c.answer;
    }
}

TEST_F(Nmcli, HangUpEndsADialThatNeverAnswersAndAQueryThatHangsIsCutOff)
{
    // exec makes sleep the process the backend started, so ending that process ends the sleep too,
    // with no child left running.
    script(kGsmProfile + "*'connection up'*) exec sleep 30 ;;\n"
                         "*'connection down'*) exit 0 ;;\n"
                         "*'connection show --active'*) exec sleep 30 ;;");
    backend.dial("Modem", "", {});
    QDeadlineTimer deadline(10000);
    // Waits for the two events a started dial emits: port opened, then connect device.
    while (events.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(events.size(), 2) << "started: port opened, dialling";
    backend.hangUp("Modem");
    // The hang-up sends its down call and has finished it by the time hangUp returns, so the call
    // is already recorded and the single Disconnected event has already been emitted.
    EXPECT_EQ(calls().last(), (QStringList{"--wait", "3", "connection", "down", "id", "Modem"}));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.last().state, DialState::Disconnected);

    // The active query sleeps 30 s; with a 300 ms limit the query is cut off and the state reads
    // as Disconnected.
    backend.queryTimeoutMs = 300;
    EXPECT_EQ(backend.connectionState("Modem"), DialState::Disconnected);
}

TEST_F(Nmcli, AHangUpWhileNmcliAnswersTheDialsFirstQuestionStartsNoDial)
{
    // The type query takes 0.5 s and the 50 ms timer hangs up while it runs; even though
    // "connection down" fails with exit 1, no activation follows.
    script("*'-g connection.type connection show id Modem'*) sleep 0.5; echo gsm ;;\n"
           "*'connection down'*) exit 1 ;;\n"
           "*'connection up'*) echo up ;;");
    QTimer::singleShot(50, &backend, [this] { backend.hangUp("Modem"); });
    backend.dial("Modem", "", {});
    // dialing() is false right after dial returns, so the hang-up already ran while dial waited on
    // the type query.
    EXPECT_FALSE(backend.dialing());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    for (const QStringList &c : calls())
        EXPECT_FALSE(c.contains("up")) << c.join(' ').toStdString();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(Nmcli, ConnectionStateFollowsTheActiveProfiles)
{
    // Each active line is NAME:STATE: activated gives Connected, activating gives ConnectDevice,
    // and only another profile active gives Disconnected.
    for (const auto &[active, state] : {std::pair{"Modem:activated", DialState::Connected},
                                        std::pair{"Modem:activating", DialState::ConnectDevice},
                                        std::pair{"Wired:activated", DialState::Disconnected}}) {
        script(QByteArray("*'connection show --active'*) echo '") + active + "' ;;");
        EXPECT_EQ(backend.connectionState("Modem"), state) << active;
    }
}

TEST_F(Nmcli, LoginIsReadFromTheProfileAndAStoredPasswordStaysSealedAndOffTheCommandLine)
{
    script(kGsmProfile + "*'-g gsm.username connection show id Modem'*) echo olduser ;;\n"
                         "*'-s -g gsm.password connection show id Modem'*) echo nmsecret ;;\n"
                         "*'connection modify'*) exit 0 ;;");
    DialParams p = backend.readDialParams("Modem");
    EXPECT_EQ(p.userName, "olduser");
    // With no stored password yet, the profile's own secret is read through a -s query.
    EXPECT_EQ(p.password, "nmsecret") << "the profile's own password when it keeps one";

    // Storing sends only the user name to the profile. The password is kept sealed in the login
    // file, appears in no call, and is read back in place of the profile's secret.
    ASSERT_TRUE(backend.storeDialParams("Modem", {"newuser", "typed"}));
    EXPECT_EQ(calls().last(), (QStringList{"connection", "modify", "id", "Modem", "gsm.username", "newuser"}));
    EXPECT_FALSE(anyCallContains("typed"));
    const QByteArray stored = IniFile::read(loginFile).value("Modem", "Password");
    EXPECT_TRUE(PasswordVault::isSealed(stored));
    EXPECT_FALSE(stored.contains("typed"));
    EXPECT_EQ(backend.readDialParams("Modem").password, "typed");
}

} // namespace
