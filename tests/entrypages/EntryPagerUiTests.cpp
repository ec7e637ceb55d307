// The entry pager and the cover driven offscreen in a window, over a real
// journal on disk and the real open-journal model.

#include "PagerWindowTestSupport.h"
#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryCoverViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "entrypages/ui/MyTextView.h"
#include "entrypages/ui/SingleEntryExportScreen.h"
#include "platform/Paths.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/UserDefaults.h"
#include "platform/ui/PageTransitionView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/ModelTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

using namespace modeltest;

// Drives the entry pager in a real window: a test writes a journal to disk, loads it into the
// model ds, puts the pager on screen, then changes the selection or sends keys and clicks. A
// selection made in ds reaches the pager as a page turn, and a key pressed in the pager comes back
// as a selection, so the checks look at both ends. Turns finish later in the event loop, which is
// why drain() and settle() stand between an action and its check. The cover, the settings, the
// screen reader override, the app lock and the registered screens are reached through static calls
// and outlive a single pager.
class EntryPagerTest : public pagerwindowtest::PagerWindowTest {
protected:
    EntryPagerTest() { windowSize = QSize(720, 560); }
    // The override is static, so without nullopt here a test that sets it would hand its screen
    // reader state on to the next test.
    void TearDown() override {
        PagerWindowTest::TearDown();
        Accessibility::setScreenReaderRunningOverride(std::nullopt);
    }
    void setLatestFirst(bool on) { SettingsV3::set(SettingsV3::Key::prefersLatestFirstEntryPage, QVariant(on)); }
    // The scrolling pager in its navigation controller, on screen.
    void showPager() {
        putPagerOnScreen();
        // A failed ASSERT in a helper returns only from that helper, so the failure is asked for
        // here before pager is used.
        if (HasFatalFailure()) return;
        // The first page may arrive after the window is up; until then shown() would be null.
        ASSERT_TRUE(waitFor([&] { return !pager->viewControllers().isEmpty() && !pager->isTurning(); }));
    }
    // value(0) gives null for an empty list, so this can be asked before the pager has a page.
    ViewController* shown() const { return pager->viewControllers().value(0); }
    bool coverShown() const { return shown() == EntryPageViewControllerV3::coverPage(); }
    // The index of the entry on the shown page; none on the cover.
    std::optional<qint64> shownIndex() const {
        // The cover is a different class, so the cast gives null for it and the result is nullopt,
        // the same value ds uses for no selection.
        auto* page = qobject_cast<EntryContentViewControllerV3*>(shown());
        return page ? page->refIndex : std::nullopt;
    }
    // Waits until every turn and the queued end of it ran.
    void settle() {
        // Both flags have to drop, and drain() then runs what the end of the turn queued. A
        // timeout marks the test failed but returns only from settle(), so the caller still runs
        // on to its own checks.
        ASSERT_TRUE(waitFor([&] { return !pager->isTurning() && !pager->pageViewControllerAnimating; }));
        drain();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key goes where a real one would, to the focused widget, and to the pager if nothing
        // has focus. The target is looked up on each press because a turn can replace the page
        // that held the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : pager;
        QTest::keyClick(target, Qt::Key(key), modifiers);
        drain();
        settle();
    }
    QToolButton* button(QAction* action) const {
        // Buttons are matched by their default action, and hidden ones are passed over, so null
        // means the user has nothing to press for this action.
        for (QToolButton* b : window->findChildren<QToolButton*>())
            if (b->defaultAction() == action && b->isVisible()) return b;
        return nullptr;
    }
    // Goes through the visible button instead of triggering the action, so a command missing from
    // the bar fails here. It does not settle; a caller that expects a turn or a reload waits for
    // it.
    void click(QAction* action) {
        QToolButton* b = button(action);
        ASSERT_NE(b, nullptr) << action->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        drain();
    }
    // The alert on screen over the pager (the latest when alerts stack).
    AlertController* presentedAlert() const {
        // Follows the chain of presented controllers up from the navigation controller first. If
        // its top is no alert, the same walk starts at the pager, which may be the presenter
        // itself. The result is null when neither chain ends in an alert.
        ViewController* top = navigation;
        while (top && top->presentedViewController()) top = top->presentedViewController();
        if (auto* alert = qobject_cast<AlertController*>(top)) return alert;
        top = pager;
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return qobject_cast<AlertController*>(top);
    }

};

