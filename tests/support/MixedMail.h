// The sample mailbox of mixed Russian mail (tests/fixtures/mail/mixed) as the whole-check
// tests use it on Dovecot: the fixtures in delivery order, their Message-IDs, and the lists
// that classify them (friend@example.ru white, black@spam.example black, 203.0.113.5 a
// listed server).
#pragma once
#include "platform/AppPaths.h"
#include "support/DovecotServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf::test {

inline const char *const kMixedFixtures[] = {
    "mixed/01-white-koi8r.eml",          "mixed/02-black-koi8u.eml",
    "mixed/03-plain-win1251.eml",        "mixed/04-koi8r-8bit-listed-ip.eml",
    "mixed/05-sign-to-list-koi8r-b.eml", "mixed/06-sign-mixed-letters.eml",
};
inline const char *const kMixedIds[] = {"<white-1@example.ru>", "<black-1@spam.example>", "<plain-1@mail.example>",
                                        "<koi8-1@mail.example>", "<sign-1@bulk.example>", "<sign-2@bulk.example>"};

// The sender list and the IP list of a program folder that checks the mixed mail.
bool writeMixedMailLists(const AppPaths &paths, QString *error);

// A fixture base: a new Dovecot user with the mixed mail in the INBOX.
struct MixedMailFixture : ::testing::Test {
    DovecotServer::User account;

    void seed(DovecotServer &s)
    {
        account = s.newUser();
        ASSERT_FALSE(account.login.isEmpty());
        for (const char *f : kMixedFixtures)
            ASSERT_TRUE(s.deliverFixture(account.login, QString::fromLatin1(f)));
    }
    // The Message-IDs of the mixed mail left in a folder, in delivery order.
    std::vector<std::string> left(DovecotServer &s, const QString &folder = QStringLiteral("INBOX")) const
    {
        std::vector<std::string> ids;
        for (const QByteArray &m : s.messages(account.login, folder))
            for (const char *id : kMixedIds)
                if (m.contains(id))
                    ids.push_back(id);
        return ids;
    }
};

} // namespace qf::test
