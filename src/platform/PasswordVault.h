// Protects stored mailbox passwords: AES-256-GCM with a per-user random key kept in a file
// of mode 0600, created on first use. Linux has no per-user data protection service; this is
// its plain equivalent.
#pragma once
#include <QByteArray>
#include <QString>

namespace qf {

class PasswordVault {
public:
    explicit PasswordVault(QString keyFile) : keyFile_(std::move(keyFile)) {}

    enum class OpenResult { Clear, Opened, Failed };

    // "QFP1:" + base64(nonce | ciphertext | tag). Empty text stays empty. Returns an empty
    // result and false when no key can be made or read.
    bool protect(const QByteArray &clear, QByteArray *sealed);

    // A value without the prefix was written in clear by an older version and is returned as
    // it is (Clear). A sealed value that cannot be opened (no key, another user's key, damage)
    // gives Failed and an empty text.
    OpenResult unprotect(const QByteArray &stored, QByteArray *clear);

    static bool isSealed(const QByteArray &stored) { return stored.startsWith(kPrefix); }
    static constexpr const char *kPrefix = "QFP1:";

private:
    bool loadKey(bool create);
    QString keyFile_;
    QByteArray key_;
};

} // namespace qf
