/*
 * Puts the journal's entries on screen with bar items, a calendar header and a status line, and
 * keeps them in step with the shared VCEntryDataSource. The source reports to this screen as its
 * delegate, and the model's signals drive scrolling, calendar and menu; both links are made when
 * the screen loads or appears and cut when it disappears. Taps and keys mostly change the source's
 * selection, and the list follows from the signals that come back. A Place carries the open entry
 * and the top row over to the next timeline.
 */
#include "timeline/ui/TimelineViewControllerV3.h"

#include "core/Functions.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "platform/SystemImage.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TypeAhead.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/VCManager.h"
#include "timeline/TimelineCalendarHeader.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineEmptyState.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/EntryRowDelegate.h"

#include <QAction>
#include <QPointer>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Empty unless setNowOverride has put a clock in. The static inside the function is made at first
// use, so it does not depend on the order in which globals are set up.
std::function<double()>& nowOverride() {
    static std::function<double()> now;
    return now;
}

// The progress bar takes whole numbers, so the loaded fraction is scaled to this many steps.
constexpr int kProgressSteps = 10000;
// With less height than this for header and list together, applyHeaderMode shows the week instead
// of the month, whose calendar alone takes 300.
constexpr int kHeaderAndListMinimumHeight = 400;
// The bundled symbol a calendar header button draws.
const char* const kSymbolProperty = "penmoorSymbol";

}  // namespace

namespace {

// Holds what parkPlace left until a timeline appears for the first time. That one takes the place
// if it belongs to the current journal and empties the slot in either case.
std::optional<TimelineViewControllerV3::Place>& parkedPlace() {
    static std::optional<TimelineViewControllerV3::Place> place;
    return place;
}

// A QPointer turns null when the timeline is destroyed, so shownPlace can tell that there is no
// list left to ask.
QPointer<TimelineViewControllerV3>& lastShownTimeline() {
    static QPointer<TimelineViewControllerV3> shown;
    return shown;
}

}  // namespace

TimelineViewControllerV3::TimelineViewControllerV3(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("Timeline"));
    // Runs between viewDidAppear and viewDidDisappear; a hidden timeline does not poll its rows.
    m_periodicPendingUpdateTimer.setInterval(3000);
    connect(&m_periodicPendingUpdateTimer, &QTimer::timeout, this,
            &TimelineViewControllerV3::updateUIForEntriesWithPendingUpdates);
    // A load sends a status per entry: the menu is rebuilt at most every
    // 250 ms, and once more after the last status.
    m_moreMenuTimer.setSingleShot(true);
    m_moreMenuTimer.setInterval(250);
    connect(&m_moreMenuTimer, &QTimer::timeout, this, &TimelineViewControllerV3::setupMoreMenu);
    // The end of a scroll: 150 ms without movement.
    m_scrollQuietTimer.setSingleShot(true);
    m_scrollQuietTimer.setInterval(150);
    connect(&m_scrollQuietTimer, &QTimer::timeout, this, &TimelineViewControllerV3::scrollingEnded);
    // A new entry asked for from outside while the journal is open is made here at once.
    if (AppDelegate* app = AppDelegate::shared())
        connect(app, &AppDelegate::newEntryRequestParked, this, &TimelineViewControllerV3::consumeParkedNewEntry);
}

void TimelineViewControllerV3::scheduleMoreMenu() {
    // A running timer is left alone. Starting it again at each status would put the menu off for
    // as long as statuses keep coming.
    if (!m_moreMenuTimer.isActive()) m_moreMenuTimer.start();
}

void TimelineViewControllerV3::scrollingEnded() {
    updateCalendarForVisibleRows(true);
}

TimelineViewControllerV3::~TimelineViewControllerV3() {
    // The shared source can outlive this screen and must not call it afterwards. The model is
    // missing if the screen was never loaded.
    VCEntryDataSource::shared().removeDelegate(this);
    if (m_model) m_model->setObserving(false);
}

double TimelineViewControllerV3::now() {
    if (nowOverride()) return nowOverride()();
    // Seconds since the start of 1970, with the milliseconds as the fraction; an override has to
    // answer in the same unit.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// An empty function brings the system clock back.
void TimelineViewControllerV3::setNowOverride(std::function<double()> now) {
    nowOverride() = std::move(now);
}

qreal TimelineViewControllerV3::bottomProgressOpacity() const {
    return m_bottomProgressView ? m_bottomProgressView->opacity() : 0;
}

// ---- Set-up

void TimelineViewControllerV3::viewDidLoad() {
    ViewController::viewDidLoad();
    // Bar items and layout come first: the steps after them use the buttons, the header and the
    // model made there.
    buildBarItems();
    buildLayout();
    buildSearchBar();
    setupCalendar();
    setupMoreMenu();

    auto& source = VCEntryDataSource::shared();
    source.addDelegate(this);
    m_model->setObserving(true);

    // One journal and nowhere to switch to: no switcher.
    const bool multiJournal = SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal);
    // Any one of three things keeps the switcher: the setting for several journals, more than one
    // group found, or entries in another storage place. With the setting on, the groups are not
    // listed at all, as the condition stops at its first part.
    if (!multiJournal && EntryV3::listGroups(std::nullopt).size() <= 1 && !EntryV3::hasEntriesInAlternativeStorageURLs()) {
        QList<QAction*> left = navigationItem()->leftBarButtonItems();
        left.removeAll(m_journalPickerBarButtonItem);
        navigationItem()->setLeftBarButtonItems(left);
        m_journalPickerBarButtonItem->setVisible(false);
    }
    if (auto* navigation = qobject_cast<MyNavigationController*>(navigationController())) {
        navigation->setPrefersOpaqueBars(true);
        navigation->updateAppearance(false);
    }
    updateTitle();

    // The stored number is checked before the cast, because a value outside 0 to 3 stands for no
    // mode: a 7 opens the screen without a header.
    const qint64 stored = SettingsV3::intValue(SettingsV3::Key::defaultTimelineHeaderViewMode);
    setHeaderMode(stored >= 0 && stored <= 3 ? TimelineHeaderMode(stored) : TimelineHeaderMode::none);
    if (m_headerMode == TimelineHeaderMode::none) m_timelineViewBarButtonItem->setEnabled(false);
}

