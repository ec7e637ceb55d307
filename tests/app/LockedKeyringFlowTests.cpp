// A passcode in a locked keyring whose unlock prompt cannot be answered (the
// session offers no prompter, as when it is dismissed) never opens the diary:
// the keyring's refusal is not "no passcode". "Keyring Unavailable" shows
// over the passcode screen, no entry is in reach, and once the keyring is
// unlocked Try Again brings the passcode screen, which the right code opens.
//
// With the desktop's prompter on a real X display (a private Xvfb), the
// keyring's "Unlock Login Keyring" shows once a start, however many times
// the program asks the keyring, and once more only when the person asks to
// try again; unlocked there, the right code opens the diary.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "passcode/PrivateKeyring.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/SecretStore.h"
#include "shell/PasscodeHash.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

using namespace appflow;

const QString kLockedCode = QStringLiteral("3141");
const QString kLockedEntry = QStringLiteral("Letters from the lighthouse keeper");

AlertController* keyringAlertShown() {
    for (AlertController* alert : visibleWidgets<AlertController>())
        if (alert->title() == QStringLiteral("Keyring Unavailable")) return alert;
    return nullptr;
}

class LockedKeyringChildPhase : public ChildPhase {
protected:
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    static AlertController* keyringAlert() { return keyringAlertShown(); }
    void enterCode(const QString& digits) {
        for (const QChar digit : digits) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
    }
    static void writeStoredEntry(const QString& text) {
        const QString folder = journalFolder(QStringLiteral("Default")) + QStringLiteral("/ENTRY_") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ASSERT_TRUE(QDir().mkpath(folder));
        testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), text.toUtf8());
        const QJsonObject info{{QStringLiteral("dateSecFrom1970"), double(QDateTime::currentSecsSinceEpoch() - 3600)},
                               {QStringLiteral("timezoneSecFromGMT"), 0},
                               {QStringLiteral("timezoneIdentifier"), QStringLiteral("UTC")}};
        testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"), QJsonDocument(info).toJson());
    }
    // Nothing of the diary in reach: no timeline, no entry's words on screen.
    void expectSealed(const char* when) {
        EXPECT_EQ(timeline(), nullptr) << "the diary opened " << when;
        EXPECT_TRUE(VCManager::appLocked()) << when;
        EXPECT_FALSE(anyVisibleTextContains(kLockedEntry)) << "the entry shows " << when;
    }
};

TEST_F(LockedKeyringChildPhase, StartWithTheKeyringLocked) {
    writeStoredEntry(kLockedEntry);
    // Put in beside the program, as an earlier run of it would have.
    ASSERT_EQ(SecretStore::writeText(passwordHashService, KeychainService::account, passcodeHash(kLockedCode)).status,
              SecretStore::Status::success);
    ASSERT_TRUE(PrivateKeyring::lockCollection());

    start();
    bool opened = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            opened = opened || timeline() != nullptr;
            return opened || keyringAlert() != nullptr;
        },
        60000))
        << "neither the diary nor \"Keyring Unavailable\": " << visibleTexts().join('|').toStdString();
    ASSERT_FALSE(opened) << "the diary opened with its passcode in a locked keyring";
    EXPECT_TRUE(passcodeScreenShows());
    expectSealed("under the keyring's alert");

    // Still locked: Try Again gives the same answer.
    answerAlert(QStringLiteral("Keyring Unavailable"), QStringLiteral("Try Again"));
    ASSERT_TRUE(waitUntil([&] {
        opened = opened || timeline() != nullptr;
        return opened || keyringAlert() != nullptr;
    }, 60000));
    expectSealed("after Try Again with the keyring still locked");

    ASSERT_TRUE(PrivateKeyring::unlockCollection());
    answerAlert(QStringLiteral("Keyring Unavailable"), QStringLiteral("Try Again"));
    ASSERT_TRUE(waitUntil([] { return passcodeScreenShows() && keyringAlert() == nullptr; }, 30000))
        << visibleTexts().join('|').toStdString();
    expectSealed("before the passcode");
    // The keys go to the screen once it has them back from the alert; a
    // window manager gives the window back its activation.
    activateFront();
    ASSERT_TRUE(waitUntil([] {
        const auto screens = visibleWidgets<PasswordViewControllerV3>();
        QWidget* focus = QApplication::focusWidget();
        return !screens.isEmpty() && focus && screens.first()->isAncestorOf(focus) && focus->isEnabled();
    })) << "the passcode screen never took the keyboard; focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    enterCode(kLockedCode);
    TimelineViewControllerV3* shown = waitForTimeline(30000);
    ASSERT_NE(shown, nullptr) << "the right code did not open the diary: " << visibleTexts().join('|').toStdString();
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_TRUE(waitUntil([&] { return timelineRows().join('|').contains(kLockedEntry.left(20)); }))
        << timelineRows().join('|').toStdString();
}

