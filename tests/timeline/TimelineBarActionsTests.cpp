// The timeline's bar items clicked over a launch screen, as the window has
// them once a journal is open: settings, switching journals, adding.

#include "ModelTestSupport.h"
#include "shell/LockServiceTestSupport.h"

#include "core/SettingsV3.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

using modeltest::drain;
using modeltest::waitFor;

// Fixture for tests that work through the presented timeline. openJournal() has to come first in a
// test: it sets the timeline pointer that clickBarItem() and the tests themselves use.
class TimelineBarActionsTest : public LockServiceTest {
protected:
    // Shared by the whole process, so entries loaded by one test would still be there in the next
    // if TearDown did not unload them.
    VCEntryDataSource& ds = VCEntryDataSource::shared();

    void SetUp() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        // Each test starts with no journal at all.
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        LockServiceTest::SetUp();
        // The lock is process-wide too, and the locked test below turns it on.
        VCManager::setAppLocked(false);
        installTimelineServices();
        window->resize(900, 700);
    }
    void TearDown() override {
        // Two tests switch this on, while the one with the single default journal relies on it
        // being off.
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, false);
        ds.unloadEntries();
        drain();
        LockServiceTest::TearDown();
        // Registrations are static, so the settings screen one test registers would otherwise
        // still be found by later tests.
        Storyboard::removeAll(QStringLiteral("MainV3"));
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    // A journal of two entries, open, with the timeline's stack presented
    // over the launch screen.
    void openJournal(const QString& group) {
        for (int i = 0; i < 2; ++i) EntryV3::newEntry(group);
        EntryV3::setCurrentDiaryGroup(group);
        bool loaded = false;
        ds.loadEntries(true, [&] { loaded = true; });
        // Both conditions are needed: the completion having run does not by itself say that the
        // source has stopped querying.
        ASSERT_TRUE(waitFor([&] { return loaded && !ds.isQueryingData(); }));
        ViewController* stack = Storyboard(QStringLiteral("MainV3")).instantiateViewController("TimelineNavigationController");
        ASSERT_NE(stack, nullptr);
        stack->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        launch->present(stack, false);
        drain();
        timeline = qobject_cast<TimelineViewControllerV3*>(qobject_cast<NavigationController*>(stack)->topViewController());
        ASSERT_NE(timeline, nullptr);
        // The list model is waited for separately from the data source; its two rows are the two
        // entries created above.
        ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == 2; }));
    }
    void clickBarItem(QAction* item) {
        QToolButton* button = nullptr;
        // Looks for the button that stands for the action and is visible, as an action may also
        // have hidden buttons. A real mouse click then goes through the button, unlike trigger()
        // in the locked test, which needs no button at all.
        for (QToolButton* each : timeline->window()->findChildren<QToolButton*>())
            if (each->defaultAction() == item && each->isVisible()) button = each;
        ASSERT_NE(button, nullptr) << item->toolTip().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drain();
    }
    // The last screen presented over the launch screen's chain.
    ViewController* topPresented() const {
        // With nothing presented this is the launch screen itself, so the result is not null while
        // the launch screen exists.
        ViewController* top = launch;
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }

    TimelineViewControllerV3* timeline = nullptr;
};

TEST_F(TimelineBarActionsTest, SettingsOpensTheSettingsScreen) {
    // Registered before the click that asks for it. The object name is how the test recognises
    // this screen among the presented ones.
    Storyboard::registerViewController("MainV3", "SettingsMainVC", [] {
        auto* settings = new NavigationController(new ViewController);
        settings->setObjectName(QStringLiteral("settingsStandIn"));
        return settings;
    });
    openJournal(QStringLiteral("Home"));
    clickBarItem(timeline->settingsBarButtonItem());
    EXPECT_TRUE(waitFor([&] { return topPresented()->objectName() == QStringLiteral("settingsStandIn"); }));
}

