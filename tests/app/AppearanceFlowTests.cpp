// Looks and behaviour: the theme and the timeline's previews chosen in the
// settings, through the window's keys and clicks, shown behind the sheet at
// once and kept after a restart.

#include "AppFlowSupport.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationBar.h"
#include "timeline/ui/EntryRowDelegate.h"
#include "timeline/ui/EntryTableViewCellV3.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QSlider>

namespace {

using namespace appflow;

// Reads the palette, not drawn pixels. Lightness runs from 0 to 255, so 128 splits it in the
// middle.
bool windowLooksDark(QWidget* window) { return window->palette().color(QPalette::Window).lightness() < 128; }

// True when every row of the timeline hides its text.
bool everyRowHidesItsText(const QStringList& rows) {
    // The loop below would pass an empty list, so a timeline with no rows has to be ruled out here
    // or a wait on this function would end too early.
    if (rows.isEmpty()) return false;
    for (const QString& row : rows)
        if (!row.contains(QStringLiteral("Entry Text Hidden"))) return false;
    return true;
}

// Drives the settings sheet for the tests below. The order is openSettings(), then openRowByKeys()
// from the home's first row, then closeSettings(), which hands activation back to the main window
// for the next key press.
class AppearanceFlow : public AppFlow {
protected:
    SettingsTableViewControllerV3* home() const {
        const auto homes = visibleWidgets<SettingsTableViewControllerV3>();
        return homes.isEmpty() ? nullptr : homes.first();
    }
    // A page counts only once it has the right id and reports that it appeared, so keys are not
    // sent to one that is still coming in. Null otherwise, which lets openRowByKeys() poll it.
    SettingsSubmenuTemplateTableViewControllerV3* page(const QString& pageId) const {
        for (auto* shown : visibleWidgets<SettingsSubmenuTemplateTableViewControllerV3>())
            if (shown->pageId() == pageId && shown->isAppeared()) return shown;
        return nullptr;
    }
    // Ctrl+, and the sheet active, as a window manager makes it.
    void openSettings() {
        press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        ASSERT_TRUE(waitUntil([&] { return home() && home()->isAppeared(); }, 10000)) << "no settings";
        // qWaitForWindowActive() only waits and activates nothing itself, so the request has to
        // come first.
        home()->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(home()->window()));
        pumpEvents(4);
    }
    // From the home's first row, Down to the row and Return.
    SettingsSubmenuTemplateTableViewControllerV3* openRowByKeys(int downs, const QString& pageId) {
        // Counts from the first row, so it needs a freshly opened home: 0 downs opens Themes, 1
        // Experience, 2 DateFormats, 3 EntryText and 4 NewEntryDefaults. A new row in the home
        // shifts these numbers in the tests.
        for (int i = 0; i < downs; ++i) press(QKeySequence(Qt::Key_Down));
        press(QKeySequence(Qt::Key_Return));
        SettingsSubmenuTemplateTableViewControllerV3* shown = nullptr;
        // The condition itself stores the page it finds, so the wait's own result is not needed:
        // after a timeout shown is still null, and the caller asserts on that.
        waitUntil([&] { return (shown = page(pageId)) != nullptr; }, 10000);
        if (shown) {
            // A window manager keeps the sheet active; offscreen, nothing does.
            shown->window()->activateWindow();
            // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
            // this method returns a pointer.
            EXPECT_TRUE(QTest::qWaitForWindowActive(shown->window()));
        }
        pumpEvents(4);
        return shown;
    }
    // The sheet, on its home or on a page.
    static bool settingsShown() { return !visibleWidgets<SettingsNavigationController>().isEmpty(); }
    // One Esc must close the whole sheet, whether it shows its home or a page. The sheet is
    // activated first so that the key reaches it.
    void closeSettings() {
        if (settingsShown()) {
            QWidget* sheet = visibleWidgets<SettingsNavigationController>().first()->window();
            sheet->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
        }
        press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(waitUntil([&] { return !settingsShown(); }, 10000)) << "Esc left the settings open";
        window->activateWindow();
        // activateWindow() only asks the platform, while this sets Qt's own active window
        // directly, so the keys that follow do not depend on a window manager answering.
        QApplication::setActiveWindow(window);
        pumpEvents(6);
    }
};