void TimelineViewControllerV3::buildBarItems() {
    // Symbols only: six labelled items do not fit the list's narrow column;
    // the label stays as tooltip and spoken name.
    auto makeItem = [this](const QString& label, const char* symbol) {
        auto* item = new QAction(SystemImage::named(QString::fromLatin1(symbol)), label, this);
        item->setToolTip(label);
        item->setIconText(label);
        return item;
    };
    // Returns the item it was given, so that making, connecting and storing an item fit in one
    // expression.
    auto wire = [this](QAction* item, void (TimelineViewControllerV3::*slot)()) {
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    m_journalPickerBarButtonItem = wire(makeItem(QStringLiteral("Journal Switcher"), "books.vertical"),
                                        &TimelineViewControllerV3::switchJournalsTapped);
    m_settingsBarButtonItem = wire(makeItem(QStringLiteral("Settings"), "gear"), &TimelineViewControllerV3::settingsTapped);
    m_addBarButtonItem = wire(makeItem(QStringLiteral("Add New Entry"), "plus"), &TimelineViewControllerV3::addEntryTapped);
    m_lockBarButtonItem = wire(makeItem(QStringLiteral("Lock App"), "lock"), &TimelineViewControllerV3::lockTapped);
    m_timelineViewBarButtonItem = wire(makeItem(QStringLiteral("Calendar View Toggle"), "calendar"),
                                       &TimelineViewControllerV3::timelineViewTapped);
    m_moreBarButtonItem = makeItem(QStringLiteral("More Actions"), "ellipsis.circle");
    // The keyring's last answer now, each later one as it comes: asking it
    // here could hold the window for as long as the keyring takes.
    m_lockBarButtonItem->setEnabled(VCManager::passcodeMayBeSet());
    // An answer can come after this method has returned, when the action may be gone; the QPointer
    // is null then.
    QPointer<QAction> lock(m_lockBarButtonItem);
    VCManager::watchStoredPasswordHash(m_lockBarButtonItem, [lock](const VCManager::StoredPasswordHash& stored) {
        if (lock) lock->setEnabled(!stored.none());
    });
    VCManager::askStoredPasswordHash(this);

    navigationItem()->setLeftBarButtonItems({m_journalPickerBarButtonItem, m_settingsBarButtonItem});
    navigationItem()->setRightBarButtonItems(
        {m_addBarButtonItem, m_lockBarButtonItem, m_timelineViewBarButtonItem, m_moreBarButtonItem});
}

// Stacks the search slot, the header, the list and the bottom bar, with the spare height going to
// the list, and connects the signals of list and model. Some of these connections depend on the
// order in which they are made.
void TimelineViewControllerV3::buildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The search field comes with the search.
    m_searchSlot = new QWidget(this);
    m_searchSlot->setObjectName(QStringLiteral("searchSlot"));
    new QVBoxLayout(m_searchSlot);
    m_searchSlot->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_searchSlot);

    layout->addWidget(buildHeaderContainer());

    m_model = new TimelineEntryListModel(VCEntryDataSource::shared(), this);
    m_tableView = new TimelineListView(this);
    // Set before modelReset is connected below. Qt calls slots in the order of their connection,
    // so the view has taken in the reset by the time the handlers here scroll it.
    m_tableView->setModel(m_model);
    m_rowDelegate = new EntryRowDelegate(m_tableView, m_model, this);
    m_tableView->setItemDelegate(m_rowDelegate);
    m_tableView->setEmptyTextProvider(&currentTimelineEmptyText);
    // Loading ends without a row change in an empty journal.
    connect(m_model, &TimelineEntryListModel::statusChanged, m_tableView->viewport(), qOverload<>(&QWidget::update));
    layout->addWidget(m_tableView, 1);
    connect(m_tableView, &TimelineListView::rowTriggered, this, &TimelineViewControllerV3::toggleSelection);
    // With an entry open beside the list, the keys that move in the list open the entry they reach.
    connect(m_tableView, &TimelineListView::currentRowMovedByKey, this, [this](int row) {
        // A slide still running would carry the list away from the row the key has reached.
        if (m_slide) m_slide->stop();
        auto& source = VCEntryDataSource::shared();
        // With no entry open, or with pages that would cover the list, the keys move the focus and
        // open nothing.
        if (!showsEntryPagesBeside() || !source.selectedIndex()) return;
        const auto index = liveIndex(row);
        // liveIndex can come back empty, and then nothing is opened. The entry that is already
        // open is not selected a second time.
        if (index && index != source.selectedIndex()) source.selectEntry(*index);
    });
    connect(m_tableView, &TimelineListView::deleteRequested, this, &TimelineViewControllerV3::deleteRow);
    connect(m_tableView, &TimelineListView::contextMenuRequested, this, &TimelineViewControllerV3::showContextMenu);
    connect(m_tableView, &TimelineListView::userScrolled, this, [this] {
        // The user's own scroll outranks the jump to today in queryFinished and a place still
        // waiting to be restored, so the flag is set and the place dropped.
        m_userScrolledTimelineSinceLoad = true;
        m_place.reset();
        // The user takes the list over from a running slide.
        if (m_slide) m_slide->stop();
        // Starting a running timer counts its 150 ms from zero again, so scrollingEnded waits for
        // the last movement.
        m_scrollQuietTimer.start();
    });

    // A reset keeps the entry that was on top on top.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The entry is remembered and not its row number, as a reset can give it another one.
        const QModelIndex top = m_tableView->indexAt(QPoint(1, 1));
        m_topEntryBeforeReset = top.isValid() ? m_model->entryAt(top.row()) : nullptr;
        m_topOffsetBeforeReset = top.isValid() ? m_tableView->visualRect(top).top() : 0;
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The remembered entry is cleared as it is read, so it serves this reset and no later one.
        const int row = m_model->rowOf(std::exchange(m_topEntryBeforeReset, nullptr));
        // Row 0 or a negative row leaves the list where the reset has put it.
        if (row <= 0) return;
        m_tableView->scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
        QScrollBar* bar = m_tableView->verticalScrollBar();
        // A row that began 20 pixels above the edge has an offset of -20, so the bar goes 20
        // beyond the position at the top and the row is cut as before.
        bar->setValue(bar->value() - m_topOffsetBeforeReset);
    });
    connect(m_model, &TimelineEntryListModel::statusChanged, this, &TimelineViewControllerV3::statusDidChange);
    connect(m_model, &TimelineEntryListModel::selectionChanged, this, [this](int row, const EntryV3::Ptr& entry) {
        // Another entry opened meanwhile (a new one, a click): the place is given up.
        if (m_place && entry && m_place->openEntryID != entry->entryID()) m_place.reset();
        // Coming back to a place, the list stays where it was, not around the entry.
        if (m_place) {
            restorePlace();
            return;
        }
        selectionDidChange(row);
    });
    // The rows come anew as the journal loads: the place is taken up again.
    const auto placeLater = [this] {
        // Queued, so that it runs after the other slots of the same reset.
        if (m_place) QMetaObject::invokeMethod(this, [this] { restorePlace(); }, Qt::QueuedConnection);
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, placeLater);
    connect(m_model, &TimelineEntryListModel::reselectRequested, this,
            [this](int row) { scrollToRow(row, QAbstractItemView::PositionAtCenter); });
    connect(m_model, &TimelineEntryListModel::rowInsertedAt, this, [this](int row) {
        // The scroll comes first, because the calendar update below goes by the rows in view.
        scrollToRow(row, QAbstractItemView::PositionAtCenter);
        scheduleMoreMenu();
        reloadCalendar();
        updateCalendarForVisibleRows(true);
    });
    connect(m_model, &TimelineEntryListModel::rowRemovedAt, this, [this](int) {
        scheduleMoreMenu();
        reloadCalendar();
        updateCalendarForVisibleRows(true);
    });
    connect(m_model, &TimelineEntryListModel::rowsRefreshed, this, &TimelineViewControllerV3::scheduleCalendarRefresh);

    layout->addWidget(buildBottomBar());
}

