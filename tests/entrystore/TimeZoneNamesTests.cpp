// Zone names and dates shown in a zone.

#include "entrystore/TimeZone.h"

#include "support/IcuLocaleScope.h"

#include <gtest/gtest.h>

namespace {

// Midnight UTC on 1 January is 16:00 on 31 December in Los Angeles, so standard time applies; 1
// July falls in daylight time.
TEST(TimeZoneNames, AbbreviationFollowsDaylightTimeAtTheDate) {
    const IcuLocaleScope scope("en_US", "UTC");
    const TimeZone zone = *TimeZone::withIdentifier(QStringLiteral("America/Los_Angeles"));
    EXPECT_EQ(zone.abbreviation(Date(1704067200)), QStringLiteral("PST"));  // January
    EXPECT_EQ(zone.abbreviation(Date(1719792000)), QStringLiteral("PDT"));  // July
    // What ICU names the Indian zone depends on its locale data, so only a non-empty text is
    // required.
    const std::optional<QString> india =
        TimeZone::withIdentifier(QStringLiteral("Asia/Kolkata"))->abbreviation(Date(1704067200));
    ASSERT_TRUE(india.has_value());
    EXPECT_FALSE(india->isEmpty());
}

TEST(TimeZoneNames, FormatDateShowsTheMomentInTheZone) {
    const IcuLocaleScope scope("en_US", "UTC");
    const Date moment(1704067200);  // 2024-01-01 00:00 UTC
    const TimeZone utc = *TimeZone::withIdentifier(QStringLiteral("UTC"));
    const TimeZone tokyo = *TimeZone::withIdentifier(QStringLiteral("Asia/Tokyo"));
    // The pattern only lists the wanted fields; the locale supplies order and separators.
    EXPECT_EQ(utc.formatDate(moment, QStringLiteral("yyyyMMddHHmm")), QStringLiteral("01/01/2024, 00:00"));
    // Tokyo is nine hours ahead of UTC, so 00:00 reads 09:00 on the same day.
    EXPECT_EQ(tokyo.formatDate(moment, QStringLiteral("yyyyMMddHHmm")), QStringLiteral("01/01/2024, 09:00"));
    EXPECT_EQ(utc.formatDate(moment, QStringLiteral("EEEEddMMMMyyyy")), QStringLiteral("Monday, January 01, 2024"));
    const QString styled = tokyo.formatDate(moment, QString());
    EXPECT_TRUE(styled.contains(QStringLiteral("2024"))) << styled.toStdString();
    // Matches both "9:00" and "09:00", whichever the style prints.
    EXPECT_TRUE(styled.contains(QStringLiteral("9:00"))) << styled.toStdString();
}

}  // namespace
