#include "review/logic/HtmlToText.h"

namespace qf {

namespace {

// Tags: a "<" up to the first ">" after it goes; a ">" goes alone while some "<" is still
// ahead of it. Once no ">" follows a "<", or no "<" follows a ">", the rest stays as it is.
QByteArray dropTags(const QByteArray &t)
{
    QByteArray out;
    out.reserve(t.size());
    const qsizetype lastOpen = t.lastIndexOf('<');
    qsizetype i = 0;
    const qsizetype n = t.size();
    while (i < n) {
        const char c = t[i];
        if (c == '>') {
            if (lastOpen > i) {
                ++i;
                continue;
            }
            break;
        }
        if (c == '<') {
            const qsizetype close = t.indexOf('>', i + 1);
            if (close < 0)
                break;
            i = close + 1;
            continue;
        }
        out += c;
        ++i;
    }
    if (i < n)
        out.append(t.constData() + i, n - i);
    return out;
}

// Every run of `c` becomes one `c`.
QByteArray squeeze(const QByteArray &t, char c)
{
    QByteArray out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == c && !out.isEmpty() && out.back() == c && i > 0 && t[i - 1] == c)
            continue;
        out += t[i];
    }
    return out;
}

// A run of CR LF space units becomes one unit: a line holding a single space goes.
QByteArray dropSpaceLines(const QByteArray &t)
{
    static constexpr QByteArrayView unit = "\r\n ";
    QByteArray out;
    out.reserve(t.size());
    const QByteArrayView v(t);
    qsizetype i = 0;
    while (i < t.size()) {
        if (v.sliced(i).startsWith(unit)) {
            out += unit;
            i += unit.size();
            while (v.sliced(i).startsWith(unit))
                i += unit.size();
            continue;
        }
        out += t[i++];
    }
    return out;
}

} // namespace

QByteArray HtmlToText(const QByteArray &text)
{
    QByteArray t = dropTags(text);
    t.replace("&nbsp;", "");
    t = squeeze(t, ' ');
    t = squeeze(t, '\t');
    t.replace("=\r\n", "");
    t = dropSpaceLines(t);
    return "..::: HTML text :::..\r\n" + t + "*** HTML text ***";
}

} // namespace qf