QWidget* TimelineViewControllerV3::buildHeaderContainer() {
    m_tableHeaderViewContainer = new QWidget(this);
    m_tableHeaderViewContainer->setObjectName(QStringLiteral("tableHeaderViewContainer"));
    m_tableHeaderViewContainer->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_tableHeaderViewContainer);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    m_calendarHeaderHeaderLabel = new QLabel(QStringLiteral("---"), m_tableHeaderViewContainer);
    m_calendarHeaderHeaderLabel->setObjectName(QStringLiteral("calendarHeaderHeaderLabel"));
    QFont titleFont = m_calendarHeaderHeaderLabel->font();
    titleFont.setBold(true);
    m_calendarHeaderHeaderLabel->setFont(titleFont);
    // Faded in when a header mode shows it.
    m_headerLabelOpacity = new QGraphicsOpacityEffect(m_calendarHeaderHeaderLabel);
    // Starting at 0 lets fadeHeader see that the label is not shown when the screen loads without
    // a header.
    m_headerLabelOpacity->setOpacity(0);
    m_calendarHeaderHeaderLabel->setGraphicsEffect(m_headerLabelOpacity);
    row->addWidget(m_calendarHeaderHeaderLabel, 1);
    // Bundled symbols, like the bar items: the icon theme may lack these names.
    auto makeButton = [this, row](const QString& label, const char* symbol) {
        auto* button = new QToolButton(m_tableHeaderViewContainer);
        button->setIcon(SystemImage::named(QString::fromLatin1(symbol)));
        // Kept on the button so that tintCalendarHeaderButtons can draw the same symbol again in
        // another colour.
        button->setProperty(kSymbolProperty, QString::fromLatin1(symbol));
        button->setAccessibleName(label);
        button->setToolTip(label);
        button->setAutoRaise(true);
        row->addWidget(button);
        return button;
    };
    m_calendarHeaderPreviousButton = makeButton(QStringLiteral("Previous Calendar Page"), "chevron.left");
    m_calendarHeaderNextButton = makeButton(QStringLiteral("Next Calendar Page"), "chevron.right");
    m_calendarHeaderTodayButton = makeButton(QStringLiteral("Today Calendar Page"), "calendar.badge.clock");
    m_calendarHeaderJumpButton = makeButton(QStringLiteral("Jump to Date..."), "calendar");
    column->addLayout(row);

    // The calendar comes with the calendar header.
    m_calendarSlot = new QWidget(m_tableHeaderViewContainer);
    m_calendarSlot->setObjectName(QStringLiteral("calendarSlot"));
    // Closed until applyHeaderMode gives it the height of the chosen mode.
    m_calendarSlot->setFixedHeight(0);
    column->addWidget(m_calendarSlot);
    return m_tableHeaderViewContainer;
}

