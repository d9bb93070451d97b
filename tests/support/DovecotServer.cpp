/*
 * Runs Dovecot as a child process for tests, with everything inside a temporary root: config, run
 * and state folders, logs, per-user passwd files, maildir homes and a test CA's certificates. The
 * constructor builds the folders, issues the server certificate, adds the first user and calls
 * start(). start() picks four free ports, writes the config and forks dovecot in the foreground,
 * then waits until every port accepts. Mail is seeded and read by touching maildir files directly,
 * and when running as root each file made is handed to the unprivileged mail owner. Failures go
 * into error_ instead of being thrown.
 */
#include "support/DovecotServer.h"

#include "support/QtApp.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf::test {

namespace {

// PATH is searched first, then the usual sbin folders, which a normal user's PATH often lacks; an
// empty result means not installed.
QString dovecotBinary()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                               QStringLiteral("/sbin")});
    return path;
}

// Free loopback ports, all held at once so that they differ from each other.
QList<quint16> freePorts(int count, quint32 address)
{
    // Binding to port 0 makes the kernel assign a port, and keeping every socket open until the
    // loop ends stops it from handing out the same port twice, so count 4 gives four distinct
    // ports. They are closed before returning, so another program may still take one before
    // dovecot binds, which start() retries.
    QList<int> fds;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            if (fd >= 0)
                ::close(fd);
            // On any failure the loop stops early and the list is shorter than asked, which
            // start() treats as an error.
            break;
        }
        fds << fd;
        ports << ntohs(a.sin_port);
    }
    for (int fd : fds)
        ::close(fd);
    return ports;
}

// A plain blocking connect, true once something listens on that address and port.
bool portAccepts(quint32 address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Only letters, digits and . _ - @ pass, since the login becomes a file name in the passwd folder
// and in the home path.
bool validLogin(const QByteArray &login)
{
    if (login.isEmpty())
        return false;
    for (char c : login)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '@'))
            return false;
    return true;
}

// Written beside the target and then renamed over it, so Dovecot never reads a half-written config
// or passwd file.
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // A short name of its own: a file named by a 254-character login has no room for a suffix.
    const QString tmp = QFileInfo(path).absolutePath() + QStringLiteral("/.writing.new");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0;
}

// A maildir file name begins "<seconds>.M<microseconds>P<pid>…"; the microseconds are not
// zero-padded, so two files of the same second compare by number, not by text.
std::pair<qint64, qint64> deliveryTime(const QString &fileName)
{
    // For "12.M9P7.x" this gives {12, 9} and for "12.M10P7.x" {12, 10}, so 9 sorts before 10
    // although "M10" comes first as text.
    const qint64 seconds = fileName.section(QLatin1Char('.'), 0, 0).toLongLong();
    const QString second = fileName.section(QLatin1Char('.'), 1, 1);
    qint64 micro = 0;
    // A name without the M part gets 0 microseconds.
    if (second.startsWith(QLatin1Char('M'))) {
        int end = 1;
        while (end < second.size() && second[end].isDigit())
            ++end;
        micro = second.mid(1, end - 1).toLongLong();
    }
    return {seconds, micro};
}

} // namespace

bool DovecotServer::installed()
{
    return !dovecotBinary().isEmpty();
}

// Made on the first call and destroyed with the other statics at exit, when the destructor stops
// the process.
DovecotServer &DovecotServer::shared()
{
    static std::unique_ptr<DovecotServer> server;
    if (!server)
        server = std::make_unique<DovecotServer>();
    return *server;
}

