// The platform layers that only write log lines: analytics and interactions.

#include "platform/Analytics.h"
#include "platform/Interactions.h"
#include "platform/PlatformLog.h"

#include <gtest/gtest.h>

namespace {

// Collects the log lines written during a test, so that a layer whose only visible effect is its
// log can be checked by comparing text.
class CapturedLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture and appends to its list, so it must not outlive
        // the test.
        PlatformLog::setSink([this](const QString& line) { lines << line; });
    }
    // Takes the sink away before the fixture is destroyed; a later log line would otherwise write
    // into a dead list.
    void TearDown() override { PlatformLog::setSink({}); }
    QStringList lines;
};

TEST_F(CapturedLog, AnalyticsEventsEveryTimePropertiesOnChange) {
    Analytics::configure();
    Analytics::configure();
    EXPECT_EQ(lines.count(QStringLiteral("Analytics: configured, events stay on this machine")), 1);
    // Starts the list afresh, so the comparison below covers events and properties only.
    lines.clear();

    Analytics::logEvent(QStringLiteral("app_lock"), {{QStringLiteral("state"), true}});
    Analytics::logEvent(QStringLiteral("app_lock"), {{QStringLiteral("state"), true}});
    Analytics::logEvent(QStringLiteral("opened"));
    // Five values give three lines, as only a change is logged: true, false, true.
    for (const char* value : {"true", "true", "false", "false", "true"})
        Analytics::setUserProperty(QString::fromLatin1(value), QStringLiteral("password_enabled"));
    // Clearing the property is a change too and logs "(none)" once; the second clearing adds
    // nothing.
    Analytics::setUserProperty(std::nullopt, QStringLiteral("password_enabled"));
    Analytics::setUserProperty(std::nullopt, QStringLiteral("password_enabled"));
    // Compares the whole list, so an extra line or a changed order fails as well: three events,
    // three values, one clearing.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Analytics: event app_lock (state = true)"),
                         QStringLiteral("Analytics: event app_lock (state = true)"),
                         QStringLiteral("Analytics: event opened"),
                         QStringLiteral("Analytics: user property password_enabled = true"),
                         QStringLiteral("Analytics: user property password_enabled = false"),
                         QStringLiteral("Analytics: user property password_enabled = true"),
                         QStringLiteral("Analytics: user property password_enabled = (none)"),
                     }));
    EXPECT_FALSE(Analytics::userProperty(QStringLiteral("password_enabled")).has_value());
}

TEST_F(CapturedLog, InteractionsWriteOneLineAndSucceed) {
    int completions = 0;
    Interactions::donate({QStringLiteral("CreateEntryIntent"), {}}, [&](const std::optional<QString>& error) {
        EXPECT_FALSE(error.has_value());
        ++completions;
    });
    Interactions::deleteAllDonations([&](const std::optional<QString>& error) {
        EXPECT_FALSE(error.has_value());
        ++completions;
    });
    // Checked straight after the calls with no event loop in between, so both completions must
    // have run before their calls returned.
    EXPECT_EQ(completions, 2);
    // Must hold before the two lines are read by index.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Interaction donated: CreateEntryIntent")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Interaction donations deleted")));
}

}  // namespace
