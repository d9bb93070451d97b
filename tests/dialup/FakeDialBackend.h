// A dial-up service played in-process: each dial takes the next scripted outcome and reports
// its progress on the next turn of the event loop, as the real service would.
#pragma once
#include "dialup/logic/DialBackend.h"
#include "dialup/logic/DialController.h"

#include <QMap>
#include <QTimer>

#include <functional>

namespace qf::test {

class FakeDialBackend : public DialBackend {
public:
    enum class Outcome { Connect, Fail, NeverAnswer, ConnectTwice };

    QVector<QByteArray> entries{"Modem"};
    QMap<QByteArray, DialParams> params;
    QMap<QByteArray, EntryProperties> properties;
    QVector<Outcome> script;          // one per dial; the last one repeats
    int failCode = 678;

    QVector<QByteArray> dialledNumbers;
    QVector<QByteArray> dialledEntries;
    QVector<DialParams> stored;
    int hangUps = 0;
    int paramReads = 0;
    bool lineUp = false;
    bool pending = false;
    std::function<void()> duringStateQuery;   // what the user does while the service answers
    QByteArray unavailable;                     // why the service cannot dial (empty: it can)

    QVector<QByteArray> listEntries() override { return entries; }
    DialParams readDialParams(const QByteArray &e) override { ++paramReads; return params.value(e); }
    bool storeDialParams(const QByteArray &e, const DialParams &p) override
    {
        params[e] = p;
        stored << p;
        return true;
    }
    EntryProperties readEntryProperties(const QByteArray &e) override { return properties.value(e); }
    QByteArray unavailableReason() override { return unavailable; }
    int connectionState(const QByteArray &) override
    {
        if (duringStateQuery)
            duringStateQuery();
        return lineUp ? DialState::Connected : DialState::Disconnected;
    }

    void dial(const QByteArray &entry, const QByteArray &number, const DialParams &) override
    {
        dialledEntries << entry;
        dialledNumbers << number;
        const Outcome o = script.isEmpty() ? Outcome::Connect
                                           : script.value(dialledNumbers.size() - 1, script.last());
        pending = true;
        const int dialNo = dialledNumbers.size();
        QTimer::singleShot(0, this, [this, o, dialNo] {
            if (!pending || dialNo != dialledNumbers.size())
                return;   // hung up or superseded meanwhile
            emit stateChanged(DialState::PortOpened, {}, 0);
            emit stateChanged(DialState::ConnectDevice, {}, 0);
            switch (o) {
            case Outcome::NeverAnswer:
                return;
            case Outcome::Fail:
                pending = false;
                emit stateChanged(failCode, "no answer", failCode);
                return;
            case Outcome::Connect:
            case Outcome::ConnectTwice:
                emit stateChanged(DialState::AuthStarted, {}, 0);
                emit stateChanged(DialState::LogonNetwork, {}, 0);
                pending = false;
                lineUp = true;
                emit stateChanged(DialState::Connected, {}, 0);
                if (o == Outcome::ConnectTwice)
                    emit stateChanged(DialState::Connected, {}, 0);
                return;
            }
        });
    }

    void hangUp(const QByteArray &) override
    {
        ++hangUps;
        const bool wasActive = lineUp || pending;
        lineUp = pending = false;
        if (wasActive)
            emit stateChanged(DialState::Disconnected, {}, 0);
    }
};

// The login box: answers as scripted and counts how often it was shown.
struct FakeLogin : DialLoginPort {
    bool confirm = true;
    QByteArray user = "user", password = "secret";
    int asked = 0;
    QByteArray prefilledUser;
    bool askLogin(QByteArray &u, QByteArray &p) override
    {
        ++asked;
        prefilledUser = u;
        if (!confirm)
            return false;
        u = user;
        p = password;
        return true;
    }
};

} // namespace qf::test
