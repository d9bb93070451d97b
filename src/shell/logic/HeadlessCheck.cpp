#include "shell/logic/HeadlessCheck.h"

#include "engine/AppCore.h"
#include "engine/LogFile.h"
#include "engine/MailSessions.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "engine/CheckStarter.h"
#include "dialup/logic/DialLink.h"
#include "dialup/logic/NmcliBackend.h"
#include "shell/logic/TermSignal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QEventLoop>
#include <functional>
#include <QSet>
#include <QTimer>

#include <memory>

namespace qf {

namespace {

constexpr const char *kSection = "TMainForm";

// A line for the terminal: header text from mail may hold control characters (an escape
// sequence in a subject), which must not reach it.
QString terminalText(const QByteArray &line)
{
    return fromWin1251(MaskControlChars(line));
}

// The screen of a check without windows: memo lines go to the output as they are written
// (the counting progress line excepted), message boxes to the error stream (before the check
// starts, each text once: start-up expiry and the reading of the lists both report the same
// damaged file); tray, sound and windows do nothing, and so does
// the hang-up unless a dial controller takes its place.
struct HeadlessPorts : StatusPort, PromptPort, NotifierPort, WindowsPort, DialUpPort {
    QTextStream *out = nullptr;   // null: the report is one JSON object at the end
    QTextStream &err;
    int messageCount = 0;

    explicit HeadlessPorts(QTextStream &e) : err(e) {}

    // An empty last line may be the place of the next progress line (after a deletion
    // notice); it is printed only once a further line shows it stays.
    bool blankPending = false;

