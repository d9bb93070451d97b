#include "review/logic/DeleteMarked.h"

#include "data/MailboxFile.h"
#include "editors/logic/SenderRows.h"
#include "engine/CheckCycle.h"
#include "engine/CurrentMessage.h"
#include "engine/ImapSession.h"
#include "engine/LogFile.h"
#include "engine/Pop3Session.h"
#include "engine/QuarantineKeep.h"
#include "engine/Recorder.h"
#include "engine/SenderAddress.h"
#include "engine/SessionSteps.h"
#include "mail/Pop3HeaderWalk.h"
#include "platform/Codec.h"
#include "review/logic/ListActions.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace qf {

namespace {

constexpr int kAbortPollMs = 100;


// The per-mailbox limit as the last message number to read.
int lastToExamine(const AppCore &app, int count)
{
    return app.settings.sChkCMsgSeans_Checked ? std::clamp(app.settings.sVMsgSeans_Value, 0, count) : count;
}

QByteArray logHead(const QByteArray &address)
{
    return "***** " + formatLogDateTime(QDateTime::currentDateTime()) + " | " + address;
}

// How often each identifier (as the statistics table stores it) occurs among `messages`.
QHash<QByteArray, int> idCounts(const AppCore &app, const QVector<CurrentMessage> &messages)
{
    QHash<QByteArray, int> counts;
    for (const CurrentMessage &m : messages)
        ++counts[app.RxMD1.storedText("IDMESS", m.MessageId)];
    return counts;
}

// The log line under a deletion that put its sender's server on the IP list.
QByteArray learnedIpLogLine(const QByteArray &ip)
{
    return formatLogDate(QDate::currentDate()) + w(" | IP адрес ") + ip + w(" занесен в список");
}

} // namespace

QByteArray IpNetwork(const QByteArray &ip)
{
    if (ip.contains(':'))
        return Ipv6Network(ip);
    QList<QByteArray> parts = ip.split('.');
    while (parts.size() > 3)
        parts.removeLast();
    QByteArray net = parts.join('.');
    while (net.endsWith('.'))
        net.chop(1);
    return net;
}

struct DeleteMarked::RowFacts {
    QByteArray name, address, subject, ip;
    bool autoDetected = false;
    QByteArray rowKey;   // the learning filter's key of the row's kept header
};

// A POP3 deletion waiting for "QUIT".
struct DeleteMarked::Pending {
    QByteArray messageId;
    RowFacts facts;
    QByteArray logLine;
};

DeleteMarked::DeleteMarked(AppCore &app) : app_(app)
{
    abortWatch_.setInterval(kAbortPollMs);
    QObject::connect(&abortWatch_, &QTimer::timeout, &abortWatch_, [this] { watchAbort(); });
}

DeleteMarked::~DeleteMarked() = default;

void DeleteMarked::watchAbort()
{
    if (app_.CheckRunning) {
        abortSeen_.invalidate();
        return;
    }
    if (!abortSeen_.isValid()) {
        abortSeen_.start();
        return;
    }
    // The walk ends at its next message by itself; only a server that keeps a command
    // waiting past the grace time is cut off.
    if (abortSeen_.elapsed() >= kAbortGraceMs) {
        pop3_.abort();
        imap_.abort();
    }
}

bool DeleteMarked::hasMarkedRows(const QByteArray &address) const
{
    return markedRowCount(address) > 0;
}

int DeleteMarked::markedRowCount(const QByteArray &address) const
{
    const MemTable &stat = app_.RxMD1;
    const QByteArray box = stat.storedText("BOXNAME", address);
    int n = 0;
    for (int r : stat.visibleRows())
        if (stat.boolean(r, "DEL") && stat.text(r, "BOXNAME") == box)
            ++n;
    return n;
}

int DeleteMarked::markedRow(const QByteArray &address, const QByteArray &messageId) const
{
    // The table is looked at anew for every message: the user may tick, untick or move rows
    // while the run waits on a server.
    const MemTable &stat = app_.RxMD1;
    const QByteArray box = stat.storedText("BOXNAME", address);
    const QByteArray id = stat.storedText("IDMESS", messageId);
    for (int r : stat.visibleRows())
        if (stat.boolean(r, "DEL") && stat.text(r, "IDMESS") == id && stat.text(r, "BOXNAME") == box)
            return r;
    return -1;
}

