// Filtering with deletion, end to end on a real Dovecot: a mailbox where every tenth message
// comes from a black-listed sender, checked in the black-list filtering mode with "Удалять
// СПАМ " on, timed against bare clients that read the same headers and delete the same
// messages the fastest legal way:
//   POP3: STAT, one LIST, "TOP k 0" pipelined 128 deep with each "DELE k" sent in the next
//         write as soon as its header is read, QUIT;
//   IMAP: LOGIN, SELECT, one "UID FETCH 1:* (RFC822.SIZE BODY.PEEK[HEADER])" (the sizes the
//         check records too), one
//         "UID STORE set +FLAGS.SILENT (\Deleted)", one "UID EXPUNGE set", LOGOUT.
// Unless --no-quarantine the check keeps a copy of each deleted message in the quarantine,
// and so does the bare client, the fastest way that is still safe: every copy asked for in
// the same stream (POP3 "RETR k" in place of the DELE, IMAP one "UID FETCH set BODY.PEEK[]"),
// written to a file each, then one flush of the file system before any deletion goes out.
// Every round seeds a fresh mailbox for each side.
//
// Usage: delete_check_bench [messages] [rounds] [--tls] [--rtt=MS] [--near=N] [--no-quarantine]
//   messages  of the far mailbox (default 1000), --rtt its round trip (default 50 ms)
//   --near=N  also N messages on loopback (default 0: skipped)
#include "CheckBench.h"

#include "mail/ImapCommand.h"
#include "mail/Pop3Client.h"
#include "support/LatencyProxy.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace qf;
using namespace qf::bench;

