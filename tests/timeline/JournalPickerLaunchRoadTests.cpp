// The journal picker on the real launch road: the window as penmoor starts
// it, several journals, multi-journal mode on and no preferred journal.

#include "shell/LaunchRoadTestSupport.h"
#include "platform/ui/TableViewCell.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"
#include "timeline/ui/TimelineStoryboard.h"

#include <QApplication>
#include <QTest>

namespace {

// The shell's launch road with the real picker and the real open-journal
// model; the timeline screen is still a stand-in.
class JournalPickerLaunchRoadTest : public LaunchRoadFixture {
protected:
    void SetUp() override {
        LaunchRoadFixture::SetUp();
        installTimelineServices();
    }
    void TearDown() override {
        VCEntryDataSource::shared().unloadEntries();
        LaunchRoadFixture::TearDown();
    }
    void registerStandIns() override {
        LaunchRoadFixture::registerStandIns();
        TimelineStoryboard::registerScreens();
    }
};

TEST_F(JournalPickerLaunchRoadTest, PickerShowsAtStartAndChoosingOpensTheJournal) {
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    EntryV3::newEntry(QStringLiteral("Home"));
    EntryV3::newEntry(QStringLiteral("Work"));
    EntryV3::newEntry(QStringLiteral("Work"));

    startWindow();

    // The launch screen performs "showJournals" and the picker lists both journals.
    ASSERT_TRUE(waitForPresented(TimelineStoryboard::journalPickerIdentifier));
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
    ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Work"));
    EXPECT_EQ(VCEntryDataSource::shared().group(), QStringLiteral("Work"));
    EXPECT_EQ(VCEntryDataSource::shared().entries().size(), 2);
}

}  // namespace
