// What the timeline says with no rows: an empty journal, a search without
// results; gone once rows exist. With light and dark screenshots.

#include "ModelTestSupport.h"

#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/ShellServices.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineEmptyState.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// A query that is present but empty counts as no query, so the first two cases share one text.
// Loading outweighs the query: the last two cases expect the same result with and without a search
// word.
TEST(TimelineEmptyText, SaysWhatToDo) {
    struct Case {
        std::optional<QString> query;
        bool loading;
        QString expected;
    } cases[] = {
        {std::nullopt, false, "No entries yet.\nPress Ctrl+N to write your first entry."},
        {QString(), false, "No entries yet.\nPress Ctrl+N to write your first entry."},
        {QStringLiteral("harbour"), false,
         "No entries match \u201Charbour\u201D.\nTry other words, or press Esc to clear the search."},
        {std::nullopt, true, ""},
        {QStringLiteral("harbour"), true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timelineEmptyText(c.query, c.loading), c.expected) << c.query.value_or("<none>").toStdString();
}

// Reads the text from the timeline screen itself. A test fills or creates its journal, calls
// load() and then show(); timeline stays null until show() has run, so shown() and screenshot()
// must come after it.
class EmptyTimelineTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        installTimelineServices();
        // The timeline is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        VCManager::registerServices();
    }
    // The launch controller is cleared before the window goes, and the storyboard and services are
    // removed only after drain() has let queued work run with them still in place. The base
    // fixture was set up first and is torn down last.
    void TearDown() override {
        VCManager::setLaunchViewController(nullptr);
        window.reset();
        drain();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        ShellServices::uninstall();
        ModelTest::TearDown();
    }
    // Returns void because the ASSERT_ macros leave a function with a plain return. The timeline
    // is reached as the navigation controller's top controller, and the closing drain() lets
    // queued work run before a test reads rows or text.
    void show() {
        window = std::make_unique<Window>();
        ViewController* stack = Storyboard(QStringLiteral("MainV3")).instantiateViewController("TimelineNavigationController");
        auto* navigation = qobject_cast<MyNavigationController*>(stack);
        ASSERT_NE(navigation, nullptr);
        timeline = qobject_cast<TimelineViewControllerV3*>(navigation->topViewController());
        ASSERT_NE(timeline, nullptr);
        window->setRootViewController(navigation);
        window->resize(420, 640);
        window->show();
        VCManager::setLaunchViewController(navigation);
        drain();
    }
    QString shown() const { return timeline->tableView()->emptyText(); }
    // Writes two pictures for each name, such as timeline-no-results-light.png and
    // timeline-no-results-dark.png, and leaves the window in the light style.
    // PENMOOR_TEST_OUTPUT_DIR must be a string literal, since QStringLiteral takes it at compile
    // time.
    void screenshot(const QString& name) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
            window->setOverrideUserInterfaceStyle(style);
            // Lets the style change take effect before the window is grabbed.
            drain();
            const QString suffix = style == UserInterfaceStyle::Dark ? "-dark.png" : "-light.png";
            EXPECT_TRUE(window->grab().save(dir + "/" + name + suffix));
        }
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    }

    std::unique_ptr<Window> window;
    TimelineViewControllerV3* timeline = nullptr;
};

TEST_F(EmptyTimelineTest, EmptyJournalNamesTheShortcutUntilAnEntryExists) {
    const QString group = uniqueGroup();
    EntryV3::createGroup(group);
    EntryV3::setCurrentDiaryGroup(group);
    load();
    show();
    ASSERT_EQ(timeline->listModel()->rowCount(), 0);
    EXPECT_TRUE(shown().contains("Ctrl+N")) << shown().toStdString();
    screenshot("timeline-empty-journal");

    timeline->addEntryTapped();
    drain();
    // The new row may arrive after the tap has returned, so the count is waited for before the
    // text is read.
    ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == 1; }));
    EXPECT_EQ(shown(), "");
}

TEST_F(EmptyTimelineTest, SearchWithoutResultsSaysSoAndClearingBringsRowsBack) {
    makeJournal(days(2), {"harbour walk", "quiet evening"});
    load();
    show();
    ASSERT_EQ(timeline->listModel()->rowCount(), 2);
    EXPECT_EQ(shown(), "");

    QLineEdit* field = timeline->searchBar();
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClicks(field, "lighthouse");
    QTest::keyClick(field, Qt::Key_Return);
    // An empty list alone does not end the wait: timelineEmptyText() gives a different text while
    // loading, so the query must have finished too.
    ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == 0 && !ds.isQueryingData(); }));
    drain();
    EXPECT_TRUE(shown().startsWith("No entries match \u201Clighthouse\u201D")) << shown().toStdString();
    screenshot("timeline-no-results");

    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == 2; }));
    EXPECT_EQ(shown(), "");
}

}  // namespace
