// "Удалить сообщения": deletes on the servers the messages whose statistics rows the user
// marked in the tab shown, mailbox by mailbox, and learns from the rows the filter did not
// recognise itself (sender to the black list, rules from the subject, the sender's network).
// Every message of a mailbox concerned is read again and matched by its Message-ID.
//
// A message is deleted only when it is certain to be the marked one: the row's mailbox
// (BOXNAME) must be the mailbox being processed, and its Message-ID must be non-empty and
// occur once among the messages read. A message whose identifier is empty or shared is left
// on the server and its row stays marked.
//
// POP3 deletions take effect only with "QUIT", so the rows, the learning and the log lines
// of a POP3 mailbox are committed after a successful "QUIT"; a lost connection leaves all of
// them as they were. IMAP messages are flagged by UID (a message another client removed is
// simply gone), and the flag stays on the server, so their rows go at once.
#pragma once
#include "engine/AppCore.h"
#include "engine/ImapDisposal.h"
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <functional>

namespace qf {

// The IP-list network of an address: its first three dot-separated parts ("10.20.30").
QByteArray IpNetwork(const QByteArray &ip);

class DeleteMarked {
public:
    explicit DeleteMarked(AppCore &app);
    ~DeleteMarked();
    DeleteMarked(const DeleteMarked &) = delete;
    DeleteMarked &operator=(const DeleteMarked &) = delete;

    // Enables or disables the main window's "Старт" for the run.
    std::function<void(bool enabled)> setStartEnabled;

    // The whole run; returns after the last mailbox. Refused (nothing done) while a check or
    // another run is going on. The user's abort ("Прервать сеанс": CheckRunning off) ends
    // the current mailbox at its next message with a proper goodbye, then the run; a server
    // that keeps the client waiting longer than kAbortGraceMs after it is cut off.
    void run();
    bool running() const { return running_; }

    Pop3Client &pop3() { return pop3_; }
    ImapClient &imap() { return imap_; }

    static constexpr int kAbortGraceMs = 5000;

private:
    struct RowFacts;
    struct Pending;

    void deleteMarkedPop3(int row);
    void deleteMarkedImap(int row);
    bool hasMarkedRows(const QByteArray &address) const;
    int markedRowCount(const QByteArray &address) const;
    int markedRow(const QByteArray &address, const QByteArray &messageId) const;
    RowFacts factsOf(int row) const;
    void learn(const RowFacts &facts);
    void removeRow(const QByteArray &address, const QByteArray &messageId);
    void watchAbort();

    AppCore &app_;
    Pop3Client pop3_;
    ImapClient imap_;
    DeletedFolderState folder_;
    QVector<QByteArray> logLines_;   // LogLines: kept across a failed mailbox
    QTimer abortWatch_;
    QElapsedTimer abortSeen_;
    bool running_ = false;
};

} // namespace qf
