// The tokens the learning filter reads from a header block: decoded words of the Subject
// and the display name (case-folded, Cyrillic and Latin alike), sender address parts, the
// Received hops, identifiers of the sending software, list and authentication marks, the
// time of sending and the header names. Each token carries a short prefix of its kind.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QVector>

#include <vector>

namespace qf {

class MailMessage;

namespace learning {

// The hash a token is looked up by: eight bytes at a step, mixed by multiplication. Stable
// across runs and builds, though only memory holds it (the store file keeps the tokens).
quint64 TokenHash(QByteArrayView token);

// The distinct tokens of one header in first-seen order, back to back in one buffer, each
// with its hash. Judging a header reads them from here: filling the list again for the next
// header allocates nothing once it has grown.
class TokenList {
public:
    int size() const { return int(refs_.size()); }
    bool isEmpty() const { return refs_.empty(); }
    QByteArrayView at(int i) const { return text_.view().sliced(refs_[size_t(i)].offset, refs_[size_t(i)].size); }
    quint64 hashAt(int i) const { return refs_[size_t(i)].hash; }
    QVector<QByteArray> toVector() const;
    void clear();

private:
    friend class Collector;
    friend class HeaderScan;
    friend void HeaderTokens(const QByteArray &rawHeader, TokenList &out);
    // Bytes appended at the end, kept between headers (a plain vector: no sharing to check).
    struct Buffer {
        std::vector<char> bytes;
        qsizetype size() const { return qsizetype(bytes.size()); }
        QByteArrayView view() const { return QByteArrayView(bytes.data(), size()); }
        void append(QByteArrayView v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
        void append(char c) { bytes.push_back(c); }
        void truncate(qsizetype n) { bytes.resize(size_t(n)); }
        char *grow(qsizetype n)
        {
            const size_t at = bytes.size();
            bytes.resize(at + size_t(n));
            return bytes.data() + at;
        }
    };
    struct Ref {
        quint32 offset;
        quint32 size;
        quint64 hash;
    };
    Buffer text_;
    std::vector<Ref> refs_;
    std::vector<quint64> seen_;   // open addressing over the hashes; 0 is an empty slot
    // The header being read: its lines as MailMessage keeps them, and its fields unfolded.
    Buffer lines_, fields_;
    std::vector<std::pair<quint32, quint32>> fieldAt_;   // name offset, value offset in fields_
    std::vector<QByteArrayView> received_;                // the first Received values, top first
};

// Never fails; a malformed header gives the tokens that can be read. The header is read
// as MailMessage::parse reads it, straight from the text: a check judges the header it has
// without parsing it into a message again.
void HeaderTokens(const QByteArray &rawHeader, TokenList &out);
void HeaderTokens(const MailMessage &msg, TokenList &out);
QVector<QByteArray> HeaderTokens(const MailMessage &msg);
QVector<QByteArray> HeaderTokens(const QByteArray &rawHeader);

// Windows-1251 text in lower case (Latin and Cyrillic; Ё folds to е).
QByteArray FoldCase(const QByteArray &text);

} // namespace learning
} // namespace qf
