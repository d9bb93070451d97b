// Adding senders to the sender list (BWList) and the duplicate test of the address-book
// imports, which looks among the white-list rows only (the rows the white editor shows).
#pragma once
#include "data/MemTable.h"

#include <QByteArray>
#include <QSet>
#include <QVector>

namespace qf {

// One sender read from an address book: display name and address, Windows-1251.
struct ImportedSender {
    QByteArray name;
    QByteArray address;
    bool operator==(const ImportedSender &) const = default;
};

// Appends one sender: name, address, BL_LOGIN empty, BL_SERV the part after the first "@"
// (the whole address without one), BL_DEL = black, and BL_DATA = `today` when the table has
// its sixth field. Does not look for an existing entry.
void AddSender(MemTable &bw, const QByteArray &name, const QByteArray &address, bool black, int today);

// BL_SERV of an address.
QByteArray SenderServer(const QByteArray &address);

// The white-list addresses of a sender table, compared exactly (case-sensitive), in the form
// the table stores them (cut to the field), so an address too long for the field is found
// again on the next import instead of being added once more.
class WhiteListAddresses {
public:
    explicit WhiteListAddresses(const MemTable &bw);
    bool contains(const QByteArray &address) const { return set_.contains(stored(address)); }
    void insert(const QByteArray &address) { set_.insert(stored(address)); }

private:
    QByteArray stored(const QByteArray &address) const;
    QSet<QByteArray> set_;
    int width_ = 0;
};

// Adds to the white list every sender with an address that is not there yet (a sender
// added earlier in the same import counts as present). Returns how many were added.
int ImportIntoWhiteList(MemTable &bw, const QVector<ImportedSender> &senders, int today);

} // namespace qf
