// The passcode screen against the real keyring: setting, changing and removing
// the passcode, and unlocking through the lock service. Every test here reads
// or writes the one passcode-hash item, hence the suite names.

#include "PasscodeScreenTestSupport.h"
#include "core/SettingsV3.h"
#include "support/LogMessages.h"

#include <QLineEdit>

namespace {

// The cases below drive the live screen with key and mouse events, then compare what it shows with
// what it left behind: the keyring item, the completion values and these two settings keys. The
// first key is true while a passcode change is open and gone once the change ends; the second
// holds the time stamp a finished change writes.
const QString kWasChangingPassword = QStringLiteral("WasChangingPassword");
const QString kLastModified = QStringLiteral("lastModifiedPassword");

// Gives each case an empty passcode item and no time stamp, whatever the case before it left,
// since the item outlives a single test.
class PasscodeScreenFlow : public PasscodeScreenTest {
protected:
    void SetUp() override {
        PasscodeScreenTest::SetUp();
        // Comes after the base SetUp, and stops the case if the item can't be cleared: a leftover
        // passcode would make the change screen open at "Enter Current Passcode" and shift the
        // steps that follow.
        ASSERT_TRUE(KeychainService::savePasswordHash(std::nullopt));
        UserDefaults::standard().remove(kLastModified);
    }
    void TearDown() override {
        KeychainService::savePasswordHash(std::nullopt);
        PasscodeScreenTest::TearDown();
    }
    // Writes the hash straight to the keyring, past the screen, so the time stamp stays unset and
    // a stamp found later came from the screen. A failed assertion here leaves this helper but not
    // the calling test.
    void storePasscode(const QString& digits) { ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(digits))); }
};

TEST_F(PasscodeScreenFlow, AFirstPasscodeStartsAtNewWithSetNone) {
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->mode(), Mode::modification);
    EXPECT_EQ(barTitle(), QStringLiteral("Enter New Passcode"));
    EXPECT_EQ(doneTitle(), QStringLiteral("Set None"));
    // Comparing with an optional tells a stored true from a missing key.
    EXPECT_EQ(UserDefaults::standard().boolValue(kWasChangingPassword), std::optional<bool>(true));
    // press() sends keys to the focused widget, so typing without a click depends on the screen
    // itself having the focus.
    EXPECT_EQ(QApplication::focusWidget(), screen());

    type("5");
    // One digit is enough to turn "Set None" into "Next"; deleting it turns the button back.
    EXPECT_EQ(doneTitle(), QStringLiteral("Next"));
    EXPECT_EQ(label(), QStringLiteral("\u2022"));
    EXPECT_EQ(part("PasswordLabel")->accessibleName(), QStringLiteral("1 digits typed in passcode field."));
    type("\b");
    EXPECT_EQ(doneTitle(), QStringLiteral("Set None"));
    EXPECT_EQ(label(), QString());
    // Backspace on an empty entry keeps it empty.
    type("\b");
    EXPECT_EQ(doneTitle(), QStringLiteral("Set None"));
    EXPECT_EQ(label(), QString());
    EXPECT_TRUE(completions.isEmpty());

    saveScreenshots(QStringLiteral("modification-empty"));
    // No Return follows, so the four digits are drawn for the picture but not submitted.
    type("2580");
    saveScreenshots(QStringLiteral("modification-digits-typed"));
}

// One row of the table: the keyring before, the keys typed, and what must hold afterwards. A null
// titleSeen or alertSeen skips that check, while a null stored or itemAfter stands for an absent
// item.
struct ModificationCase {
    const char* name;
    const char* stored;  // digits of the passcode in the keyring, or none
    // Read by type(), one character for each key or click, so '\r' submits an entry and '@'
    // answers an alert.
    const char* script;
    const char* itemAfter;  // digits whose hash the item holds afterwards, or none
    // Without a value the screen must still be open and have told its completion nothing; with one
    // it must have closed and told exactly that value.
    std::optional<bool> completion;
    // Titles are recorded from the moment the screen is already up, so the one it opened with is
    // not in the list. "Enter New Passcode" in the second row therefore means the screen came back
    // to that step.
    const char* titleSeen;  // a bar title shown on the way, or none
    const char* alertSeen;  // the title of an alert answered, or none
    bool stamped;           // "lastModifiedPassword" written
};