TEST_F(EntryPagerTest, PagesShowTheEntriesOfTheMappingInBothOrders) {
    makeJournal(days(5));
    load();
    // Position 0 is the cover in both orders. With five entries, latest first maps position p to
    // index 5 - p, so page 1 is 4 and page 5 is 0; oldest first maps it to p - 1, so page 5 is 4.
    const struct {
        bool latestFirst;
        qint64 position;
        std::optional<qint64> index;
    } cases[] = {{true, 0, std::nullopt}, {true, 1, 4}, {true, 5, 0}, {false, 0, std::nullopt}, {false, 1, 0}, {false, 5, 4}};
    showPager();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "latest first " << c.latestFirst << " page " << c.position);
        // The order changes while the pager is on screen, so the mapping has to follow the setting
        // without a new pager.
        setLatestFirst(c.latestFirst);
        EXPECT_EQ(pager->entryIndex(c.position), c.index);
        ds.selectEntry(c.index);
        drain();
        settle();
        EXPECT_EQ(pager->currentPagePosition(), c.position);
        EXPECT_EQ(shownIndex(), c.index);
        EXPECT_EQ(coverShown(), !c.index.has_value());
    }
}

TEST_F(EntryPagerTest, KeysAndPageCommandsTurnWithinTheBookAndStopAtItsEnds) {
    for (bool latestFirst : {true, false}) {
        for (bool search : {false, true}) {
            SCOPED_TRACE(testing::Message() << "latest first " << latestFirst << " search " << search);
            makeJournal(days(5), {"lake", "harbour lake", "forest", "road", "hill"});
            load();
            setLatestFirst(latestFirst);
            if (search) {
                ds.setFilterQuery(QStringLiteral("lake"));
                // The filter runs in the background. Two of the five texts contain "lake"; reading
                // the size too early would give n = 5 and wrong ends below.
                ASSERT_TRUE(waitFor([&] { return ds.visibleEntries().size() == 2 && !ds.isQueryingData(); }));
                drain();
            }
            const qint64 n = ds.visibleEntries().size();
            showPager();
            ASSERT_TRUE(coverShown());
            // Indexes count within the visible entries. Latest first over five entries runs from 4
            // down to 0, and over the two filtered ones from 1 down to 0; oldest first swaps the
            // ends.
            const qint64 first = latestFirst ? n - 1 : 0;
            const qint64 last = latestFirst ? 0 : n - 1;

            key(Qt::Key_Right);
            EXPECT_EQ(ds.selectedIndex(), first) << "Right on the cover selects the first page's entry";
            EXPECT_EQ(shownIndex(), first);

            // Page 1 is already shown, so n - 1 presses reach the last page: four for the whole
            // journal, one for the filtered one.
            for (qint64 i = 1; i < n; ++i) key(Qt::Key_PageDown);
            EXPECT_EQ(ds.selectedIndex(), last);
            key(Qt::Key_Right);
            EXPECT_EQ(ds.selectedIndex(), last) << "Right on the last page does nothing";
            key(Qt::Key_BracketRight, Qt::ControlModifier);
            EXPECT_EQ(ds.selectedIndex(), last) << "Ctrl+] on the last page does nothing";
            EXPECT_EQ(shownIndex(), last);

            for (qint64 i = 1; i < n; ++i) key(Qt::Key_BracketLeft, Qt::ControlModifier);
            EXPECT_EQ(ds.selectedIndex(), first);
            key(Qt::Key_Left);
            EXPECT_EQ(ds.selectedIndex(), std::nullopt) << "Left on page 1 clears the selection";
            EXPECT_TRUE(coverShown());
            // Goes back to page 1 so that Ctrl+[ is tried from the same place as Left was above.
            key(Qt::Key_Right);
            key(Qt::Key_BracketLeft, Qt::ControlModifier);
            EXPECT_EQ(ds.selectedIndex(), std::nullopt) << "Ctrl+[ on page 1 shows the cover";
            EXPECT_TRUE(coverShown());
            key(Qt::Key_PageUp);
            EXPECT_TRUE(coverShown()) << "nothing before the cover";

            // The old window goes before the filter is cleared, so no pager on screen reacts to
            // the change; the next round then needs a window of its own for showPager().
            window.reset();
            drain();
            ds.setFilterQuery(std::nullopt);
            window = std::make_unique<Window>();
            window->resize(720, 560);
        }
    }
}