class LockedKeyringFlowTest : public ::testing::Test {};

TEST_F(LockedKeyringFlowTest, ALockedKeyringNeverReadsAsNoPasscode) {
    // A keyring of this test's own, which it can lock; its bus has no
    // prompter, so the keyring's unlock prompt fails.
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PENMOOR_APP_CHILD_PHASE"), QStringLiteral("locked keyring"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LockedKeyringChildPhase.StartWithTheKeyringLocked")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(240000);
    if (!finished) child.kill();
    const QByteArray output = child.readAll();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

using Step = XTestKeyboard::Step;

const std::string kPromptTitle = "Unlock Login Keyring";

enum class PromptAnswer { dismiss, unlock };

struct PromptRoad {
    const char* name;
    PromptAnswer first;  // the answer to the prompt of the start
};

const PromptRoad kPromptRoads[] = {
    {"DismissedThenUnlockedOnTryAgain", PromptAnswer::dismiss},
    {"UnlockedAtOnce", PromptAnswer::unlock},
};

void PrintTo(const PromptRoad& c, std::ostream* os) { *os << c.name; }

class KeyringPromptChildPhase : public XChildPhase {
protected:
    static AlertController* keyringAlert() { return keyringAlertShown(); }
    static bool lockScreenTakesDigits() {
        const auto screens = visibleWidgets<PasswordViewControllerV3>();
        return !screens.isEmpty() && screens.first()->findChild<QWidget*>(QStringLiteral("CenterView"))->isEnabled();
    }
    void focusAndPlay(QWidget* widget, const std::vector<Step>& steps) {
        QWidget* top = widget->window();
        keyboard->focus(top->winId());
        ASSERT_TRUE(waitUntil([&] { return top->isActiveWindow(); })) << "the window never took the keyboard";
        ASSERT_NO_FATAL_FAILURE(play(steps));
    }
    // The code typed on the lock screen, which checks it once the keyring answers.
    void typeCode() {
        ASSERT_TRUE(waitUntil(lockScreenTakesDigits, 30000)) << "no lock screen takes digits";
        ASSERT_NO_FATAL_FAILURE(focusAndPlay(visibleWidgets<PasswordViewControllerV3>().first(),
                                             XTestKeyboard::typing(kLockedCode.toStdString() + XTestKeyboard::kReturn,
                                                                   0, 20)));
    }
    // Answers each "Unlock Login Keyring" that shows until `done`, as a
    // person at the keyboard does; how many showed.
    int answerPromptsUntil(PromptAnswer answer, const std::function<bool()>& done) {
        int shown = 0;
        for (;;) {
            std::vector<unsigned long> prompts;
            bool finished = false;
            if (!waitUntil([&] {
                    prompts = keyboard->windowsTitled(kPromptTitle);
                    finished = prompts.empty() && done();
                    return finished || !prompts.empty();
                }, 90000)) {
                ADD_FAILURE() << "neither a prompt nor the end: " << visibleTexts().join('|').toStdString();
                return shown;
            }
            if (finished) return shown;
            ++shown;
            const unsigned long prompt = prompts.front();
            keyboard->focus(prompt);
            const std::string keys = answer == PromptAnswer::unlock
                                         ? std::string(PrivateKeyring::password()) + XTestKeyboard::kReturn
                                         : std::string(1, XTestKeyboard::kEscape);
            // The prompter takes the keyboard a moment after it shows.
            play(XTestKeyboard::typing(keys, 300, 20));
            EXPECT_TRUE(waitUntil([&] {
                const std::vector<unsigned long> now = keyboard->windowsTitled(kPromptTitle);
                return std::find(now.begin(), now.end(), prompt) == now.end();
            }, 30000)) << "the prompt stayed";
        }
    }
};