// googletest finds this by argument lookup, so it has to stay in the namespace of the struct.
// Without it a failing case would be printed as the raw bytes of its row.
void PrintTo(const ModificationCase& c, std::ostream* os) { *os << c.name; }

class PasscodeModification : public PasscodeScreenFlow,
                                     public ::testing::WithParamInterface<ModificationCase> {};

TEST_P(PasscodeModification, Flow) {
    const ModificationCase& c = GetParam();
    // Has to come before the screen is presented: with an item stored the screen opens at the
    // current passcode, without one at the new passcode.
    if (c.stored) storePasscode(QString::fromLatin1(c.stored));
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    type(c.script);

    // Reading at once is fine because press() waits after each key until the screen no longer says
    // it waits for the keyring.
    const std::optional<QString> item = storedItem();
    if (c.itemAfter) {
        EXPECT_EQ(item, std::optional<QString>(passcodeHash(QString::fromLatin1(c.itemAfter))));
    } else {
        EXPECT_FALSE(item.has_value());
    }
    if (c.completion) {
        // Compares the whole list, so a completion called twice fails as well as one with the
        // wrong value.
        EXPECT_EQ(completions, QList<bool>{*c.completion});
        EXPECT_EQ(screen(), nullptr);
        EXPECT_EQ(launch->presentedViewController(), nullptr);
        EXPECT_FALSE(UserDefaults::standard().contains(kWasChangingPassword));
    } else {
        EXPECT_TRUE(completions.isEmpty());
        EXPECT_NE(screen(), nullptr);
    }
    if (c.titleSeen) {
        EXPECT_TRUE(titles.contains(QLatin1String(c.titleSeen))) << titles.join(u',').toStdString();
    }
    if (c.alertSeen) {
        // Equality rather than contains(): exactly one alert may have been answered.
        EXPECT_EQ(alertTitles, QStringList{QLatin1String(c.alertSeen)});
    }
    // Checked for every row, so cancelled and rejected entries also prove that they leave no
    // stamp. Setting none where there was none still counts as a change and is stamped.
    EXPECT_EQ(UserDefaults::standard().doubleValue(kLastModified).has_value(), c.stamped);
}

