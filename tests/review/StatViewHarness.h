// The statistics window on a temporary program folder, with ports that forward the engine's
// memo and tab-count calls to it the way the main window does, and statistics rows made to
// order.
#pragma once
#include "engine/AppCore.h"
#include "engine/CheckStarter.h"
#include "engine/Recorder.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"
#include "review/StatView.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

namespace qf::test {

inline QApplication *guiApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-review-test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);   // never torn down: Qt's clean-up after main() crashes
    }
    return qobject_cast<QApplication *>(qApp);
}

struct Row {
    int type = 2;
    bool del = false;
    const char *name = "";       // UTF-8
    const char *email = "";
    const char *subject = "";    // UTF-8
    const char *id = "";
    int size = 0;
    const char *to = "me@example.ru";
    QByteArray header;           // the raw header the row was judged on (kept for learning)
};

// Appends one statistics row as a check records it, counts included.
inline int addRow(AppCore &app, const Row &r)
{
    CurrentMessage m;
    m.FromName = w(r.name);
    m.FromAddress = r.email;
    m.FromText = m.FromName + " <" + m.FromAddress + ">";
    m.Subject = w(r.subject);
    m.MessageId = r.id;
    m.MessageSize = r.size;
    m.ToAddress = r.to;
    m.MessageDate = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    m.RawHeader = r.header;
    RecordMessage(app, m, "box@example.ru", qint16(r.type), r.del);
    return app.RxMD1.rowCount() - 1;
}

struct StatViewHarness : StatusPort, PromptPort, WindowsPort, DialUpPort {
    TempHome home;
    AppCore core{(guiApp(), home.paths)};
    CheckStarter starter{core};
    std::unique_ptr<StatView> stat;
    QVector<QByteArray> messages;
    int hangUps = 0;

    // `prepare` writes the program folder (mailbox file, lists) before the start-up loads it.
    explicit StatViewHarness(const QByteArray &ini = QByteArray(), bool delSpamEnabled = true,
                             const std::function<void(const AppPaths &)> &prepare = {})
    {
        if (prepare)
            prepare(home.paths);
        if (!ini.isEmpty()) {
            QFile f(home.paths.settingsFile);
            f.open(QIODevice::WriteOnly);
            f.write(ini);
        }
        core.loadAtStart();
        core.delSpamEnabled = delSpamEnabled;
        core.status = this;
        core.prompts = this;
        core.windows = this;
        core.dialUp = this;
        core.memo.setPort(this);
        stat = std::make_unique<StatView>(core, starter);
    }
    ~StatViewHarness() override
    {
        core.windows = nullptr;
        core.memo.setPort(nullptr);
        stat.reset();
    }
    int add(const Row &r) { return addRow(core, r); }

    void setStatusText(const QByteArray &) override {}
    void memoAppended(const QByteArray &l) override { stat->memoAppend(l); }
    void memoLastReplaced(const QByteArray &l) override { stat->memoReplaceLast(l); }
    void memoFirstRemoved() override { stat->memoRemoveFirst(); }
    void memoLastRemoved() override { stat->memoRemoveLast(); }
    void memoCleared() override { stat->memoClear(); }
    void showMessage(const QByteArray &t) override { messages << t; }
    void setBusyControls(bool busy) override { stat->setBusyControls(busy); }
    void updateTabCounts() override
    {
        if (stat)
            stat->UpdateTabCounts();
    }
    bool mainWindowVisible() const override { return true; }
    bool statWindowVisible() const override { return stat->isVisible(); }
    void showStatWindow() override { stat->show(); }
    void selectStatTab(int tab) override { stat->selectTab(tab); }
    void setLogFileField(const QByteArray &) override {}
    void hangUp() override { ++hangUps; }
};

inline void grab(QWidget *w, const char *name)
{
    w->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/" + name + ".png");
}

inline bool waitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

} // namespace qf::test