DeleteMarked::RowFacts DeleteMarked::factsOf(int row) const
{
    const MemTable &stat = app_.RxMD1;
    return {stat.text(row, "FROM_NAME"), stat.text(row, "FROM_EMAIL"), stat.text(row, "SUBJECT"),
            stat.text(row, "IPADR"), stat.boolean(row, "ADETECT"),
            learning::RowKey(stat.text(row, "IDMESS"), stat.text(row, "FROM_EMAIL"), stat.text(row, "SUBJECT"))};
}

QByteArray DeleteMarked::learn(const RowFacts &f)
{
    if (app_.settings.sLearn_Checked)
        learning::LearnRow(app_, f.rowKey, learning::Kind::Spam);
    if (f.autoDetected)
        return QByteArray();
    const RunningSettings &s = app_.settings;
    if (s.sAutoIns_Checked && app_.lists.BWList.isOpen())
        AddSender(app_.lists.BWList, f.name, f.address, true, app_.TodayDayNumber);
    if (s.sRulCreate_Checked)
        AddRulesFromSubject(app_.lists.RulTable, f.subject);
    MemTable &ip = app_.lists.IPList;
    if (s.IPSave_Checked && ip.isOpen() && !f.ip.isEmpty()) {
        const int r = ip.appendRow();
        ip.setValue(r, "IPADR", f.ip);
        ip.setValue(r, "IPLAN", IpNetwork(f.ip));
        ip.setValue(r, "DATA", app_.TodayDayNumber);
        app_.memo.AddStatusLine(w("   IP адрес ") + f.ip + w(" занесен в список"));
        return f.ip;
    }
    return QByteArray();
}

void DeleteMarked::removeRow(const QByteArray &address, const QByteArray &messageId)
{
    // Whatever its tick or tab now: the message is gone from the server.
    MemTable &stat = app_.RxMD1;
    const QByteArray box = stat.storedText("BOXNAME", address);
    const QByteArray id = stat.storedText("IDMESS", messageId);
    for (int r = 0; r < stat.rowCount(); ++r) {
        if (stat.text(r, "IDMESS") == id && stat.text(r, "BOXNAME") == box) {
            stat.deleteRow(r);
            return;
        }
    }
}

void DeleteMarked::run()
{
    if (running_ || app_.cycleActive || app_.CheckRunning)
        return;
    running_ = true;
    // Counts as a mail operation on the stack: no check may start (and clear the statistics)
    // underneath the run, even after an abort has set the idle state.
    app_.cycleActive = true;
    app_.Timer1.stop();
    if (setStartEnabled)
        setStartEnabled(false);
    SetBusyState(app_);

    ListTables::Hold hold;
    // The rule table too when rules are to be made from subjects, or they would be lost.
    app_.lists.AcquireListTables(app_.rulesOn || app_.settings.sRulCreate_Checked, app_.settings.IPSave_Checked,
                                 &hold);
    logLines_.clear();
    abortSeen_.invalidate();
    abortWatch_.start();

    for (int row = 0; row < app_.MailBoxMT.rowCount(); ++row) {
        if (!app_.CheckRunning)
            break;
        const QByteArray address = app_.MailBoxMT.text(row, "MB_ADRESS");
        if (!hasMarkedRows(address))
            continue;
        if (PasswordUnreadable(app_.MailBoxMT, row)) {
            // Never logged into with an empty password.
            app_.memo.appendLine(address);
            app_.memo.AddStatusLine(w("   Пароль не прочитан, введите его заново") + "\r\n");
            continue;
        }
        app_.currentMailbox = row;
        if (app_.MailBoxMT.integer(row, "MB_PROTOKOL") == 0)
            deleteMarkedPop3(row);
        else
            deleteMarkedImap(row);
    }

    abortWatch_.stop();
    logLines_.clear();
    app_.lists.ReleaseListTables(hold);
    app_.saveLearning();
    SetIdleState(app_);
    if (setStartEnabled)
        setStartEnabled(true);
    if (app_.runningMark == 1)
        app_.Timer1.start();
    app_.cycleActive = false;
    running_ = false;
}

