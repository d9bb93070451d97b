// The message list that a folder selection fills: per message its UID, its size and its raw
// header, the headers kept once in large shared blocks, so ten thousand headers cost little
// more than their bytes. Messages are parsed when asked for, not kept parsed.
#pragma once
#include "mail/MailMessage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace qf {

class ImapHeaderStore {
public:
    void clear();
    // Adds a message at the end; returns its index.
    int append(QByteArrayView rawHeader, quint32 uid = 0, qint64 messageBytes = -1);
    // Adds a message whose header was over the bound and not kept: listed, with no header.
    int appendOversized(quint32 uid, qint64 messageBytes = -1);
    // Keeps only the messages at `indices`, in that order (replies may come in any order),
    // and gives back the room no message uses.
    void arrange(const std::vector<int> &indices);

    int size() const { return static_cast<int>(entries_.size()); }
    QByteArrayView rawView(int i) const;           // valid until the next clear()
    QByteArray raw(int i) const { return rawView(i).toByteArray(); }
    MailMessage message(int i) const { return MailMessage::parse(raw(i)); }
    quint32 uid(int i) const;                      // 0 when there is no message i
    bool oversized(int i) const;                   // listed without its header (appendOversized)
    qint64 messageSize(int i) const;               // RFC822.SIZE; -1 when the server gave none
    qint64 rawBytes() const { return rawBytes_; }  // sum of the stored headers' sizes
    // What the list holds besides the header bytes, for the bound on a selection.
    static constexpr qint64 kEntryBytes = 20;

private:
    static constexpr qsizetype kBlock = 256 * 1024;

    struct Entry {
        quint32 block;
        quint32 offset;
        quint32 length;
        quint32 uid;
        quint32 size;   // kNoSize when the server gave none
    };
    static constexpr quint32 kNoSize = 0xFFFFFFFFu;
    static constexpr quint32 kNoBlock = 0xFFFFFFFFu;   // an oversized header's entry
    static_assert(sizeof(Entry) == kEntryBytes);
    std::vector<QByteArray> blocks_;
    std::vector<Entry> entries_;
    qint64 rawBytes_ = 0;
    qsizetype current_ = -1;   // the shared block still taking small headers
};

} // namespace qf