TEST_F(EntryPagerTest, ACompletedTurnIsAnnouncedOnlyToAScreenReader) {
    makeJournal(days(3));
    load();
    showPager();
    for (bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "screen reader" : "no screen reader");
        Accessibility::setScreenReaderRunningOverride(reader);
        // Posts and description are emptied each round, or text from an earlier turn could pass
        // for this one.
        Accessibility::clearPosts();
        pager->setAccessibleDescription(QString());
        ds.selectEntry(std::nullopt);
        drain();
        settle();
        // Puts the focus on the pager so that key() sends Right there and not to a widget focused
        // earlier.
        pager->setFocus();
        key(Qt::Key_Right);
        ASSERT_TRUE(ds.selectedIndex().has_value());
        const QString expected = reader ? QStringLiteral("Switched entry page.") : QString();
        EXPECT_EQ(pager->accessibleDescription(), expected);
        QStringList announced;
        for (const Accessibility::Post& post : Accessibility::posts())
            if (post.kind == Accessibility::PostKind::Announcement) announced << post.text;
        // Other announcements may be among the posts, so only the presence of this one is compared
        // with the reader flag.
        EXPECT_EQ(announced.contains(QStringLiteral("Switched entry page.")), reader);
    }
}

TEST_F(EntryPagerTest, SelectionsDuringARunningTurnEndOnTheLastOne) {
    makeJournal(days(5));
    load();
    showPager();
    ds.selectEntry(1);
    // The next selections must fall into a running turn, so the test waits for the turn to 1 to
    // begin, not to end.
    ASSERT_TRUE(waitFor([&] { return pager->isTurning(); }));
    ds.selectEntry(3);
    drain(2);
    ds.selectEntry(2);
    drain(2);
    // The index is part of the condition because the pager can be idle for a moment between two
    // turns while it still shows an older page.
    ASSERT_TRUE(waitFor([&] { return !pager->isTurning() && !pager->pageViewControllerAnimating && shownIndex() == 2; }));
    settle();
    EXPECT_EQ(shownIndex(), 2);
    EXPECT_EQ(ds.selectedIndex(), 2);
}

TEST_F(EntryPagerTest, AfterManyTurnsOnlyTheShownPageAndTheCoverExist) {
    makeJournal(days(5));
    load();
    showPager();
    // Five steps right and five left, five times over: with five entries each round goes from the
    // cover to page 5 and back, so the run ends on the cover.
    for (int i = 0; i < 50; ++i) key(i % 10 < 5 ? Qt::Key_Right : Qt::Key_Left);
    drain();
    // Widgets given to deleteLater() live until their deferred delete event is handled; sending
    // those events now keeps replaced pages out of the count.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int pages = 0;
    // allWidgets() also lists widgets without a parent, so a page that was taken out of the pager
    // but never deleted is still found.
    for (QWidget* widget : QApplication::allWidgets())
        if (qobject_cast<EntryContentViewControllerV3*>(widget)) ++pages;
    EXPECT_EQ(pages, coverShown() ? 0 : 1);
    EXPECT_NE(EntryPageViewControllerV3::coverPage(), nullptr);
}

TEST_F(EntryPagerTest, CoverKeepsItsOneInstanceAcrossPagers) {
    makeJournal(days(2));
    load();
    showPager();
    EntryCoverViewControllerV3* cover = EntryPageViewControllerV3::coverPage();
    // A cover that was deleted when taken off the pager would be gone after the first turn to the
    // right.
    EXPECT_FALSE(cover->deletesOnRemoval());
    key(Qt::Key_Right);
    key(Qt::Key_Left);
    EXPECT_EQ(EntryPageViewControllerV3::coverPage(), cover);
    window.reset();
    drain();
    EXPECT_EQ(EntryPageViewControllerV3::coverPage(), cover) << "the cover outlives its pager";
}

