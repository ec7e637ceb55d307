// The locale's full date with its short time, in the default zone or a set one.

#include "platform/LocalizedDateFormatter.h"
#include "support/IcuLocaleScope.h"

#include <gtest/gtest.h>

TEST(LocalizedDateFormatter, FullDateWithShortTimeFollowsTheLocaleAndTheZone) {
    constexpr double kJanuary15 = 1705312800;  // 10:00 UTC
    const QString nnbsp(QChar(0x202F));       // ICU 72 puts it before AM and PM
    struct Case {
        const char* locale;
        QString zone;  // empty: the default zone, Europe/Berlin
        QString expected;
    };
    const Case cases[] = {
        {"en_US", QString(), QStringLiteral("Monday, January 15, 2024 at 11:00") + nnbsp + QStringLiteral("AM")},
        {"en_US", QStringLiteral("America/Los_Angeles"), QStringLiteral("Monday, January 15, 2024 at 2:00") + nnbsp + QStringLiteral("AM")},
        {"en_US", QStringLiteral("GMT+0530"), QStringLiteral("Monday, January 15, 2024 at 3:30") + nnbsp + QStringLiteral("PM")},
        {"de_DE", QString(), QStringLiteral("Montag, 15. Januar 2024 um 11:00")},
    };
    LocalizedDateFormatter formatter(QString(), LocalizedDateFormatter::Kind::FullDateShortTime);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << ' ' << c.zone.toStdString());
        IcuLocaleScope scope(c.locale, "Europe/Berlin");
        formatter.setTimeZone(c.zone);
        EXPECT_EQ(formatter.string(kJanuary15), c.expected);
    }
}
