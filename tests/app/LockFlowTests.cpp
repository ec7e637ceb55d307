// The passcode: a diary with a passcode opens locked, locks again on Ctrl+L
// and when the window is hidden, shows no entry text while locked, and opens
// only with the right code.

#include "AppFlowSupport.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"

namespace {

using namespace appflow;

const QString kDinner = QStringLiteral("Dinner with Sam");

class LockFlowTest : public AppFlow {
protected:
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }

    void expectLockedAndPrivate(const QString& when) {
        ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen " << when.toStdString();
        EXPECT_FALSE(anyVisibleTextContains(kDinner)) << "entry text visible " << when.toStdString() << ": "
                                                      << visibleTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(entryText(), nullptr) << "the entry's editor is visible " << when.toStdString();
    }
    // Digits and Return on the keyboard, as a person types the code.
    void enterCode(const QString& digits) {
        for (const QChar digit : digits) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
        pumpEvents(4);
    }
    void unlock() {
        enterCode(QStringLiteral("2468"));
        ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); })) << "the right code did not unlock";
        ASSERT_NE(waitForTimeline(), nullptr);
    }
};

TEST_F(LockFlowTest, OpensLockedRelocksAndUnlocksOnlyWithTheRightCode) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    // The settings page that sets a passcode comes later: the hash goes in directly.
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));

    start();
    expectLockedAndPrivate(QStringLiteral("at start"));
    screenshots(QStringLiteral("passcode-at-start"));

    enterCode(QStringLiteral("1111"));
    expectLockedAndPrivate(QStringLiteral("after a wrong code"));
    unlock();
    EXPECT_TRUE(anyVisibleTextContains(kDinner)) << "the unlocked timeline does not show the entry";

    press(QKeySequence(Qt::CTRL | Qt::Key_L));
    expectLockedAndPrivate(QStringLiteral("after Ctrl+L"));
    screenshots(QStringLiteral("passcode-locked"));
    unlock();

    window->hide();
    pumpEvents(6);
    window->show();
    // The window manager activates a window shown again; offscreen, nothing does.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    pumpEvents(6);
    expectLockedAndPrivate(QStringLiteral("after hiding and showing the window"));
    unlock();
}

}  // namespace
