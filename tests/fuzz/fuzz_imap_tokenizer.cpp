// libFuzzer target: the IMAP response tokenizer and the body-structure part list on
// arbitrary server bytes. The first input byte sets the piece size the rest is fed in;
// every run also feeds the same bytes whole, and both must give the same responses.
#include "mail/ImapBodyStructure.h"
#include "mail/ImapParser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace qf;

namespace {

struct Event {
    bool error;
    qsizetype at;            // absolute end of the response, or the faulty byte
    ImapResponse response;
    bool operator==(const Event &) const = default;
};

void exercise(const ImapValue &v, int depth)
{
    if (!v.isList() || depth > 64)
        return;
    std::vector<ImapBodyPart> parts;
    if (parseBodyStructure(v, parts)) {
        for (const ImapBodyPart &p : parts)
            (void)p.contentType();
    }
    for (const ImapValue &item : v.items)
        exercise(item, depth + 1);
}

std::vector<Event> run(QByteArrayView input, qsizetype piece)
{
    ImapParser::Limits limits;
    limits.maxLiteral = 64 * 1024;
    limits.maxResponse = 256 * 1024;
    limits.maxLine = 16 * 1024;
    ImapParser parser(limits);
    std::vector<Event> events;
    qsizetype pos = 0;       // first byte not yet fed
    while (pos < input.size()) {
        const qsizetype n = std::min(piece, input.size() - pos);
        const ImapParser::Result r = parser.feed(input.sliced(pos, n));
        if (r.consumed < 0 || r.consumed > n || parser.literalRemaining() < 0)
            std::abort();
        if (r.status == ImapParser::Status::Error) {
            events.push_back({true, pos + r.consumed, {}});
            parser.reset();
            pos += r.consumed + 1;   // start again after the faulty byte
            continue;
        }
        pos += r.consumed;
        if (r.status == ImapParser::Status::Done) {
            if (r.consumed == 0)
                std::abort();
            ImapResponse response = parser.takeResponse();
            for (const ImapValue &v : response.values)
                exercise(v, 0);
            (void)response.fetchItem("BODYSTRUCTURE");
            events.push_back({false, pos, std::move(response)});
        } else if (r.consumed != n) {
            std::abort();   // need-more must have taken everything it was given
        }
    }
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 32;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    if (run(input, piece) != run(input, input.size() + 1))
        std::abort();
    return 0;
}
