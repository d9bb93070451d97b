// Feeds arbitrary bytes to the header decoder under each combination of hints. The one
// error it may raise is SessionError (base64 transfer hint); the result never grows.
#include "engine/HeaderDecoder.h"
#include "mail/SessionError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the hints, the rest is the header value.
    static const char *const charsets[] = {"", "koi8-r", "KOI8-U", "windows-1251"};
    static const char *const transfers[] = {"", "base64", "quoted-printable", "8bit"};
    const uint8_t selector = data[0];
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const QByteArray out = qf::DecodeHeaderText(text, charsets[selector & 3], transfers[(selector >> 2) & 3]);
        // Every step deletes or decodes; none can lengthen the text.
        if (out.size() > text.size())
            std::abort();
    } catch (const qf::SessionError &) {
    }
    return 0;
}
