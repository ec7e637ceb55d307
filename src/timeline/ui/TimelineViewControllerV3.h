#pragma once

#include "core/Date.h"
#include "platform/ui/CalendarMonthView.h"
#include "platform/ui/ViewController.h"
#include "timeline/VCEntryDataSourceDelegate.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <functional>
#include <optional>

class ContextMenuBridge;
class QAction;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QThreadPool;
class QMenu;
class ProgressView;
class QToolButton;
class QVBoxLayout;
class SplitViewController;
class StoryboardSegue;
class TimelineEntryListModel;
class MyMonthCalendarView;
class TimelineCalendarDayCell;
class TimelineListView;
class TimelineRowDelegate;
struct VCEntryDataSourceStatus;

// The open journal's entries as a list, latest first, with the bar's
// actions, a header above the list and the loading status below it. A click
// on a row opens the entry, a second click closes it.
class TimelineViewControllerV3 : public ViewController,
                                 public VCEntryDataSourceDelegate,
                                 public CalendarMonthViewDataSource,
                                 public CalendarMonthViewDelegate {
    Q_OBJECT
public:
    enum class TimelineHeaderMode { none = 0, monthCalendar = 1, weekCalendar = 2, monthYearLabel = 3 };
    enum class ScrollPosition { top, middle, bottom };

    inline static const QString kStoryboardName = QStringLiteral("MainV3");
    inline static const QString kStoryboardIdentifier = QStringLiteral("TimelineViewControllerV3");
    inline static const QString kNavigationIdentifier = QStringLiteral("TimelineNavigationController");
    inline static const QString kSplitColumnIdentifier = QStringLiteral("TimelineNVC");
    inline static const QString kTransferSegue = QStringLiteral("transferJournalPicker");

    explicit TimelineViewControllerV3(QWidget* parent = nullptr);
    ~TimelineViewControllerV3() override;

    // Registers the screen and its stack in "MainV3".
    static void registerScreens();

    // The current time, replaceable for tests.
    static double now();
    static void setNowOverride(std::function<double()> now);

    // ---- Parts for the screen's own code and its tests
    TimelineListView* tableView() const { return m_tableView; }
    TimelineEntryListModel* listModel() const { return m_model; }
    TimelineRowDelegate* rowDelegate() const { return m_rowDelegate; }
    QLabel* bottomStatusLabel() const { return m_bottomStatusLabel; }
    ProgressView* bottomProgressView() const { return m_bottomProgressView; }
    qreal bottomProgressOpacity() const;
    QWidget* tableHeaderViewContainer() const { return m_tableHeaderViewContainer; }
    QWidget* calendarSlot() const { return m_calendarSlot; }
    MyMonthCalendarView* monthCalendarView() const { return m_monthCalendarView; }
    QLabel* calendarHeaderHeaderLabel() const { return m_calendarHeaderHeaderLabel; }
    QToolButton* calendarHeaderPreviousButton() const { return m_calendarHeaderPreviousButton; }
    QToolButton* calendarHeaderNextButton() const { return m_calendarHeaderNextButton; }
    QToolButton* calendarHeaderTodayButton() const { return m_calendarHeaderTodayButton; }
    QToolButton* calendarHeaderJumpButton() const { return m_calendarHeaderJumpButton; }
    QWidget* searchSlot() const { return m_searchSlot; }
    QAction* journalPickerBarButtonItem() const { return m_journalPickerBarButtonItem; }
    QAction* lockBarButtonItem() const { return m_lockBarButtonItem; }
    QAction* settingsBarButtonItem() const { return m_settingsBarButtonItem; }
    QAction* addBarButtonItem() const { return m_addBarButtonItem; }
    QAction* moreBarButtonItem() const { return m_moreBarButtonItem; }
    QAction* timelineViewBarButtonItem() const { return m_timelineViewBarButtonItem; }

    TimelineHeaderMode headerMode() const { return m_headerMode; }
    // The header's title and calendar fade in and out as the mode changes;
    // none when no fade runs.
    QAbstractAnimation* headerFade() const { return m_headerFade; }
    qreal headerLabelOpacity() const;
    qreal calendarOpacity() const;
    void setHeaderMode(TimelineHeaderMode mode);
    // The calendar's height for a mode.
    static int calendarHeight(TimelineHeaderMode mode);
    bool userScrolledTimelineSinceLoad() const { return m_userScrolledTimelineSinceLoad; }
    // The list's slide to a jump's row; none when no slide runs.
    QAbstractAnimation* slide() const { return m_slide; }
    static constexpr int kSlideMs = 250;
    EntryV3::Ptr transferObject() const { return m_transferObject; }

    // ---- Actions
    void switchJournalsTapped();
    void settingsTapped();
    void addEntryTapped();
    void timelineViewTapped();
    void lockTapped();
    void applyHeaderMode();
    // Tab goes through the bar, the search field, the header and its
    // calendar, then the list.
    void applyTabOrder();
    void setupMoreMenu();
    void openEntryPages();
    void updateUIForEntriesWithPendingUpdates();

    // ---- Jumps: scroll to a row (returned) without selecting anything;
    // none while a search is set.
    std::optional<int> jumpToOldestEntry();
    std::optional<int> jumpToLatestEntry();
    // The entry nearest to the date and its row; the row may lie beyond the
    // list's rows while the list catches up, and is then not scrolled to.
    std::optional<std::pair<EntryV3::Ptr, int>> jumpToClosestEntry(Date date, ScrollPosition position, bool byDay,
                                                                  bool byMonth, bool animated);
    std::optional<int> jumpToToday();
    // A new entry asked for from outside: made, dated and selected once the
    // journal accepts new entries.
    void consumeParkedNewEntry();

    // ---- Where the reader is: the journal, the open entry and the entry on
    // top of the list with how far its row reaches above the top.
    struct Place {
        std::optional<QString> group;
        std::optional<QString> openEntryID;
        std::optional<QString> topEntryID;
        int topOffset = 0;
    };
    // The place of the timeline shown last; only the journal when none shows.
    static Place shownPlace();
    // The next timeline to appear goes back to this place instead of its
    // own first position; the user moving the list first ends it.
    static void parkPlace(const Place& place);
    bool isRestoringPlace() const { return m_place.has_value(); }

    // Click, Return, Space on a row: opens its entry, or closes it when it is
    // the open one.
    void toggleSelection(int row);
    // Asks, then deletes the row's entry.
    void deleteRow(int row);
    // The row's context menu, filled but not shown.
    QMenu* makeContextMenu(int row);
    // The read-only page of the row's entry, shown beside its context menu;
    // none when no entry page offers a preview.
    QWidget* makeEntryPreview(int row);
    // Opens the row's context menu at a global position, with its preview.
    void showContextMenu(int row, const QPoint& at);

    // ---- Search field, refresh and full download
    QLineEdit* searchBar() const { return m_searchBar; }
    // Find (the Edit menu's, Ctrl+F from anywhere in the window): brings the
    // list forward and puts the keyboard in the search field, its text
    // selected. A slot, so the menu bar finds it without knowing the screen.
    Q_SLOT void findEntries();
    QAction* refreshAction() const { return m_refreshAction; }
    bool hasPendingAutoSearch() const { return m_searchBarAutoSearchTimer.isActive(); }
    bool isRefreshPending() const { return m_refreshPending; }
    void searchBarTextDidChange();
    void timerAutoSearch();
    void performSearch();
    void cancelSearch();
    // Whether the field may take the keyboard; refusing tells why and clears it.
    bool searchBarShouldBeginEditing();
    void handleRefreshControlTrigger();
    void handleRefresh();
    void triggerFullDownload();
    // The pool the full download's requests run on.
    static QThreadPool& fullDownloadPool();

    // ---- More menu
    ContextMenuBridge moreMenuBridge();
    QMenu* moreMenu() const;
    void performJumpAndAnnounce(const std::function<std::optional<int>()>& jump);
    void toggleTimelineSortOrder();

    // ---- Calendar header (TimelineViewControllerV3Calendar.cpp)
    // Reads the calendar's range and layout again, without an anchor.
    void reloadCalendar();
    // Moves the calendar to the days of the rows in view once the list stops.
    void updateCalendarForVisibleRows(bool animated);
    // After the rows were redrawn: the calendar reloads and follows them once
    // for all the redraws queued together (a load's end sends two in a row).
    void scheduleCalendarRefresh();
    // A jump's calendar move: no notification, animated unless a screen reader
    // runs or no calendar is shown.
    void scrollCalendarToDate(double secondsSince1970, bool animated);
    // Moves the calendar without telling it to the date and titles the month;
    // the list and a day click do not animate it under reduce motion.
    void scrollCalendar(Date date, bool animated);
    // The month title for the date, else the calendar's first shown day, else now.
    void updateMonthTitle(std::optional<double> secondsSince1970 = std::nullopt);
    void configureDayCell(TimelineCalendarDayCell* cell, const CalendarCellState& state);
    // The list moves to the entries of the calendar's month (none: the dates
    // in view now).
    void followVisibleMonth(const std::optional<CalendarVisibleDates>& visible, bool animated);
    // A day picked on the calendar or in the jump dialog: the list moves to
    // the nearest entry and the reader hears whether there was one.
    void jumpToCalendarDay(Date day);
    void goToPreviousCalendarPage();
    void goToNextCalendarPage();
    void goToTodayCalendarPage();
    void toggleJumpPrompt();

    // ---- Calendar data source and delegate
    CalendarConfiguration configureCalendar(CalendarMonthView* calendar) override;
    CalendarDayCell* cellForDate(CalendarMonthView* calendar, double date, const CalendarCellState& state,
                                 const IndexPath& indexPath) override;
    void willDisplayCell(CalendarMonthView* calendar, CalendarDayCell* cell, double date,
                         const CalendarCellState& state, const IndexPath& indexPath) override;
    void didSelectDate(CalendarMonthView* calendar, double date, CalendarDayCell* cell, const CalendarCellState& state,
                       const IndexPath& indexPath) override;
    void didScrollToPage(CalendarMonthView* calendar, const CalendarVisibleDates& visible) override;

    // ---- Data observer
    void entryDataSourceDidSelect(VCEntryDataSource&, const EntryV3::Ptr& entry, qint64 index) override;
    void entryDataSourceDidFinishQuery(VCEntryDataSource&, const QList<EntryV3::Ptr>& entries) override;
    void entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>& entries) override;
    void entryDataSourceDayTableDidChange(VCEntryDataSource&) override;

