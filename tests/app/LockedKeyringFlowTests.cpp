// A passcode in a locked keyring whose unlock prompt cannot be answered (the
// session offers no prompter, as when it is dismissed) never opens the diary:
// the keyring's refusal is not "no passcode". "Keyring Unavailable" shows
// over the passcode screen, no entry is in reach, and once the keyring is
// unlocked Try Again brings the passcode screen, which the right code opens.

#include "AppFlowSupport.h"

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

class LockedKeyringChildPhase : public ChildPhase {
protected:
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    static AlertController* keyringAlert() {
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == QStringLiteral("Keyring Unavailable")) return alert;
        return nullptr;
    }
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

}  // namespace
