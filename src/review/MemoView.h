// Memo1: the status memo's lines on the screen, changed one line at a time as the engine's
// StatusMemo changes them (append, replace the last, drop the first or the last, clear).
#pragma once
#include <QPlainTextEdit>

namespace qf {

class MemoView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoView(QWidget *parent = nullptr);
    void appendLine(const QByteArray &line);
    void replaceLast(const QByteArray &line);
    void removeFirst();
    void removeLast();
};

} // namespace qf
