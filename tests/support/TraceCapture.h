// Collects the mail layer's trace lines (logging category qf.mail.trace) while it is
// installed; the previous message handler comes back on stop() or at the end of the scope.
#pragma once
#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

namespace qf::test {

class TraceCapture {
public:
    TraceCapture()
    {
        lines_().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (context.category && QByteArray(context.category) == "qf.mail.trace")
                lines_() << text;
        });
    }
    ~TraceCapture() { stop(); }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    void stop()
    {
        if (installed_)
            qInstallMessageHandler(previous_);
        installed_ = false;
    }
    const QStringList &lines() const { return lines_(); }

private:
    // The handler is a plain function, so what it collects lives outside the object.
    static QStringList &lines_()
    {
        static QStringList lines;
        return lines;
    }

    QtMessageHandler previous_ = nullptr;
    bool installed_ = true;
};

} // namespace qf::test