TEST_F(EntryPagerTest, EditingDisablesRefreshAndShareUntilEscape) {
    makeJournal(days(2));
    load();
    showPager();
    ds.selectEntry(0);
    drain();
    settle();
    auto* page = qobject_cast<EntryContentViewControllerV3*>(shown());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pager->editBarButtonItem->text(), QStringLiteral("Edit Entry"));
    ASSERT_NE(pager->editBarButtonItem->menu<QMenu*>(), nullptr) << "the edit button carries the edit menu";
    QStringList titles;
    for (QAction* a : pager->editBarButtonItem->menu<QMenu*>()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Create New Entry", "Edit Entry Text", "Edit Entry Metadata"}));

    // The click goes to the viewport because that is the widget of a scrolling text view that
    // receives the mouse; clicking into the text is what starts editing.
    QTest::mouseClick(page->contentTextView()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    drain();
    ASSERT_TRUE(waitFor([&] { return pager->editBarButtonItem->text() == QStringLiteral("Finish Editing Entry"); }));
    EXPECT_FALSE(pager->refreshBarButtonItem->isEnabled());
    EXPECT_FALSE(pager->shareBarButtonItem->isEnabled());
    // While text is edited the button ends the editing, so a menu left on it would stand in the
    // way of that press.
    EXPECT_EQ(pager->editBarButtonItem->menu<QMenu*>(), nullptr);
    EXPECT_EQ(pager->editBarButtonItem->toolTip(), QStringLiteral("Finish Editing Entry"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drain();
    ASSERT_TRUE(waitFor([&] { return pager->editBarButtonItem->text() == QStringLiteral("Edit Entry"); }));
    EXPECT_TRUE(pager->refreshBarButtonItem->isEnabled());
    EXPECT_TRUE(pager->shareBarButtonItem->isEnabled());
}

TEST_F(EntryPagerTest, AddOnTheCoverCreatesWithoutSelectingAndTheMenuCreatesAndTurns) {
    makeJournal(days(2));
    load();
    showPager();
    ASSERT_TRUE(coverShown());
    EXPECT_EQ(pager->editBarButtonItem->text(), QStringLiteral("Add Entry"));
    click(pager->editBarButtonItem);
    // The entry is created without a turn, so the wait is on the model's count, from 2 to 3, and
    // the checks after it make sure the cover stayed.
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 3; }));
    drain();
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    EXPECT_TRUE(coverShown());

    ds.selectEntry(0);
    drain();
    settle();
    QMenu* menu = pager->editBarButtonItem->menu<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // The first action of the menu is "Create New Entry", in the order that the editing test above
    // pins down.
    menu->actions().value(0)->trigger();
    drain();
    // Count, selection and page change at different moments, so all three have to agree before
    // anything is compared.
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 4 && ds.selectedIndex() && shownIndex() == ds.selectedIndex(); }));
    settle();
    // Compares the entries themselves, since a page could carry the right index and still hold
    // another entry.
    EXPECT_EQ(ds.entries().at(*ds.selectedIndex()), qobject_cast<EntryContentViewControllerV3*>(shown())->refEntry);
}

TEST_F(EntryPagerTest, RefreshOnTheCoverSaysRefreshedAndComesBackAfterTheReload) {
    makeJournal(days(2));
    load();
    showPager();
    QToolButton* refresh = button(pager->refreshBarButtonItem);
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Checked before drain(), because the events run there could already finish the reload and
    // enable the button again.
    EXPECT_FALSE(pager->refreshBarButtonItem->isEnabled()) << "off until the journal reloaded";
    drain();
    AlertController* alert = presentedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Refreshed!"));
    EXPECT_EQ(alert->message(), QStringLiteral("All journal data is refreshed and will reload."));
    alert->triggerAction(0);
    ASSERT_TRUE(waitFor([&] { return pager->refreshBarButtonItem->isEnabled() && !ds.isLoadingData(); }));
}

// Stands for the export screens, which register "PDFDirectExportNVC" above this library.
class PagerExportStandIn : public ViewController, public SingleEntryExportScreen {
public:
    // Only keeps the entry it is handed, for the test to compare with the one on the page.
    void configure(const EntryV3::Ptr& singleEntry) override { configured = singleEntry; }
    EntryV3::Ptr configured;
};

