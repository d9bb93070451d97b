#include "platform/Sound.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#ifdef QF_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace qf {

#ifdef QF_HAVE_CANBERRA
namespace {
struct Playback {
    bool done = false;
};
void finished(ca_context *, uint32_t, int, void *userdata)
{
    // Called from libcanberra's thread; the flag is polled by the waiting loop below.
    static_cast<Playback *>(userdata)->done = true;
}
} // namespace
#endif

bool playSoundAndWait(const QString &path, int maxWaitMs)
{
    if (!QFileInfo(path).isFile())
        return false;
#ifdef QF_HAVE_CANBERRA
    static ca_context *ctx = nullptr;
    if (!ctx && ca_context_create(&ctx) != CA_SUCCESS)
        return false;
    ca_proplist *props = nullptr;
    ca_proplist_create(&props);
    ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, path.toLocal8Bit().constData());
    auto *pb = new Playback;
    const int rc = ca_context_play_full(ctx, 1, props, finished, pb);
    ca_proplist_destroy(props);
    if (rc != CA_SUCCESS) {
        delete pb;
        return false;
    }
    QEventLoop loop;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        waited += 20;
        if (reinterpret_cast<volatile Playback *>(pb)->done || waited >= maxWaitMs)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    if (!reinterpret_cast<volatile Playback *>(pb)->done) {
        ca_context_cancel(ctx, 1);
        return false;   // the callback may still come; leaking one small struct is safer
    }
    delete pb;
    return true;
#else
    Q_UNUSED(maxWaitMs);
    return false;
#endif
}

} // namespace qf