void DeleteMarked::deleteMarkedPop3(int row)
{
    const QByteArray address = app_.MailBoxMT.text(row, "MB_ADRESS");
    if (!ConnectPop3(app_, pop3_, row))
        return;
    app_.setStatusText("(" + address + w(") Удаление сообщений ..."));

    QVector<QByteArray> lines{logHead(address)};
    QVector<Pending> pending;
    const int marked = markedRowCount(address);
    bool walked = false;
    bool outOfStep = false;
    try {
        const int count = pop3_.stat().count;
        const int last = lastToExamine(app_, count);
        // All headers first: a message is deleted only when its identifier occurs once.
        QVector<CurrentMessage> read;
        {
            Pop3HeaderWalk walk(pop3_, count, last);
            for (int n = 1; n <= last && app_.CheckRunning; ++n) {
                CurrentMessage m;
                try {
                    FillCurrentMessage(m, walk.header(n));
                    walk.size(n);   // takes the LIST n sent beside the TOP, so it is not kept
                } catch (const SessionError &e) {
                    // A message another client removed meanwhile (TOP refused), or one whose
                    // header is over the bound: it cannot be one of ours to match; the walk
                    // goes on with an empty entry in its place.
                    const bool skip = e.kind() == SessionError::Kind::Refused
                                      || e.kind() == SessionError::Kind::TooLarge;
                    if (!skip || !pop3_.isConnected())
                        throw;
                }
                read.append(m);
            }
        }
        walked = app_.CheckRunning;
        const QHash<QByteArray, int> counts = idCounts(app_, read);
        for (int i = 0; i < read.size() && app_.CheckRunning; ++i) {
            const CurrentMessage &m = read[i];
            if (m.MessageId.isEmpty() || counts.value(app_.RxMD1.storedText("IDMESS", m.MessageId)) != 1)
                continue;
            const int r = markedRow(address, m.MessageId);
            if (r < 0 || SkipEntry(app_.MyMesList, m.MessageId) >= 0)
                continue;
            const RowFacts facts = factsOf(r);
            if (!KeepMarked(app_, m, {0, address, {}, -1}, [&] { return WholeMessage{pop3_.retr(i + 1), {}, {}}; }))
                continue;
            pop3_.dele(i + 1);
            pending.append({m.MessageId, facts, app_.saveLog ? DeletionLogLine(m) : QByteArray()});
            app_.memo.AddStatusLine(w("Сообщение от ") + m.FromAddress + w(" удалено"));
        }
    } catch (const SessionError &e) {
        // The rest of this mailbox is skipped; what was asked so far goes with the QUIT.
        outOfStep = e.kind() == SessionError::Kind::OutOfStep;
    } catch (const std::exception &) {
    }

    if (walked && marked > pending.size())
        app_.memo.AddStatusLine(w("   Не найдено отмеченных сообщений - ") + QByteArray::number(marked - pending.size()));
    app_.memo.AddStatusLine(w("Отсоединение.") + "\r\n");
    app_.setStatusText(w("Отсоединение"));
    bool quitDone = false;
    QList<QByteArray> learnedIps;   // beside pending, for the log once QUIT is done
    if (pop3_.isConnected()) {
        // What these deletions teach is on disk before QUIT makes them final. Once QUIT is
        // sent the server may have deleted even if no reply comes, so the learning stays.
        for (const Pending &p : pending)
            learnedIps.append(learn(p.facts));
        SaveLearned(app_);
        try {
            pop3_.quit();
            quitDone = true;
        } catch (const SessionError &e) {
            outOfStep = outOfStep || e.kind() == SessionError::Kind::OutOfStep;
        } catch (const std::exception &) {
        }
    }
    pop3_.abort();
    app_.setStatusText(w("Ожидание"));
    if (!quitDone) {
        // Without a completed QUIT the server keeps every message: rows and lists stay.
        if (outOfStep)
            app_.memo.AddStatusLine(OutOfStepLine() + "\r\n");
        else if (!pending.isEmpty())
            app_.memo.AddStatusLine(w("   Соединение потеряно, сообщения не удалены") + "\r\n");
        return;
    }
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending &p = pending[i];
        const QByteArray &learnedIp = learnedIps[i];
        removeRow(address, p.messageId);
        if (!p.logLine.isEmpty())
            lines.append(p.logLine);
        if (!learnedIp.isEmpty() && app_.saveLog)
            lines.append(learnedIpLogLine(learnedIp));
    }
    logLines_ += lines;
    WriteSessionLog(app_, logLines_);
    logLines_.clear();
}

