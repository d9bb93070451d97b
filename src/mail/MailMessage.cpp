#include "mail/MailMessage.h"

#include "mail/EncodedWords.h"
#include "mail/MailDate.h"

namespace qf {

namespace {

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

// RFC 5322 section 2.2: a field name is printable US-ASCII without ":"; the obsolete
// syntax (section 4.5) allows white space before the colon.
bool splitField(QByteArrayView line, HeaderField &field)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    qsizetype end = colon;
    while (end > 0 && isWsp(line.at(end - 1)))
        --end;
    if (end == 0)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(line.at(i));
        if (c <= 32 || c >= 127)
            return false;
    }
    field.name = line.first(end).toByteArray();
    field.value = line.sliced(colon + 1).toByteArray();
    return true;
}

} // namespace

MailMessage MailMessage::parse(const QByteArray &raw)
{
    MailMessage m;
    bool inField = false;
    qsizetype pos = 0;
    // Every header of a check is read here: its lines are views, the text copied once, into
    // room for the header alone (`raw` may be a whole message, and the header is kept).
    qsizetype headerEnd = raw.size();
    for (const char *blank : {"\n\r\n", "\n\n"})
        if (const qsizetype at = raw.indexOf(blank); at >= 0 && at < headerEnd)
            headerEnd = at + 1;
    m.rawHeader_.reserve(headerEnd + 2);
    while (pos < raw.size()) {
        qsizetype lf = raw.indexOf('\n', pos);
        const qsizetype next = lf < 0 ? raw.size() : lf + 1;
        if (lf < 0)
            lf = raw.size();
        qsizetype end = lf;
        if (end > pos && raw.at(end - 1) == '\r')
            --end;
        const QByteArrayView line(raw.constData() + pos, end - pos);
        pos = next;
        if (line.isEmpty())
            break;   // RFC 5322 section 2.1: the empty line ends the header
        m.rawHeader_ += line;
        m.rawHeader_ += "\r\n";
        if (isWsp(line.at(0))) {
            // RFC 5322 section 2.2.3: unfolding removes the line break only.
            if (inField)
                m.fields_.back().value += line;
            continue;
        }
        HeaderField field;
        inField = splitField(line, field);
        if (inField)
            m.fields_.append(std::move(field));
    }
    for (HeaderField &f : m.fields_)
        f.value = std::move(f.value).trimmed();

    MailAddress from = MailAddress::parseFirst(m.headerValue("From"));
    from.name = decodeEncodedWords(from.name);
    m.from_ = from;
    m.subject_ = decodeEncodedWords(m.headerValue("Subject"));
    return m;
}

QByteArray MailMessage::headerValue(const QByteArray &name) const
{
    for (const HeaderField &f : fields_)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return f.value;
    return {};
}

QList<QByteArray> MailMessage::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const HeaderField &f : fields_)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            values.append(f.value);
    return values;
}

QDateTime MailMessage::date() const
{
    return parseMailDate(headerValue("Date"));
}

} // namespace qf