QColor TimelineViewControllerV3::calendarAccent() const {
    return TimelineCalendarHeader::accentColor(traitCollection(), palette().color(QPalette::Highlight));
}

void TimelineViewControllerV3::tintCalendarHeaderButtons() {
    // Like the navigation bar's items: the symbol in one colour, which the
    // style dims for a disabled button. The bar's own tint suits the bar's
    // fill; on the list's ground the symbols take the calendar's accent.
    const QColor tint = calendarAccent();
    // The icons are drawn again for a new colour and not otherwise, so calling this often costs
    // little.
    if (tint == m_calendarHeaderTint) return;
    m_calendarHeaderTint = tint;
    for (QToolButton* button : {m_calendarHeaderPreviousButton, m_calendarHeaderNextButton, m_calendarHeaderTodayButton,
                                m_calendarHeaderJumpButton})
        button->setIcon(BarItems::tinted(SystemImage::named(button->property(kSymbolProperty).toString()), tint,
                                         button->iconSize()));
}

QWidget* TimelineViewControllerV3::buildBottomBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(8, 2, 8, 6);
    column->setSpacing(2);

    m_bottomProgressView = new ProgressView(bar);
    m_bottomProgressView->setRange(0, kProgressSteps);
    m_bottomProgressView->setValue(0);
    m_bottomProgressView->setAccessibleName(QStringLiteral("Loading Progress"));
    // statusDidChange shows the bar with a loading status and fades it out when the load is over.
    m_bottomProgressView->setOpacity(0);
    column->addWidget(m_bottomProgressView);

    m_bottomStatusLabel = new QLabel(QStringLiteral("Ready"), bar);
    m_bottomStatusLabel->setObjectName(QStringLiteral("bottomStatusLabel"));
    m_bottomStatusLabel->setAlignment(Qt::AlignCenter);
    // A longer notice stays whole in a narrow window.
    m_bottomStatusLabel->setWordWrap(true);
    QFont small = m_bottomStatusLabel->font();
    small.setPixelSize(13);
    m_bottomStatusLabel->setFont(small);
    m_bottomStatusLabel->setAccessibleName(QStringLiteral("Ready"));
    column->addWidget(m_bottomStatusLabel);
    return bar;
}

void TimelineViewControllerV3::updateTitle() {
    const auto group = VCEntryDataSource::shared().group();
    const bool multiJournal = SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal);
    QString title = QStringLiteral("Timeline");
    // The group "Default" keeps the plain title while several journals are not allowed. Any other
    // group gives its name, so "Work" is shown as "Work", or as "Work Timeline" with a screen
    // reader running.
    if (group && !(*group == QStringLiteral("Default") && !multiJournal)) {
        title = *group;
        if (Accessibility::isScreenReaderRunning()) title += QStringLiteral(" Timeline");
    }
    navigationItem()->setTitle(title);
}

// ---- Appearance

void TimelineViewControllerV3::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // With the window's own toolbar the list column needs no bar of its own.
    if (NavigationController* navigation = navigationController()) {
        // Both must hold, the setting and a split view above this screen; otherwise the list's own
        // bar stays.
        const bool windowToolbar = SettingsV3::boolValue(SettingsV3::Key::prefersMacNativeToolbar) && splitView();
        navigation->setNavigationBarHidden(windowToolbar, !windowToolbar);
    }
    if (QWidget* shown = window(); shown && shown != this) shown->setWindowTitle(title());
    print(QStringLiteral("Timeline now visible."));
    auto& source = VCEntryDataSource::shared();
    // Back from the entry pages that covered the list: nothing stays open,
    // so a click on the row opens its entry again instead of closing it.
    if (!showsEntryPagesBeside() && source.selectedIndex()) {
        source.selectEntry(std::nullopt);
        print(QStringLiteral("Auto-deselected entry: Timeline appeared while not in split view."));
    }
    // viewDidDisappear takes both links away, so each return has to make them again.
    source.addDelegate(this);
    m_model->setObserving(true);
    if (!m_firstAppear) {
        // Once for each screen: a later return leaves the list where the user had it.
        m_firstAppear = true;
        if (std::optional<Place>& parked = parkedPlace(); parked && parked->group == EntryV3::currentDiaryGroup())
            m_place = std::exchange(parked, std::nullopt);
        // Emptied even if it was not taken, so that a place in another journal does not turn up in
        // a later timeline.
        parkedPlace().reset();
        if (m_place)
            restorePlace();
        else if (SettingsV3::boolValue(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline))
            jumpToToday();
    }
    // From now on shownPlace reads the top row from this screen's list.
    lastShownTimeline() = this;
    if (!m_firstRunDidCompleteQuery) {
        // The query may have ended before this screen became a delegate, and then no call would
        // follow. Entries that are all loaded are taken as its end; an empty list passes this test
        // too.
        const auto& entries = source.entries();
        if (std::all_of(entries.begin(), entries.end(), [](const EntryV3::Ptr& e) { return e->loaded(); }))
            queryFinished();
    }
    // One timer, started again at each appearance.
    m_periodicPendingUpdateTimer.start();
    updateTitle();
    applyTabOrder();
    // The list is what the keys act on; the bar is a Tab away.
    if (!m_tableView->hasFocus() && (!focusWidget() || !focusWidget()->isVisible()))
        m_tableView->setFocus(Qt::OtherFocusReason);
    Accessibility::postScreenChanged(m_tableView);
    // Takes up a request made before this screen was shown. Later ones come through the signal
    // connected in the constructor.
    consumeParkedNewEntry();
}

