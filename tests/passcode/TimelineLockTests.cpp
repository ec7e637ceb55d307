// "Lock App" in the timeline's bar with a passcode stored: the diary locks
// and the passcode screen comes up. Reads the real passcode-hash item.

#include "PasscodeScreenTestSupport.h"
#include "shell/PasscodeHash.h"
#include "platform/ui/NavigationController.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QToolButton>

namespace {

// Opens the timeline from its storyboard on top of the launch screen, clicks the real lock button
// and waits for the passcode screen. SetUp stores a passcode before the timeline exists, because
// the lock button is expected to be enabled only on that account.
class TimelineLockTest : public PasscodeScreenTest {
protected:
    void SetUp() override {
        PasscodeScreenTest::SetUp();
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1234"))));
        // Starts unlocked, so that the locked state checked at the end comes from the click.
        VCManager::setAppLocked(false);
        installTimelineServices();
    }
    void TearDown() override {
        KeychainService::savePasswordHash(std::nullopt);
        PasscodeScreenTest::TearDown();
        Storyboard::removeAll(QStringLiteral("MainV3"));
    }
};

TEST_F(TimelineLockTest, LockAppPresentsThePasscodeScreen) {
    ViewController* stack =
        Storyboard(QStringLiteral("MainV3")).instantiateViewController(QStringLiteral("TimelineNavigationController"));
    ASSERT_NE(stack, nullptr);
    stack->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    launch->present(stack, false);
    pumpEvents();
    auto* timeline = qobject_cast<TimelineViewControllerV3*>(qobject_cast<NavigationController*>(stack)->topViewController());
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(timeline->lockBarButtonItem()->isEnabled()) << "a passcode is stored";

    QToolButton* lock = nullptr;
    // The button is found through its action, since the bar makes the widget itself; hidden ones
    // are passed over because a user could not click them.
    for (QToolButton* button : window->findChildren<QToolButton*>())
        if (button->defaultAction() == timeline->lockBarButtonItem() && button->isVisible()) lock = button;
    ASSERT_NE(lock, nullptr);
    QTest::mouseClick(lock, Qt::LeftButton);
    pumpEvents(5);

    // The screen may come up some event-loop turns after the click, so it is waited for before its
    // mode is read.
    ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }));
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(PasscodeScreen::mode(screen()), PasscodeScreen::Mode::authentication);
}

}  // namespace
