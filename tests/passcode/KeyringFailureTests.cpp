// A keyring that does not answer never opens the diary and never changes the
// passcode. Breaking the bus address works only before the process first
// reached the keyring, as it is under CTest (one process per test).

#include "PasscodeScreenTestSupport.h"
#include "PrivateKeyring.h"
#include "support/TestEnvironment.h"

namespace {

const QString kAuthenticationMessage = QStringLiteral(
    "Penmoor keeps its passcode in your keyring, which did not answer. The diary stays locked. Make sure the keyring "
    "is running and unlocked, then try again.");

class KeyringDown : public PasscodeScreenTest {
protected:
    void SetUp() override {
        PasscodeScreenTest::SetUp();
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
    }
    void TearDown() override {
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        PasscodeScreenTest::TearDown();
    }
    QByteArray savedBus;
};

TEST_F(KeyringDown, ModificationOffersOnlyToLeave) {
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    // The screen asks the keyring on a worker; the alert comes with its answer.
    ASSERT_TRUE(waitUntil([this] { return shownAlert() != nullptr; }));
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Keyring Unavailable"));
    EXPECT_TRUE(alert->message().contains(QStringLiteral("The passcode stays as it is.")));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(completions.isEmpty());

    clickAlertButton(0);
    EXPECT_EQ(completions, QList<bool>{false});
    EXPECT_EQ(screen(), nullptr);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("WasChangingPassword")));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("lastModifiedPassword")));
}

// The lock service puts the passcode screen up over a keyring that does not
// answer; the screen stays, locked, until the keyring answers. Then it asks
// for the passcode, or, when the keyring holds none, lets the diary open.
class KeyringDownThenBack : public KeyringDown, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyringDownThenBack, LockScreenWaitsForTheKeyring) {
    const bool passcodeStored = GetParam();
    authenticate();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->mode(), Mode::authentication);
    // The screen asks the keyring on a worker; the alert comes with its answer.
    ASSERT_TRUE(waitUntil([this] { return shownAlert() != nullptr; }));
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Keyring Unavailable"));
    EXPECT_EQ(alert->message(), kAuthenticationMessage);
    // Try Again, and a way out of the program for a person with a mouse.
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("Try Again"));
    EXPECT_EQ(alert->buttons().last()->text(), QStringLiteral("Quit"));
    EXPECT_TRUE(shownOnScreen("CenterView"));
    if (passcodeStored) saveScreenshots(QStringLiteral("keyring-alert"), alert->window());

    // Typing meets the alert; Return picks "Try Again"; still down: the same
    // alert, once, still locked.
    type("1234\r");
    ASSERT_TRUE(waitUntil([this] { return shownAlert() != nullptr; }));
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_NE(screen(), nullptr);
    EXPECT_EQ(launch->sequences, 0);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->title(), QStringLiteral("Keyring Unavailable"));

    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    ASSERT_TRUE(KeychainService::savePasswordHash(
        passcodeStored ? std::optional<QString>(passcodeHash(QStringLiteral("1234"))) : std::nullopt));
    clickAlertButton(0);
    EXPECT_EQ(shownAlert(), nullptr);
    if (passcodeStored) {
        ASSERT_NE(screen(), nullptr);
        EXPECT_TRUE(VCManager::appLocked());
        EXPECT_EQ(QApplication::focusWidget(), screen());
        type("1234\r");
    }
    // The keyring answers on a worker; the journal opens once the screen has gone.
    EXPECT_TRUE(waitUntil([this] { return launch->sequences > 0; }));
    pumpEvents(4);
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(launch->sequences, 1);
    KeychainService::savePasswordHash(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Back, KeyringDownThenBack, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithPasscode" : "WithoutPasscode");
});

// An item the keyring hands back unreadable: the lookup fails after the lock
// service has shown the screen.
TEST_F(PasscodeScreenTest, PasscodeHashUnreadableAtConfirmationKeepsTheDiaryLocked) {
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1234"))));
    authenticate();
    ASSERT_NE(screen(), nullptr);
    // The question the screen asked as it came up is answered before the
    // item goes bad: a question asked meanwhile shares that answer.
    bool answered = false;
    QObject asker;
    VCManager::askStoredPasswordHash(&asker, [&](const VCManager::StoredPasswordHash&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 30000));
    ASSERT_TRUE(KeychainService::savePasswordHash(std::nullopt));
    ASSERT_EQ(SecretStore::write(passwordHashService, KeychainService::account, QByteArray("\xff\xfe\x00", 3)).status,
              SecretStore::Status::success);

    type("1234\r");
    // Asked afresh on a worker before anything opens; the alert comes with the answer.
    ASSERT_TRUE(waitUntil([this] { return shownAlert() != nullptr; }));
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Keyring Unavailable"));
    EXPECT_EQ(alert->message(), kAuthenticationMessage);
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_NE(screen(), nullptr);
    EXPECT_EQ(launch->sequences, 0);
    // The digits wait for the keyring, not shown as wrong.
    EXPECT_EQ(label(), QStringLiteral("\u2022\u2022\u2022\u2022"));

    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1234"))));
    clickAlertButton(0);
    EXPECT_TRUE(waitUntil([this] { return launch->sequences > 0; }));
    pumpEvents(4);
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(launch->sequences, 1);
    KeychainService::savePasswordHash(std::nullopt);
}


// The keyring goes away while the passcode is being changed: nothing is
// claimed that did not happen, and nothing is stamped.
class KeyringGoesAway : public PasscodeScreenTest {
protected:
    void SetUp() override {
        PasscodeScreenTest::SetUp();
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(keyring.start());
    }
    void TearDown() override {
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        PasscodeScreenTest::TearDown();
    }
    PrivateKeyring keyring;
    QByteArray savedBus;
};

TEST_F(KeyringGoesAway, FailedSaveAndRemovalAreReportedAndTheScreenStays) {
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    // Until the keyring says no passcode is set, the current one is asked for.
    EXPECT_TRUE(waitUntil([this] { return barTitle() == QStringLiteral("Enter New Passcode"); }));
    type("4\r");
    EXPECT_EQ(barTitle(), QStringLiteral("Re-enter New Passcode"));

    keyring.stopKeyring();
    type("4\r");
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Passcode Not Saved"));
    EXPECT_EQ(alert->message(),
              QStringLiteral("Your keyring did not accept the new passcode. The previous passcode still applies."));
    EXPECT_FALSE(titles.contains(QStringLiteral("Password Set")));
    clickAlertButton(0);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(barTitle(), QStringLiteral("Enter New Passcode"));
    EXPECT_EQ(doneTitle(), QStringLiteral("Set None"));

    type("\r");
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Passcode Not Removed"));
    EXPECT_EQ(alert->message(), QStringLiteral("Your keyring did not answer, so the passcode is still set."));
    clickAlertButton(0);
    ASSERT_NE(screen(), nullptr);
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("lastModifiedPassword")));

    type("\x1b");
    EXPECT_EQ(completions, QList<bool>{false});
}

}  // namespace
