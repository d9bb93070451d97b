// One server response of the IMAP client as typed values (RFC 3501 section 7): what the
// parser delivers and what the client and the tests compare with ==.
#pragma once
#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace qf {

struct ImapValue {
    // Skipped: a literal over the bound of the command it answers, read and dropped.
    enum class Type : quint8 { Atom, Number, String, Nil, List, Skipped };

    Type type = Type::Nil;
    QByteArray text;               // atom, number digits or string bytes (quoted or literal)
    std::vector<ImapValue> items;  // elements of a parenthesised list

    static ImapValue atom(const QByteArray &t) { return {Type::Atom, t, {}}; }
    static ImapValue number(const QByteArray &digits) { return {Type::Number, digits, {}}; }
    static ImapValue string(const QByteArray &s) { return {Type::String, s, {}}; }
    static ImapValue nil() { return {}; }
    static ImapValue skipped() { return {Type::Skipped, {}, {}}; }
    static ImapValue list(std::vector<ImapValue> v) { return {Type::List, {}, std::move(v)}; }

    bool isList() const { return type == Type::List; }
    bool isNil() const { return type == Type::Nil; }
    // An atom equal to name, compared case-insensitively (protocol keywords have no case).
    bool isAtom(QByteArrayView name) const;
    // The value of a number (a number never exceeds 19 digits); -1 for anything else.
    qint64 toNumber() const;

    bool operator==(const ImapValue &) const = default;
};

struct ImapResponse {
    enum class Kind : quint8 { Tagged, Untagged, Continuation };
    enum class Status : quint8 { None, Ok, No, Bad, Preauth, Bye };

    Kind kind = Kind::Untagged;
    QByteArray tag;                  // tagged responses only
    Status status = Status::None;    // OK/NO/BAD/PREAUTH/BYE responses
    QByteArray code;                 // response code without its brackets: "UIDVALIDITY 3"
    QByteArray text;                 // human-readable text after the code
    qint64 number = -1;              // "* n EXISTS", "* n FETCH ..."
    QByteArray name;                 // upper-cased response name: EXISTS, FETCH, OK, FLAGS ...
    std::vector<ImapValue> values;   // everything after the name

    // For "* n FETCH (NAME value ...)": the value that follows the item name, or nullptr.
    const ImapValue *fetchItem(QByteArrayView itemName) const;

    bool operator==(const ImapResponse &) const = default;
};

} // namespace qf
