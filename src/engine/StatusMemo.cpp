/*
 * Keeps the memo's lines in lines_ and reports each change to the optional StatusPort in the same
 * order, so a window that copies the port's calls always matches lines(). Texts from
 * AddStatusLine, replaceLastLine and insertBeforeLast are cut at line breaks by splitMemoText
 * before they reach the private append. ShowProgress and showLogText pass their lines through
 * uncut.
 */
#include "engine/StatusMemo.h"

#include "engine/UiPorts.h"
#include "platform/Codec.h"

namespace qf {

QVector<QByteArray> splitMemoText(const QByteArray &text)
{
    QVector<QByteArray> out;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.append(text.mid(start, i - start));
            // A CR LF pair counts as one break: "a\r\nb" gives "a" and "b", not "a", "", "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // The rest is always appended, so an empty text gives one empty line.
    out.append(text.mid(start));
    return out;
}

void StatusMemo::append(const QByteArray &line)
{
    lines_.append(line);
    if (port_)
        port_->memoAppended(line);
}

void StatusMemo::AddStatusLine(const QByteArray &text)
{
    // Clearing first keeps status lines from mixing with the log file's text.
    if (logView) {
        clear();
        logView = false;
    }
    if (lineLimit > 0) {
        // The trimming happens before the text is added: with lineLimit 200 and 200 lines held,
        // one line goes, leaving 199, and one appended line brings it back to 200.
        while (lines_.size() >= lineLimit) {
            lines_.removeFirst();
            if (port_)
                port_->memoFirstRemoved();
        }
    }
    for (const QByteArray &l : splitMemoText(text))
        append(l);
}

void StatusMemo::ShowProgress(int n, int m)
{
    const QByteArray text = w("Проверяется сообщение ") + QByteArray::number(n) + '/' + QByteArray::number(m);
    // The first message, or an empty memo, starts a new line; later counts overwrite it.
    if (n == 1 || lines_.isEmpty())
        append(text);
    else
        replaceLastLine(text);
}

void StatusMemo::replaceLastLine(const QByteArray &text)
{
    const QVector<QByteArray> parts = splitMemoText(text);
    if (lines_.isEmpty()) {
        for (const QByteArray &l : parts)
            append(l);
        return;
    }
    // The port sees one replacement for the first part, then an append for each further part.
    lines_.last() = parts.first();
    if (port_)
        port_->memoLastReplaced(parts.first());
    for (int i = 1; i < parts.size(); ++i)
        append(parts[i]);
}

void StatusMemo::insertBeforeLast(const QByteArray &text)
{
    if (lines_.isEmpty()) {
        AddStatusLine(text);
        return;
    }
    QByteArray body = text;
    // Trailing breaks are dropped so no empty line falls between: "x\r\n" over last line "p" gives
    // "x" then "p".
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    replaceLastLine(body + "\r\n" + lines_.last());
}

void StatusMemo::removeLastLine()
{
    if (lines_.isEmpty())
        return;
    lines_.removeLast();
    if (port_)
        port_->memoLastRemoved();
}

void StatusMemo::showLogText(const QVector<QByteArray> &lines)
{
    clear();
    for (const QByteArray &l : lines)
        append(l);
    logView = true;
}

void StatusMemo::clear()
{
    lines_.clear();
    if (port_)
        port_->memoCleared();
}

} // namespace qf
