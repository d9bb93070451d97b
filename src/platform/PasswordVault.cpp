/*
 * Seals and opens stored passwords with AES-256-GCM, under a 32-byte key kept in a per-user key
 * file. loadKey reads the key once and caches it in key_. protect may create the key file, while
 * unprotect never does. A sealed value is kPrefix followed by the base64 of nonce, ciphertext and
 * tag.
 */
#include "platform/PasswordVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <sys/stat.h>

namespace qf {

namespace {
constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

bool PasswordVault::loadKey(bool create)
{
    if (key_.size() == kKeyLen)
        return true;
    QFile f(keyFile_);
    if (f.open(QIODevice::ReadOnly)) {
        // One extra byte is read so that a longer file is told apart: only a file of exactly 32
        // bytes is accepted.
        const QByteArray k = f.read(kKeyLen + 1);
        if (k.size() == kKeyLen) {
            key_ = k;
            return true;
        }
        return false;   // a damaged key file is never replaced: sealed values would be lost
    }
    // A key file that exists but cannot be read is not overwritten.
    if (!create || QFileInfo::exists(keyFile_))
        return false;
    QByteArray k(kKeyLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(k.data()), kKeyLen) != 1)
        return false;
    QDir().mkpath(QFileInfo(keyFile_).absolutePath());
    // umask 077 makes the written file owner-only from creation. The old mask is restored whether
    // or not the write succeeds.
    const mode_t old = ::umask(077);
    QSaveFile out(keyFile_);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok) {
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(k);
        ok = out.commit();
    }
    ::umask(old);
    if (ok)
        ::chmod(QFile::encodeName(keyFile_).constData(), 0600);
    if (ok)
        key_ = k;
    return ok;
}

bool PasswordVault::protect(const QByteArray &clear, QByteArray *sealed)
{
    sealed->clear();
    // An empty password stays empty, and no key is needed for it.
    if (clear.isEmpty())
        return true;
    if (!loadKey(true))
        return false;
    // A fresh random nonce is made for each seal. out holds the nonce at 0, the ciphertext from
    // 12, and the 16-byte tag after it; an 8-byte password gives 36 bytes before base64.
    unsigned char nonce[kNonceLen];
    if (RAND_bytes(nonce, kNonceLen) != 1)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(kNonceLen + clear.size() + kTagLen, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    memcpy(o, nonce, kNonceLen);
    int len = 0, fin = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key_.constData()), nonce) != 1
        || EVP_EncryptUpdate(ctx.get(), o + kNonceLen, &len,
                             reinterpret_cast<const unsigned char *>(clear.constData()), int(clear.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), o + kNonceLen + len, &fin) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, o + kNonceLen + len + fin) != 1)
        return false;
    *sealed = QByteArray(kPrefix) + out.toBase64();
    return true;
}

PasswordVault::OpenResult PasswordVault::unprotect(const QByteArray &stored, QByteArray *clear)
{
    clear->clear();
    if (!isSealed(stored)) {
        *clear = stored;
        return OpenResult::Clear;
    }
    const QByteArray raw = QByteArray::fromBase64(stored.mid(int(strlen(kPrefix))));
    // Fewer than 28 bytes cannot hold a nonce and a tag. loadKey(false) turns a missing key file
    // into Failed instead of making a new key.
    if (raw.size() < kNonceLen + kTagLen || !loadKey(false))
        return OpenResult::Failed;
    const auto *r = reinterpret_cast<const unsigned char *>(raw.constData());
    const int ctLen = int(raw.size()) - kNonceLen - kTagLen;
    QByteArray plain(ctLen, '\0');
    auto *p = reinterpret_cast<unsigned char *>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0, fin = 0;
    // The tag is the last 16 bytes, and the nonce is the first 12 (passed as r).
    QByteArray tag = raw.right(kTagLen);
    // DecryptFinal fails when the tag does not match, as with a wrong key or an altered value. In
    // that case clear stays empty.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key_.constData()), r) != 1
        || EVP_DecryptUpdate(ctx.get(), p, &len, r + kNonceLen, ctLen) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), p + len, &fin) != 1)
        return OpenResult::Failed;
    plain.truncate(len + fin);
    *clear = plain;
    return OpenResult::Opened;
}

} // namespace qf