    void print(const QByteArray &line)
    {
        if (!out || line.startsWith(w("Проверяется сообщение ")))
            return;
        *out << terminalText(line) << '\n';
        out->flush();
    }
    void flushBlank()
    {
        if (blankPending && out)
            *out << '\n';
        blankPending = false;
    }
    void setStatusText(const QByteArray &) override {}
    void memoAppended(const QByteArray &line) override
    {
        flushBlank();
        if (line.isEmpty())
            blankPending = true;
        else
            print(line);
    }
    void memoLastReplaced(const QByteArray &line) override
    {
        blankPending = false;
        print(line);
    }
    void memoFirstRemoved() override {}
    void memoLastRemoved() override { blankPending = false; }
    void memoCleared() override { blankPending = false; }
    bool startingUp = true;
    QSet<QByteArray> shownAtStart;
    void showMessage(const QByteArray &text) override
    {
        ++messageCount;
        if (startingUp && shownAtStart.contains(text))
            return;
        shownAtStart.insert(text);
        QByteArray lines = text;
        lines.replace("\r\n", "\n");
        for (const QByteArray &l : lines.split('\n'))
            err << terminalText(l) << '\n';
        err.flush();
    }
    void setTrayAnimation(int) override {}
    void showTrayIcon() override {}
    void clearTrayHint() override {}
    void playSoundAndWait(const QString &) override {}
    void setBusyControls(bool) override {}
    void updateTabCounts() override {}
    bool mainWindowVisible() const override { return false; }
    bool statWindowVisible() const override { return false; }
    void showStatWindow() override {}
    void selectStatTab(int) override {}
    void setLogFileField(const QByteArray &) override {}
    void hangUp() override {}
};

// The main window's stored controls that the check reads, as its creation restores them.
void restoreMainWindowChoices(AppCore &app)
{
    const IniFile ini = IniFile::read(app.paths.settingsFile);
    const int tag = ini.intValue(kSection, "sPanel1_Tag", 0);
    app.mode = tag >= 0 && tag <= 2 ? tag : 0;
    app.rulesOn = ini.value(kSection, "sRulCheck_Checked") == "True";
    app.delSpamEnabled = true;
    app.delSpamChecked = ini.intValue(kSection, "DelSpam_Checked", 0) != 0;
    app.moveSpamChecked = ini.value(kSection, "MoveSpam_Checked") == "True";
    app.saveLog = ini.value(kSection, "SaveLog_Checked") == "True";
    app.logFileField = ini.value(kSection, "FName1_Text", "Quillfence.log");
    app.stimeMinutes = qBound(1, ini.intValue(kSection, "stime_Value", 5), 1440);
}

QJsonValue jsonValue(const MemTable &t, int row, int field)
{
    const QVariant v = t.value(row, field);
    switch (t.fields().at(field).type) {
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::SmallInt:
    case FieldType::Integer:
        return v.toInt();
    case FieldType::Text:
        return fromWin1251(v.toByteArray());
    case FieldType::Date: {
        const QDateTime d = v.toDateTime();
        return d.isValid() ? QJsonValue(d.date().toString(Qt::ISODate)) : QJsonValue();
    }
    }
    return QJsonValue();
}

QJsonArray jsonTexts(const QVector<QByteArray> &lines)
{
    QJsonArray a;
    for (const QByteArray &l : lines)
        a.append(fromWin1251(l));
    return a;
}

QJsonObject report(const AppCore &app)
{
    QJsonArray rows;
    const MemTable &t = app.RxMD1;
    for (int r = 0; r < t.rowCount(); ++r) {
        QJsonObject row;
        for (int f = 0; f < t.fieldCount(); ++f)
            row.insert(QString::fromLatin1(t.fields().at(f).name), jsonValue(t, r, f));
        rows.append(row);
    }
    QJsonObject o;
    o.insert(QStringLiteral("memo"), jsonTexts(app.memo.lines()));
    o.insert(QStringLiteral("summary"), jsonTexts(app.SummaryLines));
    o.insert(QStringLiteral("trayMark"), app.TrayMark);
    o.insert(QStringLiteral("myMailFlag"), app.MyMailFlag);
    o.insert(QStringLiteral("rows"), rows);
    return o;
}

// Nobody can type a login into a check without windows.
struct CancelledLogin : DialLoginPort {
    bool asked = false;
    bool askLogin(QByteArray &, QByteArray &) override
    {
        asked = true;
        return false;
    }
};

// Starts the check through dial-up and waits until the check has run or the dial is over;
// false (with a line on `err`) when no check ran.
bool checkOverDialUp(AppCore &app, CheckStarter &starter, const HeadlessDial &opts,
                     const std::function<void()> &start, QTextStream &err)
{
    std::unique_ptr<NmcliBackend> nmcli;
    DialBackend *backend = opts.backend;
    if (!backend) {
        nmcli = std::make_unique<NmcliBackend>(app.vault, NmcliBackend::defaultLoginFile(app.paths.keyFile));
        backend = nmcli.get();
    }
    CancelledLogin login;
    DialLink link(app, starter, *backend, login);
    link.controller.DialTimer.setInterval(opts.retryIntervalMs);
    if (app.settings.DCount_Value == 0)
        app.settings.DCount_Value = opts.unlimitedAttempts;

    bool checkRan = false;
    starter.afterCycle = [&checkRan] { checkRan = true; };
    const auto over = [&] { return checkRan || login.asked || !starter.DialWanted; };
    QEventLoop loop;
    bool timedOut = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        // The deadline bounds the dial; a check under way runs to its end.
        if (app.cycleActive)
            return;
        timedOut = true;
        loop.quit();
    });

    start();
    if (!over()) {
        poll.start();
        deadline.start(opts.deadlineMs);
        loop.exec();
    }
    if (checkRan)
        return true;
    const bool known = !link.controller.entry().name.isEmpty();
    const QString entry = fromWin1251(known ? link.controller.entry().name : app.settings.DialUpName_Text);
    if (login.asked && !known)
        err << QStringLiteral("Удаленное соединение: соединения \"%1\" нет среди соединений "
                              "NetworkManager (запущен ли он?); ящики не проверены.").arg(entry);
    else if (login.asked)
        err << QStringLiteral("Удаленное соединение: у соединения \"%1\" нет пароля, а проверка "
                              "без окон не может его спросить; ящики не проверены.").arg(entry);
    else if (timedOut)
        err << QStringLiteral("Удаленное соединение: соединение \"%1\" не установлено за %2 с; "
                              "ящики не проверены.").arg(entry).arg(opts.deadlineMs / 1000);
    else
        err << QStringLiteral("Удаленное соединение: соединение \"%1\" не установлено после "
                              "попыток: %2; ящики не проверены.").arg(entry).arg(starter.DialAttempts);
    err << '\n';
    err.flush();
    // A dial still pending or a retry still waiting ends here, with the line down.
    link.controller.stop();
    return false;
}