// In "1234\r98765\n98765\n" the first entry passes the current passcode, the second gives the new
// one and the third confirms it. In "\r@" Return on an empty entry means "Set None" and '@'
// presses the alert's button. A hex escape takes in the hex digits after it, so digits typed after
// "\x1b" need a separate string literal.
const ModificationCase kModificationCases[] = {
    {"OneDigitPasscodeIsSet", nullptr, "1\r1\r", "1", true, "Password Set", nullptr, true},
    {"DifferentConfirmationStartsAgain", nullptr, "1\r2\r", nullptr, std::nullopt, "Enter New Passcode", nullptr,
     false},
    {"EscapeCancelsAndKeepsThePasscode", "1234", "\x1b", "1234", false, nullptr, nullptr, false},
    {"ChangeWithEnter", "1234", "1234\r98765\n98765\n", "98765", true, "Password Set", nullptr, true},
    {"SetNoneWithoutAPasscode", nullptr, "\r@", nullptr, true, "No Passcode Set", "No Passcode Set", true},
    {"WrongCurrentPasscodeStays", "1234", "4321\r", "1234", std::nullopt, nullptr, nullptr, false},
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Cases, PasscodeModification, ::testing::ValuesIn(kModificationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// By mouse only: keypad and bar buttons. The item is the plain SHA-256 of the
// digits, as other readers of the keyring item expect.
TEST_F(PasscodeScreenFlow, AOneDigitPasscodeIsStoredAsItsUnsaltedHash) {
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    // The first round enters the new passcode, the second confirms it. The screen closes after the
    // second, so nothing may use screen() past the loop without a check.
    for (int round = 0; round < 2; ++round) {
        clickKey("P1");
        // Searched from the window because the bar buttons are not children of the screen, where
        // part() looks.
        QWidget* done = screen()->window()->findChild<QWidget*>(QStringLiteral("doneBarButtonItem"));
        ASSERT_NE(done, nullptr);
        QTest::mouseClick(done, Qt::LeftButton);
        // A mouse click does not pass through press(), so the wait for the keyring has to be asked
        // for here.
        settle();
    }
    // The digest is written out instead of calling passcodeHash(), which would agree with itself
    // even after a change to the stored format.
    EXPECT_EQ(storedItem(), std::optional<QString>(QStringLiteral(
                                "6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b")));
    EXPECT_EQ(completions, QList<bool>{true});
}

TEST_F(PasscodeScreenFlow, ConfirmationThatDiffersShowsIncorrectAtNew) {
    presentScreen(Mode::modification);
    type("1\r");
    EXPECT_EQ(barTitle(), QStringLiteral("Re-enter New Passcode"));
    EXPECT_EQ(doneTitle(), QStringLiteral("Done"));
    type("2\r");
    EXPECT_EQ(barTitle(), QStringLiteral("Enter New Passcode"));
    EXPECT_EQ(label(), QStringLiteral("incorrect"));
    EXPECT_EQ(part("PasswordLabel")->accessibleName(), QStringLiteral("incorrect passcode!"));
    // "Set None" shows that the entry is empty: the word in the label is a message, not typed
    // text.
    EXPECT_EQ(doneTitle(), QStringLiteral("Set None"));
    saveScreenshots(QStringLiteral("modification-incorrect"));
    // The first new passcode is forgotten: "2" now starts over.
    type("2\r2\r");
    // Had the "1" been kept, the first "2" would have been taken as another failed confirmation
    // and the second as a new passcode still to be confirmed, with nothing stored.
    EXPECT_EQ(storedItem(), std::optional<QString>(passcodeHash(QStringLiteral("2"))));
    EXPECT_EQ(completions, QList<bool>{true});
}

TEST_F(PasscodeScreenFlow, RemovingThePasscode) {
    storePasscode(QStringLiteral("1234"));
    presentScreen(Mode::modification);
    EXPECT_EQ(barTitle(), QStringLiteral("Enter Current Passcode"));
    EXPECT_EQ(doneTitle(), QStringLiteral("Next"));
    EXPECT_TRUE(shownOnScreen("cancelBarButtonItem"));

    type("0000\r");
    EXPECT_EQ(label(), QStringLiteral("incorrect"));
    EXPECT_EQ(barTitle(), QStringLiteral("Enter Current Passcode"));
    // Calling last() on an empty list is undefined, so the test stops here if nothing was
    // announced.
    ASSERT_FALSE(Accessibility::posts().isEmpty());
    EXPECT_EQ(Accessibility::posts().last().text, QStringLiteral("Incorrect Passcode!"));

    type("1234\r");
    EXPECT_EQ(barTitle(), QStringLiteral("Enter New Passcode"));
    // Moving on to the next step also clears the "incorrect" left by the failed try.
    EXPECT_EQ(label(), QString());
    EXPECT_EQ(doneTitle(), QStringLiteral("Set None"));

    type("\r");
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Passcode Removed"));
    EXPECT_EQ(alert->message(), QStringLiteral("This app can be accessed without any passcode."));
    EXPECT_EQ(barTitle(), QStringLiteral("Passcode Removed"));
    // Not told before "OK".
    EXPECT_TRUE(completions.isEmpty());
    // The item is already gone while the alert is still up; the button only ends the screen and
    // reports the result.
    EXPECT_FALSE(storedItem().has_value());
    type("@");
    EXPECT_EQ(completions, QList<bool>{true});
    EXPECT_EQ(screen(), nullptr);
    EXPECT_TRUE(UserDefaults::standard().doubleValue(kLastModified).has_value());
}

TEST_F(PasscodeScreenFlow, UnlockThroughTheLockService) {
    storePasscode(QStringLiteral("1234"));
    // Remembers how long the log was, so that mid() further down keeps just the lines this unlock
    // added.
    const QStringList logBefore = testsupport::logMessages();
    authenticate();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->mode(), Mode::authentication);
    EXPECT_EQ(barTitle(), QStringLiteral("Enter Passcode"));
    EXPECT_EQ(doneTitle(), QStringLiteral("Done"));
    // With no button on the left there is no Cancel, in line with Escape being ignored further
    // down.
    EXPECT_TRUE(screen()->navigationItem()->leftBarButtonItems().isEmpty());
    EXPECT_FALSE(shownOnScreen("unlockWithBiometricsButton"));
    EXPECT_FALSE(shownOnScreen("RecoveryButton"));
    EXPECT_TRUE(shownOnScreen("CenterView"));
    EXPECT_EQ(QApplication::focusWidget(), screen());
    saveScreenshots(QStringLiteral("authentication"));

    // Ctrl+Return asks for biometrics, which this system lacks: nothing changes.
    type("12");
    // Called directly because type() has no way to give a modifier.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(label(), QStringLiteral("\u2022\u2022"));
    EXPECT_EQ(barTitle(), QStringLiteral("Enter Passcode"));
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_FALSE(shownOnScreen("unlockWithBiometricsButton"));
    // Escape does not cancel a lock screen.
    type("\x1b");
    EXPECT_NE(screen(), nullptr);
    // Takes back the "12"; otherwise the next entry would be 121235 and would test a different
    // wrong passcode.
    type("\b\b");

    type("1235\r");
    EXPECT_EQ(label(), QStringLiteral("incorrect"));
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_NE(screen(), nullptr);
    // Stays at 0 after a wrong passcode and becomes 1 after the right one, so a rejected try must
    // not start what follows an unlock.
    EXPECT_EQ(launch->sequences, 0);
    saveScreenshots(QStringLiteral("authentication-incorrect"));

    // Right digits on the keypad, confirmed with Enter.
    for (const char* key : {"P1", "P2", "P3", "P4"}) clickKey(key);
    EXPECT_EQ(label(), QStringLiteral("\u2022\u2022\u2022\u2022"));
    saveScreenshots(QStringLiteral("authentication-digits-typed"));
    // The clicks may have moved the focus to a key, and press() types into whatever has it.
    screen()->setFocus();
    type("\n");
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    EXPECT_EQ(launch->sequences, 1);

    const QStringList lines = testsupport::logMessages().mid(logBefore.size());
    EXPECT_TRUE(lines.contains(QStringLiteral("PasswordVC Visible")));
    EXPECT_TRUE(lines.contains(QStringLiteral("PasswordVC Hidden")));
    // Covers the hash, the right digits and the rejected ones, since a mistyped passcode is close
    // to the real one.
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(passcodeHash(QStringLiteral("1234")))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("1234")) || line.contains(QStringLiteral("1235")))
            << line.toStdString();
    }
}

