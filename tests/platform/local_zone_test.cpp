#include "platform/LocalZone.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace qf;

// Unset, TZ comes to name the system zone's file, so local times stay the system's; a zone
// the user chose stays chosen and local times follow it.
TEST(LocalZone, PinsTheSystemZoneAndKeepsAChosenOne)
{
    const QDateTime noonUtc(QDate(2026, 1, 6), QTime(12, 0), Qt::UTC);
    const char *given = std::getenv("TZ");
    const std::string saved = given ? given : "";

    unsetenv("TZ");
    tzset();
    const QDateTime before = noonUtc.toLocalTime();
    PinLocalZone();
    if (access("/etc/localtime", R_OK) == 0)
        EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    else
        EXPECT_EQ(std::getenv("TZ"), nullptr);
    EXPECT_EQ(noonUtc.toLocalTime().time(), before.time());

    setenv("TZ", "Europe/Moscow", 1);
    tzset();
    PinLocalZone();
    EXPECT_STREQ(std::getenv("TZ"), "Europe/Moscow");
    EXPECT_EQ(noonUtc.toLocalTime().time(), QTime(15, 0));

    // The other tests of this program see the zone they started with.
    if (given)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