protected:
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void viewWillTransitionToSize(const QSize& size) override;
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override;

private:
    // A search closes the calendar header; clearing it brings the header back.
    void closeHeaderForSearch();
    void clearSearchAndRestoreHeader();
    void buildLayout();
    void buildBarItems();
    QWidget* buildHeaderContainer();
    QWidget* buildBottomBar();
    void buildSearchBar();
    void focusSearchBar();
    void statusDidChange(const VCEntryDataSourceStatus& status);
    void selectionDidChange(int row);
    void scrollToRow(int row, int hint);
    // "animated": a 0.25 s slide of the scroll bar, none with a screen reader
    // or reduced motion. A slide already bound for the same place goes on.
    void scrollToRowAnimated(int row, int hint, bool animated);
    std::optional<int> jumpToEnd(bool oldest);
    void scrollingEnded();
    void scheduleMoreMenu();
    void fadeOutProgress();
    void setProgressValue(int value);
    // 0.3 s after a 0.05 s pause: the header's title and calendar to the mode.
    void fadeHeader();
    void headerFadeEnded(bool closing);
    void updateTitle();
    void queryFinished();
    // Brings back what it can of the parked place; done once the top row and
    // the open entry are both back.
    void restorePlace();
    // The index of the row's entry in the live visible list; none when the
    // entry has left it.
    std::optional<qint64> liveIndex(int row) const;
    // In a split view with room for two columns: the entry pages sit beside
    // the list rather than over it.
    bool showsEntryPagesBeside() const;
    // The split view the screen sits in; none when alone in its stack.
    SplitViewController* splitView() const;
    // Calendar set-up at load, and its reload around the month in view.
    void setupCalendar();
    void reloadCalendarKeepingMonth();
    std::optional<double> lastVisibleMonthDate();
    // The accent of the calendar's days, which its header's symbols share.
    QColor calendarAccent() const;
    // The header's symbols in the accent, as the bar's items are in its tint.
    void tintCalendarHeaderButtons();

    TimelineListView* m_tableView = nullptr;
    TimelineEntryListModel* m_model = nullptr;
    TimelineRowDelegate* m_rowDelegate = nullptr;
    QWidget* m_searchSlot = nullptr;
    QWidget* m_tableHeaderViewContainer = nullptr;
    QWidget* m_calendarSlot = nullptr;
    MyMonthCalendarView* m_monthCalendarView = nullptr;
    QLabel* m_calendarHeaderHeaderLabel = nullptr;
    QToolButton* m_calendarHeaderPreviousButton = nullptr;
    QToolButton* m_calendarHeaderNextButton = nullptr;
    QToolButton* m_calendarHeaderTodayButton = nullptr;
    QToolButton* m_calendarHeaderJumpButton = nullptr;
    QColor m_calendarHeaderTint;
    QLabel* m_bottomStatusLabel = nullptr;
    ProgressView* m_bottomProgressView = nullptr;
    QGraphicsOpacityEffect* m_headerLabelOpacity = nullptr;
    QGraphicsOpacityEffect* m_calendarOpacity = nullptr;
    QPointer<QAbstractAnimation> m_headerFade;
    QPointer<QPropertyAnimation> m_slide;

    QAction* m_journalPickerBarButtonItem = nullptr;
    QAction* m_lockBarButtonItem = nullptr;
    QAction* m_settingsBarButtonItem = nullptr;
    QAction* m_addBarButtonItem = nullptr;
    QAction* m_moreBarButtonItem = nullptr;
    QAction* m_timelineViewBarButtonItem = nullptr;

    TimelineHeaderMode m_headerMode = TimelineHeaderMode::none;
    // The header a search closed, shown again when the search is cleared.
    std::optional<TimelineHeaderMode> m_headerModeBeforeSearch;
    bool m_userScrolledTimelineSinceLoad = false;
    // The list was last moved by the calendar: its end of scroll leaves the
    // calendar on the page the user chose, until the user moves the list or
    // the header changes.
    bool m_calendarLeadsList = false;
    // The day the user tapped (or jumped to) in the calendar, while it leads:
    // a new header shows that day's page, wherever its row sits in the list.
    std::optional<Date> m_tappedCalendarDay;
    bool m_firstAppear = false;
    bool m_firstRunDidCompleteQuery = false;
    bool m_calendarRefreshPending = false;
    EntryV3::Ptr m_transferObject;
    // The entry at the top of the list before a reset, and how far its row
    // reached above the top; the reset puts it back there.
    EntryV3::Ptr m_topEntryBeforeReset;
    int m_topOffsetBeforeReset = 0;
    std::optional<Place> m_place;
    bool m_placeTopRestored = false;
    QTimer m_periodicPendingUpdateTimer;
    QTimer m_moreMenuTimer;
    QTimer m_scrollQuietTimer;

    QLineEdit* m_searchBar = nullptr;
    QTimer m_searchBarAutoSearchTimer;
    bool m_searchEditingBegun = false;
    QAction* m_refreshAction = nullptr;
    bool m_refreshPending = false;
    QPointer<QMenu> m_moreMenu;

    friend class SearchBarEventFilter;
};