// Walks up the parents at each call and stores nothing, so the answer stays right when the screen
// is moved into or out of a split view.
SplitViewController* TimelineViewControllerV3::splitView() const {
    for (QWidget* above = parentWidget(); above; above = above->parentWidget())
        if (auto* split = qobject_cast<SplitViewController*>(above)) return split;
    return nullptr;
}

bool TimelineViewControllerV3::showsEntryPagesBeside() const {
    // In a compact width the pages are taken to cover the list, even inside a split view.
    return splitView() && traitCollection().horizontalSizeClass != UserInterfaceSizeClass::Compact;
}

void TimelineViewControllerV3::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    print(QStringLiteral("Timeline no longer visible."));
    // The title is taken back only if it is still this screen's; one that another screen has set
    // meanwhile stays.
    if (QWidget* shown = window(); shown && shown != this && shown->windowTitle() == title())
        shown->setWindowTitle(QGuiApplication::applicationDisplayName());
    m_periodicPendingUpdateTimer.stop();
    VCEntryDataSource::shared().removeDelegate(this);
    m_model->setObserving(false);
}

void TimelineViewControllerV3::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // The month is the mode that depends on the height. applyHeaderMode turns it into the week but
    // not back, so making the window larger again does not bring the month back here.
    if (m_headerMode == TimelineHeaderMode::monthCalendar) applyHeaderMode();
    reloadCalendarKeepingMonth();
}

// ---- Header

int TimelineViewControllerV3::calendarHeight(TimelineHeaderMode mode) {
    // Modes without a calendar get 0, which closes the slot in the header.
    switch (mode) {
    case TimelineHeaderMode::monthCalendar:
        return 300;
    case TimelineHeaderMode::weekCalendar:
        return 60;
    default:
        return 0;
    }
}

void TimelineViewControllerV3::setHeaderMode(TimelineHeaderMode mode) {
    // Stored before applyHeaderMode, which may still change it: a month that does not fit becomes
    // the week.
    m_headerMode = mode;
    // A new header shows the tapped day when the calendar leads since a tap,
    // else the days of the rows in view, whatever page a page turn left the
    // old one on.
    m_calendarLeadsList = m_tappedCalendarDay.has_value();
    applyHeaderMode();
}

void TimelineViewControllerV3::applyHeaderMode() {
    // There is nothing to arrange until buildLayout has made the list.
    if (!m_tableView) return;
    auto& source = VCEntryDataSource::shared();
    if (m_headerMode == TimelineHeaderMode::monthCalendar) {
        // The month gives way to the week in a low window, in too little height for header and
        // list together, and while a search or date filter is on. The mode itself is changed, so
        // the next tap on the calendar button goes on from the week.
        const int headerAndList = m_tableHeaderViewContainer->height() + m_tableView->height();
        const bool compactHeight = window() && window()->height() < InterfaceStyle::compactHeightLimit;
        // The heights count once the layout has placed the list (at the
        // latest as the screen is first shown, before it is visible).
        const bool laidOut = isVisible() || m_tableView->testAttribute(Qt::WA_Resized);
        if (compactHeight || (laidOut && headerAndList < kHeaderAndListMinimumHeight) || source.filterQuery() ||
            source.filterRange())
            m_headerMode = TimelineHeaderMode::weekCalendar;
    }
    const bool calendar =
        m_headerMode == TimelineHeaderMode::monthCalendar || m_headerMode == TimelineHeaderMode::weekCalendar;
    for (QToolButton* button : {m_calendarHeaderPreviousButton, m_calendarHeaderNextButton, m_calendarHeaderTodayButton,
                                m_calendarHeaderJumpButton})
        button->setVisible(calendar);
    m_calendarSlot->setFixedHeight(calendarHeight(m_headerMode));
    // Closing, the header stays until its title has faded out.
    if (m_headerMode != TimelineHeaderMode::none) m_tableHeaderViewContainer->setVisible(true);
    navigationItem()->setLargeTitleDisplayMode(m_headerMode == TimelineHeaderMode::none
                                                   ? NavigationItem::LargeTitleDisplayMode::Always
                                                   : NavigationItem::LargeTitleDisplayMode::Never);
    if (isVisible()) applyTabOrder();
    if (m_headerMode != TimelineHeaderMode::none) {
        // The days are loaded before the calendar is moved. A tapped day decides where it goes;
        // without one the rows in view do.
        reloadCalendar();
        if (m_tappedCalendarDay)
            scrollCalendar(*m_tappedCalendarDay, false);
        else
            updateCalendarForVisibleRows(false);
    }
    fadeHeader();
}

