/*
 * Checks how the notification center keeps its categories and hands responses on. Both tests work
 * on the one object from NotificationCenter::current(), so whatever one leaves there the other
 * could see: the first ends by emptying the categories, the second by taking its delegate away.
 * Responses are delivered by direct calls, and a delegate that records them stands at the other
 * end.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

// Builds a category with one action whose identifier is derived from its own: "A" gets "A_ACTION".
NotificationCategory category(const QString& id, const QString& actionTitle) {
    return {id,
            {NotificationAction{id + QStringLiteral("_ACTION"), actionTitle, NotificationAction::Option::foreground}},
            {},
            NotificationCategory::Option::customDismissAction};
}

TEST(NotificationCenter, SettingCategoriesReplacesTheWholeSet) {
    NotificationCenter& center = NotificationCenter::current();
    center.setNotificationCategories({category(QStringLiteral("A"), QStringLiteral("a")),
                                      category(QStringLiteral("B"), QStringLiteral("b")),
                                      category(QStringLiteral("A"), QStringLiteral("a again"))});
    // A set: one category per identifier, the later one kept.
    ASSERT_EQ(center.notificationCategories().size(), 2);
    EXPECT_EQ(center.category(QStringLiteral("A"))->actions.first().title, QStringLiteral("a again"));

    center.setNotificationCategories({category(QStringLiteral("C"), QStringLiteral("c"))});
    // A is gone because the new set replaces the old one and isn't merged into it.
    EXPECT_FALSE(center.category(QStringLiteral("A")).has_value());
    const auto c = center.category(QStringLiteral("C"));
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->options.testFlag(NotificationCategory::Option::customDismissAction));
    EXPECT_TRUE(c->actions.first().options.testFlag(NotificationAction::Option::foreground));
    center.setNotificationCategories({});
    EXPECT_TRUE(center.notificationCategories().isEmpty());
}

// Notes the action of each response in order and completes at once, so results can be checked
// right after delivery.
struct RecordingDelegate : NotificationCenterDelegate {
    QStringList actions;
    void didReceiveNotificationResponse(const NotificationResponse& response,
                                        std::function<void()> completion) override {
        actions << response.actionIdentifier;
        completion();
    }
};

TEST(NotificationCenter, ResponsesGoToTheDelegate) {
    NotificationCenter& center = NotificationCenter::current();
    int completions = 0;
    center.setDelegate(nullptr);
    // With no delegate the center has to run the completion itself, or the caller would wait for
    // ever.
    center.deliverResponse({QStringLiteral("X"), {}, {}, {}}, [&] { ++completions; });
    EXPECT_EQ(completions, 1);

    RecordingDelegate delegate;
    center.setDelegate(&delegate);
    center.deliverResponse({QStringLiteral("ADD_ENTRY_ACTION"), {}, {}, {}}, [&] { ++completions; });
    // No completion is given here, yet the delegate calls its own unchecked; an empty
    // std::function would throw, so the center must pass a callable one.
    center.deliverResponse({NotificationResponse::dismissActionIdentifier, {}, {}, {}});
    EXPECT_EQ(delegate.actions, (QStringList{QStringLiteral("ADD_ENTRY_ACTION"), QStringLiteral("dismiss")}));
    EXPECT_EQ(completions, 2);
    // The delegate is a local, so the center must drop its pointer before the test returns.
    center.setDelegate(nullptr);
}

}  // namespace