TEST_F(PasscodeScreenFlow, KeyboardFocusOrderAndNames) {
    storePasscode(QStringLiteral("1234"));
    presentScreen(Mode::modification);
    ASSERT_EQ(QApplication::focusWidget(), screen());

    QStringList order;
    // Eleven keypad keys and two bar buttons make 13 steps. The walk starts from the screen
    // itself, so the first Tab lands on P1.
    for (int i = 0; i < 13; ++i) {
        press(Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P0", "PDelete",
                                  "doneBarButtonItem", "cancelBarButtonItem"}));
    for (const QString& name : order) {
        QWidget* control = screen()->window()->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(part("P7")->accessibleName(), QStringLiteral("7"));
    EXPECT_EQ(screen()->window()->findChild<QWidget*>("doneBarButtonItem")->accessibleName(),
              QStringLiteral("Next"));

    // Digits from the number pad, typed while a bar button has the focus.
    press(Qt::Key_1, Qt::KeypadModifier);
    press(Qt::Key_2, Qt::KeypadModifier);
    press(Qt::Key_3);
    press(Qt::Key_4);
    // The last Tab left the focus on the cancel button, yet all four digits reached the entry, two
    // with the keypad modifier and two without.
    EXPECT_EQ(label(), QStringLiteral("\u2022\u2022\u2022\u2022"));
    // Enter submits 1234 instead of pressing the focused cancel button, which would have closed
    // the screen.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(barTitle(), QStringLiteral("Enter New Passcode"));
    // Space presses the focused key.
    screen()->setFocus();
    // From the screen one Tab reaches P1, so Space types a single digit and the label shows one
    // dot.
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    EXPECT_EQ(label(), QStringLiteral("\u2022"));
    EXPECT_EQ(doneTitle(), QStringLiteral("Next"));
}

