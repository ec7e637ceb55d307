// A redraw of the whole open journal (as a settings change asks for) repaints
// only what changed on the shown entry page: nothing when nothing did, the
// header when its date format did. A redraw for one setting shows it in every
// screen that shows it.

#include "MainWindowTestSupport.h"

#include "core/SettingsV3.h"
#include "entrypages/ui/MyTextView.h"
#include "timeline/ui/TimelineListView.h"

namespace {

// Notes each widget of the page that paints.
class PagePaintNotes : public QObject {
public:
    // The filter sits on the application, so it sees the events of widgets created later as well.
    // It works for as long as this object lives, which is why the test creates it only once the
    // page has settled.
    explicit PagePaintNotes(QWidget* page) : m_page(page) { qApp->installEventFilter(this); }
    ~PagePaintNotes() override { qApp->removeEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is checked before the cast below, since the filter is handed events of objects
        // that are not widgets.
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_page) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == m_page || m_page->isAncestorOf(widget))
            painted << QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()),
                                                       widget->accessibleName());
        // False lets the event go on to its widget; true would swallow the paint and change what
        // is being observed.
        return false;
    }

private:
    // Turns null if the page is deleted, after which paint events are ignored instead of being
    // compared with a dangling pointer.
    QPointer<QWidget> m_page;
};

// Tells every UI delegate of the shared data source to reload, with no hint about which setting
// changed, so each screen has to find out for itself whether anything differs.
void redrawWholeJournal() {
    VCEntryDataSource& model = VCEntryDataSource::shared();
    model.notifyUiDelegates(
        [&model](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(model, std::nullopt); });
}

class EntryPageRedrawTest : public MainWindowFixture {};

TEST_F(EntryPageRedrawTest, AJournalWideRedrawRepaintsOnlyWhatChanged) {
    openJournal(2);
    auto* pager = window->findChild<EntryPageViewControllerV3*>();
    ASSERT_NE(pager, nullptr);
    model().selectEntry(0);
    // Waits until entry 0 is on a visible page and no turn is running; paints belonging to the
    // turn would otherwise be counted as repaints.
    ASSERT_TRUE(waitUntil([&] {
        auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
        return page && page->refIndex == 0 && page->isVisible() && !pager->isTurning() &&
               !pager->pageViewControllerAnimating;
    }));
    // Lets paints that are still queued go by before the notes begin.
    pumpEvents(10);
    auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
    ASSERT_NE(page, nullptr);

    PagePaintNotes notes(page);
    redrawWholeJournal();
    pumpEvents(10);
    // Also the baseline for the second half: with nothing noted so far, a note found at the end
    // comes from the redraw after the format change.
    EXPECT_TRUE(notes.painted.isEmpty()) << "painted again: " << notes.painted.join(u',').toStdString();

    const QString header = page->topTextLabel()->text();
    SettingsV3::set(SettingsV3::Key::preferredDateFormatEntryPage, QStringLiteral("ddMMMMyyyy"));
    redrawWholeJournal();
    pumpEvents(10);
    EXPECT_NE(page->topTextLabel()->text(), header);
    EXPECT_FALSE(notes.painted.isEmpty()) << "the new header was never painted";
}

// What the open journal shows of the settings: the timeline's rows and the
// entry page on screen.
struct OpenJournalLook {
    // Accessible texts of the rows in model order, so both a changed row and a changed order make
    // a difference.
    QStringList rows;
    int rowHeight = 0;
    QString header;
    double textSize = 0;
    int columnWidth = 0;
    // The entry on page 1, kept because a change of reading order need not alter the page on
    // screen.
    std::optional<qint64> firstPageEntry;

    bool timelineEquals(const OpenJournalLook& o) const { return rows == o.rows && rowHeight == o.rowHeight; }
    bool pageEquals(const OpenJournalLook& o) const {
        return header == o.header && textSize == o.textSize && columnWidth == o.columnWidth &&
               firstPageEntry == o.firstPageEntry;
    }
};

struct SettingRedrawCase {
    const char* name;
    SettingsV3::Key key;
    QVariant value;
    // Both flags are checked in both directions: true means this part must change, false that it
    // must stay as it was.
    bool timelineShows;
    bool pageShows;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const SettingRedrawCase& c, std::ostream* out) { *out << c.name; }