class AppearanceChildPhase : public AppearanceFlow {
protected:
    void SetUp() override {
        // The skip returns before the base SetUp() runs, and gtest then leaves out the test body
        // too. In a plain run these tests show as skipped; runChildPhase() starts them by name.
        if (!inChildPhase()) GTEST_SKIP() << "runs only as a phase of its flow";
        AppearanceFlow::SetUp();
    }
};

TEST_F(AppearanceChildPhase, ChooseDarkAndHidePreviews) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    // The light window and the readable rows are checked first, so that the dark and hidden states
    // found later must come from the choices made here.
    ASSERT_FALSE(windowLooksDark(window));
    ASSERT_FALSE(everyRowHidesItsText(timelineRows()));

    openSettings();
    SettingsSubmenuTemplateTableViewControllerV3* themes = openRowByKeys(0, QStringLiteral("Themes"));
    ASSERT_NE(themes, nullptr) << "Return on the first row opened no themes page";
    // Tab into the colour scheme, then Right from "System" to "Dark".
    for (int i = 0; i < 4 && !qobject_cast<SegmentedControl*>(QApplication::focusWidget()); ++i)
        press(QKeySequence(Qt::Key_Tab));
    // The loop stops at the first segmented control or after four Tabs, whichever comes first, so
    // the focus is cast again to tell the two apart.
    auto* scheme = qobject_cast<SegmentedControl*>(QApplication::focusWidget());
    ASSERT_NE(scheme, nullptr) << "Tab never reached the colour scheme";
    EXPECT_EQ(scheme->titleForSegment(scheme->selectedSegmentIndex()), QStringLiteral("System"));
    // This pointer is used only until the sheet closes, since closing after a theme change reopens
    // the journal.
    auto* timelineBars = qobject_cast<MyNavigationController*>(timeline()->navigationController());
    ASSERT_NE(timelineBars, nullptr);
    // grab() renders the bar itself, so the sheet lying in front does not get into the picture.
    // The pixel at 3, 3 samples the bar near its top left corner.
    EXPECT_GE(timelineBars->navigationBar()->grab().toImage().pixelColor(3, 3).lightness(), 128);
    press(QKeySequence(Qt::Key_Right));
    EXPECT_EQ(scheme->titleForSegment(scheme->selectedSegmentIndex()), QStringLiteral("Dark"));
    // The stored value is optional, so a key that was never written fails here just as a stored
    // false does.
    EXPECT_EQ(UserDefaults::standard().boolValue(QStringLiteral("darkMode")), std::optional<bool>(true));
    EXPECT_TRUE(windowLooksDark(window)) << "the window behind the sheet turns dark at once";
    EXPECT_LT(timelineBars->navigationBar()->grab().toImage().pixelColor(3, 3).lightness(), 128)
        << "the timeline's bar behind the sheet turns dark at once";
    screenshots(QStringLiteral("settings-themes"));

    // Esc: the journal closes and opens again in the new theme.
    closeSettings();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not reopen";
    EXPECT_TRUE(windowLooksDark(window));
    EXPECT_EQ(timelineRows().size(), 1);

    openSettings();
    ASSERT_NE(openRowByKeys(1, QStringLiteral("Experience")), nullptr);
    Switch* preview = waitForVisible<Switch>(QStringLiteral("Show Preview of Entry Text"));
    ASSERT_NE(preview, nullptr);
    // The click below toggles the switch, so it hides the previews only if the switch starts out
    // on.
    EXPECT_TRUE(preview->isChecked());
    QTest::mouseClick(preview, Qt::LeftButton);
    pumpEvents();
    EXPECT_FALSE(preview->isChecked());
    EXPECT_TRUE(waitUntil([&] { return everyRowHidesItsText(timelineRows()); }, 5000))
        << "the rows behind the sheet still show their text: " << timelineRows().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(settingsShown()) << "the settings stay open";
    screenshots(QStringLiteral("settings-experience"));
    closeSettings();
    quit();
}

