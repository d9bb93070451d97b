// One whole check of all mailboxes as the tray's "Проверить почту" starts it, on a program
// folder, with what it leaves: the rows by Message-ID, the summary, the memo, the tray mark.
#pragma once
#include "engine/AppCore.h"
#include "engine/MailSessions.h"
#include "platform/AppPaths.h"
#include "engine/CheckStarter.h"
#include "support/RecordingPorts.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qf::test {

// Ports that can act when a deletion notice replaces the progress line, to stop or abort
// the check right after its first deletion.
struct DeletionPorts : RecordingPorts {
    std::function<void()> onDeletion;
    void memoLastReplaced(const QByteArray &l) override;
};

using VerdictRow = std::array<int, 3>;   // TYPE, DEL, ADETECT
inline const VerdictRow kPassed{1, 0, 0}, kPassedByList{1, 0, 1}, kUnrecognised{2, 0, 0}, kSpam{3, 1, 1};

struct Checked {
    std::map<std::string, VerdictRow> rows;   // Message-ID → row
    std::vector<std::string> summary;         // UTF-8
    QVector<QByteArray> memo;
    int trayMark = 0;
};

struct CheckOptions {
    int mode = 1;
    bool ipList = false;
    bool moveSpam = false;
    QByteArray folder = "Deleted";
    bool ipNetworks = false;   // IPLan_Checked: a listed server's whole network is spam
};

using CheckStart = std::function<void(AppCore &, MailSessions &, CheckStarter &)>;

// Spam is deleted and deletions are logged to Quillfence.log. `start` replaces the plain
// start of the check, to stop or abort it on the way.
Checked runCheck(const AppPaths &paths, const CheckOptions &o, DeletionPorts &ui, const CheckStart &start = {});

// Started with "Старт", and "Стоп" pressed right after the first deletion.
CheckStart stopAtFirstDeletion(DeletionPorts &ui);
// Started from the tray, and the statistics window's "Прервать сеанс" right after the
// first deletion.
CheckStart abortAtFirstDeletion(DeletionPorts &ui);

} // namespace qf::test
