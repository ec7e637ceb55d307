#pragma once

// The main window as main() makes it, with the real timeline, the real entry
// pager and the real open-journal model over journal folders on disk; only
// the passcode screen is a stand-in (a plain full-screen screen), since that
// subsystem builds on this one.

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/ui/AlertController.h"
#include "shell/LaunchRoadTestSupport.h"
#include "shell/ui/MainMenuBar.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineStoryboard.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>

class MainWindowFixture : public LaunchRoadFixture {
protected:
    void SetUp() override {
        LaunchRoadFixture::SetUp();
        installTimelineServices();
        PasscodeScreen::install({
            [](ViewController* over, PasscodeScreen::Mode, bool, bool, PasscodeScreen::Completion) {
                auto* screen = new StandInScreen(QStringLiteral("Passcode"));
                screen->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
                over->present(screen, false);
            },
            [] { return static_cast<ViewController*>(nullptr); },
            [](ViewController*) { return PasscodeScreen::Mode::authentication; },
            [](ViewController*) { return PasscodeScreen::Completion(); },
            [](ViewController*) {},
        });
    }
    void TearDown() override {
        VCEntryDataSource::shared().setFilterQuery(std::nullopt);
        VCEntryDataSource::shared().unloadEntries();
        pumpEvents();
        LaunchRoadFixture::TearDown();
    }
    void registerStandIns() override {
        LaunchRoadFixture::registerStandIns();
        TimelineStoryboard::registerScreens();
        EntryPagesStoryboard::registerScreens();
    }

    static VCEntryDataSource& model() { return VCEntryDataSource::shared(); }

    // One journal "Default" with the given number of entries, opened by the
    // launch road into the split view.
    void openJournal(int entries) {
        for (int i = 0; i < entries; ++i) EntryV3::newEntry(QStringLiteral("Default"));
        startWindow(QSize(1100, 720));
        ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
        ASSERT_TRUE(waitUntil([] { return model().group() == QStringLiteral("Default") && !model().isLoadingData(); }));
        activate();
    }
    void activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        pumpEvents();
    }
    // Runs the queued rebuild and whatever it queued, up to the keyring's
    // answer about the passcode.
    void settle() {
        if (AppDelegate* app = AppDelegate::shared()) app->setNeedsMenuRebuild();
        pumpEvents(6);
        if (MainMenuBar* bar = menu()) { ASSERT_TRUE(waitUntil([bar] { return !bar->isCheckingPasscode(); })); }
        pumpEvents(2);
    }

    MainMenuBar* menu() const { return MainMenuBar::of(window); }
    QAction* action(const char* name) const { return menu()->action(QString::fromLatin1(name)); }

    // Keys as typed into the window, to the widget with the focus.
    void typeKeys(const QKeySequence& keys) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        const QKeyCombination combination = keys[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        pumpEvents(6);
    }

    // The alert on screen, over whichever screen presented it.
    static AlertController* shownAlert() {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* alert = qobject_cast<AlertController*>(widget); alert && alert->presentingViewController())
                return alert;
        return nullptr;
    }
    bool waitForAlert(const QString& title) {
        return waitUntil([&] { return shownAlert() && shownAlert()->title() == title; });
    }
    ViewController* topScreen() const {
        ViewController* top = window->rootViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return top;
    }
    // The entry pager on screen, none when none is.
    EntryPageViewControllerV3* shownPager() const {
        for (auto* pager : window->findChildren<EntryPageViewControllerV3*>())
            if (pager->isVisible()) return pager;
        return nullptr;
    }
    // Selects through the model and waits for the pager to show the page.
    void selectEntry(qint64 index) {
        model().selectEntry(index);
        ASSERT_TRUE(waitUntil([&] {
            EntryPageViewControllerV3* pager = shownPager();
            auto* page = pager ? qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0)) : nullptr;
            return page && page->refIndex == index && !pager->isTurning() && !pager->pageViewControllerAnimating;
        }));
        settle();
    }
    // The window in light, then dark, switched as the program switches them
    // (the dark-mode setting, then every bar shown); `shoot` takes each
    // picture, saved as test-artifacts/shell/<stem>-light.png and -dark.png.
    void saveScreenshots(const QString& stem, const std::function<QImage()>& shoot) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/shell");
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString darkMode = QStringLiteral("darkMode");
        const std::optional<bool> before = UserDefaults::standard().boolValue(darkMode);
        for (const auto& [dark, name] : {std::pair{false, "light"}, std::pair{true, "dark"}}) {
            UserDefaults::standard().set(darkMode, dark);
            VCManager::applyAppearanceToNavigationControllers(false);
            pumpEvents(6);
            const QImage shot = shoot();
            EXPECT_FALSE(shot.isNull()) << name;
            EXPECT_TRUE(shot.save(QStringLiteral("%1/%2-%3.png").arg(dir, stem, QLatin1String(name))));
        }
        if (before)
            UserDefaults::standard().set(darkMode, *before);
        else
            UserDefaults::standard().remove(darkMode);
        VCManager::applyAppearanceToNavigationControllers(false);
        pumpEvents(6);
    }
    static qsizetype entryFolders() { return EntryV3::retrieveEntries(QStringLiteral("Default"), true).size(); }
};