class AppearanceFlowTest : public AppearanceFlow {};

// The phases build on each other: the second one expects exactly one row, which the first must
// have written. This test then starts the program itself and changes no setting, so what it sees
// was kept from the phases.
TEST_F(AppearanceFlowTest, DarkAndHiddenPreviewsStayAfterARestart) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    ASSERT_TRUE(runChildPhase(QStringLiteral("AppearanceChildPhase.ChooseDarkAndHidePreviews")));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    EXPECT_TRUE(windowLooksDark(window));
    EXPECT_TRUE(everyRowHidesItsText(timelineRows())) << timelineRows().join(QLatin1Char('|')).toStdString();
}

// Three entries a day apart, written before the program starts.
void writeThreeEntries() {
    // Dates are in seconds and a day has 86400 of them, so the entries lie three, two and one days
    // back, with gaps wide enough to make the sort order clear.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const std::pair<double, const char*> entries[] = {
        {now - 3 * 86400, "Oldest words"}, {now - 2 * 86400, "Middle words"}, {now - 86400, "Newest words"}};
    EntryV3::createGroup(QStringLiteral("Default"));
    for (const auto& [date, text] : entries) {
        EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Default"));
        ASSERT_TRUE(entry);
        entry->setDate(Date(date));
        entry->setPlainText(QString::fromLatin1(text));
        ASSERT_TRUE(entry->save(false, false));
    }
    EntryV3::resetProcessState();
}

// Looks for full English day names only; a short form such as "Mon" does not count.
bool namesAWeekday(const QString& text) {
    for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
        if (text.contains(QLatin1String(day))) return true;
    return false;
}