TEST_F(KeyringPromptChildPhase, StartWithTheKeyringLocked) {
    const PromptAnswer first = PromptAnswer(qEnvironmentVariableIntValue("PENMOOR_PROMPT_ANSWER"));
    const auto promptShows = [this] { return !keyboard->windowsTitled(kPromptTitle).empty(); };
    start();
    ASSERT_TRUE(waitUntil(promptShows, 90000)) << "the locked keyring asked for no unlock";
    const int atStart = answerPromptsUntil(first, [&] {
        return first == PromptAnswer::dismiss ? keyringAlert() != nullptr : lockScreenTakesDigits();
    });
    EXPECT_EQ(atStart, 1) << "\"" << kPromptTitle << "\" showed " << atStart << " times as the program started";
    std::printf("prompts as the program started: %d\n", atStart);
    if (first == PromptAnswer::dismiss) {
        EXPECT_EQ(timeline(), nullptr);
        AlertController* alert = keyringAlert();
        ASSERT_NE(alert, nullptr);
        QPushButton* tryAgain = nullptr;
        for (QPushButton* button : alert->buttons())
            if (button->accessibleName() == QStringLiteral("Try Again")) tryAgain = button;
        ASSERT_NE(tryAgain, nullptr);
        const QPoint centre = tryAgain->mapToGlobal(tryAgain->rect().center());
        ASSERT_NO_FATAL_FAILURE(focusAndPlay(alert, {Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}}));
        // Asked for by the person: the prompt shows again, once.
        ASSERT_TRUE(waitUntil(promptShows, 90000)) << "Try Again brought no unlock prompt";
        EXPECT_EQ(answerPromptsUntil(PromptAnswer::unlock, [] { return true; }), 1);
    }
    ASSERT_NO_FATAL_FAILURE(typeCode());
    const int later = answerPromptsUntil(PromptAnswer::unlock, [this] { return timeline() != nullptr; });
    EXPECT_EQ(later, 0) << "\"" << kPromptTitle << "\" showed " << later << " times after the keyring was unlocked";
    EXPECT_NE(waitForTimeline(30000), nullptr) << "the right code did not open the diary";
    EXPECT_FALSE(VCManager::appLocked());
}

class KeyringPromptFlowTest : public ::testing::TestWithParam<PromptRoad> {};

TEST_P(KeyringPromptFlowTest, ThePromptShowsOnceAStart) {
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start(display.name())) << "no keyring with the desktop's prompter";
    // Put in by an earlier run; the keyring locked since, as after a screen lock.
    ASSERT_EQ(SecretStore::writeText(passwordHashService, KeychainService::account, passcodeHash(kLockedCode)).status,
              SecretStore::Status::success);
    ASSERT_TRUE(PrivateKeyring::lockCollection());
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("keyring prompt"), display.name());
    environment.insert(QStringLiteral("PENMOOR_PROMPT_ANSWER"), QString::number(int(GetParam().first)));
    const QByteArray output =
        runChildTest(environment, QStringLiteral("KeyringPromptChildPhase.StartWithTheKeyringLocked"), 240000);
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("prompts ")) std::printf("%s: %s\n", GetParam().name, line.constData());
}

INSTANTIATE_TEST_SUITE_P(Answers, KeyringPromptFlowTest, ::testing::ValuesIn(kPromptRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
