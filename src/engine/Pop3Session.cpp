#include "engine/Pop3Session.h"

#include "engine/CheckCycle.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"
#include "engine/LogFile.h"
#include "engine/Pop3Disposal.h"
#include "engine/signin/MailboxSignIn.h"
#include "data/MailboxFile.h"
#include "engine/SessionSteps.h"
#include "mail/Pop3HeaderWalk.h"
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <limits>

namespace qf {

namespace {

// EnterMessage's keep-alive comes before messages 31, 62, ...; the walk sends those NOOPs
// ahead with the headers, so a keep-alive costs no round trip of its own.
constexpr int kKeepAliveBefore = 31;
// Headers that arrived together are classified without a wait on the network in between;
// the windows get a turn of the event loop at least this often all the same.
constexpr qint64 kTurnEveryMs = 20;

// A DELE sent ahead and refused: the stream has dropped the connection, so the QUIT that
// would commit the others is not sent.
bool isDeletionRefused(const SessionError &e, const Pop3Client &client)
{
    return e.kind() == SessionError::Kind::Refused && !client.isConnected();
}

} // namespace

bool ConnectPop3(AppCore &app, Pop3Client &client, int row, QByteArray *reason)
{
    QByteArray failure;
    const QByteArray address = app.MailBoxMT.text(row, "MB_ADRESS");
    client.setOptions(MailboxTransportOptions(app, row));

    AnnounceConnect(app, address);
    try {
        SignInMailbox(app, client, row);
    } catch (const SessionError &e) {
        // The memo line below is the whole report of a failed connection or login, with the
        // reason where the user has to act (no encryption offered, a certificate).
        failure = e.userText();
    } catch (const std::exception &) {
    }
    if (reason)
        *reason = failure;
    return ReportConnect(app, client.isConnected(), failure);
}

void CheckPop3Mailbox(AppCore &app, Pop3Client &client, int row, Pop3SessionControl &control)
{
    SessionActiveGuard guard(control);
    const MailboxValues box{app.MailBoxMT.text(row, "MB_ADRESS"), app.MailBoxMT.boolean(row, "MB_DEL")};
    QByteArray summary = box.address + ":";

    QByteArray reason;
    if (!ConnectPop3(app, client, row, &reason)) {
        app.SummaryLines.append(summary + w(" Ошибка соединения") + (reason.isEmpty() ? QByteArray() : ": " + reason));
        return;
    }

    try {
        app.setStatusText("(" + box.address + w(") Проверка почты ..."));
        MessageLoop loop;
        QVector<QByteArray> logLines{"***** " + formatLogDateTime(QDateTime::currentDateTime()) + " | " + box.address};

        app.MessageCount = client.stat().count;
        app.memo.AddStatusLine(CountLine("Получено - ", app.MessageCount));
        summary += QByteArray::number(app.MessageCount);

        const RuleSet rules = LoadRuleSet(app.lists.RulTable);
        CurrentMessage m;
        ClassifyScope scope{app, m, rules, box, false, nullptr};
        Pop3SpamRemoval removal(app, client, box, logLines);
        scope.disposeSpam = [&](int k) { removal.dispose(m, k); };
        const auto noop = [&client] { client.noop(); };
        const auto drop = [&client] { client.abort(); };
        bool outOfStep = false;
        bool deletionRefused = false;

        try {
            // With the per-session limit on, no header past it is asked for ahead.
            const int last = app.settings.sChkCMsgSeans_Checked
                                 ? std::clamp(app.settings.sVMsgSeans_Value, 0, app.MessageCount)
                                 : app.MessageCount;
            Pop3HeaderWalk walk(client, app.MessageCount, last, kKeepAliveBefore);
            QElapsedTimer sinceTurn;
            sinceTurn.start();
            for (int n = 1; n <= app.MessageCount; ++n) {
                if (sinceTurn.elapsed() >= kTurnEveryMs) {
                    QCoreApplication::processEvents();
                    sinceTurn.restart();
                }
                if (!EnterMessage(app, control, loop, n, logLines, noop, drop))
                    break;
                MailMessage header;
                try {
                    header = walk.header(n);
                } catch (const SessionError &e) {
                    // One oversized header was read past; the mailbox goes on without it.
                    if (e.kind() != SessionError::Kind::TooLarge || !client.isConnected())
                        throw;
                    // In place of its progress line, as a deletion notice is.
                    app.memo.replaceLastLine(NotJudgedLine(n) + "\r\n");
                    continue;
                }
                FillCurrentMessage(m, header);
                const qint64 size = walk.size(n);
                m.MessageSize = size <= std::numeric_limits<qint32>::max() ? qint32(size) : -1;
                ClassifyMessage(scope, n);
                removal.takeArrived();
            }
        } catch (const SessionError &e) {
            // An error inside the loop ends the loop only; the session still closes properly.
            outOfStep = e.kind() == SessionError::Kind::OutOfStep;
            deletionRefused = isDeletionRefused(e, client);
        } catch (const std::exception &) {
        }
        // The copies still on their way are written and their DELEs sent before anything
        // is committed.
        if (client.isConnected()) {
            try {
                removal.finish();
            } catch (const SessionError &e) {
                outOfStep = e.kind() == SessionError::Kind::OutOfStep;
                deletionRefused = isDeletionRefused(e, client);
            } catch (const std::exception &) {
            }
        }

        AddSessionCounts(app, box.address, summary, loop);

        app.setStatusText(w("Отсоединение"));
        // Every reply still due is read and checked before anything is committed: a
        // conversation out of step is dropped without "QUIT", so no DELE it holds is final.
        if (client.isConnected()) {
            try {
                client.settle();
            } catch (const SessionError &e) {
                deletionRefused = isDeletionRefused(e, client);
                if (e.kind() != SessionError::Kind::OutOfStep && !deletionRefused)
                    throw;
                outOfStep = e.kind() == SessionError::Kind::OutOfStep;
            }
        }
        if (outOfStep)
            app.memo.AddStatusLine(OutOfStepLine());
        else if (deletionRefused)
            app.memo.AddStatusLine(DeletionRefusedLine());
        // A connection already lost (a drop, a time-out, "Стоп", replies out of step) gets
        // no "QUIT": the server then keeps the messages marked for deletion, so their log
        // lines go too.
        const bool quitSent = client.isConnected();
        if (quitSent) {
            SaveLearned(app);
            client.quit();
        }
        else
            logLines.clear();
        app.memo.AddStatusLine(w("Соединение разорвано ") + SessionTime() + "\r\n");

        WriteSessionLog(app, logLines);
        RaiseTrayMarks(app);
    } catch (...) {
        // The next session must start from a closed connection.
        client.abort();
        throw;
    }
}

} // namespace qf
