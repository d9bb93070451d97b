#include "engine/ImapSession.h"

#include "data/MailboxFile.h"
#include "engine/CheckCycle.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"
#include "engine/ImapDisposal.h"
#include "engine/LogFile.h"
#include "engine/signin/MailboxSignIn.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <limits>

namespace qf {

namespace {

// The windows get a turn of the event loop at least this often while the list is walked.
constexpr qint64 kTurnEveryMs = 20;

// The deleted-items folder: known to the server (STATUS, which reads none of its messages),
// or created when the server does not know it. Any error leaves it not ready and is
// swallowed.
bool prepareDeletedFolder(ImapClient &client, const QByteArray &name)
{
    try {
        try {
            client.status(name);
            return true;
        } catch (const SessionError &e) {
            if (e.kind() != SessionError::Kind::Refused)
                throw;
        }
        client.create(name);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// RFC822.SIZE of message i as the selection listed it; -1 when the server gave none.
qint32 messageSize(const ImapClient &client, int i)
{
    const qint64 size = client.messageSize(i);
    return size >= 0 && size <= std::numeric_limits<qint32>::max() ? qint32(size) : -1;
}

} // namespace

bool ConnectImap(AppCore &app, ImapClient &client, int row, DeletedFolderState &folder,
                 QByteArray *reason)
{
    QByteArray failure;
    const QByteArray address = app.MailBoxMT.text(row, "MB_ADRESS");
    client.setOptions(MailboxTransportOptions(app, row));

    AnnounceConnect(app, address);
    folder.name = app.settings.IMAPFolder_Text;
    folder.DeletedFolderReady = false;
    bool loggedIn = false;
    try {
        SignInMailbox(app, client, row);
        loggedIn = true;
    } catch (const SessionError &e) {
        // The memo line below is the whole report of a failed connection or login, with the
        // reason where the user has to act (no encryption offered, a certificate).
        failure = e.userText();
    } catch (const std::exception &) {
    }
    if (reason)
        *reason = failure;
    if (loggedIn && app.moveSpamChecked)
        folder.DeletedFolderReady = prepareDeletedFolder(client, folder.name);
    return ReportConnect(app, client.isConnected(), failure);
}

void CheckImapMailbox(AppCore &app, ImapClient &client, int row, ImapSessionControl &control,
                      DeletedFolderState &folder)
{
    SessionActiveGuard guard(control);
    const MailboxValues box{app.MailBoxMT.text(row, "MB_ADRESS"), app.MailBoxMT.boolean(row, "MB_DEL")};
    QByteArray summary = box.address + ":";

    QByteArray reason;
    if (!ConnectImap(app, client, row, folder, &reason)) {
        app.SummaryLines.append(summary + w(" Ошибка соединения") + (reason.isEmpty() ? QByteArray() : ": " + reason));
        return;
    }

    try {
        MessageLoop loop;
        app.setStatusText("(" + box.address + w(") Проверка почты ..."));

        // One blocking call brings every header and size of the folder; a refusal or a lost
        // connection here is an error of the session, not of the loop.
        client.select("INBOX");

        app.MessageCount = client.messageCount();
        summary += QByteArray::number(app.MessageCount);
        QVector<QByteArray> logLines{"***** " + formatLogDateTime(QDateTime::currentDateTime()) + " | " + box.address};
        app.memo.AddStatusLine(CountLine("Получено - ", app.MessageCount));

        const RuleSet rules = LoadRuleSet(app.lists.RulTable);
        CurrentMessage m;
        ClassifyScope scope{app, m, rules, box, true, nullptr};
        ImapSpamRemoval removal(app, client, box, folder, logLines);
        scope.disposeSpam = [&](int k) { removal.dispose(m, k, client.uid(k - 1)); };
        // The walk needs no network: a keep-alive asks for no wait.
        const auto noop = [&client] { client.noopAhead(); };
        const auto drop = [&client] { client.abort(); };
        const auto beforeLimitNotice = [&removal] { removal.flush(); };
        QElapsedTimer sinceTurn;
        sinceTurn.start();

        try {
            // Message i of the list had sequence number k = i + 1 at the selection; the
            // memo shows k, the server is asked by the message's UID, which another
            // client's expunge cannot move.
            for (int i = 0; i < app.MessageCount; ++i) {
                const int k = i + 1;
                // The windows get their turn, as they did while each deletion waited.
                if (sinceTurn.elapsed() >= kTurnEveryMs) {
                    QCoreApplication::processEvents();
                    sinceTurn.restart();
                }
                if (!EnterMessage(app, control, loop, k, logLines, noop, drop, beforeLimitNotice))
                    break;
                // One oversized header was read past at the selection; the rest go on.
                if (client.headerTooLarge(i)) {
                    removal.flush();
                    // In place of its progress line, as a deletion notice is.
                    app.memo.replaceLastLine(NotJudgedLine(k) + "\r\n");
                    continue;
                }
                FillCurrentMessage(m, client.message(i));
                // The list is in memory, so nothing else would notice that "Стоп" closed
                // the connection: the loop ends here as it would on a failed request.
                if (!client.isConnected())
                    break;
                m.MessageSize = messageSize(client, i);
                ClassifyMessage(scope, k);
            }
        } catch (const std::exception &) {
            // An error inside the loop ends the loop only; the session still closes properly.
        }
        // An abort lets the session end properly, so what was noted is carried out; after a
        // stop the connection is gone and nothing was deleted.
        if (client.isConnected() && app.CheckRunning) {
            try {
                removal.flush();
            } catch (const std::exception &) {
            }
        }

        AddSessionCounts(app, box.address, summary, loop);

        // A connection already lost (a drop, a time-out, "Стоп") gets neither "EXPUNGE" nor
        // "LOGOUT": the flagged messages stay on the server, so their log lines go too.
        const bool connected = client.isConnected();
        if (connected) {
            SaveLearned(app);
            client.expunge();
        }
        app.setStatusText(w("Отсоединение"));
        if (connected) {
            try {
                client.logout();
            } catch (...) {
                // The EXPUNGE has made the deletions final; their record must not be lost.
                WriteSessionLog(app, logLines);
                throw;
            }
        } else {
            logLines.clear();
        }
        WriteSessionLog(app, logLines);
        app.memo.AddStatusLine(w("Соединение разорвано ") + SessionTime() + "\r\n");
        RaiseTrayMarks(app);
    } catch (...) {
        // The next session must start from a closed connection.
        client.abort();
        throw;
    }
}

} // namespace qf