DovecotServer::DovecotServer(const Options &options)
    : options_(options), tmp_(QDir::tempPath() + QStringLiteral("/qf-dovecot-XXXXXX"))
{
    ensureApp();
    if (!tmp_.isValid()) {
        error_ = QStringLiteral("cannot make a temporary folder");
        return;
    }
    root_ = tmp_.path();
    // The mail owner must not be root; as root the mail processes run as "nobody", so the
    // folders on the way to the maildirs must be open to it.
    ::chmod(QFile::encodeName(root_).constData(), 0755);
    // As root the mail files belong to "nobody"; otherwise the current user owns them and Dovecot
    // runs as that user.
    if (::geteuid() == 0) {
        const passwd *pw = ::getpwnam("nobody");
        if (!pw) {
            error_ = QStringLiteral("running as root needs a user \"nobody\" to own the mail");
            return;
        }
        mailUid_ = pw->pw_uid;
        mailGid_ = pw->pw_gid;
    } else {
        mailUid_ = ::getuid();
        mailGid_ = ::getgid();
    }
    for (const char *d : {"run", "state", "log", "home", "certs"})
        QDir(root_).mkpath(QString::fromLatin1(d));
    ::chmod(QFile::encodeName(root_ + QStringLiteral("/home")).constData(), 0755);

    // The certificate names come from Options, so a test can make a server whose certificate does
    // not match its host.
    ca_ = std::make_unique<TestCa>(root_ + QStringLiteral("/tls"));
    const TestCa::Issued issued = ca_->issueServer(QStringLiteral("server"), options_.certDnsNames,
                                                   options_.certIps);
    if (!ca_->ok()) {
        error_ = ca_->error();
        return;
    }
    serverCert_ = issued.certPath;
    serverKey_ = issued.keyPath;
    // certs/ holds only the CA's PEM, and options() passes that folder, so a client using those
    // options trusts this server.
    QFile::copy(ca_->certPath(), certsDir() + QStringLiteral("/test-ca.pem"));

    // The first user exists before start(), so its passwd file is there when Dovecot first reads
    // it.
    if (addUser("alice", "alicepw").login.isEmpty()) {
        error_ = QStringLiteral("cannot set up the first user");
        return;
    }
    // A failed start leaves its reason in error_, which isRunning() reflects.
    start();
}

DovecotServer::~DovecotServer()
{
    stop();
}

quint16 DovecotServer::port(Service service) const
{
    // Indexed in Service's order Pop3, Pop3s, Imap, Imaps; every entry is 0 until start() has
    // picked ports.
    return ports_[static_cast<int>(service)];
}

TransportOptions DovecotServer::options(Service service, int timeoutMs) const
{
    TransportOptions o;
    o.host = host();
    o.port = port(service);
    // TLS from the first byte only for POP3S and IMAPS; the plain services keep tls false.
    o.tls = service == Service::Pop3s || service == Service::Imaps;
    o.timeoutMs = timeoutMs;
    o.certsDir = certsDir();
    return o;
}

QString DovecotServer::caCertPath() const
{
    return ca_ ? ca_->certPath() : QString();
}

QString DovecotServer::certsDir() const
{
    return root_ + QStringLiteral("/certs");
}

// Joins Dovecot's own log and its captured stdout/stderr for error messages; a missing file adds
// nothing.
QString DovecotServer::logText() const
{
    QFile f(root_ + QStringLiteral("/log/dovecot.log"));
    QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    QFile out(root_ + QStringLiteral("/log/stdout.log"));
    if (out.open(QIODevice::ReadOnly))
        text += QString::fromUtf8(out.readAll());
    return text;
}