TEST_F(EntryPagerTest, ExportOfAnEntryHandsThatEntryToTheOneEntryExportScreen) {
    makeJournal(days(2));
    load();
    showPager();
    ds.selectEntry(1);
    drain();
    settle();
    auto* page = qobject_cast<EntryContentViewControllerV3*>(shown());
    ASSERT_NE(page, nullptr);
    // Stays null until the factory below has run and falls back to null when the screen is
    // deleted, so it tells both whether the screen was made and whether it still exists.
    QPointer<PagerExportStandIn> made;
    Storyboard::registerViewController(EntryPagesStoryboard::kStoryboardName, EntryPageViewControllerV3::kExportIdentifier,
                                       [&made] {
                                           auto* screen = new PagerExportStandIn;
                                           made = screen;
                                           return new MyNavigationController(screen);
                                       });
    const QString documents = Paths::documentsDirectory();
    // The listing is compared again at the end: asking and opening the export screen must leave
    // nothing new in the documents folder.
    const QStringList before = QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    click(pager->shareBarButtonItem);
    AlertController* ask = presentedAlert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), QStringLiteral("Export Entry as PDF?"));
    ASSERT_EQ(ask->actions().size(), 2);
    EXPECT_EQ(ask->actions()[1].title(), QStringLiteral("Cancel"));
    // Action 1 is Cancel, so action 0 is the one that goes on to the export.
    ask->triggerAction(0);
    ASSERT_TRUE(waitFor([&] { return made && made->isAppeared(); })) << "the one-entry export screen never showed";
    EXPECT_EQ(made->configured, page->refEntry);
    EXPECT_EQ(presentedAlert(), nullptr) << "no alert beside the export screen";
    pager->dismiss(false);
    drain();
    // The factory holds a reference to the local variable made, so it must be unregistered before
    // the test returns; registering the usual screens again restores them for later tests.
    Storyboard::removeAll(EntryPagesStoryboard::kStoryboardName);
    EntryPagesStoryboard::registerScreens();
    EXPECT_EQ(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(EntryPagerTest, TypingThenTheNextPageCommandSavesTheText) {
    makeJournal(days(2), {"", ""});
    load();
    showPager();
    ds.selectEntry(1);
    drain();
    settle();
    auto* page = qobject_cast<EntryContentViewControllerV3*>(shown());
    ASSERT_NE(page, nullptr);
    // Kept apart from the page, which may be deleted once the turn has replaced it.
    const EntryV3::Ptr entry = page->refEntry;
    page->contentTextView()->becomeFirstResponder();
    QTest::keyClicks(page->contentTextView(), QStringLiteral("Gone fishing"));
    // Sent to the text view while it is being edited: the shortcut has to turn the page from there
    // instead of being taken as typing.
    QTest::keyClick(page->contentTextView(), Qt::Key_BracketRight, Qt::ControlModifier);
    drain();
    settle();
    // Latest first, entry 1 of two is page 1, so the next page holds index 0.
    EXPECT_EQ(ds.selectedIndex(), 0);
    const QString file = *entry->entryRootURL() + QStringLiteral("/Diary_TEXT.txt");
    // The save can finish after the turn, so the file is polled for up to five seconds; on failure
    // its content is printed.
    ASSERT_TRUE(waitFor([&] { return testsupport::readFile(file).contains("Gone fishing"); }, 5000))
        << testsupport::readFile(file).toStdString();
}

struct CoverCase {
    const char* name;
    QString journal;
    bool multiJournal;
    bool reader;
    QString title;
    QString secondary;
};

TEST_F(EntryPagerTest, CoverNamesTheJournal) {
    // The default journal shows its own name only when several journals are allowed. A name that
    // already ends in "Journal" is not followed by that word again: "Travel Journal" has an empty
    // second line, "Recipes" has "Journal" there. For a screen reader the wording moves into the
    // title and the second line stays empty.
    const CoverCase cases[] = {
        {"default", "Default", false, false, "JOURNAL", ""},
        {"default, reader", "Default", false, true, "Journal Cover Page", ""},
        {"default, multi", "Default", true, false, "Default", "Journal"},
        {"default, multi, reader", "Default", true, true, "Default\nJournal Cover Page", ""},
        {"travel", "Travel Journal", false, false, "Travel Journal", ""},
        {"travel, reader", "Travel Journal", false, true, "Travel Journal\nCover Page", ""},
        {"recipes", "Recipes", false, false, "Recipes", "Journal"},
        {"recipes, reader", "Recipes", false, true, "Recipes\nJournal Cover Page", ""},
    };
    // Stands alone, outside any pager or window, since updateCover() fills the labels directly.
    EntryCoverViewControllerV3 cover;
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntryV3::createGroup(c.journal);
        EntryV3::setCurrentDiaryGroup(c.journal);
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, QVariant(c.multiJournal));
        Accessibility::setScreenReaderRunningOverride(c.reader);
        cover.updateCover();
        EXPECT_EQ(cover.titleLabel->text(), c.title);
        EXPECT_EQ(cover.secondaryLabel->text(), c.secondary);
    }
}

