#include "platform/IdleInhibitor.h"
#include "platform/PlatformLog.h"
#include "platform/UiTestHelpers.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The test session's bus has no screen saver: the holds still count, and
// saying so takes one log line however often the display is held.
TEST(IdleInhibitorHolds, CountAndWithoutAServiceLogOnce) {
    QStringList lines;
    PlatformLog::setSink([&](const QString& line) { lines << line; });
    ASSERT_EQ(IdleInhibitor::holdCount(), 0);
    for (int round = 0; round < 2; ++round) {
        IdleInhibitor::acquire(QStringLiteral("Exporting a journal"));
        IdleInhibitor::acquire(QStringLiteral("Exporting a journal"));
        EXPECT_EQ(IdleInhibitor::holdCount(), 2);
        waitUntil([&] { return !lines.isEmpty(); }, 5000);
        IdleInhibitor::release();
        EXPECT_EQ(IdleInhibitor::holdCount(), 1);
        IdleInhibitor::release();
        IdleInhibitor::release();  // one too many changes nothing
        EXPECT_EQ(IdleInhibitor::holdCount(), 0);
    }
    pumpEvents(10);
    PlatformLog::setSink({});
    EXPECT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    if (!lines.isEmpty()) { EXPECT_TRUE(lines.first().startsWith(QStringLiteral("The screen may go idle"))); }
}

}  // namespace