bool DovecotServer::start()
{
    const QString binary = dovecotBinary();
    if (binary.isEmpty()) {
        error_ = QStringLiteral("dovecot is not installed");
        return false;
    }
    // Up to three rounds, repeated only when dovecot exits reporting a port "in use".
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint32 address = QHostAddress(options_.listenAddress).toIPv4Address();
        const QList<quint16> ports = freePorts(4, address);
        if (ports.size() != 4) {
            error_ = QStringLiteral("no free loopback ports");
            return false;
        }
        // ports_ must be filled before writeConfig(), which writes it into the listener blocks.
        std::copy(ports.begin(), ports.end(), ports_);
        if (!writeConfig()) {
            error_ = QStringLiteral("cannot write the dovecot config");
            return false;
        }
        const QByteArray bin = QFile::encodeName(binary);
        const QByteArray conf = QFile::encodeName(root_ + QStringLiteral("/dovecot.conf"));
        const QByteArray out = QFile::encodeName(root_ + QStringLiteral("/log/stdout.log"));
        // "-F" keeps dovecot in the foreground, so the forked child is dovecot itself and pid_ is
        // the process to wait for and signal.
        const char *argv[] = {bin.constData(), "-F", "-c", conf.constData(), nullptr};
        // Taken before fork() so the child can tell whether its parent has already gone.
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            error_ = QStringLiteral("fork failed");
            return false;
        }
        if (pid == 0) {
            // Dovecot goes when the test program goes, even if that one crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl took effect, the death signal would never come, so
            // the child quits instead.
            if (::getppid() != parent)
                ::_exit(1);
            // Dovecot's stdout and stderr are appended to log/stdout.log, which logText() reads.
            const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execv(argv[0], const_cast<char *const *>(argv));
            ::_exit(127);
        }
        // Then polls every 50 ms, at most 200 times (about 10 s), stopping when the child has
        // exited (pid_ becomes 0) or when all four ports accept.
        pid_ = pid;
        // Listening ~0.15 s after the start on these machines; allow far more.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            if (std::all_of(std::begin(ports_), std::end(ports_),
                            [address](quint16 p) { return portAccepts(address, p); }))
                return true;
            QThread::msleep(50);
        }
        // Still running but not listening after the wait: it is stopped and the log is reported.
        if (pid_ > 0) {
            stop();
            error_ = QStringLiteral("dovecot did not start listening:\n") + logText();
            return false;
        }
        // An exit is retried with new ports only for a port conflict; any other exit is reported
        // with the log.
        if (!logText().contains(QStringLiteral("in use"))) {
            error_ = QStringLiteral("dovecot exited at start:\n") + logText();
            return false;
        }
        // Another program took one of the ports in between: try new ones.
    }
    error_ = QStringLiteral("dovecot found no free ports:\n") + logText();
    return false;
}

// SIGTERM first, then up to about 10 s of 50 ms polls, then SIGKILL and a blocking wait so the
// child is reaped.
void DovecotServer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        QThread::msleep(50);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