// Settings that leave the journal open come first and are checked against one timeline object. The
// theme colour follows because closing the sheet after it reopens the journal, and later steps
// need fresh pointers.
TEST_F(AppearanceFlowTest, ChangesShowInTheOpenJournalBehindTheSheet) {
    writeThreeEntries();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_EQ(timelineRows().size(), 3);
    EXPECT_TRUE(timelineRows().first().contains(QStringLiteral("Newest words")));
    ASSERT_TRUE(clickRowShowing(QStringLiteral("Middle words")));
    ASSERT_TRUE(waitUntil([] { return VCEntryDataSource::shared().selectedEntry() != nullptr; }));
    // A QPointer turns null when its object is deleted, so the later comparison notices a reopened
    // journal even if the new timeline were to land at the old address.
    const QPointer<TimelineViewControllerV3> shownTimeline = timeline();

    // At once, behind the open sheet. It opens while the page is still
    // turning to the clicked entry; the turn ends behind it.
    openSettings();
    // Two pages can be on screen during a turn, so exactly one page that has appeared marks its
    // end.
    EXPECT_TRUE(waitUntil(
        [] {
            const auto pages = visibleWidgets<EntryContentViewControllerV3>();
            return pages.size() == 1 && pages.first()->isAppeared();
        },
        10000))
        << "the entry page never showed behind the sheet";
    ASSERT_NE(openRowByKeys(1, QStringLiteral("Experience")), nullptr);
    click(QStringLiteral("Sort Latest Entry on Top"));
    // value(0) gives an empty string when there are no rows, so the poll simply goes on while the
    // list is being rebuilt.
    EXPECT_TRUE(waitUntil([&] { return timelineRows().value(0).contains(QStringLiteral("Oldest words")); }, 5000))
        << timelineRows().join(QLatin1Char('|')).toStdString();
    click(QStringLiteral("Show Preview of Entry Text"));
    EXPECT_TRUE(waitUntil([&] { return everyRowHidesItsText(timelineRows()); }, 5000));
    // Asks the row delegate for its cell, to check the text meant for drawing and not just what
    // timelineRows() reports. Without a matching delegate or a cell it gives an empty string,
    // which equals neither expected text.
    const auto drawnText = [&](int row) {
        auto* rows = dynamic_cast<EntryRowDelegate*>(timeline()->rowDelegate());
        const EntryTableViewCellV3* cell = rows ? rows->cellForRow(row) : nullptr;
        return cell ? cell->entryText() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return drawnText(0) == QStringLiteral("Click to View"); }, 5000))
        << "the top row draws " << drawnText(0).toStdString();
    click(QStringLiteral("Show Preview of Entry Text"));
    // The second click brings the previews back. The top row reads "Oldest words" because the sort
    // order changed above is still in force.
    EXPECT_TRUE(waitUntil([&] { return drawnText(0) == QStringLiteral("Oldest words"); }, 5000))
        << "the top row draws " << drawnText(0).toStdString();
    closeSettings();
    EXPECT_EQ(timeline(), shownTimeline.data()) << "nothing here reopens the journal";

    openSettings();
    ASSERT_NE(openRowByKeys(2, QStringLiteral("DateFormats")), nullptr);
    // No weekday may show beforehand, or the wait after the click would pass without any change.
    EXPECT_FALSE(namesAWeekday(timelineRows().value(0)));
    auto* page = visibleWidgets<EntryContentViewControllerV3>().value(0);
    ASSERT_NE(page, nullptr) << "no entry page shows";
    const QString dateLabel = page->topTextLabel()->text();
    // The choice is found by its sample text, taken from the same preset, so no date text has to
    // be written out here.
    click(SettingsV3::Presets::TimelineDateFormat(SettingsV3::Presets::TimelineDateFormat::dayMonthDow).sampleText());
    EXPECT_TRUE(waitUntil([&] { return namesAWeekday(timelineRows().value(0)); }, 5000))
        << timelineRows().value(0).toStdString();
    click(SettingsV3::Presets::EntryPageDateFormat(SettingsV3::Presets::EntryPageDateFormat::dayMonthYear).sampleText());
    EXPECT_TRUE(waitUntil([&] { return page->topTextLabel()->text() != dateLabel; }, 5000))
        << "the entry page's date still reads " << dateLabel.toStdString();
    closeSettings();

    // A theme colour repaints the bars at once.
    auto* bars = qobject_cast<MyNavigationController*>(timeline()->navigationController());
    ASSERT_NE(bars, nullptr);
    // Taken before the colour changes and compared pixel by pixel afterwards, so any visible
    // difference in the bar will do.
    const QImage barBefore = bars->navigationBar()->grab().toImage();
    openSettings();
    ASSERT_NE(openRowByKeys(0, QStringLiteral("Themes")), nullptr);
    click(QStringLiteral("Light Color Scheme"));
    // The colours come up only after the click on the scheme, so "Blue" must be visible before it
    // can be clicked.
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(QStringLiteral("Blue")) != nullptr; }, 5000));
    click(QStringLiteral("Blue"));
    EXPECT_NE(bars->navigationBar()->grab().toImage(), barBefore) << "the timeline's bar keeps its colour";

    // Closing after a theme change reopens the journal; then a bigger text.
    closeSettings();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(waitForRowsToSettle());
    // A new reference point: the text size must leave this reopened timeline in place, unlike the
    // colour change before it.
    const QPointer<TimelineViewControllerV3> reopened = timeline();
    openSettings();
    ASSERT_NE(openRowByKeys(3, QStringLiteral("EntryText")), nullptr);
    for (int i = 0; i < 6 && !qobject_cast<QSlider*>(QApplication::focusWidget()); ++i) press(QKeySequence(Qt::Key_Tab));
    ASSERT_NE(qobject_cast<QSlider*>(QApplication::focusWidget()), nullptr) << "Tab never reached the size slider";
    // Runs from 17 to 29, which is 13 presses. At one step each, a slider starting at 17 ends at
    // 30, the value checked next; another default size needs another start here.
    for (int i = 17; i < 30; ++i) press(QKeySequence(Qt::Key_Right));
    EXPECT_EQ(UserDefaults::standard().doubleValue(QStringLiteral("TextSizePreview")), std::optional<double>(30));
    closeSettings();
    const QAbstractItemView* list = timeline()->tableView();
    // The expected height comes from the delegate's own rule for size 30, so a change to that rule
    // does not break this check.
    EXPECT_TRUE(waitUntil([&] { return list->visualRect(list->model()->index(0, 0)).height() == EntryRowDelegate::rowHeight(30); },
                          5000))
        << "rows stay " << list->visualRect(list->model()->index(0, 0)).height() << " high";
    EXPECT_EQ(timeline(), reopened.data()) << "a text size does not reopen the journal";

    // Next time: a new entry without mood or weather.
    openSettings();
    ASSERT_NE(openRowByKeys(4, QStringLiteral("NewEntryDefaults")), nullptr);
    click(QStringLiteral("Mood and Weather"));
    closeSettings();
    ASSERT_NE(startNewEntry(), nullptr);
    const EntryV3::Ptr made = VCEntryDataSource::shared().selectedEntry();
    ASSERT_NE(made, nullptr);
    // nullopt means that the entry has no mood at all, which is different from an empty or neutral
    // one.
    EXPECT_EQ(made->_mood(), std::nullopt);
    EXPECT_EQ(made->_weather(), std::nullopt);
}