class SettingRedrawTest : public MainWindowFixture, public ::testing::WithParamInterface<SettingRedrawCase> {
protected:
    // Three entries a day apart, each with its own text.
    void openDatedJournal() {
        const Date now = Date::now();
        // Counts down so the oldest entry is saved first: 3, 2 and then 1 day of 86400 seconds
        // before now.
        for (int day = 3; day >= 1; --day) {
            const EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Default"));
            entry->setDate(now.addingTimeInterval(-86400.0 * day));
            entry->setPlainText(QStringLiteral("Written %1 days ago").arg(day));
            // A failed assertion here leaves only this helper, not the test; the test's own check
            // for three rows catches that.
            ASSERT_TRUE(entry->save(false, false));
        }
        openJournal(0);
    }
    // The window may hold more than one timeline list, so the visible one is taken; null if there
    // is none.
    TimelineListView* list() const {
        for (auto* shown : window->findChildren<TimelineListView*>())
            if (shown->isVisible()) return shown;
        return nullptr;
    }
    // A part that is not on screen keeps its default values. Two such looks would compare equal,
    // so the caller first makes sure that the rows and the header are there.
    OpenJournalLook look() const {
        OpenJournalLook seen;
        if (TimelineListView* rows = list()) {
            // Paints at once instead of on a later pass of the event loop, so the list is up to
            // date before its rows are measured.
            rows->viewport()->repaint();
            for (int r = 0; r < rows->model()->rowCount(); ++r)
                seen.rows << rows->model()->index(r, 0).data(Qt::AccessibleTextRole).toString();
            seen.rowHeight = rows->visualRect(rows->model()->index(0, 0)).height();
        }
        if (EntryPageViewControllerV3* pager = shownPager()) {
            if (EntryContentViewControllerV3* page = pager->currentContentPage()) {
                seen.header = page->topTextLabel()->text();
                seen.textSize = page->contentTextView()->font().pointSizeF();
                seen.columnWidth = page->contentMaxWidth();
            }
            seen.firstPageEntry = pager->entryIndex(1);
        }
        return seen;
    }
};

// Each setting that redraws the open journal at once, stored and redrawn
// with its key as the settings pages do: every screen showing it changes,
// the others stay as they were.
TEST_P(SettingRedrawTest, EveryScreenShowingTheSettingShowsItsNewValue) {
    const SettingRedrawCase& c = GetParam();
    openDatedJournal();
    // Entry 1 is the middle one of three and sits on page 2 in both reading orders (3 - 2 = 1 and
    // 2 - 1 = 1). The same entry can therefore stay open when the order is reversed, and only
    // firstPageEntry gives the change away.
    selectEntry(1);
    pumpEvents(6);
    const OpenJournalLook before = look();
    ASSERT_EQ(before.rows.size(), 3);
    ASSERT_FALSE(before.header.isEmpty());

    SettingsV3::set(c.key, c.value);
    VCEntryDataSource& source = model();
    // Storing the value is not enough; the delegates are told which key changed and decide by it
    // what to redraw.
    source.notifyUiDelegates(
        [&source, &c](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceSettingDidChange(source, c.key); });
    pumpEvents(10);
    const OpenJournalLook after = look();
    EXPECT_EQ(!after.timelineEquals(before), c.timelineShows)
        << "rows " << before.rows.join(u'|').toStdString() << " -> " << after.rows.join(u'|').toStdString();
    EXPECT_EQ(!after.pageEquals(before), c.pageShows)
        << "header " << before.header.toStdString() << " -> " << after.header.toStdString() << ", size "
        << before.textSize << " -> " << after.textSize << ", width " << before.columnWidth << " -> "
        << after.columnWidth;
    // The pager's own list of settings must agree with the table, so a setting newly shown on the
    // page needs a change in both.
    EXPECT_EQ(EntryPageViewControllerV3::showsSetting(c.key), c.pageShows);
    EXPECT_EQ(shownPager()->currentContentPage()->refIndex, std::optional<qint64>(1)) << "the same entry stays open";
}

// Each value has to differ from the one in force when the journal opens, or nothing changes and
// the case fails. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingRedrawTest,
    ::testing::Values(
        SettingRedrawCase{"HiddenPreview", SettingsV3::Key::shouldHideEntryPreview, true, true, false},
        SettingRedrawCase{"OldestOnTop", SettingsV3::Key::prefersLatestFirstTimeline, false, true, false},
        SettingRedrawCase{"TimelineWeekday", SettingsV3::Key::preferredDateFormatTimeline, QStringLiteral("MMMMdEEEE"),
                          true, false},
        SettingRedrawCase{"PreviewSize", SettingsV3::Key::textSizePreview, 30.0, true, false},
        SettingRedrawCase{"PageDateFormat", SettingsV3::Key::preferredDateFormatEntryPage,
                          QStringLiteral("ddMMMMyyyy"), false, true},
        SettingRedrawCase{"PageTextSize", SettingsV3::Key::textSizeEditing, 30.0, false, true},
        SettingRedrawCase{"NarrowPage", SettingsV3::Key::entryPageMaxContentWidth, 968.0, false, true},
        SettingRedrawCase{"OldestOnFirstPage", SettingsV3::Key::prefersLatestFirstEntryPage, false, false, true}),
    [](const ::testing::TestParamInfo<SettingRedrawCase>& info) { return std::string(info.param.name); });

}  // namespace