bool DovecotServer::writeConfig()
{
    const QString r = root_;
    QString c;
    // All runtime paths lie under root_, so Dovecot writes nothing outside the temporary folder.
    c += QStringLiteral("base_dir = %1/run\nstate_dir = %1/state\nlog_path = %1/log/dovecot.log\n").arg(r);
    c += QStringLiteral("listen = %1\nprotocols = pop3 imap\n").arg(options_.listenAddress);
    // With tlsRequired: ssl = required and disable_plaintext_auth = yes; otherwise plain sign-in
    // works on the non-TLS ports.
    c += QStringLiteral("ssl = %3\nssl_cert = <%1\nssl_key = <%2\n")
             .arg(serverCert_, serverKey_, options_.tlsRequired ? QStringLiteral("required") : QStringLiteral("yes"));
    // OAuth2 is set up only when an introspection URL is given, and only then are its mechanisms
    // added to auth_mechanisms.
    const bool oauth = !options_.oauth2IntrospectionUrl.isEmpty();
    c += QStringLiteral("disable_plaintext_auth = %1\nauth_mechanisms = plain login %2\n")
             .arg(options_.tlsRequired ? QStringLiteral("yes") : QStringLiteral("no"),
                  oauth ? options_.oauth2Mechanisms : QString());
    c += QStringLiteral("auth_failure_delay = 0\n");
    c += QStringLiteral("mail_location = maildir:~/Maildir\nmailbox_list_index = no\n");
    // first_valid_uid is never above the mail owner's uid, so Dovecot accepts that owner even when
    // its uid is below 500.
    c += QStringLiteral("first_valid_uid = %1\n").arg(qMin<uid_t>(mailUid_, 500));
    // One passwd-file per user: Dovecot re-reads a changed file at most once a second, but a
    // new user's file is read at once.
    if (oauth) {
        // Tokens are asked about at the introspection address (RFC 7662): a POST of
        // "token=…" answered {"active": true, "username": …}.
        const QString conf = r + QStringLiteral("/oauth2.conf.ext");
        const QString settings = QStringLiteral("introspection_mode = post\nintrospection_url = %1\n"
                                                "username_attribute = username\nactive_attribute = active\n"
                                                "active_value = true\n")
                                     .arg(options_.oauth2IntrospectionUrl);
        if (!writeFileAtomically(conf, settings.toUtf8()))
            return false;
        c += QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = %1\n  args = %2\n}\n")
                 .arg(options_.oauth2Mechanisms, conf);
    }
    // %u selects one file per user, as written by writePasswd(); with OAuth2 this passdb is
    // limited to PLAIN and LOGIN, leaving tokens to the oauth2 passdb.
    c += QStringLiteral("passdb {\n  driver = passwd-file\n%2  args = scheme=PLAIN %1/passwd/%u\n}\n")
             .arg(r, oauth ? QStringLiteral("  mechanisms = plain login\n") : QString());
    // Every user gets the mail owner's uid and gid and a home at home/<login>, the path userHome()
    // and maildir() build.
    c += QStringLiteral("userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/home/%u\n}\n")
             .arg(mailUid_)
             .arg(mailGid_)
             .arg(r);
    // No growing delay after failed logins (auth_failure_delay covers the first one): tests
    // try wrong passwords on purpose and must not slow the next test down.
    c += QStringLiteral("service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n%1}\n")
             .arg(::geteuid() == 0 ? QString() : QStringLiteral("  chroot =\n"));
    // Not root: chroot is set empty, since an unprivileged process cannot chroot.
    const QString chroot = ::geteuid() == 0 ? QString() : QStringLiteral("  chroot =\n");
    // Listener ports come from ports_ by Service index, so they match what port() returns.
    c += QStringLiteral("service imap-login {\n%1  inet_listener imap {\n    port = %2\n  }\n"
                        "  inet_listener imaps {\n    port = %3\n    ssl = yes\n  }\n}\n")
             .arg(chroot)
             .arg(ports_[int(Service::Imap)])
             .arg(ports_[int(Service::Imaps)]);
    c += QStringLiteral("service pop3-login {\n%1  inet_listener pop3 {\n    port = %2\n  }\n"
                        "  inet_listener pop3s {\n    port = %3\n    ssl = yes\n  }\n}\n")
             .arg(chroot)
             .arg(ports_[int(Service::Pop3)])
             .arg(ports_[int(Service::Pop3s)]);
    if (::geteuid() != 0) {
        // Unprivileged: every Dovecot process runs as the current user, without chroot.
        const passwd *pw = ::getpwuid(::getuid());
        const group *gr = ::getgrgid(::getgid());
        const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
        const QString grp = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(::getgid());
        c += QStringLiteral("default_internal_user = %1\ndefault_internal_group = %2\n"
                            "default_login_user = %1\n")
                 .arg(user, grp);
    }
    return writeFileAtomically(r + QStringLiteral("/dovecot.conf"), c.toUtf8());
}

bool DovecotServer::writePasswd(const User &user)
{
    const QString dir = root_ + QStringLiteral("/passwd");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(user.login);
    // One line "login:{PLAIN}password", which is why addUser() refuses ':' and newlines in
    // passwords; 0644 and the 0755 folder let a mail process of another user read it.
    if (!writeFileAtomically(path, user.login + ":{PLAIN}" + user.password + "\n"))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0644);
    return true;
}

DovecotServer::User DovecotServer::addUser(const QByteArray &login, const QByteArray &password)
{
    // An empty User is the failure result, as it is for the file errors below.
    if (!validLogin(login) || password.contains(':') || password.contains('\n'))
        return {};
    auto it = std::find_if(users_.begin(), users_.end(), [&](const User &u) { return u.login == login; });
    // Only an existing user with a new password counts as changed, and only that triggers the wait
    // below.
    const bool changed = it != users_.end() && it->password != password;
    if (it != users_.end())
        it->password = password;
    else
        users_.append({login, password});
    // The home is wiped for new and existing users alike, so the user starts with an empty INBOX.
    QDir(userHome(login)).removeRecursively();
    if (!writePasswd({login, password}) || !makeMaildir(maildir(login, QStringLiteral("INBOX"))))
        return {};
    if (changed)
        QThread::msleep(1100);   // Dovecot looks at a known user's file once a second at most
    // Ownership is handed over last, once all files of the home exist.
    giveToMailOwner(userHome(login));
    return {login, password};
}

DovecotServer::User DovecotServer::newUser()
{
    // The first call gives "u1"/"u1pw", the next "u2"/"u2pw"; numbers are not reused.
    const QByteArray login = "u" + QByteArray::number(nextUser_++);
    return addUser(login, login + "pw");
}

