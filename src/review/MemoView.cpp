/*
 * Shows the status memo in a read-only, unwrapped text view with one text block per line. Each
 * line is decoded with fromWin1251 as it comes in.
 */
#include "review/MemoView.h"

#include "platform/Codec.h"

#include <QTextBlock>
#include <QTextCursor>

namespace qf {

MemoView::MemoView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void MemoView::appendLine(const QByteArray &line)
{
    appendPlainText(fromWin1251(line));
}

void MemoView::replaceLast(const QByteArray &line)
{
    // From the start of the last block to its end is replaced, so the number of lines stays the
    // same.
    QTextCursor c(document()->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(fromWin1251(line));
}

void MemoView::removeFirst()
{
    QTextCursor c(document()->firstBlock());
    // The selection runs from the first line's start to the second line's start, so its line break
    // goes too. With a single block, NextBlock cannot move and everything is cleared.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    if (c.position() == 0 || document()->blockCount() == 1) {
        clear();
        return;
    }
    c.removeSelectedText();
}

void MemoView::removeLast()
{
    QTextDocument *doc = document();
    if (doc->blockCount() <= 1) {
        clear();
        return;
    }
    QTextCursor c(doc->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock);
    // The selection starts at the end of the line before the last, so the break before the last
    // line is removed with it.
    c.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

} // namespace qf
