#include "platform/Sound.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#ifdef QF_HAVE_CANBERRA
#include <canberra.h>
#include <dlfcn.h>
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

// ALSA reports a missing or busy card on standard error through its library-wide error
// handler; a spam filter without a sound card must stay quiet, so that handler does nothing.
// libasound is looked up at run time: it is loaded by libcanberra's backend, not by us.
void alsaQuiet(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
        using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")))
            set(&alsaQuiet);
    }
}

// A sound server's socket or a sound card's device nodes; without either nothing can play.
bool soundDeviceExists()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")
        || (!runtime.isEmpty()
            && (QFileInfo::exists(runtime + "/pulse/native") || QFileInfo::exists(runtime + "/pipewire-0"))))
        return true;
    return !QDir("/dev/snd").entryList({"pcm*"}, QDir::System).isEmpty();
}
} // namespace
#endif

bool playSoundAndWait(const QString &path, int maxWaitMs)
{
    if (!QFileInfo(path).isFile())
        return false;
#ifdef QF_HAVE_CANBERRA
    if (!soundDeviceExists())
        return false;
    silenceAlsa();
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