void TimelineViewControllerV3::fadeHeader() {
    // A fade cut short still ends as if it had run to its end.
    if (m_headerFade) {
        const bool wasClosing = m_headerFade->property("closing").toBool();
        // stop() does not emit finished, so the end is run by hand. The direction is read first
        // because the group is deleted once it has stopped.
        m_headerFade->stop();
        headerFadeEnded(wasClosing);
    }
    const bool closing = m_headerMode == TimelineHeaderMode::none;
    // Both opacities must be 0 to skip the fade; with the calendar still showing, the header has
    // to fade as usual.
    if (closing && headerLabelOpacity() == 0 && calendarOpacity() == 0) {
        // Nothing shown to fade out (a screen loaded without a header).
        headerFadeEnded(true);
        return;
    }
    auto* fade = new QSequentialAnimationGroup(this);
    fade->setProperty("closing", closing);
    fade->addPause(50);
    auto* together = new QParallelAnimationGroup(fade);
    for (QGraphicsOpacityEffect* effect : {m_headerLabelOpacity, m_calendarOpacity}) {
        if (!effect) continue;
        // headerFadeEnded switches an effect off at full opacity, and it would not show the fade
        // until it is on again.
        effect->setEnabled(true);
        auto* alpha = new QPropertyAnimation(effect, "opacity", together);
        alpha->setDuration(300);
        // No start value is set, so the animation begins at the present opacity: a fade that was
        // cut short at 0.4 goes on from 0.4.
        alpha->setEndValue(closing ? 0.0 : 1.0);
    }
    connect(fade, &QAbstractAnimation::finished, this, [this, closing] { headerFadeEnded(closing); });
    m_headerFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TimelineViewControllerV3::headerFadeEnded(bool closing) {
    if (closing) {
        // The mode is checked again because a new one may have been chosen during the fade. A
        // closing fade cut short by opening the month must not hide the header.
        if (m_headerMode == TimelineHeaderMode::none) m_tableHeaderViewContainer->setVisible(false);
    } else {
        reloadCalendar();
        updateCalendarForVisibleRows(false);
    }
    // Fully shown, the label and calendar paint directly again.
    for (QGraphicsOpacityEffect* effect : {m_headerLabelOpacity, m_calendarOpacity})
        if (effect) effect->setEnabled(effect->opacity() < 1.0);
}

qreal TimelineViewControllerV3::headerLabelOpacity() const {
    // A missing effect leaves the label painted in full, which counts as 1.
    return m_headerLabelOpacity ? m_headerLabelOpacity->opacity() : 1;
}

qreal TimelineViewControllerV3::calendarOpacity() const {
    return m_calendarOpacity ? m_calendarOpacity->opacity() : 1;
}

void TimelineViewControllerV3::applyTabOrder() {
    // Collected in the order Tab should follow: bar items, search field, header, and the list at
    // the end.
    QList<QWidget*> chain;
    if (NavigationController* navigation = navigationController()) {
        // The bar's buttons are found through their default action, which is the item each one
        // stands for.
        const QList<QToolButton*> buttons = navigation->navigationBar()->findChildren<QToolButton*>();
        for (QAction* item : {m_journalPickerBarButtonItem, m_settingsBarButtonItem, m_addBarButtonItem,
                              m_lockBarButtonItem, m_timelineViewBarButtonItem, m_moreBarButtonItem})
            for (QToolButton* button : buttons)
                if (button->defaultAction() == item) {
                    // A tool bar keeps its buttons out of the Tab chain; these are the screen's commands.
                    button->setFocusPolicy(Qt::TabFocus);
                    chain << button;
                }
    }
    for (QWidget* part : {m_searchSlot, m_tableHeaderViewContainer})
        for (QWidget* inside : part->findChildren<QWidget*>())
            if (inside->focusPolicy() & Qt::TabFocus) chain << inside;
    chain << m_tableView;
    // Each call links one pair, so the pairs go from front to back: for A, B and C first A to B,
    // then B to C.
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));
}

void TimelineViewControllerV3::timelineViewTapped() {
    // Indexed by the number of the present mode, so the order here must follow the enum: none
    // leads to the month, the month to the week, the week to the label and the label to none.
    // Where the month does not fit, a tap from none gives the week and the next one the label.
    static const TimelineHeaderMode next[] = {TimelineHeaderMode::monthCalendar, TimelineHeaderMode::weekCalendar,
                                              TimelineHeaderMode::monthYearLabel, TimelineHeaderMode::none};
    // The header chosen now is the one a cleared search returns to.
    m_headerModeBeforeSearch.reset();
    setHeaderMode(next[int(m_headerMode)]);
    QString text;
    switch (m_headerMode) {
    case TimelineHeaderMode::none:
        text = QStringLiteral("Calendar view closed.");
        break;
    case TimelineHeaderMode::monthCalendar:
        text = QStringLiteral("Month calendar view opened.");
        break;
    case TimelineHeaderMode::weekCalendar:
        text = QStringLiteral("Week calendar view opened.");
        break;
    case TimelineHeaderMode::monthYearLabel:
        text = QStringLiteral("Calendar heading-only view opened.");
        break;
    }
    // Queued, so that it is spoken after the tap has been dealt with. The text is copied into the
    // lambda because the local variable is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            Accessibility::postScreenChanged(text);
            Accessibility::postScreenChanged(m_timelineViewBarButtonItem);
        },
        Qt::QueuedConnection);
}

// ---- Bar actions

void TimelineViewControllerV3::switchJournalsTapped() {
    // Every command checks the lock itself: the covered screen's buttons are
    // reachable by other roads than a click (assistive technology, say).
    if (VCManager::appLocked()) return;
    ViewController* launch = VCManager::launchViewController();
    if (!launch) return;
    // Used by both branches below: passed to dismiss if a screen is presented over the launch
    // screen, called at once if not.
    auto close = [] { VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.showJournalPicker(); }); };
    if (launch->presentedViewController())
        launch->dismiss(true, close);
    else
        close();
}

void TimelineViewControllerV3::settingsTapped() {
    VCManager::openSettings();
}

