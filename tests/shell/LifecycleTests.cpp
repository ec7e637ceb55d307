// The application's life cycle: the monitor's inputs, the real window being
// minimised and restored, the lock and blur overlay, and orderly ends.

#include "LaunchRoadTestSupport.h"
#include "platform/ui/AlertController.h"
#include "shell/PasscodeHash.h"
#include "shell/QuitSignals.h"
#include "shell/ui/BlurOverlay.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace {

using testsupport::logMessages;

// The crash flag: true while the program runs and written false by an orderly end, so a true found
// at the next start means that the last run broke off.
const QString kActive = QStringLiteral("applicationIsActive");

// The passcode screen's stand-in: presented full screen, in authentication mode.
struct PasscodeStandIn {
    // The hooks keep a pointer to this object, so it must not be copied or moved, and they may be
    // called only while it lives.
    PasscodeStandIn() {
        PasscodeScreen::Hooks hooks;
        hooks.present = [this](ViewController* over, PasscodeScreen::Mode mode, bool, bool,
                               PasscodeScreen::Completion) {
            // Presented without animation, so the screen is in place as soon as the hook returns.
            auto* screen = new StandInScreen(QStringLiteral("Passcode"));
            screen->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
            over->present(screen, false);
            visible = screen;
            shownMode = mode;
            ++presented;
        };
        hooks.visibleInstance = [this]() -> ViewController* { return visible; };
        hooks.mode = [this](ViewController*) { return shownMode; };
        PasscodeScreen::install(std::move(hooks));
    }
    // Turns null by itself when the screen is deleted, so the visibleInstance hook cannot hand out
    // a dead screen.
    QPointer<ViewController> visible;
    PasscodeScreen::Mode shownMode = PasscodeScreen::Mode::authentication;
    int presented = 0;
};

// The messages logged since `from`.
QStringList logSince(qsizetype from) { return logMessages().mid(from); }

// Other parts log in between; keeping just the life cycle's own lines lets a test compare the
// whole list, order included.
QStringList lifecycleLines(const QStringList& lines) {
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("APP "))) found << line;
    return found;
}

class LifecycleTest : public LaunchRoadFixture {
protected:
    // Has the road end on the split view first, so that what follows meets an open journal and not
    // a launch still under way.
    void startOnJournal() {
        makeJournals({QStringLiteral("Travel")});
        startWindow();
        ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    }
};

// The lines must match exactly; an empty list means that the input must have no effect.
struct MonitorCase {
    const char* name;
    std::function<void(AppLifecycleMonitor&)> inputs;
    QStringList expectedLines;
};

}  // namespace

// Each transition once and in order; focus loss and background keep the crash flag.
TEST_F(LifecycleTest, MonitorInputsRunTheHandlersInOrder) {
    startOnJournal();
    AppLifecycleMonitor& monitor = *scene->monitor();
    monitor.applicationStateChanged(Qt::ApplicationActive);  // whatever the platform said first
    // The rows build on each other: each starts in the state the one before left, so they cannot
    // be reordered or run alone. Minimising from the active state first gives up activity and then
    // enters the background. ActivatedWhileMinimised comes right after it and expects no line,
    // since an activation does not count while the window is off the screen.
    const MonitorCase cases[] = {
        {"FocusLoss", [](AppLifecycleMonitor& m) { m.applicationStateChanged(Qt::ApplicationInactive); },
         {QStringLiteral("APP BECAME INACTIVE")}},
        {"FocusBack", [](AppLifecycleMonitor& m) { m.applicationStateChanged(Qt::ApplicationActive); },
         {QStringLiteral("APP BECAME ACTIVE")}},
        {"Minimised",
         [](AppLifecycleMonitor& m) { m.windowOnScreenChanged(false); },
         {QStringLiteral("APP BECAME INACTIVE"), QStringLiteral("APP ENTERED BACKGROUND")}},
        {"ActivatedWhileMinimised", [](AppLifecycleMonitor& m) { m.applicationStateChanged(Qt::ApplicationActive); },
         {}},
        {"Restored",
         [](AppLifecycleMonitor& m) {
             // The window has to be back on the screen first; as the row before shows, an
             // activation alone would be ignored.
             m.windowOnScreenChanged(true);
             m.applicationStateChanged(Qt::ApplicationActive);
         },
         {QStringLiteral("APP ENTERED FOREGROUND"), QStringLiteral("APP BECAME ACTIVE")}},
        {"Suspended", [](AppLifecycleMonitor& m) { m.applicationStateChanged(Qt::ApplicationSuspended); },
         {QStringLiteral("APP BECAME INACTIVE"), QStringLiteral("APP ENTERED BACKGROUND")}},
        {"ActiveFromSuspended",
         [](AppLifecycleMonitor& m) {
             m.windowOnScreenChanged(true);
             m.applicationStateChanged(Qt::ApplicationActive);
         },
         {QStringLiteral("APP ENTERED FOREGROUND"), QStringLiteral("APP BECAME ACTIVE")}},
    };
    for (const MonitorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype from = logMessages().size();
        c.inputs(monitor);
        pumpEvents();
        EXPECT_EQ(lifecycleLines(logSince(from)), c.expectedLines);
        // No row is an end of the program, so the flag must still be true after each, in the
        // background as well.
        EXPECT_EQ(UserDefaults::standard().boolValue(kActive), true);
        // The heartbeat has to follow the active state exactly: stopped by a mere loss of focus,
        // running again with the return.
        EXPECT_EQ(delegate->isHeartbeatRunning(), monitor.isActive());
    }
}

