// The passcode screen takes its screen-reader layout only while the desktop
// says a screen reader runs, and follows it when that changes. Over a
// private bus with a keyring and an accessibility bus of the test's own.

#include "FakeAccessibilityBus.h"
#include "PasscodeScreenTestSupport.h"
#include "PrivateKeyring.h"

#include <QAccessible>
#include <QLineEdit>
#include <QProcess>
#include <QSequentialAnimationGroup>
#include <QStandardPaths>

namespace {

class ScreenReaderDesktop : public PasscodeScreenTest {
protected:
    void start(bool screenReader) {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(keyring.start());
        ASSERT_TRUE(a11yBus.start(screenReader));
        PasscodeScreenTest::SetUp();
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1111"))));
        started = true;
    }
    void SetUp() override {}
    void TearDown() override {
        if (started) PasscodeScreenTest::TearDown();
        a11yBus.stop();
        if (!savedBus.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    }
    QLineEdit* field() const { return part<QLineEdit>("PasswordVCTextField"); }
    bool readerLayout() const {
        return field()->isVisible() && QApplication::focusWidget() == field() && !shownOnScreen("CenterView") &&
               !shownOnScreen("PasswordLabel");
    }
    bool keypadLayout() const {
        return !field()->isVisible() && shownOnScreen("CenterView") && shownOnScreen("PasswordLabel") &&
               QApplication::focusWidget() == screen();
    }
    bool announced(const QString& text) const {
        for (const Accessibility::Post& post : Accessibility::posts())
            if (post.text == text) return true;
        return false;
    }

    PrivateKeyring keyring;
    FakeAccessibilityBus a11yBus;
    QByteArray savedBus;
    bool started = false;
};

class ScreenReaderDesktopLayout : public ScreenReaderDesktop, public ::testing::WithParamInterface<bool> {};

TEST_P(ScreenReaderDesktopLayout, AWrongPasscodeIsShownOrSaid) {
    const bool screenReader = GetParam();
    start(screenReader);
    authenticate();
    ASSERT_NE(screen(), nullptr);
    // The desktop's answer comes a moment after the screen.
    ASSERT_TRUE(waitUntil([&] { return screenReader ? readerLayout() : keypadLayout(); }, 10000));
    EXPECT_EQ(Accessibility::isScreenReaderRunning(), screenReader);

    if (screenReader) {
        QTest::keyClicks(field(), QStringLiteral("9999"));
        Accessibility::clearPosts();
        QTest::keyClick(field(), Qt::Key_Return);
        EXPECT_TRUE(announced(QStringLiteral("Incorrect Passcode!")));
        EXPECT_EQ(field()->text(), QString());
        EXPECT_TRUE(readerLayout());
    } else {
        type("9999");
        QTest::keyClick(screen(), Qt::Key_Return);
        EXPECT_EQ(label(), QStringLiteral("incorrect"));
        auto* shake = part("PasswordLabel")->findChild<QSequentialAnimationGroup*>(QStringLiteral("position"));
        ASSERT_NE(shake, nullptr) << "no shake";
        EXPECT_EQ(shake->state(), QAbstractAnimation::Running);
        EXPECT_TRUE(keypadLayout());
        saveScreenshotsAtSizes(QStringLiteral("authentication-wrong-passcode"));
    }
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_NE(screen(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Reader, ScreenReaderDesktopLayout, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("On") : std::string("Off"); });

TEST_F(ScreenReaderDesktop, TheLayoutFollowsAReaderStartingAndEnding) {
    start(false);
    authenticate();
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return keypadLayout(); }, 10000));
    type("12");

    a11yBus.setScreenReaderEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return readerLayout(); }, 10000));
    // Digits typed on the keypad are not carried into the field.
    EXPECT_EQ(field()->text(), QString());
    EXPECT_TRUE(announced(QStringLiteral("Enter Passcode")));

    a11yBus.setScreenReaderEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return keypadLayout(); }, 10000));
    EXPECT_EQ(label(), QString());

    // A reader that starts with the accessibility bus, and the bus going away.
    a11yBus.stop();
    ASSERT_TRUE(a11yBus.start(true));
    ASSERT_TRUE(waitUntil([&] { return readerLayout(); }, 10000));
    a11yBus.stop();
    ASSERT_TRUE(waitUntil([&] { return keypadLayout(); }, 10000));
    type("1111\r");
    EXPECT_FALSE(VCManager::appLocked());
}

// A desktop whose accessibility bridge is on (some client asked the tree
// something) while no screen reader runs: the keypad and its "incorrect"
// stay. On a real X display, where the toolkit's bridge answers that bus.
class ScreenReaderBridgeOnChild : public PasscodeScreenTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("PENMOOR_PASSCODE_CHILD") != QLatin1String("bridge on"))
            GTEST_SKIP() << "run by ScreenReaderBridgeOn on a private display";
        PasscodeScreenTest::SetUp();
        setUp = true;
    }
    void TearDown() override {
        if (setUp) PasscodeScreenTest::TearDown();
    }
    bool setUp = false;
};

TEST_F(ScreenReaderBridgeOnChild, AWrongPasscodeShowsIncorrectOnTheKeypad) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1111"))));
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 15000)) << "the bridge never came on";
    authenticate();
    ASSERT_NE(screen(), nullptr);
    // Time for a wrong answer to arrive and turn the layout.
    QTest::qWait(1000);
    EXPECT_FALSE(Accessibility::isScreenReaderRunning());
    EXPECT_TRUE(shownOnScreen("CenterView"));
    EXPECT_TRUE(shownOnScreen("PasswordLabel"));
    EXPECT_FALSE(part("PasswordVCTextField")->isVisible());
    screen()->setFocus();
    type("9999\r");
    EXPECT_EQ(label(), QStringLiteral("incorrect"));
    EXPECT_TRUE(shownOnScreen("PasswordLabel"));
    EXPECT_TRUE(VCManager::appLocked());
}

TEST(ScreenReaderBridgeOn, AWrongPasscodeShowsIncorrectOnTheKeypad) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "no xvfb-run";
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    // The bus says accessibility is on, and no screen reader.
    FakeAccessibilityBus a11yBus;
    ASSERT_TRUE(a11yBus.start(false));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PENMOOR_PASSCODE_CHILD"), QStringLiteral("bridge on"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_ACCESSIBILITY"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24 -nolisten tcp"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=ScreenReaderBridgeOnChild.AWrongPasscodeShowsIncorrectOnTheKeypad")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The accessibility bus lives in this process: it answers while the child runs.
    const bool finished = waitUntil([&] { return child.state() == QProcess::NotRunning; }, 180000);
    if (!finished) child.kill();
    child.waitForFinished(10000);
    const QByteArray output = child.readAll();
    a11yBus.stop();
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

}  // namespace
