/*
 * Flattens a parsed BODYSTRUCTURE tree by recursive descent. Walker::body either recurses into a
 * multipart's leading child lists or reads a single part's fixed fields, appending each part to
 * the caller's vector in message order and numbering children from their parent's number. Errors
 * propagate as false, with only the first reason kept; parseBodyStructure starts at depth 1
 * without listing the outer container and empties the vector on failure.
 */
#include "mail/ImapBodyStructure.h"

namespace qf {

namespace {

// Both limits are checked on entry to every body, bounding recursion and the length of the list.
constexpr int kMaxDepth = 40;
constexpr size_t kMaxParts = 10000;

struct Walker {
    std::vector<ImapBodyPart> &parts;
    QByteArray error;

    bool fail(const char *why)
    {
        // Only the first reason is kept; returning false lets callers write return fail(...).
        if (error.isEmpty())
            error = why;
        return false;
    }

    // nstring fields; some servers send bare atoms where strings belong, which is harmless.
    static bool text(const ImapValue &v, QByteArray &out)
    {
        if (v.isNil()) {
            out.clear();
            return true;
        }
        // A number is accepted too, its text kept as written.
        if (v.type == ImapValue::Type::String || v.type == ImapValue::Type::Atom
            || v.type == ImapValue::Type::Number) {
            out = v.text;
            return true;
        }
        return false;
    }

    // body-fld-param = "(" string SP string *(SP string SP string) ")" / nil
    bool params(const ImapValue &v, ImapBodyPart::Params &out)
    {
        out.clear();
        if (v.isNil())
            return true;
        // Names and values come in pairs, so an odd count is malformed.
        if (!v.isList() || v.items.size() % 2 != 0)
            return fail("malformed body parameter list");
        for (size_t i = 0; i < v.items.size(); i += 2) {
            QByteArray name, value;
            if (!text(v.items[i], name) || !text(v.items[i + 1], value))
                return fail("malformed body parameter");
            out.emplace_back(std::move(name), std::move(value));
        }
        return true;
    }

    // body-fld-dsp = "(" string SP body-fld-param ")" / nil
    bool disposition(const std::vector<ImapValue> &items, size_t at, ImapBodyPart &part)
    {
        // A missing or NIL disposition is no error and leaves the fields empty.
        if (at >= items.size() || items[at].isNil())
            return true;
        const ImapValue &d = items[at];
        if (!d.isList() || d.items.size() < 2 || !text(d.items[0], part.disposition))
            return fail("malformed body disposition");
        return params(d.items[1], part.dispositionParams);
    }

    static QByteArray childNumber(const QByteArray &parent, size_t index)
    {
        // Zero-based index to one-based number: parent 2 with index 0 gives 2.1; an empty parent
        // gives 1.
        const QByteArray n = QByteArray::number(qulonglong(index + 1));
        return parent.isEmpty() ? n : parent + '.' + n;
    }

    // body = "(" (body-type-1part / body-type-mpart) ")"
    bool body(const ImapValue &v, const QByteArray &number, int depth, bool listSelf)
    {
        if (depth > kMaxDepth)
            return fail("body structure nested too deeply");
        if (parts.size() >= kMaxParts)
            return fail("too many body parts");
        if (!v.isList() || v.items.empty())
            return fail("body is not a list");
        const auto &items = v.items;

        if (items.front().isList()) {
            // body-type-mpart = 1*body SP media-subtype [SP body-ext-mpart]
            size_t n = 0;
            // The children are the leading list items; the first non-list item is the subtype.
            while (n < items.size() && items[n].isList())
                ++n;
            ImapBodyPart part;
            part.partNumber = number;
            part.depth = depth - 1;
            part.type = "multipart";
            if (n < items.size() && !text(items[n], part.subtype))
                return fail("malformed multipart subtype");
            if (n + 1 < items.size() && !params(items[n + 1], part.params))
                return false;
            // Extension data after the subtype is parameters, then disposition; either may be
            // absent.
            if (!disposition(items, n + 2, part))
                return false;
            if (listSelf)
                parts.push_back(std::move(part));
            for (size_t i = 0; i < n; ++i) {
                // The outer container is not listed and its children stay at depth 1, stored as 0;
                // a listed nested container stored at 0 passes depth 2, so its children are stored
                // at 1.
                if (!body(items[i], childNumber(number, i), listSelf ? depth + 1 : depth, true))
                    return false;
            }
            return true;
        }

        // body-type-1part: type subtype params id description encoding size ...
        if (items.size() < 7)
            return fail("single-part body with too few fields");
        ImapBodyPart part;
        // An empty number means a single-part message, which becomes part 1.
        part.partNumber = number.isEmpty() ? QByteArray("1") : number;
        part.depth = depth - 1;
        if (!text(items[0], part.type) || !text(items[1], part.subtype)
            || !params(items[2], part.params) || !text(items[3], part.id)
            || !text(items[4], part.description) || !text(items[5], part.encoding))
            return fail("malformed body fields");
        part.size = items[6].toNumber();
        size_t ext = 7;
        const QByteArray type = part.type.toUpper();
        if (type == "TEXT") {
            // body-type-text adds body-fld-lines
            if (ext < items.size())
                part.lines = items[ext++].toNumber();
        } else if (type == "MESSAGE" && part.subtype.compare("RFC822", Qt::CaseInsensitive) == 0
                   && items.size() >= 10 && items[7].isList() && items[8].isList()) {
            // body-type-msg: envelope, the enclosed body, lines; the enclosed message stays whole
            part.lines = items[9].toNumber();
            // Items 7 to 9 are envelope, enclosed body and lines; the enclosed body is not walked,
            // so its parts never appear.
            ext = 10;
        }
        // body-ext-1part = body-fld-md5 [SP body-fld-dsp ...]
        if (!disposition(items, ext + 1, part))
            return false;
        parts.push_back(std::move(part));
        return true;
    }
};

} // namespace

bool ImapBodyPart::isMultipart() const
{
    return type.compare("multipart", Qt::CaseInsensitive) == 0;
}

QByteArray ImapBodyPart::param(QByteArrayView name) const
{
    for (const auto &[n, v] : params) {
        // The first parameter with a matching name wins over later duplicates.
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

QByteArray ImapBodyPart::contentType() const
{
    QByteArray out = type + '/' + subtype;
    auto append = [&out](const QByteArray &n, const QByteArray &v) {
        QByteArray quoted = v;
        // Backslashes are doubled before quotes are escaped, so the value a"b is written as
        // "a\"b".
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        out += "; " + n + "=\"" + quoted + '"';
    };
    const std::pair<QByteArray, QByteArray> *boundary = nullptr;
    for (const auto &p : params) {
        // Only the first boundary moves last; any further boundary parameter is written in place.
        if (p.first.compare("boundary", Qt::CaseInsensitive) == 0 && !boundary)
            boundary = &p;
        else
            append(p.first, p.second);
    }
    if (boundary)
        append(boundary->first, boundary->second);
    return out;
}

bool parseBodyStructure(const ImapValue &body, std::vector<ImapBodyPart> &parts, QByteArray *error)
{
    parts.clear();
    Walker w{parts, {}};
    // The message's own body: a container is not listed, its parts are numbered from 1.
    const bool ok = w.body(body, {}, 1, false);
    if (!ok) {
        // A failed walk leaves no partial list behind.
        parts.clear();
        if (error)
            *error = w.error;
    }
    return ok;
}

} // namespace qf