QString DovecotServer::userHome(const QByteArray &login) const
{
    return root_ + QStringLiteral("/home/") + QString::fromLatin1(login);
}

QString DovecotServer::maildir(const QByteArray &login, const QString &folder) const
{
    // Maildir++: INBOX is the maildir itself, other folders are ".Name" inside it.
    QString dir = userHome(login) + QStringLiteral("/Maildir");
    // "inbox" in any case maps to .../Maildir itself, while "Sent" maps to .../Maildir/.Sent.
    if (folder.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) != 0)
        dir += QStringLiteral("/.") + folder;
    return dir;
}

bool DovecotServer::makeMaildir(const QString &dir)
{
    // All three of cur, new and tmp must exist for a maildir; mkpath also makes the parent
    // folders.
    for (const char *sub : {"cur", "new", "tmp"})
        if (!QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub)))
            return false;
    return true;
}

// Only when root; recursion, hidden entries included, gives every file below to the mail owner.
void DovecotServer::giveToMailOwner(const QString &path) const
{
    if (::geteuid() != 0)
        return;
    ::chown(QFile::encodeName(path).constData(), mailUid_, mailGid_);
    if (QFileInfo(path).isDir()) {
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &e : entries)
            giveToMailOwner(e.filePath());
    }
}

bool DovecotServer::createFolder(const QByteArray &login, const QString &folder)
{
    // Rejecting empty names and slashes keeps the folder a direct ".Name" subfolder of the
    // maildir.
    if (folder.isEmpty() || folder.contains(QLatin1Char('/')))
        return false;
    const QString dir = maildir(login, folder);
    if (!makeMaildir(dir))
        return false;
    // The empty maildirfolder file marks a Maildir++ subfolder; a failure to create it is not
    // checked.
    QFile marker(dir + QStringLiteral("/maildirfolder"));
    marker.open(QIODevice::WriteOnly);
    marker.close();
    giveToMailOwner(dir);
    return true;
}

bool DovecotServer::deliver(const QByteArray &login, const QByteArray &message, const QString &folder)
{
    const QString dir = maildir(login, folder);
    // deliver() never creates the folder, so createFolder() must run first for non-INBOX folders.
    if (!QFileInfo(dir + QStringLiteral("/new")).isDir())
        return false;
    // The seconds part orders the messages: Dovecot numbers new mail by it.
    ++delivered_;
    // The seconds part rises by one per delivery and the M part equals the count, so messages()
    // sorts them in delivery order.
    const QString name = QStringLiteral("%1.M%2P%3.qftest")
                             .arg(1700000000 + delivered_)
                             .arg(delivered_)
                             .arg(::getpid());
    const QString tmp = dir + QStringLiteral("/tmp/") + name;
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(message) != message.size())
        return false;
    f.close();
    // Owned by the mail owner before the rename, so it never appears in new/ with the wrong owner.
    giveToMailOwner(tmp);
    return ::rename(QFile::encodeName(tmp).constData(),
                    QFile::encodeName(dir + QStringLiteral("/new/") + name).constData()) == 0;
}

bool DovecotServer::deliverFixture(const QByteArray &login, const QString &fixtureName, const QString &folder)
{
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/") + fixtureName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return deliver(login, f.readAll(), folder);
}

QList<QByteArray> DovecotServer::messages(const QByteArray &login, const QString &folder) const
{
    const QString dir = maildir(login, folder);
    QFileInfoList files;
    // Both cur and new are read, since Dovecot moves messages from new to cur once it has seen
    // them.
    for (const char *sub : {"cur", "new"})
        files += QDir(dir + QLatin1Char('/') + QLatin1String(sub)).entryInfoList(QDir::Files);
    // Ordered by delivery time, with the file name deciding ties.
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const auto ta = deliveryTime(a.fileName()), tb = deliveryTime(b.fileName());
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    QList<QByteArray> out;
    for (const QFileInfo &fi : std::as_const(files)) {
        QFile f(fi.filePath());
        // A file that cannot be opened is left out of the result.
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}

} // namespace qf::test