void TimelineViewControllerV3::addEntryTapped() {
    if (VCManager::appLocked()) return;
    auto& source = VCEntryDataSource::shared();
    // A search or date filter could leave the new entry out of the list, so it is cleared before
    // the entry is made.
    if (source.filterQuery() || source.filterRange()) cancelSearch();
    const EntryV3::Ptr entry = source.createEntry();
    if (!entry) return;
    const qint64 index = source.entries().indexOf(entry);
    // Out of the list shown, it opens no page to type in.
    if (index < 0) return;
    // What is typed from here on is the new entry's text.
    TypeAhead::hold();
    // Selecting comes last because it leads to entryDataSourceDidSelect, which opens the entry's
    // pages.
    source.selectEntry(index);
}

void TimelineViewControllerV3::lockTapped() {
    // By the last answer, asked again for the next tap; a keyring that cannot
    // be read may hold a passcode, so it locks.
    VCManager::askStoredPasswordHash(this);
    // Without a passcode nothing is locked, and the button goes off until an answer reports a
    // stored one.
    if (!VCManager::passcodeMayBeSet()) {
        m_lockBarButtonItem->setEnabled(false);
        return;
    }
    VCManager::setAppLocked(true);
    VCManager::authenticateIfNeeded(false, true);
}

// Runs every three seconds while the timeline is shown. It redraws the rows in view that are not
// complete yet, has the source put its entries in order, and asks for data again if an entry is
// still not available.
void TimelineViewControllerV3::updateUIForEntriesWithPendingUpdates() {
    auto& source = VCEntryDataSource::shared();
    const QRect visible = m_tableView->viewport()->rect();
    const int first = m_tableView->indexAt(visible.topLeft()).row();
    int last = m_tableView->indexAt(visible.bottomLeft()).row();
    // A list shorter than its viewport has no row at the bottom edge, which gives -1; the model's
    // last row is used then.
    if (last < 0) last = m_model->rowCount() - 1;
    // Negative for an empty list, which has no row to redraw.
    if (first >= 0) {
        for (int row = first; row <= last; ++row) {
            const EntryV3::Ptr entry = m_model->entryAt(row);
            if (!entry) continue;
            const auto state = m_rowDelegate->rowState(entry);
            // One signal for each row: for a single index TimelineListView leaves the redraw to
            // the item view, while a range repaints the whole viewport.
            if (!state.available || !state.imageStateValid)
                emit m_model->dataChanged(m_model->index(row), m_model->index(row));
        }
    }
    // Reordering can change the row numbers, so it waits until the loop over them is done.
    source.reorderEntries();
    const auto& entries = source.entries();
    if (std::any_of(entries.begin(), entries.end(), [](const EntryV3::Ptr& e) { return !e->available(); }))
        source.queryEntriesData(false);
}

// ---- Observer reactions

void TimelineViewControllerV3::entryDataSourceDidSelect(VCEntryDataSource&, const EntryV3::Ptr&, qint64) {
    openEntryPages();
}

void TimelineViewControllerV3::entryDataSourceDidFinishQuery(VCEntryDataSource&, const QList<EntryV3::Ptr>&) {
    queryFinished();
}

void TimelineViewControllerV3::entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>&) {
    // A place waiting to be restored outranks the jump to today. That jump is not the user's
    // scroll, so the flag is cleared after it and queryFinished is free to jump again.
    if (m_place) {
        restorePlace();
        return;
    }
    if (!SettingsV3::boolValue(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline)) return;
    jumpToToday();
    m_userScrolledTimelineSinceLoad = false;
}

void TimelineViewControllerV3::entryDataSourceDayTableDidChange(VCEntryDataSource&) {
    reloadCalendar();
}

void TimelineViewControllerV3::queryFinished() {
    if (!m_firstRunDidCompleteQuery) {
        // Set before restorePlace is called below, which does not let go of the place until the
        // first query is complete. It also keeps the announcement to one for each screen.
        m_firstRunDidCompleteQuery = true;
        Accessibility::announce(QStringLiteral("Timeline Load Complete."));
    }
    if (m_place) {
        restorePlace();
        // Loaded: what is not back now never comes.
        m_place.reset();
    }
    // The user has moved the list during the load, so neither a jump nor a change of focus for the
    // screen reader follows.
    if (m_userScrolledTimelineSinceLoad) return;
    // A top row brought back from a place outranks the setting that opens the list at today.
    if (!m_placeTopRestored && SettingsV3::boolValue(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline))
        jumpToToday();
    Accessibility::postScreenChanged(m_tableView);
}

// Journal and open entry come from shared state, so they are filled in even if no timeline is
// left. The top row needs a living list and stays empty without one or without rows.
TimelineViewControllerV3::Place TimelineViewControllerV3::shownPlace() {
    Place place;
    place.group = EntryV3::currentDiaryGroup();
    if (const EntryV3::Ptr open = VCEntryDataSource::shared().selectedEntry()) place.openEntryID = open->entryID();
    TimelineViewControllerV3* shown = lastShownTimeline();
    if (!shown || !shown->m_tableView) return place;
    const QModelIndex top = shown->m_tableView->indexAt(QPoint(1, 1));
    if (const EntryV3::Ptr entry = top.isValid() ? shown->m_model->entryAt(top.row()) : nullptr) {
        place.topEntryID = entry->entryID();
        place.topOffset = shown->m_tableView->visualRect(top).top();
    }
    return place;
}

void TimelineViewControllerV3::parkPlace(const Place& place) {
    // Replaces a place parked earlier. Nothing moves until a new timeline appears for the first
    // time.
    parkedPlace() = place;
}

