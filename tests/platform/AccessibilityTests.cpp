// What the screens tell assistive technology, as the record keeps it.

#include "platform/ui/Accessibility.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(Accessibility, PostsAreRecordedInOrderAndTheOldestDropOut) {
    Accessibility::clearPosts();
    QLabel row(QStringLiteral("Row"));
    Accessibility::announce(QStringLiteral("Jumped to closest entry."));
    Accessibility::postScreenChanged(&row);
    Accessibility::postScreenChanged(QStringLiteral("Week calendar view opened."));
    Accessibility::postLayoutChanged(&row);
    const QList<Accessibility::Post> posts = Accessibility::posts();
    ASSERT_EQ(posts.size(), 4);
    EXPECT_EQ(posts[0].kind, Accessibility::PostKind::Announcement);
    EXPECT_EQ(posts[0].text, QStringLiteral("Jumped to closest entry."));
    EXPECT_EQ(posts[1].kind, Accessibility::PostKind::ScreenChanged);
    EXPECT_EQ(posts[1].target, &row);
    EXPECT_EQ(posts[2].text, QStringLiteral("Week calendar view opened."));
    EXPECT_EQ(posts[3].kind, Accessibility::PostKind::LayoutChanged);

    for (int i = 0; i < 150; ++i) Accessibility::announce(QString::number(i));
    const QList<Accessibility::Post> kept = Accessibility::posts();
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.first().text, QStringLiteral("50"));
    EXPECT_EQ(kept.last().text, QStringLiteral("149"));
    Accessibility::clearPosts();
    EXPECT_TRUE(Accessibility::posts().isEmpty());
}

TEST(Accessibility, OverridesPinWhatTheDesktopReports) {
    for (const bool on : {true, false}) {
        Accessibility::setScreenReaderRunningOverride(on);
        Accessibility::setReduceMotionOverride(on);
        EXPECT_EQ(Accessibility::isScreenReaderRunning(), on);
        EXPECT_EQ(Accessibility::isReduceMotionEnabled(), on);
    }
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
    Accessibility::setReduceMotionOverride(std::nullopt);
}

}  // namespace