void DeleteMarked::deleteMarkedImap(int row)
{
    const QByteArray address = app_.MailBoxMT.text(row, "MB_ADRESS");
    if (!ConnectImap(app_, imap_, row, folder_))
        return;
    app_.setStatusText("(" + address + w(") Удаление сообщений ..."));

    try {
        imap_.select("INBOX");
    } catch (const std::exception &) {
        imap_.abort();
        return;
    }
    logLines_.append(logHead(address));

    try {
        const int last = lastToExamine(app_, imap_.messageCount());
        QVector<CurrentMessage> read;
        for (int i = 0; i < last; ++i) {
            CurrentMessage m;
            FillCurrentMessage(m, imap_.message(i));
            read.append(m);
        }
        // Over the whole folder: a twin past the limit makes the identifier ambiguous too.
        QVector<CurrentMessage> all = read;
        for (int i = last; i < imap_.messageCount(); ++i) {
            CurrentMessage m;
            m.MessageId = imap_.message(i).messageId();
            all.append(m);
        }
        const QHash<QByteArray, int> counts = idCounts(app_, all);

        for (int i = 0; i < last; ++i) {
            if (!app_.CheckRunning || !imap_.isConnected())
                break;
            const CurrentMessage &m = read[i];
            if (m.MessageId.isEmpty() || counts.value(app_.RxMD1.storedText("IDMESS", m.MessageId)) != 1)
                continue;
            const int r = markedRow(address, m.MessageId);
            if (r < 0 || SkipEntry(app_.MyMesList, m.MessageId) >= 0)
                continue;
            const RowFacts facts = factsOf(r);
            const quint32 uid = imap_.uid(i);
            bool copied = false;
            if (app_.moveSpamChecked && folder_.DeletedFolderReady) {
                try {
                    imap_.copy(uid, folder_.name);
                    copied = true;
                } catch (const std::exception &) {
                    // Deleted without the copy; a lost connection fails the STORE below.
                }
            }
            const auto whole = [&] {
                const ImapClient::WholeMessage got = imap_.fetchWhole(uid);
                return WholeMessage{got.bytes, got.flags, got.internalDate};
            };
            if (!copied && !KeepMarked(app_, m, {1, address, "INBOX", imap_.messageSize(i)}, whole))
                continue;
            // Another client removed it meanwhile: nothing was deleted, the row stays.
            if (imap_.storeDeleted(uid) == ImapClient::StoreResult::Gone)
                continue;
            const QByteArray learnedIp = learn(facts);
            removeRow(address, m.MessageId);
            app_.memo.AddStatusLine(w("Сообщение от ") + m.FromAddress + w(" удалено"));
            if (app_.saveLog)
                logLines_.append(DeletionLogLine(m));
            if (!learnedIp.isEmpty() && app_.saveLog)
                logLines_.append(learnedIpLogLine(learnedIp));
        }
    } catch (const std::exception &) {
        // The rest of this mailbox is skipped. A refusal keeps the connection, and then the
        // messages flagged so far are still expunged below, as the memo said they were.
    }

    if (!imap_.isConnected()) {
        // The flagged messages stay flagged; LogLines goes with the next mailbox that ends well.
        imap_.abort();
        return;
    }
    try {
        SaveLearned(app_);
        imap_.expunge();
    } catch (const std::exception &) {
        imap_.abort();
        return;
    }
    app_.memo.AddStatusLine(w("Отсоединение.") + "\r\n");
    app_.setStatusText(w("Отсоединение"));
    try {
        imap_.logout();
    } catch (const std::exception &) {
        // The EXPUNGE has made the deletions final; their record is still written.
    }
    app_.setStatusText(w("Ожидание"));
    WriteSessionLog(app_, logLines_);
    logLines_.clear();
}

} // namespace qf