int findMailbox(const AppCore &app, const QString &address)
{
    const QByteArray key = toWin1251(address);
    for (int r = 0; r < app.MailBoxMT.rowCount(); ++r)
        if (app.MailBoxMT.text(r, "MB_ADRESS") == key)
            return r;
    return -1;
}

} // namespace

int RunHeadlessCheck(const AppPaths &paths, const QString &mailbox, bool json, QTextStream &out,
                     QTextStream &err, const HeadlessDial &dial)
{
    AppCore app(paths);
    HeadlessPorts ports(err);
    if (!json)
        ports.out = &out;
    app.status = &ports;
    app.prompts = &ports;
    app.notifier = &ports;
    app.windows = &ports;
    app.dialUp = &ports;
    app.memo.setPort(&ports);
    app.memo.lineLimit = 0;   // the report keeps every line of this check
    MailSessions sessions(app);
    app.sessions = &sessions;

    if (!app.loadAtStart())
        return 2;
    restoreMainWindowChoices(app);

    // Read every list file the check will use before it starts, so that a damaged one is
    // an error of this run rather than a check that silently ends before any mailbox.
    ListTables::Hold hold;
    if (!app.lists.AcquireListTables(app.rulesOn, app.settings.IPSave_Checked, &hold)) {
        app.lists.ReleaseListTables(hold);
        return 2;
    }
    ports.startingUp = false;

    int row = -1;
    if (!mailbox.isEmpty()) {
        row = findMailbox(app, mailbox);
        if (row < 0) {
            err << QStringLiteral("Нет почтового ящика с адресом %1.").arg(mailbox) << '\n';
            err.flush();
            app.lists.ReleaseListTables(hold);
            return 2;
        }
    }

    CheckStarter starter(app);
    // SIGTERM (a shutdown, a cron job's time limit) or Ctrl+C: the check stops as "Стоп" does,
    // a session under way ends without QUIT, so the server keeps its messages, and the lists
    // are saved below as at every end.
    TermSignal term;
    int stoppedBy = 0;
    QObject::connect(&term, &TermSignal::received, &term, [&](int signo) {
        stoppedBy = signo;
        app.CheckRunning = false;
        starter.DialWanted = false;
        if (starter.stopDial)
            starter.stopDial();
        if (app.sessions)
            app.sessions->closeConnectionsNow();
    });
    const auto start = [&] {
        if (row >= 0)
            starter.ChkOneMailClick(row);
        else
            starter.N5Click();
    };
    if (app.settings.RBDialUp_Checked)
        checkOverDialUp(app, starter, dial, start, err);
    else
        start();

    // A signal that came while nothing waited is seen here.
    QCoreApplication::processEvents();
    app.lists.ReleaseListTables(hold);
    // As at program end: every list table closed, which saves it.
    app.closeListTables();

    if (json) {
        out << QString::fromUtf8(QJsonDocument(report(app)).toJson(QJsonDocument::Indented));
    } else {
        ports.flushBlank();
        for (const QByteArray &line : app.SummaryLines)
            out << terminalText(line) << '\n';
    }
    out.flush();
    if (stoppedBy) {
        err << QStringLiteral("Проверка прервана сигналом %1; списки сохранены.").arg(stoppedBy) << '\n';
        err.flush();
        return 128 + stoppedBy;
    }
    return 0;
}

} // namespace qf
