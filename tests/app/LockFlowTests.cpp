// The passcode: a diary with a passcode opens locked, locks again on Ctrl+L
// and when the window is hidden, shows no entry text while locked, and opens
// only with the right code.

#include "AppFlowSupport.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"

#include <atomic>
#include <thread>
#include <vector>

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

// Counts the moments the diary reads unlocked while a passcode screen still
// shows: at each turn of the event loop, and as each passcode screen leaves
// (whoever runs then, a seal or a command, reads the flag).
class LockAndScreenWatch : public QObject {
public:
    LockAndScreenWatch() {
        qApp->installEventFilter(this);
        QObject::connect(&m_turn, &QTimer::timeout, this, [this] {
            for (PasswordViewControllerV3* screen : appflow::visibleWidgets<PasswordViewControllerV3>())
                if (screen->isVisible() && !VCManager::appLocked()) ++unlockedWhileShown;
        });
        m_turn.start(0);
    }
    int unlockedWhileShown = 0;
    int screensLeft = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && qobject_cast<PasswordViewControllerV3*>(watched)) {
            ++screensLeft;
            if (!VCManager::appLocked()) ++unlockedWhileShown;
        }
        return false;
    }

private:
    QTimer m_turn;
};

// The lock flag and the passcode screen are one state: unlocking and locking
// again at once, over and over with every core busy, the flag never reads
// "unlocked" while the screen shows, nor as it leaves.
TEST_F(LockFlowTest, TheFlagNeverReadsUnlockedWhileThePasscodeScreenShows) {
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
    std::optional<BusyCores> busy(std::in_place);
    start();
    LockAndScreenWatch watch;
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen in round " << round;
        activateFront();
        unlock();
        press(QKeySequence(Qt::CTRL | Qt::Key_L));
    }
    busy.reset();
    EXPECT_GE(watch.screensLeft, 5);
    EXPECT_EQ(watch.unlockedWhileShown, 0) << "the flag read unlocked while a passcode screen showed";
    ASSERT_TRUE(waitUntil(passcodeScreenShows));
    EXPECT_TRUE(VCManager::appLocked());
}

}  // namespace