TEST_F(TimelineBarActionsTest, JournalSwitcherClosesTheJournalAndShowsThePicker) {
    // Has to be on before the journal opens for the picker's item to be shown; the last of these
    // three tests sees it hidden with the setting off.
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    openJournal(QStringLiteral("Home"));
    ASSERT_TRUE(timeline->journalPickerBarButtonItem()->isVisible());
    EXPECT_EQ(timeline->navigationItem()->title(), QStringLiteral("Home"));
    clickBarItem(timeline->journalPickerBarButtonItem());
    ASSERT_TRUE(waitFor([&] { return launch->pickers == 1; }));
    EXPECT_EQ(launch->presentedViewController(), nullptr) << "what covered the launch screen is gone";
    // The journal must be closed in both places that remember it, the entry store's current group
    // and the data source, which also has to drop its entries.
    EXPECT_EQ(EntryV3::currentDiaryGroup(), std::nullopt);
    EXPECT_EQ(ds.group(), std::nullopt);
    EXPECT_TRUE(ds.entries().isEmpty());
}

// The group's name "Default" does not reach the title, whereas "Home" above does. The picker's
// item is not only invisible but also absent from the left items.
TEST_F(TimelineBarActionsTest, SingleDefaultJournalIsCalledTimeline) {
    openJournal(QStringLiteral("Default"));
    EXPECT_EQ(timeline->navigationItem()->title(), QStringLiteral("Timeline"));
    EXPECT_FALSE(timeline->journalPickerBarButtonItem()->isVisible());
    EXPECT_FALSE(timeline->navigationItem()->leftBarButtonItems().contains(timeline->journalPickerBarButtonItem()));
}

}  // namespace

namespace {

// Behind the lock screen the timeline's commands run only by roads that skip
// the lock (an assistive technology pressing a covered button, a timer, a
// request from outside): each checks the lock itself and changes nothing.
TEST_F(TimelineBarActionsTest, WhileLockedNoCommandOpensCreatesDeletesOrSearches) {
    // Needed for a fair check: with the setting off the switcher's item is hidden, and its doing
    // nothing would not show that the lock stopped it.
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    openJournal(QStringLiteral("Home"));
    // One folder per entry. Comparing the names and not just their number also catches a command
    // that deletes one entry and creates another.
    const QStringList folders = QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor/Home"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 2);
    ViewController* front = topPresented();
    const QVariantMap request{{QStringLiteral("dateSecFrom1970"), 1.0e9}};
    // These only store what to run, so the list can be built while unlocked. Each command calls
    // the timeline or triggers its action directly, with no click that a covering lock screen
    // could catch.
    const struct {
        const char* name;
        std::function<void()> run;
    } commands[] = {
        {"Add New Entry", [&] { timeline->addBarButtonItem()->trigger(); }},
        {"Journal Switcher", [&] { timeline->journalPickerBarButtonItem()->trigger(); }},
        {"open a row", [&] { timeline->toggleSelection(0); }},
        {"delete a row", [&] { timeline->deleteRow(0); }},
        {"context menu", [&] { timeline->showContextMenu(0, timeline->mapToGlobal(QPoint(10, 10))); }},
        {"search", [&] {
             // Both ways into a search are tried, the direct call and the timer's handler. Text
             // alone may stand in the field; what must not appear is a filter query in the data
             // source.
             timeline->searchBar()->setText(QStringLiteral("e"));
             timeline->performSearch();
             timeline->timerAutoSearch();
         }},
        {"find", [&] { timeline->findEntries(); }},
        {"refresh", [&] { timeline->handleRefreshControlTrigger(); }},
        {"parked new entry", [&] {
             // Comes last in the list, so the commands before it run with no request waiting.
             delegate->setPendingNewEntryMetadata(request);
             timeline->consumeParkedNewEntry();
         }},
    };
    VCManager::setAppLocked(true);
    // The whole state is checked after each command, so a failure names the command that caused
    // it. Draining first lets work the command queued take effect before the checks.
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        command.run();
        drain();
        EXPECT_EQ(QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor/Home")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  folders);
        EXPECT_EQ(ds.entries().size(), 2);
        EXPECT_EQ(ds.selectedIndex(), std::nullopt);
        EXPECT_EQ(ds.filterQuery(), std::nullopt);
        EXPECT_EQ(ds.group(), std::optional<QString>(QStringLiteral("Home")));
        EXPECT_EQ(launch->pickers, 0);
        EXPECT_EQ(topPresented(), front) << "something was presented";
        EXPECT_FALSE(timeline->isRefreshPending());
        // An open menu is a popup and not part of the chain of presented screens, so the check of
        // the front screen would miss it.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    EXPECT_EQ(delegate->pendingNewEntryMetadata(), std::optional<QVariantMap>(request))
        << "a request from outside waits for the unlock";
}

}  // namespace