TEST_F(PasscodeScreenFlow, ScreenReaderTypesInTheTextField) {
    // Set before the screen comes up so that it opens with the text field; the base TearDown takes
    // the override back.
    Accessibility::setScreenReaderRunningOverride(true);
    storePasscode(QStringLiteral("1234"));
    authenticate();
    ASSERT_NE(screen(), nullptr);
    auto* field = part<QLineEdit>("PasswordVCTextField");
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(shownOnScreen("CenterView"));
    EXPECT_FALSE(shownOnScreen("PasswordView"));
    EXPECT_EQ(QApplication::focusWidget(), field);
    ASSERT_FALSE(Accessibility::posts().isEmpty());
    EXPECT_EQ(Accessibility::posts().last().text, QStringLiteral("Enter Passcode"));

    // Signs and letters never reach the field.
    QTest::keyClicks(field, QStringLiteral("+12-a"));
    // Of "+12-a" the two digits stay; the "35" typed next makes 1235, a wrong passcode.
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    QTest::keyClicks(field, QStringLiteral("35"));
    type("\r");
    EXPECT_EQ(label(), QStringLiteral("incorrect"));
    // The field must be emptied after a wrong try, or the next digits would add up to 12351234.
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(VCManager::appLocked());
    ASSERT_NE(screen(), nullptr);

    QTest::keyClicks(field, QStringLiteral("1234"));
    type("\r");
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(launch->sequences, 1);
}

TEST_F(PasscodeScreenFlow, AKeyThatIsNotADigitOffersAField) {
    storePasscode(QStringLiteral("1234"));
    authenticate();
    ASSERT_NE(screen(), nullptr);
    // A button with no object name and a label that is no digit, handed to the key handler as if
    // it had been tapped.
    QPushButton odd(QStringLiteral("x"));
    screen()->tapButton(&odd);
    pumpEvents();
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Invalid Button"));
    ASSERT_EQ(alert->textFields().size(), 1);
    EXPECT_EQ(alert->textFields().first()->echoMode(), QLineEdit::Password);
    // setText() puts the text in whole, without key events, so the other characters are dropped
    // when the alert is answered: " 12a3 4" becomes 1234 and unlocks.
    alert->textFields().first()->setText(QStringLiteral(" 12a3 4"));
    clickAlertButton(0);
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(screen(), nullptr);
}

TEST_F(PasscodeScreenFlow, AScreenShownWhileUnlockedOrWithoutPasscodeReportsTrue) {
    // Unlocked, with a passcode.
    storePasscode(QStringLiteral("1234"));
    // Each half of this test removes one reason to ask: first the lock, then the passcode. Either
    // one missing is enough for the screen to report true and close by itself.
    VCManager::setAppLocked(false);
    presentScreen(Mode::authentication);
    pumpEvents(6);
    EXPECT_EQ(completions, QList<bool>{true});
    EXPECT_EQ(launch->presentedViewController(), nullptr);

    // Locked, without one.
    KeychainService::savePasswordHash(std::nullopt);
    VCManager::setAppLocked(true);
    presentScreen(Mode::authentication);
    pumpEvents(6);
    // The list keeps the first half's value, so two entries mean one report from each screen.
    EXPECT_EQ(completions, (QList<bool>{true, true}));
    EXPECT_EQ(launch->presentedViewController(), nullptr);
}

TEST_F(PasscodeScreenFlow, ALockGivesWayAndCancelsAPasscodeChange) {
    storePasscode(QStringLiteral("1234"));
    VCManager::setAppLocked(false);
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    // Leaves a half-typed entry with no Return, so the lock arrives in the middle of a step.
    type("12");
    VCManager::setAppLocked(true);
    authenticate();
    // The change is told false before its screen is replaced; screen() below then gives the lock
    // screen.
    EXPECT_EQ(completions, QList<bool>{false});
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->mode(), Mode::authentication);
    EXPECT_EQ(storedItem(), std::optional<QString>(passcodeHash(QStringLiteral("1234"))));
}

TEST_F(PasscodeScreenFlow, RecoveryButtonOnlyWithRecoveryModeAndKeepsTheScreenCounted) {
    storePasscode(QStringLiteral("1234"));
    QList<ViewController*> presentedOver;
    // The presenter is kept outside the test object and refers to a local list, so it must not be
    // called after this body; the base TearDown replaces it with an empty one.
    PasswordViewControllerV3::setRecoveryPresenter([&](ViewController* over) {
        presentedOver << over;
        auto* recovery = new ViewController;
        // A full screen presentation makes the passcode screen disappear, which is the state the
        // checks at the end need.
        recovery->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        over->present(recovery, false);
    });
    VCManager::setAppLocked(false);
    presentScreen(Mode::modification);
    EXPECT_FALSE(shownOnScreen("RecoveryButton"));
    // Cancels the change, so that the lock screen below opens with no passcode screen in its way.
    type("\x1b");
    ASSERT_EQ(completions, QList<bool>{false});

    VCManager::setAppLocked(true);
    authenticate();
    ASSERT_NE(screen(), nullptr);
    PasswordViewControllerV3* shown = screen();
    EXPECT_TRUE(shownOnScreen("RecoveryButton"));
    clickKey("RecoveryButton");
    ASSERT_EQ(presentedOver.size(), 1);
    // Presented over the navigation controller that holds the screen, not over the screen itself.
    EXPECT_EQ(presentedOver.first(), shown->navigationController());
    EXPECT_FALSE(shown->isAppeared());
    // Though no longer appeared, the screen still counts as the visible one while recovery covers
    // it.
    EXPECT_EQ(PasswordViewControllerV3::visibleInstance(), shown);
    EXPECT_TRUE(shown->recoveryLaunched());
}