namespace {

const QByteArray kSpammer = "offers@spam.example";

bool isSpam(int i)
{
    return i % 10 == 0;
}

QByteArray message(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray from = isSpam(i) ? kSpammer : "sender" + n + "@mail.example";
    return "Received: from relay" + n + ".example ([192.0.2." + QByteArray::number(i % 250) + "])\r\n"
           "\tby mx.example.ru with ESMTP id " + n + "; Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "From: Sender " + n + " <" + from + ">\r\n"
           "To: " + kBox + "\r\n"
           + subjectLineOf(i) +
           "Message-ID: <" + n + "@mail.example>\r\n"
           "Date: Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "Content-Type: text/plain; charset=koi8-r\r\n\r\n"
           "Body of message " + n + ".\r\n" + QByteArray(2000, 'x') + "\r\n";
}

bool fromSpammer(const QByteArray &header)
{
    return header.contains("<" + kSpammer + ">");
}

// ---- POP3 bare client ----

QByteArray readMulti(LineTransport &io)
{
    QByteArray text;
    for (QByteArray line = io.readLine(); line != "."; line = io.readLine())
        text += line + "\r\n";
    return text;
}

void expectOk(const QByteArray &status)
{
    if (!status.startsWith("+OK"))
        throw SessionError(SessionError::Kind::Refused, status);
}

// The bare clients' copies: one file each, unflushed, and one flush of the file system for
// all of them before the first deletion.
class BareCopies {
public:
    void keep(const QByteArray &bytes)
    {
        QFile f(dir_.filePath(QString::number(count_++) + ".eml"));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a copy");
    }
    void makeDurable()
    {
        const int fd = ::open(QFile::encodeName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::syncfs(fd) != 0)
            throw std::runtime_error("cannot flush the copies");
        ::close(fd);
    }

private:
    QTemporaryDir dir_;
    int count_ = 0;
};

qint64 barePop3(const TransportOptions &options, const DovecotServer::User &user, bool copies, int *deleted)
{
    constexpr int kWindow = 128;
    QElapsedTimer t;
    t.start();
    Pop3Client c;
    logIn(c, options, user);
    const int n = c.stat().count;
    LineTransport &io = c.transport();
    io.writeLine("LIST");
    expectOk(io.readLine());
    readMulti(io);
    enum class Due { Top, Retr, Dele };
    std::deque<Due> due;
    QByteArray next;           // RETRs or DELEs for the next write
    QByteArray finalDeles;     // with copies: the DELEs that wait for the flush
    BareCopies kept;
    int sent = 0, inFlight = 0, read = 0;
    *deleted = 0;
    while (!due.empty() || sent < n || !next.isEmpty()) {
        // Topped up once half the window is answered; the RETRs or DELEs ride in the same write.
        if ((inFlight <= kWindow / 2 && sent < n) || (due.empty() && !next.isEmpty())) {
            QByteArray batch = next;
            for (qsizetype i = 0; i < next.count('\n'); ++i)
                due.push_back(copies ? Due::Retr : Due::Dele);
            next.clear();
            for (; sent < n && inFlight < kWindow; ++sent, ++inFlight) {
                batch += "TOP " + QByteArray::number(sent + 1) + " 0\r\n";
                due.push_back(Due::Top);
            }
            io.writeRaw(batch);
        }
        const Due what = due.front();
        due.pop_front();
        expectOk(io.readLine());
        if (what == Due::Retr)
            kept.keep(readMulti(io));
        if (what != Due::Top)
            continue;
        --inFlight;
        ++read;   // TOPs go out in order: this is message `read`
        if (fromSpammer(readMulti(io))) {
            (copies ? finalDeles : next) += "DELE " + QByteArray::number(read) + "\r\n";
            if (copies)
                next += "RETR " + QByteArray::number(read) + "\r\n";
            ++*deleted;
        }
    }
    if (!finalDeles.isEmpty()) {
        kept.makeDurable();
        io.writeRaw(finalDeles);
        for (qsizetype i = 0; i < finalDeles.count('\n'); ++i)
            expectOk(io.readLine());
    }
    c.quit();
    return t.nsecsElapsed();
}

// ---- IMAP bare client ----

// Reads one reply to its tagged line; `onFetch` gets each untagged FETCH line with the
// literals it carried.
void readImap(LineTransport &io, const QByteArray &tag, const std::function<void(const QByteArray &, const QByteArray &)> &onFetch = {})
{
    for (;;) {
        QByteArray line = io.readLine();
        const QByteArray first = line;
        QByteArray literal;
        while (line.endsWith('}')) {
            const qsizetype open = line.lastIndexOf('{');
            literal += io.readBytes(line.mid(open + 1, line.size() - open - 2).toLongLong());
            line = io.readLine();
        }
        if (line.startsWith(tag + ' ')) {
            if (!line.startsWith(tag + " OK"))
                throw SessionError(SessionError::Kind::Refused, line);
            return;
        }
        if (onFetch && first.startsWith("* ") && first.contains(" FETCH "))
            onFetch(first, literal);
    }
}

qint64 bareImap(const TransportOptions &options, const DovecotServer::User &user, bool copies, int *deleted)
{
    QElapsedTimer t;
    t.start();
    LineTransport io;
    io.connectToHost(options);
    io.readLine();   // greeting
    io.writeLine("a1 LOGIN \"" + user.login + "\" \"" + user.password + "\"");
    readImap(io, "a1");
    io.writeLine("a2 SELECT \"INBOX\"");
    readImap(io, "a2");
    io.writeLine("a3 UID FETCH 1:* (RFC822.SIZE BODY.PEEK[HEADER])");
    std::vector<quint32> spam;
    readImap(io, "a3", [&](const QByteArray &line, const QByteArray &header) {
        const qsizetype at = line.indexOf("UID ");
        if (at >= 0 && fromSpammer(header))
            spam.push_back(line.mid(at + 4).split(' ').first().toUInt());
    });
    *deleted = int(spam.size());
    if (!spam.empty()) {
        QByteArray set;
        for (const quint32 uid : spam)
            set += (set.isEmpty() ? "" : ",") + QByteArray::number(uid);
        if (copies) {
            BareCopies kept;
            io.writeLine("a7 UID FETCH " + set + " (BODY.PEEK[])");
            readImap(io, "a7", [&](const QByteArray &, const QByteArray &whole) { kept.keep(whole); });
            kept.makeDurable();
        }
        io.writeLine("a4 UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
        readImap(io, "a4");
        io.writeLine("a5 UID EXPUNGE " + set);
        readImap(io, "a5");
    }
    io.writeLine("a6 LOGOUT");
    readImap(io, "a6");
    io.close();
    return t.nsecsElapsed();
}

// ---- the check ----

struct Side {
    DovecotServer::User user;
    QTemporaryDir dir;
    AppPaths paths;
};

// A fresh user holding `messages` messages, and a program folder that checks it through
// `port` with the spammer on the black list.
bool seed(DovecotServer &server, DovecotServer::Service service, int messages, quint16 port, Side &side)
{
    side.user = server.newUser();
    for (int i = 1; i <= messages; ++i)
        if (!server.deliver(side.user.login, message(i)))
            return false;
    side.paths = AppPaths{side.dir.filePath("home"), side.dir.filePath("Brackwater.ini"), side.dir.filePath("media"),
                          side.dir.filePath("secret.key")};
    const test::MailboxHome home(side.paths);
    home.trustCa(server.caCertPath());
    test::MailboxRow row = test::dovecotMailbox(server, service, kBox, side.user);
    row.port = port;
    row.timeoutSeconds = 30;
    row.deleteSpam = true;
    MemTable bw("BWList", tables::BWList());
    bw.open();
    const int b = bw.appendRow();
    bw.setValue(b, "bl_adress", kSpammer);
    bw.setValue(b, "BL_DEL", true);
    bw.setValue(b, "BL_DATA", todayDayNumber());
    QString error;
    return home.writeMailboxes({row}, &error) && DataFile::save(bw, side.paths.dataFile("bwlist.fnq"), &error);
}

CheckTiming checkRun(const AppPaths &paths, bool quarantine)
{
    TimedCheck check(paths);
    AppCore &app = check.core();
    app.mode = 1;                 // black-list filtering
    app.delSpamChecked = true;
    app.moveSpamChecked = false;
    app.settings.QuarKeep_Checked = quarantine;
    return check.run(false);
}

bool compare(DovecotServer &server, DovecotServer::Service service, const char *label, int messages, int rounds,
             int rttMs, bool quarantine)
{
    std::unique_ptr<test::LatencyProxy> proxy;
    quint16 port = server.port(service);
    if (rttMs > 0) {
        proxy = std::make_unique<test::LatencyProxy>(server.host(), port, rttMs);
        port = proxy->port();
        if (port == 0) {
            std::fprintf(stderr, "latency proxy: cannot listen\n");
            return false;
        }
    }
    TransportOptions options = server.options(service, 30000);
    options.port = port;
    const bool pop3 = service == DovecotServer::Service::Pop3 || service == DovecotServer::Service::Pop3s;
    std::printf("\n%s: %d messages, every tenth black-listed, %d ms of round trip%s\n", label, messages, rttMs,
                quarantine ? ", copies kept in the quarantine" : "");
    std::vector<qint64> bare, check;
    for (int round = 0; round <= rounds; ++round) {
        Side b, c;
        if (!seed(server, service, messages, port, b) || !seed(server, service, messages, port, c)) {
            std::fprintf(stderr, "cannot seed the mailboxes\n");
            return false;
        }
        int deleted = 0;
        qint64 bareNs = 0;
        try {
            bareNs = pop3 ? barePop3(options, b.user, quarantine, &deleted)
                          : bareImap(options, b.user, quarantine, &deleted);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bare client: %s\n", e.what());
            return false;
        }
        const CheckTiming timing = checkRun(c.paths, quarantine);
        const qsizetype left = server.messages(c.user.login).size();
        // Round 0 warms Dovecot's caches and is not counted.
        if (round == 0)
            continue;
        bare.push_back(bareNs);
        check.push_back(timing.ns);
        std::printf("  round %d: bare %.1f ms (%d deleted), check %.1f ms (%s, %lld left)\n", round, ms(bareNs), deleted,
                    ms(timing.ns), timing.summary.constData(), static_cast<long long>(left));
    }
    std::printf("bare client   median %8.1f ms\n", ms(median(bare)));
    std::printf("check         median %8.1f ms   ratio %.2f\n", ms(median(check)),
                double(median(check)) / double(median(bare)));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    PinLocalZone();   // as the program starts
    QCoreApplication app(argc, argv);
    QStringList plain = app.arguments();
    const int rtt = optionValue(plain, "--rtt", 50);
    const int near = optionValue(plain, "--near", 0);
    const bool quarantine = !plain.contains("--no-quarantine");
    plain.removeAll("--no-quarantine");
    plain.erase(std::remove_if(plain.begin(), plain.end(),
                               [](const QString &a) { return a.startsWith("--rtt=") || a.startsWith("--near="); }),
                plain.end());
    BenchArgs args = benchArgs(plain);
    if (plain.size() < 2)
        args.messages = 1000;
    DovecotServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    LineTransport::systemCertificates();
    const auto pop3 = args.tls ? DovecotServer::Service::Pop3s : DovecotServer::Service::Pop3;
    const auto imap = args.tls ? DovecotServer::Service::Imaps : DovecotServer::Service::Imap;
    if (args.messages > 0) {
        if (!compare(server, pop3, args.tls ? "POP3S" : "POP3", args.messages, args.rounds, rtt, quarantine)
            || !compare(server, imap, args.tls ? "IMAPS" : "IMAP", args.messages, args.rounds, rtt, quarantine))
            return 1;
    }
    if (near > 0) {
        if (!compare(server, pop3, args.tls ? "POP3S" : "POP3", near, args.rounds, 0, quarantine)
            || !compare(server, imap, args.tls ? "IMAPS" : "IMAP", near, args.rounds, 0, quarantine))
            return 1;
    }
    return 0;
}