TEST_F(EntryPagerTest, CoverCountsEntriesNotesFiltersAndShowsTheStatus) {
    EntryCoverViewControllerV3 cover;
    Accessibility::setScreenReaderRunningOverride(false);

    EntryV3::setCurrentDiaryGroup(std::nullopt);
    cover.updateCover();
    EXPECT_EQ(cover.titleLabel->text(), QString());
    EXPECT_EQ(cover.tertiaryLabel->text(), QString()) << "no journal leaves the lines empty";

    makeJournal({});
    load();
    cover.updateCover();
    EXPECT_EQ(cover.tertiaryLabel->text(), QStringLiteral("0 entries"));
    EXPECT_EQ(cover.footerLabel->text(), QStringLiteral("Penmoor"));
    Accessibility::setScreenReaderRunningOverride(true);
    cover.updateCover();
    EXPECT_EQ(cover.tertiaryLabel->text(), QStringLiteral("0 entries inside"));
    // When all is ready, a screen reader gets the status in words where the footer otherwise
    // carries the product name.
    EXPECT_EQ(cover.footerLabel->text(), QStringLiteral("Ready"));
    Accessibility::setScreenReaderRunningOverride(false);

    makeJournal(days(1), {"lake"});
    load();
    cover.updateCover();
    EXPECT_EQ(cover.tertiaryLabel->text(), QStringLiteral("1 entry"));
    cover.updateStatusText(VCEntryDataSourceStatus::loading(3, 7));
    EXPECT_EQ(cover.footerLabel->text(), VCEntryDataSourceStatus::loading(3, 7).description());
    // The same footer reached through the model's callback: ready has to replace the loading text
    // set just before.
    cover.entryDataSourceStatusDidChange(ds, VCEntryDataSourceStatus::ready());
    EXPECT_EQ(cover.footerLabel->text(), QStringLiteral("Penmoor"));

    ds.setFilterQuery(QStringLiteral("lake"));
    ASSERT_TRUE(waitFor([&] { return !ds.isQueryingData(); }));
    drain();
    cover.updateCover();
    // The filter matches the only entry, so the count would still be 1; the line tells of the
    // filter instead of a number.
    EXPECT_EQ(cover.tertiaryLabel->text(), QStringLiteral("(Entry Filter Applied)"));
}

TEST_F(EntryPagerTest, CoverFooterGoesFromLoadingToTheProductName) {
    makeJournal(days(30));
    showPager();
    EntryCoverViewControllerV3* cover = EntryPageViewControllerV3::coverPage();
    // Slow enough that the loading text is on screen for a while.
    VCEntryDataSource::setQueryEntryHook([](const EntryV3::Ptr&) { QThread::msleep(30); });
    // Thirty entries at 30 ms each take about 900 ms if read one after another, long enough for
    // the polling below to catch the loading text.
    ds.loadEntries(true);
    bool sawLoading = false;
    ASSERT_TRUE(waitFor([&] {
        // The condition also samples the footer. The product name can stand there before loading
        // starts too, so it counts as the end only after some other text was seen.
        if (cover->footerLabel->text() != QStringLiteral("Penmoor")) sawLoading = true;
        return sawLoading && !ds.isQueryingData() && !ds.isLoadingData() &&
               cover->footerLabel->text() == QStringLiteral("Penmoor");
    }));
    EXPECT_TRUE(sawLoading);
}

