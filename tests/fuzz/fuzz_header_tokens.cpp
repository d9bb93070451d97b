// libFuzzer target for the learning filter's reading of a header: any bytes as a header
// block. Besides crashes it checks what the filter relies on: reading the text straight
// gives the tokens reading it through the message object gives, a token list filled again
// holds the new header's tokens alone, and the fast date reading agrees with the message's.
#include "engine/learning/HeaderTokens.h"
#include "engine/learning/WrittenDate.h"
#include "mail/MailDate.h"
#include "mail/MailMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qf;
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    static learning::TokenList reused;   // keeps whatever the previous input left in it
    learning::HeaderTokens(raw, reused);
    const QVector<QByteArray> direct = reused.toVector();
    if (direct != learning::HeaderTokens(MailMessage::parse(raw)))
        abort();
    for (int i = 0; i < reused.size(); ++i)
        if (reused.hashAt(i) != learning::TokenHash(reused.at(i)) || reused.at(i).isEmpty())
            abort();
    const QByteArray value = raw.left(200);
    const QDateTime expected = parseMailDate(value);
    const learning::WrittenDate got = learning::ReadWrittenDate(value);
    if (got.valid != expected.isValid())
        abort();
    if (got.valid) {
        const QDateTime written = expected.toOffsetFromUtc(expected.offsetFromUtc());
        if (got.hour != written.time().hour() || got.weekday != written.date().dayOfWeek())
            abort();
    }
    return 0;
}
