#pragma once

// The passcode screen as the running program has it: registered in the
// storyboard and installed as the lock service's passcode screen, over a
// window whose root is a stand-in launch screen.

#include "core/ui/MyNavigationController.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "passcode/ui/PasswordLabel.h"
#include "passcode/ui/PasswordVCTextField.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "shell/LockServiceTestSupport.h"
#include "shell/PasscodeHash.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

class PasscodeScreenTest : public LockServiceTest {
protected:
    using Mode = PasswordViewControllerV3::PasswordMode;

    void SetUp() override {
        LockServiceTest::SetUp();
        PasscodeStoryboard::registerScreens();
        PasswordViewControllerV3::installAsPasscodeScreen();
        Accessibility::clearPosts();
        window->resize(420, 720);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        PasswordViewControllerV3::setRecoveryPresenter({});
        Accessibility::setScreenReaderRunningOverride(std::nullopt);
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
        LockServiceTest::TearDown();
        Storyboard::removeAll(PasswordViewControllerV3::kStoryboardName);
    }

    PasswordViewControllerV3* screen() const { return PasswordViewControllerV3::visibleInstance(); }
    template <class T = QWidget>
    T* part(const char* name) const {
        return screen() ? screen()->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QString label() const { return part<PasswordLabel>("PasswordLabel")->text(); }
    QString doneTitle() const { return screen()->doneBarButtonItem()->text(); }
    QString barTitle() const { return screen()->navigationController()->navigationBar()->titleText(); }
    // Bar buttons live in the navigation bar, outside the screen itself.
    bool shownOnScreen(const char* name) const {
        QWidget* w = screen() ? screen()->window()->findChild<QWidget*>(QLatin1String(name)) : nullptr;
        return w && w->isVisible();
    }

    // Presents the screen the way the lock service does, recording what its
    // completion was told.
    void presentScreen(Mode mode, bool autoTriggerBiometrics = false) {
        PasscodeScreen::present(launch, mode, autoTriggerBiometrics, false, [this](bool ok) { completions << ok; });
        pumpEvents();
        if (screen()) QObject::connect(screen(), &ViewController::titleChanged, [this](const QString& t) { titles << t; });
    }
    void authenticate(bool autoTriggerBiometrics = false) {
        VCManager::authenticateIfNeeded(autoTriggerBiometrics, false);
        pumpEvents(5);
        if (screen()) QObject::connect(screen(), &ViewController::titleChanged, [this](const QString& t) { titles << t; });
    }

    // Keys go where the keyboard focus is, as a person's typing does.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no keyboard focus";
        QTest::keyClick(target, Qt::Key(key), modifiers);
        pumpEvents();
        if (settleKeyring) settle();
    }
    // The screen says it waits for the keyring to take a change.
    bool keyringWaitShown() const {
        auto* status = part<QLabel>("PasscodeStatusLabel");
        return status && status->isVisible() && status->text().startsWith(QStringLiteral("Waiting for your keyring"));
    }
    QString statusText() const {
        auto* status = part<QLabel>("PasscodeStatusLabel");
        return status && status->isVisible() ? status->text() : QString();
    }
    // Until the keyring answered a change handed to it.
    void settle() {
        EXPECT_TRUE(waitUntil([this] { return !keyringWaitShown(); }, 30000)) << "the keyring did not answer";
        pumpEvents(4);
    }
    // Digits, and '\r' Return, '\n' Enter, '\b' Backspace, '\x1b' Escape,
    // '@' the alert's first button.
    void type(const char* script) {
        for (const char* c = script; *c; ++c) {
            switch (*c) {
            case '\r': press(Qt::Key_Return); break;
            case '\n': press(Qt::Key_Enter); break;
            case '\b': press(Qt::Key_Backspace); break;
            case '\x1b': press(Qt::Key_Escape); break;
            case '@': clickAlertButton(0); break;
            default: press(Qt::Key_0 + (*c - '0')); break;
            }
        }
        pumpEvents(4);
    }
    void clickKey(const char* name) {
        auto* key = part<QAbstractButton>(name);
        ASSERT_NE(key, nullptr) << name;
        QTest::mouseClick(key, Qt::LeftButton);
        pumpEvents();
    }

    // The alert presented over the passcode screen's stack, if any.
    AlertController* shownAlert() const {
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* alert = qobject_cast<AlertController*>(p)) return alert;
        return nullptr;
    }
    void clickAlertButton(int index) {
        AlertController* alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "no alert";
        alertTitles << alert->title();
        ASSERT_LT(index, alert->buttons().size());
        QTest::mouseClick(alert->buttons().at(index), Qt::LeftButton);
        pumpEvents(6);
        // The window manager gives the window back its activation.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::optional<QString> storedItem() const {
        const KeychainService::LoadResult loaded = KeychainService::loadPasswordHash();
        return loaded.found() ? loaded.text : std::nullopt;
    }

    // The window in light and in dark, for people to look at.
    void saveScreenshots(const QString& name, QWidget* sheet = nullptr) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/passcode");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto& [style, suffix] : {std::pair{UserInterfaceStyle::Light, "light"},
                                            std::pair{UserInterfaceStyle::Dark, "dark"}}) {
            setWindowStyle(style);
            const QImage image = sheet ? windowWithSheet(*window, sheet) : window->grab().toImage();
            const QString path = dir + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix));
            EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        }
        setWindowStyle(UserInterfaceStyle::Unspecified);
    }
    // The same at a desktop and at a phone-sized window.
    void saveScreenshotsAtSizes(const QString& name) {
        const QSize before = window->size();
        for (const QSize size : {QSize(1280, 800), QSize(360, 640)}) {
            window->resize(size);
            pumpEvents(4);
            saveScreenshots(name + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height()));
        }
        window->resize(before);
        pumpEvents(4);
    }
    // As the shell does when the style setting changes: the stacks on screen
    // take the window's style again.
    void setWindowStyle(UserInterfaceStyle style) {
        window->setOverrideUserInterfaceStyle(style);
        for (MyNavigationController* stack : MyNavigationController::visibleInstances()) stack->updateAppearance(false);
        pumpEvents();
        // A shake still running would be caught half-way.
        QTest::qWait(250);
    }

    // Waits out each change handed to the keyring after a key.
    bool settleKeyring = true;
    QList<bool> completions;
    QStringList titles;
    QStringList alertTitles;
};
