/*
 * Checks that a PasswordVault seals a password with a key file at the path it is given, and that a
 * fresh vault on that path opens it again. Unprefixed values come back as Clear. Values sealed
 * with another key, with no key file, with one flipped bit, or with bad base64 after the prefix
 * give Failed and an empty result.
 */
#include "platform/PasswordVault.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace qf;

TEST(PasswordVault, SealsWithAPrivateKeyFileAndOpensAgain)
{
    QTemporaryDir d;
    // The key lies in folders that do not exist yet; protect is expected to create them and write
    // the key file with mode 0600.
    const QString key = d.filePath("cfg/quillfence/secret.key");
    PasswordVault v(key);
    QByteArray sealed, clear;
    // The password has a quote, a backslash and a non-ASCII byte, so the round trip covers bytes
    // beyond plain text.
    ASSERT_TRUE(v.protect("p\"a\\ss\xe9", &sealed));
    EXPECT_TRUE(PasswordVault::isSealed(sealed));
    EXPECT_FALSE(sealed.contains("p\"a"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PasswordVault again(key);   // a later run reads the same key
    EXPECT_EQ(again.unprotect(sealed, &clear), PasswordVault::OpenResult::Opened);
    EXPECT_EQ(clear, "p\"a\\ss\xe9");
}

TEST(PasswordVault, ClearOldValuesPassAndForeignValuesFail)
{
    QTemporaryDir d;
    PasswordVault mine(d.filePath("a.key")), other(d.filePath("b.key")), none(d.filePath("missing.key"));
    QByteArray sealed, clear;
    ASSERT_TRUE(other.protect("secret", &sealed));
    EXPECT_EQ(mine.unprotect("oldclear", &clear), PasswordVault::OpenResult::Clear);
    EXPECT_EQ(clear, "oldclear");
    EXPECT_EQ(mine.unprotect(sealed, &clear), PasswordVault::OpenResult::Failed);
    EXPECT_TRUE(clear.isEmpty());
    EXPECT_EQ(none.unprotect(sealed, &clear), PasswordVault::OpenResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(d.filePath("missing.key")));   // opening never makes a key
    // Flip one bit of the ciphertext itself (a base64 character may differ only in padding bits).
    QByteArray raw = QByteArray::fromBase64(sealed.mid(int(strlen(PasswordVault::kPrefix))));
    raw[13] = char(raw[13] ^ 0x01);
    const QByteArray damaged = QByteArray(PasswordVault::kPrefix) + raw.toBase64();
    EXPECT_EQ(other.unprotect(damaged, &clear), PasswordVault::OpenResult::Failed);
    EXPECT_EQ(other.unprotect(QByteArray(PasswordVault::kPrefix) + "!!", &clear),
              PasswordVault::OpenResult::Failed);
}