// Through the real window: minimising with a passcode locks, presents the
// passcode screen and covers the window; restoring uncovers it.
TEST_F(LifecycleTest, MinimisingWithAPasscodeLocksAndBlurs) {
    PasscodeStandIn passcode;
    startOnJournal();
    // Stored only now, after the journal is open, so the start itself goes through without a lock
    // screen and the one presentation counted below belongs to the minimising.
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1234"))));

    window->showMinimized();
    pumpEvents();
    EXPECT_TRUE(scene->monitor()->isInBackground());
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(passcode.presented, 1);
    ASSERT_NE(passcode.visible, nullptr);
    // The passcode screen has to be on top of the split view, not just exist.
    EXPECT_EQ(VCManager::topViewController(false), passcode.visible);
    BlurOverlay* overlay = BlurOverlay::find(window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->objectName(), QStringLiteral("blurOverlay"));
    EXPECT_EQ(overlay->geometry(), window->rect());
    // Visibility is demanded only if the window does not count as minimised, since children of a
    // minimised window need not report themselves visible.
    EXPECT_TRUE(overlay->isVisible() || window->isMinimized());
    EXPECT_EQ(UserDefaults::standard().boolValue(kActive), true);

    window->showNormal();
    pumpEvents();
    EXPECT_FALSE(scene->monitor()->isInBackground());
    EXPECT_EQ(BlurOverlay::find(window), nullptr);
    // Restoring takes away the cover and nothing more. The lock and the passcode screen stay until
    // the passcode is given, so coming back does not by itself open the journal.
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(VCManager::topViewController(false), passcode.visible);
}

// Without a passcode the background sets the lock and releases it at once; no overlay.
TEST_F(LifecycleTest, MinimisingWithoutAPasscodeStaysOpen) {
    PasscodeStandIn passcode;
    startOnJournal();
    window->showMinimized();
    pumpEvents();
    // The lock was set and released within the events just pumped, so only its end state can be
    // seen here.
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(passcode.presented, 0);
    EXPECT_EQ(BlurOverlay::find(window), nullptr);
    window->showNormal();
    pumpEvents();
}

// An orderly end writes the flag false and the line to disk; with a passcode the window is covered.
TEST_F(LifecycleTest, QuitClearsTheCrashFlagOnDisk) {
    // Both rounds write to the same log, so the order matters for the line count further down.
    for (bool withPasscode : {false, true}) {
        SCOPED_TRACE(withPasscode ? "with passcode" : "without passcode");
        KeychainService::savePasswordHash(withPasscode ? std::optional(passcodeHash(QStringLiteral("1234")))
                                                       : std::nullopt);
        startOnJournal();
        // Set by hand, so that a false afterwards can only come from aboutToQuit().
        UserDefaults::standard().set(kActive, true);
        scene->monitor()->aboutToQuit();
        scene->monitor()->aboutToQuit();  // once only

        // A second object over the same file reads what was really written; the shared one would
        // also show a value that exists only in memory.
        UserDefaults onDisk(UserDefaults::standard().filePath());
        EXPECT_EQ(onDisk.boolValue(kActive), false);
        const QString log = QString::fromUtf8(testsupport::readFile(logURL()));
        // Each round must add a single line in spite of its two calls: 1 after the first round, 2
        // after the second. Without the guard the counts would be 2 and 4.
        EXPECT_EQ(log.count(QStringLiteral("APP TERMINATED")), withPasscode ? 2 : 1);
        EXPECT_EQ(BlurOverlay::find(window) != nullptr, withPasscode);
        // Ends this round's window before the next round makes its own.
        scene.reset();
    }
}

