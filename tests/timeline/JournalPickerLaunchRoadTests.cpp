// The journal picker on the real launch road: the window as penmoor starts
// it, several journals, multi-journal mode on and no preferred journal.
// The road reads the passcode item of the shared test keyring, hence
// "PasswordHashItem" in the suite's name.

#include "core/KeychainService.h"
#include "core/SettingsV3.h"
#include "core/ui/ShellServices.h"
#include "entrystore/EntryV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchViewControllerV3.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/SceneDelegate.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"
#include "timeline/ui/TimelineStoryboard.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The timeline screen is still to come; a labelled stand-in takes its place.
class StandInTimeline : public ViewController {
public:
    StandInTimeline() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Timeline"), this));
    }
};

class JournalPickerLaunchRoadPasswordHashItem : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        UserDefaults::standard().removeAll();
        EntryV3::setCurrentDiaryGroup(std::nullopt);
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        KeychainService::savePasswordHash(std::nullopt);
        PasscodeScreen::uninstall();
        // As main() does.
        VCManager::registerServices();
        installTimelineServices();
        Storyboard::removeAll(ShellStoryboard::name);
        ShellStoryboard::registerScreens();
        TimelineStoryboard::registerScreens();
        Storyboard::registerViewController(ShellStoryboard::name, ShellStoryboard::timelineIdentifier,
                                           [] { return new NavigationController(new StandInTimeline); });
        delegate = std::make_unique<AppDelegate>();
        VCManager::setAppLocked(true);
    }
    void TearDown() override {
        scene.reset();
        delegate.reset();
        VCEntryDataSource::shared().unloadEntries();
        VCManager::setLaunchViewController(nullptr);
        Storyboard::removeAll(ShellStoryboard::name);
        ShellServices::uninstall();
        pumpEvents();
        EntryV3::resetProcessState();
    }

    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<SceneDelegate> scene;
};

TEST_F(JournalPickerLaunchRoadPasswordHashItem, PickerShowsAtStartAndChoosingOpensTheJournal) {
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    EntryV3::newEntry(QStringLiteral("Home"));
    EntryV3::newEntry(QStringLiteral("Work"));
    EntryV3::newEntry(QStringLiteral("Work"));

    scene = std::make_unique<SceneDelegate>();
    Window* window = scene->connectScene();
    auto* launch = qobject_cast<LaunchViewControllerV3*>(window->rootViewController());
    ASSERT_NE(launch, nullptr);
    window->resize(1000, 700);
    window->show();

    // The launch screen performs "showJournals" and the picker lists both journals.
    ASSERT_TRUE(waitUntil([&] {
        return launch->presentedViewController() &&
               launch->presentedViewController()->storyboardIdentifier() == TimelineStoryboard::journalPickerIdentifier;
    }, 10000));
    auto* picker = JournalPickerTableViewControllerV3::of(launch->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !picker->isCounting(); }));
    EXPECT_EQ(launch->mainLabel()->text(), QStringLiteral("Retrieving journals..."));
    ASSERT_EQ(picker->tableView()->numberOfRows(0), 2);
    EXPECT_EQ(picker->tableView()->cellForRow({0, 1})->detailTextLabel()->text(), QStringLiteral("(2)"));

    // Return on "Work" opens it: the model loads it and the timeline comes up.
    QApplication::setActiveWindow(picker->window());
    TableViewCell* work = picker->tableView()->cellForRow({0, 1});
    work->setFocus();
    QTest::keyClick(work, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return launch->presentedViewController() &&
               launch->presentedViewController()->storyboardIdentifier() != TimelineStoryboard::journalPickerIdentifier;
    }, 10000));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Work"));
    EXPECT_EQ(VCEntryDataSource::shared().group(), QStringLiteral("Work"));
    EXPECT_EQ(VCEntryDataSource::shared().entries().size(), 2);
}

}  // namespace
