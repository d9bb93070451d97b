// libFuzzer target for the message object: any bytes as a header block or whole message.
// Besides crashes it checks what callers rely on: the raw header is CR LF lines no longer
// than the input allows, and the decoded values (encoded words in any charset converted to
// Windows-1251) never grow past what they were read from.
#include "mail/MailDate.h"
#include "mail/MailMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const qf::MailMessage m = qf::MailMessage::parse(raw);
    const QByteArray &header = m.rawHeader();
    if (!header.isEmpty() && !header.endsWith("\r\n"))
        abort();
    if (header.size() > 2 * raw.size() + 2)
        abort();
    if (m.isEmpty() != header.isEmpty())
        abort();
    if (m.subject().size() > m.headerValue("Subject").size())
        abort();
    if (m.fromAddress().size() > m.headerValue("From").size())
        abort();
    if (m.fromName().size() > m.headerValue("From").size())
        abort();
    (void)m.fromText();
    (void)m.messageId();
    const QDateTime date = m.date();
    if (date.isValid() && (date.date().year() < 1 || date.date().year() > 9999))
        abort();
    (void)qf::parseMailDate(raw.left(200));
    (void)m.headerValues("Received");
    return 0;
}
