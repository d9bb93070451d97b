// The message list that a folder selection fills: the raw header of every message, kept
// once in large shared blocks, so ten thousand headers cost little more than their bytes.
// Messages are parsed when asked for, not kept parsed.
#pragma once
#include "mail/MailMessage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace qf {

class ImapHeaderStore {
public:
    void clear();
    void append(QByteArrayView rawHeader);

    int size() const { return static_cast<int>(entries_.size()); }
    QByteArrayView rawView(int i) const;           // valid until the next clear()
    QByteArray raw(int i) const { return rawView(i).toByteArray(); }
    MailMessage message(int i) const { return MailMessage::parse(raw(i)); }
    qint64 rawBytes() const { return rawBytes_; }  // sum of the headers' sizes

private:
    static constexpr qsizetype kBlock = 256 * 1024;

    struct Entry {
        quint32 block;
        quint32 offset;
        quint32 length;
    };
    std::vector<QByteArray> blocks_;
    std::vector<Entry> entries_;
    qint64 rawBytes_ = 0;
    qsizetype current_ = -1;   // the shared block still taking small headers
};

} // namespace qf
