// Feeds arbitrary bytes to the header decoder under each combination of hints, the UTF-8
// hints among them. The one error it may raise is SessionError (base64 transfer hint); the
// result never grows, and under a UTF-8 hint valid UTF-8 is read as its Windows-1251 text.
#include "engine/HeaderDecoder.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <cstdint>
#include <cstdlib>

namespace {

// What a UTF-8 hint promises: valid UTF-8 decodes as its Windows-1251 text would under a
// Windows-1251 hint.
bool decodesLikeItsWin1251Text(const QByteArray &text, const QByteArray &out, const char *transfer)
{
    QByteArray win;
    if (!qf::utf8ToWin1251(text, win))
        return true;
    // The decoder's own encoded words take their branch first, on the text as it is; and a
    // "?" put for a character Windows-1251 lacks can make such a prefix in the converted
    // text ("=ÿKOI8-R?B?"), which the UTF-8 text never had.
    const QByteArray up = text.toUpper() + ' ' + win.toUpper();
    for (const char *prefix : {"=?KOI8-R?Q?", "=?KOI8-U?Q?", "=?KOI8-R?B?", "=?KOI8-U?B?", "=?WINDOWS-1251?B?"})
        if (up.contains(prefix))
            return true;
    try {
        return qf::DecodeHeaderText(win, "windows-1251", transfer) == out;
    } catch (const qf::SessionError &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the hints, the rest is the header value.
    static const char *const charsets[] = {"", "koi8-r", "KOI8-U", "windows-1251",
                                           "utf-8\r", "\"utf-8", "UTF8;\r", "=\"utf-"};
    static const char *const transfers[] = {"", "base64", "quoted-printable", "8bit"};
    const uint8_t selector = data[0];
    const char *charset = charsets[(selector & 3) | ((selector >> 2) & 4)];
    const char *transfer = transfers[(selector >> 2) & 3];
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const QByteArray out = qf::DecodeHeaderText(text, charset, transfer);
        // Every step deletes, decodes or converts to one byte a character; none can lengthen
        // the text.
        if (out.size() > text.size())
            std::abort();
        if ((selector & 16) && !decodesLikeItsWin1251Text(text, out, transfer))
            std::abort();
    } catch (const qf::SessionError &) {
    }
    return 0;
}