// Closing the main window ends the program: no trip to the background on the way.
TEST_F(LifecycleTest, ClosingTheWindowTerminatesWithoutBackground) {
    startOnJournal();
    // Taken after the start, so the lines of the launch itself do not count.
    const qsizetype from = logMessages().size();
    window->close();
    pumpEvents();
    // The full comparison also proves what is absent: no line for becoming inactive and none for
    // the background.
    EXPECT_EQ(lifecycleLines(logSince(from)), QStringList{QStringLiteral("APP TERMINATED")});
    EXPECT_EQ(UserDefaults::standard().boolValue(kActive), false);
    // Entering the background is what sets the lock, so an open lock confirms that the close took
    // no such detour.
    EXPECT_FALSE(VCManager::appLocked());
}

// A signal while an alert waits for its one answer: nobody is there to give
// it, so the main window closes in order and the program ends.
TEST_F(LifecycleTest, SigtermEndsTheProgramWhileAnAlertWaitsForAnAnswer) {
    startOnJournal();
    // Has to be in place before the signal is raised; without a handler SIGTERM would end the test
    // program itself.
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.isInstalled());
    auto* alert = new AlertController(QStringLiteral("Error"), QStringLiteral("Something went wrong."));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default));
    // Presented on whatever is on top, so the alert stands between the signal and the main window,
    // as it would for a user.
    VCManager::topViewController(false)->present(alert, false);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    UserDefaults::standard().set(kActive, true);

    QEventLoop loop;
    // Raised from inside the loop, so the signal meets a program that is handling events.
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // The way out if nothing happens: the loop then returns 1 and the check fails instead of
    // hanging. Bound to the loop, the timer goes with it when the loop ends in time.
    QTimer::singleShot(30000, &loop, [&] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0) << "the program did not end";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(UserDefaults::standard().boolValue(kActive), false);
}

// The real program, ended by SIGTERM as at a logout, ends in order; also while
// its lock screen, which the user may not dismiss, is showing.
TEST_F(LifecycleTest, SigtermEndsTheProgramInOrder) {
    for (bool withPasscode : {false, true}) {
        SCOPED_TRACE(withPasscode ? "locked" : "open");
        // Stored before the program starts, since the second round needs it to come up with its
        // lock screen.
        KeychainService::savePasswordHash(withPasscode ? std::optional(passcodeHash(QStringLiteral("1234")))
                                                       : std::nullopt);
        // A new folder for each round, so the settings left by the open round cannot pass for
        // those of the locked one.
        QTemporaryDir sandbox;
        ASSERT_TRUE(sandbox.isValid());
        const QString root = sandbox.path();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QString::fromLatin1(name), folder);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The program's settings file lies where this process has its own, with the config folder
        // exchanged: if ours is /c/x.conf under /c, the program's is x.conf under the sandbox's
        // XDG_CONFIG_HOME. This needs XDG_CONFIG_HOME to be set for the tests too, and has to come
        // after the loop that put the new folder into environment.
        const QString settings = QString(UserDefaults::standard().filePath())
                                     .replace(qEnvironmentVariable("XDG_CONFIG_HOME"), environment.value("XDG_CONFIG_HOME"));

        QProcess penmoor;
        penmoor.setProcessEnvironment(environment);
        penmoor.setProgram(QStringLiteral(PENMOOR_EXECUTABLE));
        penmoor.setProcessChannelMode(QProcess::MergedChannels);
        penmoor.start();
        ASSERT_TRUE(penmoor.waitForStarted(10000));
        QByteArray output;
        ASSERT_TRUE(waitUntil(
            [&] {
                // readAll() empties the buffer, so the output is collected; otherwise the text
                // looked for could be lost between two polls or cut in half.
                output += penmoor.readAll();
                if (withPasscode && !output.contains("PasswordVC Visible")) return false;
                // Opened anew at each poll, to see what the program has written since. Flag and
                // last active time together show that it is past its start; a signal sent earlier
                // could meet a program not yet ready to end in order.
                UserDefaults onDisk(settings);
                return onDisk.boolValue(kActive) == true && onDisk.contains(QStringLiteral("applicationLastActiveTime"));
            },
            30000));
        ::kill(pid_t(penmoor.processId()), SIGTERM);
        ASSERT_TRUE(penmoor.waitForFinished(30000));
        // A process killed by the signal itself would count as a crash exit, so this tells an
        // orderly end from the signal's default effect.
        EXPECT_EQ(penmoor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(penmoor.exitCode(), 0);
        // True on disk before the signal and false now, so the ending program wrote it, in the
        // locked round as well.
        EXPECT_EQ(UserDefaults(settings).boolValue(kActive), false);
    }
}
