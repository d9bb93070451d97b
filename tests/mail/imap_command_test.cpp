// How IMAP command arguments go on the wire: quoting, literals, folder names, refusals.
#include "mail/ImapCommand.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qf;

TEST(ImapCommand, EncodesArgumentsSafely)
{
    // One encoding case: a builder, the exact bytes expected on the wire, and the first trace
    // line.
    struct Row {
        const char *name;
        std::function<ImapCommand()> build;
        QByteArray wire;
        QByteArray trace;   // first trace line
    };
    const QByteArray cyrPassword = w("пароль");
    // A `true` second argument marks a value as secret, so the trace shows **** in its place.
    // 8-bit values go out as literals, and the trace shows only their announcement, such as {6}.
    const Row rows[] = {
        {"plain login", [] { return ImapCommand("LOGIN").string("alice").string("pw", true); },
         "LOGIN \"alice\" \"pw\"\r\n", "LOGIN \"alice\" ****"},
        {"quote and backslash are escaped",
         [] { return ImapCommand("LOGIN").string("a b").string("p\"w\\d", true); },
         "LOGIN \"a b\" \"p\\\"w\\\\d\"\r\n", "LOGIN \"a b\" ****"},
        {"empty password", [] { return ImapCommand("LOGIN").string("x").string("", true); },
         "LOGIN \"x\" \"\"\r\n", "LOGIN \"x\" ****"},
        {"8-bit password becomes a literal",
         [&] { return ImapCommand("LOGIN").string("alice").string(cyrPassword, true); },
         "LOGIN \"alice\" {6}\r\n" + cyrPassword + "\r\n", "LOGIN \"alice\" {6}"},
        {"two literals", [&] { return ImapCommand("LOGIN").string(cyrPassword).string(cyrPassword, true); },
         "LOGIN {6}\r\n" + cyrPassword + " {6}\r\n" + cyrPassword + "\r\n", "LOGIN {6}"},
        {"folder name cannot break out of its quotes",
         [] { return ImapCommand("SELECT").mailbox("Deleted\" DELETE \"INBOX"); },
         "SELECT \"Deleted\\\" DELETE \\\"INBOX\"\r\n", "SELECT \"Deleted\\\" DELETE \\\"INBOX\""},
        {"Cyrillic folder in modified UTF-7",
         [] { return ImapCommand("CREATE").mailbox(w("Удаленные")); },
         "CREATE \"&BCMENAQwBDsENQQ9BD0ESwQ1-\"\r\n", "CREATE \"&BCMENAQwBDsENQQ9BD0ESwQ1-\""},
        {"ampersand and mixed runs",
         [] { return ImapCommand("COPY").atom("3").mailbox(w("A&B/Мой ящик№")); },
         "COPY 3 \"A&-B/&BBwEPgQ5- &BE8ESQQ4BDohFg-\"\r\n", "COPY 3 \"A&-B/&BBwEPgQ5- &BE8ESQQ4BDohFg-\""},
        {"atoms as written",
         [] { return ImapCommand("STORE").atom("7").atom("+FLAGS.SILENT").atom("(\\Deleted)"); },
         "STORE 7 +FLAGS.SILENT (\\Deleted)\r\n", "STORE 7 +FLAGS.SILENT (\\Deleted)"},
    };
    // Each row is checked three ways: the exact wire bytes, the first trace line, and that no
    // trace line holds the Cyrillic password, even when it was not marked secret.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ImapCommand c = row.build();
        EXPECT_EQ(c.wire(), row.wire);
        EXPECT_EQ(c.traceLines().front(), row.trace);
        // Each literal ends a line, so n literals split the command into n + 1 lines; "two
        // literals" gives 3.
        EXPECT_EQ(c.lines().size(), c.literals().size() + 1);
        for (const QByteArray &t : c.traceLines())
            EXPECT_FALSE(t.contains(cyrPassword));
    }
}

TEST(ImapCommand, RefusesLineBreaksAndNulBeforeSending)
{
    // A lone CR, a lone LF, an embedded NUL (the explicit length 3 keeps it), and a CR LF carrying
    // a second command.
    const QByteArray bad[] = {"a\rb", "a\nb", QByteArray("a\0b", 3), "x\r\nA2 DELETE INBOX"};
    for (const QByteArray &value : bad) {
        SCOPED_TRACE(value.toStdString());
        // Kinds 0, 1 and 2 try a secret string, a mailbox name and an atom, so every argument path
        // must refuse.
        for (int kind = 0; kind < 3; ++kind) {
            ImapCommand c("X");
            try {
                if (kind == 0)
                    c.string(value, true);
                else if (kind == 1)
                    c.mailbox(value);
                else
                    c.atom(value);
                // Reached only if the argument was accepted without throwing.
                ADD_FAILURE() << "accepted argument " << kind;
            } catch (const SessionError &e) {
                EXPECT_EQ(e.kind(), SessionError::Kind::Usage);
                EXPECT_FALSE(e.message().contains(value));   // a password never shows in errors
            }
        }
    }
}