TEST_F(EntryPagerTest, ScreenshotsOfTheCoverAndAPageInLightAndDark) {
    makeJournal(days(3), {"A cold morning by the lake.", "The ferry was late again.", "Snow on the hills."});
    load();
    showPager();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& [name, style] :
         {std::pair{"light", UserInterfaceStyle::Light}, std::pair{"dark", UserInterfaceStyle::Dark}}) {
        window->setOverrideUserInterfaceStyle(style);
        ds.selectEntry(std::nullopt);
        drain();
        settle();
        ASSERT_TRUE(coverShown());
        // The one cover was shown by earlier pagers: it must speak of this journal.
        EXPECT_EQ(EntryPageViewControllerV3::coverPage()->tertiaryLabel->text(), QStringLiteral("3 entries"));
        // Nothing compares the pictures; the test asks only that they can be taken and written.
        ASSERT_TRUE(window->grab().save(dir + QStringLiteral("/entry-pager-cover-%1.png").arg(QLatin1String(name))));
        ds.selectEntry(1);
        drain();
        settle();
        ASSERT_EQ(shownIndex(), 1);
        ASSERT_TRUE(window->grab().save(dir + QStringLiteral("/entry-pager-page-%1.png").arg(QLatin1String(name))));
        // Halfway to the next page: the page on screen slides out beside the picture of the next one.
        ds.selectEntry(2);
        drain();
        auto* picture = pager->findChild<PageTransitionView*>();
        ASSERT_NE(picture, nullptr);
        // Also stops when the turn is over, so a turn that ends between two polls does not leave
        // the wait to time out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture->progress() >= 0.4 || !pager->isTurning(); }));
        ASSERT_TRUE(window->grab().save(dir + QStringLiteral("/entry-pager-turning-%1.png").arg(QLatin1String(name))));
        // Lets the half-finished turn end, so that the next style starts from a pager at rest.
        settle();
    }
}

}  // namespace

namespace {

// A covered pager's buttons can still be pressed by roads that skip the lock
// screen (an assistive technology, an alert answered after the lock came):
// each command checks the lock itself.
TEST_F(EntryPagerTest, WhileLockedTheBarAndTheEntryCommandsDoNothing) {
    makeJournal(days(2));
    load();
    showPager();
    ds.selectEntry(1);
    drain();
    settle();
    auto* page = qobject_cast<EntryContentViewControllerV3*>(shown());
    ASSERT_NE(page, nullptr);
    QPointer<PagerExportStandIn> made;
    Storyboard::registerViewController(EntryPagesStoryboard::kStoryboardName, EntryPageViewControllerV3::kExportIdentifier,
                                       [&made] {
                                           auto* screen = new PagerExportStandIn;
                                           made = screen;
                                           return new MyNavigationController(screen);
                                       });
    // The question asked before the lock, answered after it.
    click(pager->shareBarButtonItem);
    AlertController* ask = presentedAlert();
    ASSERT_NE(ask, nullptr);
    // The lock falls between the question and its answer, so a check made only when the button was
    // pressed would not stop the export.
    VCManager::setAppLocked(true);
    ask->triggerAction(0);
    drain();
    EXPECT_EQ(made, nullptr) << "the export screen opened while locked";

    // Actions are triggered and page methods called directly, without a button or a menu in
    // between, so each command has to refuse by itself.
    const struct {
        const char* name;
        std::function<void()> run;
    } commands[] = {
        {"Export Entry", [&] { pager->shareBarButtonItem->trigger(); }},
        {"Refresh Entry", [&] { pager->refreshBarButtonItem->trigger(); }},
        {"metadata", [&] { page->showMetadataEditor(); }},
        {"text editing", [&] { page->toggleTextEditing(); }},
    };
    // The same checks follow each command: no alert, no export screen, nothing presented by pager
    // or page, no focus in the text, and still two entries.
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        command.run();
        drain();
        EXPECT_EQ(presentedAlert(), nullptr);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(pager->presentedViewController(), nullptr);
        EXPECT_EQ(page->presentedViewController(), nullptr);
        EXPECT_FALSE(page->contentTextView()->isFirstResponder());
        EXPECT_EQ(ds.entries().size(), 2);
    }
    // The lock is static and would stay on for the tests that follow.
    VCManager::setAppLocked(false);
    Storyboard::removeAll(EntryPagesStoryboard::kStoryboardName);
    EntryPagesStoryboard::registerScreens();
}

}  // namespace