// Brings back as much of the place as the rows loaded so far allow, so it is called again after
// reloads, model resets and selection changes. Each call looks the entries up anew, and one that
// has not arrived yet is left for a later call.
void TimelineViewControllerV3::restorePlace() {
    if (!m_place) return;
    // Goes by the entry's ID and not by a row or an object, as neither has to be the same after
    // the journal was opened again. Gives -1 when there is no ID or no such entry.
    const auto rowOfID = [this](const std::optional<QString>& id) {
        if (!id) return -1;
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (const EntryV3::Ptr entry = m_model->entryAt(row); entry && entry->entryID() == id) return row;
        return -1;
    };
    auto& source = VCEntryDataSource::shared();
    // Beside the list only: pages over the list would hide the place it keeps.
    if (!showsEntryPagesBeside()) m_place->openEntryID.reset();
    // A place without an entry to open has this part done from the start.
    bool entryBack = !m_place->openEntryID;
    if (!entryBack) {
        const EntryV3::Ptr open = source.selectedEntry();
        entryBack = open && open->entryID() == m_place->openEntryID;
        // Only into an empty selection: what the user opened meanwhile stays.
        if (!entryBack && !open) {
            const int row = rowOfID(m_place->openEntryID);
            if (const auto index = row >= 0 ? liveIndex(row) : std::nullopt) {
                // Once: a later selection is the user's.
                m_place->openEntryID.reset();
                source.selectEntry(*index);
                entryBack = true;
            }
        }
    }
    if (const int row = rowOfID(m_place->topEntryID); row >= 0) {
        // A running slide would move the list off the position set here.
        if (m_slide) m_slide->stop();
        m_tableView->scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
        QScrollBar* bar = m_tableView->verticalScrollBar();
        bar->setValue(bar->value() - m_place->topOffset);
        m_placeTopRestored = true;
    }
    // Until the first query is complete, more rows can arrive and shift the list, so the place is
    // kept even when entry and top row are both back.
    if (entryBack && (m_placeTopRestored || !m_place->topEntryID) && m_firstRunDidCompleteQuery) m_place.reset();
}

void TimelineViewControllerV3::statusDidChange(const VCEntryDataSourceStatus& status) {
    using Case = VCEntryDataSourceStatus::Case;
    if (status.kind == Case::loading) {
        m_bottomProgressView->setOpacity(1);
        // A total of 0 counts as no progress and avoids a division by zero. With 30 of 120 entries
        // loaded the fraction is 0.25 and the bar stands at step 2500.
        const double fraction = status.total > 0 ? double(status.count) / double(status.total) : 0;
        setProgressValue(int(fraction * kProgressSteps));
    } else if (status.kind != Case::busy && m_bottomProgressView->opacity() != 0) {
        // A busy status leaves the bar as it is; the other kinds end it if it still shows.
        fadeOutProgress();
    }
    scheduleMoreMenu();

    QString text = status.description();
    if (status.kind == Case::ready) {
        // Only the ready text is replaced. The note about entries that are away comes first, and
        // the warning about the folder is considered when there is no such note.
        const std::optional<QString> group = VCEntryDataSource::shared().group();
        // The journal lists only the part in sight; the person learns the rest is not lost.
        const std::optional<int> away = group ? EntryV3::entriesInAbsentLocation(*group) : std::nullopt;
        // A count of 0 gives a sentence without a number, 1 gives "1 more entry waits" and 3 gives
        // "3 more entries wait".
        if (away)
            text = (*away == 0 ? QStringLiteral("More entries wait")
                               : *away == 1 ? QStringLiteral("1 more entry waits")
                                            : QStringLiteral("%1 more entries wait").arg(*away)) +
                   QStringLiteral(" in the cloud folder, which is away; they come back with it.");
        else if (Functions::shouldWarnICloudDataLoadFailure())
            text = QStringLiteral("Error: Cloud Folder Not Accessible!");
    }
    m_bottomStatusLabel->setText(text);
    // The spoken name follows the text, or a screen reader would go on saying "Ready".
    m_bottomStatusLabel->setAccessibleName(text);
}

void TimelineViewControllerV3::setProgressValue(int value) {
    // A progress bar paints itself at once for each new value: one paint per
    // report on the main thread. The value is taken now and painted with the
    // next frame.
    m_bottomProgressView->setUpdatesEnabled(false);
    m_bottomProgressView->setValue(value);
    // Turning updates on again schedules a repaint, so the new value shows without a further call.
    m_bottomProgressView->setUpdatesEnabled(true);
}

void TimelineViewControllerV3::fadeOutProgress() {
    // Several statuses can arrive during a fade, and each would start it over.
    if (m_bottomProgressView->isFading()) return;
    // Filled up first, so the bar does not vanish half full if the last report fell short of the
    // total.
    setProgressValue(kProgressSteps);
    // With reduced motion the duration is 0 and the bar goes without a visible fade.
    m_bottomProgressView->fadeOut(Accessibility::isReduceMotionEnabled() ? 0 : 500);
}

void TimelineViewControllerV3::selectionDidChange(int row) {
    // A negative row means there is nothing to scroll to, so the list stays where it is.
    if (row < 0) return;
    // The month calendar takes much of the height, so the row goes to the top of what is left; in
    // the other modes it goes to the middle.
    scrollToRow(row, m_headerMode == TimelineHeaderMode::monthCalendar ? QAbstractItemView::PositionAtTop
                                                                      : QAbstractItemView::PositionAtCenter);
}

void TimelineViewControllerV3::scrollToRow(int row, int hint) {
    // A row outside the model is ignored. The hint arrives as a plain int and must be one of the
    // values of QAbstractItemView::ScrollHint, as the cast below does not check it.
    if (row < 0 || row >= m_model->rowCount()) return;
    m_tableView->scrollTo(m_model->index(row), QAbstractItemView::ScrollHint(hint));
}