// Biometrics where a system offers them (this one does not): a prompt that
// answers from its own thread.
class PasscodeBiometrics : public PasscodeScreenFlow {
protected:
    void SetUp() override {
        PasscodeScreenFlow::SetUp();
        // The backend is a plain pointer to a member of this fixture, so it has to be taken out
        // again before the fixture is destroyed.
        Biometrics::registerBackend(&prompt);
        storePasscode(QStringLiteral("1234"));
    }
    void TearDown() override {
        // The prompt answers from its own thread, so a run still going is given up to five seconds
        // before the backend is removed. The result is not checked, so the cleanup goes on either
        // way.
        waitUntil([] { return !VCManager::biometricsInProgress(); }, 5000);
        Biometrics::registerBackend(nullptr);
        PasscodeScreenFlow::TearDown();
    }
    ScriptedBiometrics prompt;
};

TEST_F(PasscodeBiometrics, FailureRestoresTheKeypadAndSuccessUnlocks) {
    authenticate();
    ASSERT_NE(screen(), nullptr);
    auto* button = part<QPushButton>("unlockWithBiometricsButton");
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Unlock with Biometrics... (Ctrl+Return)"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Unlock with Biometrics..."));

    prompt.succeed = false;
    // Holds back the answer, so the screen can be looked at while the prompt is still open;
    // clearing it lets the failure through.
    prompt.held = true;
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(barTitle(), QStringLiteral("Fingerprint Unlock"));
    EXPECT_FALSE(shownOnScreen("CenterView"));
    prompt.held = false;
    // The answer comes from another thread, so the title is waited for rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return barTitle() == QStringLiteral("Enter Passcode"); }));
    EXPECT_TRUE(shownOnScreen("CenterView"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("PasswordVC biometrics unlock failed.")));

    // The keypad being back does not by itself say that the first run has ended, and the second
    // try should start after it.
    ASSERT_TRUE(waitUntil([] { return !VCManager::biometricsInProgress(); }));
    prompt.succeed = true;
    clickKey("unlockWithBiometricsButton");
    ASSERT_TRUE(waitUntil([&] { return screen() == nullptr; }));
    EXPECT_FALSE(VCManager::appLocked());
    pumpEvents();
    EXPECT_EQ(launch->sequences, 1);
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("PasswordVC biometrics unlock successful.")));
}

TEST_F(PasscodeBiometrics, SwitchedOffInTheSettingsNothingAsksForThem) {
    SettingsV3::set(SettingsV3::Key::allowBiometrics, false);
    // Asks for biometrics as the screen opens, and the shortcut below asks again by hand; with the
    // setting off neither may reach the prompt.
    authenticate(true);
    ASSERT_NE(screen(), nullptr);
    EXPECT_FALSE(shownOnScreen("unlockWithBiometricsButton"));
    press(Qt::Key_Return, Qt::ControlModifier);
    pumpEvents();
    // The prompt notes a thread for each run, so an empty list means it was not asked at all.
    EXPECT_TRUE(prompt.threads.empty());
    EXPECT_EQ(barTitle(), QStringLiteral("Enter Passcode"));
    EXPECT_TRUE(VCManager::appLocked());
}

TEST_F(PasscodeBiometrics, OfferedAsTheScreenComesUpWhenAsked) {
    authenticate(true);
    ASSERT_TRUE(waitUntil([&] { return !VCManager::appLocked(); }));
    ASSERT_TRUE(waitUntil([&] { return screen() == nullptr; }));
    // No key is pressed here: the one run was started by the screen coming up, and it was not
    // started twice.
    EXPECT_EQ(prompt.threads.size(), 1u);
}

}  // namespace