// The one entry page on screen, once its turn has ended; null while none shows.
EntryContentViewControllerV3* shownEntryPage() {
    const auto pages = visibleWidgets<EntryContentViewControllerV3>();
    return pages.size() == 1 && pages.first()->isAppeared() ? pages.first() : nullptr;
}

// value(0) is null when no pager is visible; the split view check at the end of the last test
// relies on that.
EntryPageViewControllerV3* shownPager() { return visibleWidgets<EntryPageViewControllerV3>().value(0); }

bool pageShows(const char* words) {
    EntryContentViewControllerV3* page = shownEntryPage();
    return page && page->contentTextView()->toPlainText().contains(QLatin1String(words));
}

// Goes from settings that act at once, through one that waits for the next edit, to two that act
// when the sheet closes. Pages and pagers are looked up again after each reopening.
TEST_F(AppearanceFlowTest, PagerAndWindowSettingsShowInTheWindow) {
    writeThreeEntries();
    // Wide enough that the page's text column is wider than the narrow width.
    start(QSize(2200, 900));
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(clickRowShowing(QStringLiteral("Middle words")));
    ASSERT_TRUE(waitUntil([] { return pageShows("Middle words"); }, 10000)) << "the clicked entry's page never showed";

    // Page order, at once: the page before the middle one is the other end.
    EntryPageViewControllerV3* pager = shownPager();
    ASSERT_NE(pager, nullptr);
    // Asks the pager which entry page 1 holds and looks that index up among the visible entries.
    // No index, or one past the end, gives an empty string, which fails both comparisons below.
    const auto firstPageText = [&] {
        const std::optional<qint64> index = pager->entryIndex(1);
        const QList<EntryV3::Ptr>& entries = VCEntryDataSource::shared().visibleEntries();
        return index && *index < entries.size() ? entries.at(*index)->_plainText().value_or(QString()) : QString();
    };
    EXPECT_EQ(firstPageText(), QStringLiteral("Newest words"));
    openSettings();
    ASSERT_NE(openRowByKeys(1, QStringLiteral("Experience")), nullptr);
    click(QStringLiteral("Sort Latest Entry on Left-most Page"));
    // Checked without a wait, so the new order must be in place by the time the click returns.
    EXPECT_EQ(firstPageText(), QStringLiteral("Oldest words")) << "page 1 stays the newest entry";
    closeSettings();
    EXPECT_EQ(shownPager(), pager) << "a page order does not reopen the journal";
    // The pages now run Oldest, Middle, Newest, so one step back from the middle gives the oldest.
    // In the former order the same key would have led to the newest.
    press(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    EXPECT_TRUE(waitUntil([] { return pageShows("Oldest words"); }, 10000)) << "the page before the middle one";

    // Narrow, at once: the text column takes at most 968 px.
    EntryContentViewControllerV3* page = shownEntryPage();
    ASSERT_NE(page, nullptr);
    // The column must start out wider than 968 px, or the check after choosing "Narrow" would pass
    // with nothing changed.
    EXPECT_GT(page->contentTextView()->width(), 968) << "the window is too narrow to show the change";
    openSettings();
    ASSERT_NE(openRowByKeys(3, QStringLiteral("EntryText")), nullptr);
    click(QStringLiteral("Narrow"));
    EXPECT_TRUE(waitUntil([&] { return page->contentTextView()->width() <= 968; }, 5000))
        << "the text column stays " << page->contentTextView()->width() << " px wide";
    closeSettings();

    // Focused editing, next time: the next edit hides the bar and the list.
    openSettings();
    ASSERT_NE(openRowByKeys(1, QStringLiteral("Experience")), nullptr);
    click(QStringLiteral("Use Focused Editing Mode"));
    closeSettings();
    page = shownEntryPage();
    ASSERT_NE(page, nullptr);
    // Taken from the pager, not from the timeline, because the timeline goes away during the edit
    // while this bar is still being watched.
    NavigationController* bars = shownPager()->navigationController();
    ASSERT_NE(bars, nullptr);
    EXPECT_FALSE(bars->isNavigationBarHidden());
    // The click goes to the viewport, the child widget that takes mouse input in a Qt scroll area.
    // The point 20, 10 lies near the top left, where the text begins.
    QTest::mouseClick(page->contentTextView()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return page->contentTextView()->isFirstResponder(); }, 5000)) << "no edit began";
    EXPECT_TRUE(waitUntil([&] { return bars->isNavigationBarHidden() && !timeline(); }, 5000))
        << "the bar and the list stay while typing";
    // Esc goes to whichever widget has the focus, and must end the edit and bring back both the
    // bar and the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !bars->isNavigationBarHidden() && timeline(); }, 5000));
    pumpEvents(6);

    // Page curl, on close: the journal reopens with the curling pager.
    EXPECT_EQ(shownPager()->transitionStyle(), PageViewController::TransitionStyle::Scroll);
    openSettings();
    ASSERT_NE(openRowByKeys(1, QStringLiteral("Experience")), nullptr);
    click(QStringLiteral("Use Page Curl Animations"));
    closeSettings();
    ASSERT_NE(waitForTimeline(), nullptr);
    // shownPager() is asked anew on each poll, since the old pager goes with the closed journal
    // and there may be none for a while.
    EXPECT_TRUE(waitUntil(
        [] { return shownPager() && shownPager()->transitionStyle() == PageViewController::TransitionStyle::PageCurl; },
        10000))
        << "the reopened journal turns its pages with a slide";

    // Split view off, on close: the timeline alone fills the window.
    openSettings();
    ASSERT_NE(openRowByKeys(1, QStringLiteral("Experience")), nullptr);
    click(QStringLiteral("Use Timeline-Entry Split View"));
    closeSettings();
    ASSERT_NE(waitForTimeline(), nullptr);
    // Both parts are needed: no pager may be left, and the timeline must span the window, give or
    // take 2 px.
    EXPECT_TRUE(waitUntil([&] { return shownPager() == nullptr && timeline() && timeline()->width() >= window->width() - 2; },
                          10000))
        << "the timeline is " << (timeline() ? timeline()->width() : 0) << " of " << window->width() << " px wide";
}

}  // namespace
