// The search field, refreshing the list and the full download.

#include "timeline/ui/TimelineViewControllerV3.h"

#include "shell/ui/VCManager.h"

#include "core/SettingsV3.h"
#include "core/ui/AlertView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineListView.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include "platform/ui/ProgressView.h"
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void showMessage(QObject* owner, const QString& title, const QString& message) {
    auto* alert = new AlertView(title, message, QStringLiteral("OK"), owner);
    alert->show();
}

// True for an empty list as well, so a journal without entries can be searched; one entry still
// loading is enough to make it false.
bool allLoaded() {
    const auto& entries = VCEntryDataSource::shared().entries();
    return std::all_of(entries.begin(), entries.end(), [](const EntryV3::Ptr& e) { return e->loaded(); });
}

// Asked separately from allLoaded(): an entry can have finished loading and still not be
// available. performSearch() only warns about that and searches the rest.
bool allAvailable() {
    const auto& entries = VCEntryDataSource::shared().entries();
    return std::all_of(entries.begin(), entries.end(), [](const EntryV3::Ptr& e) { return e->available(); });
}

}  // namespace

// The field asks before it takes the keyboard: on a click, on the first key
// typed and on Find, not on every focus-in (a refusal's alert hands focus
// back, which would ask again and again).
class SearchBarEventFilter : public QObject {
public:
    explicit SearchBarEventFilter(TimelineViewControllerV3* screen) : QObject(screen), m_screen(screen) {}

    // Returning true swallows the event, so a refused click or key never reaches the field.
    // Whatever falls through to the base class goes on to the field as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        TimelineViewControllerV3& s = *m_screen;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // One permission lasts until the field loses focus. Later clicks and keys find the
            // flag set and do not go through the loaded check again.
            if (!s.m_searchEditingBegun) {
                if (!s.searchBarShouldBeginEditing()) return true;
                s.m_searchEditingBegun = true;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Escape and Return are handled ahead of the permission check, so a search can be
            // cancelled or run whatever the flag says.
            if (key->key() == Qt::Key_Escape) {
                s.cancelSearch();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                s.performSearch();
                return true;
            }
            // Only a key that would put a character into the field asks. "a" does; an arrow key
            // has empty text and Backspace gives a control character, so both pass without a
            // question.
            if (!s.m_searchEditingBegun && !key->text().isEmpty() && key->text().at(0).isPrint()) {
                if (!s.searchBarShouldBeginEditing()) return true;
                s.m_searchEditingBegun = true;
            }
            break;
        }
        case QEvent::FocusOut:
            // The next visit to the field must ask again, since entries may be loading by then.
            s.m_searchEditingBegun = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TimelineViewControllerV3* m_screen;
};

void TimelineViewControllerV3::buildSearchBar() {
    m_searchBar = new QLineEdit(m_searchSlot);
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setPlaceholderText(QStringLiteral("Search Entries"));
    m_searchBar->setAccessibleName(QStringLiteral("Search Entries"));
    m_searchBar->setToolTip(QStringLiteral("Search Entries (Ctrl+F)"));
    m_searchBar->setClearButtonEnabled(true);
    // The clear button is named for a screen reader; Escape in the field does the same.
    if (auto* clear = m_searchBar->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(QStringLiteral("Clear Search"));
        clear->setToolTip(QStringLiteral("Clear Search (Esc)"));
        // The tool button that shows the action is found by its default action; naming the action
        // alone would not give the button its accessible name.
        for (QToolButton* button : m_searchBar->findChildren<QToolButton*>())
            if (button->defaultAction() == clear) button->setAccessibleName(clear->text());
    }
    m_searchSlot->layout()->setContentsMargins(8, 6, 8, 6);
    m_searchSlot->layout()->addWidget(m_searchBar);
    // The field takes room above the list: the list may shrink below its
    // usual minimum so that a short window still holds header and list.
    m_tableView->setMinimumHeight(m_searchSlot->sizeHint().height());
    // The screen is the filter's parent and so owns it; the filter's pointer back to the screen
    // owns nothing.
    m_searchBar->installEventFilter(new SearchBarEventFilter(this));
    // Typing and the clear button; text set by the screen itself starts nothing.
    connect(m_searchBar, &QLineEdit::textEdited, this, &TimelineViewControllerV3::searchBarTextDidChange);

    // The automatic search runs after a second without typing. Edits at 0, 400 and 900 ms each
    // restart the timer, giving a single search at 1900 ms.
    m_searchBarAutoSearchTimer.setSingleShot(true);
    m_searchBarAutoSearchTimer.setInterval(1000);
    connect(&m_searchBarAutoSearchTimer, &QTimer::timeout, this, &TimelineViewControllerV3::timerAutoSearch);

    // Pulling the list down becomes a key: F5 (Ctrl+R belongs to the menu bar).
    m_refreshAction = new QAction(QStringLiteral("Refresh"), this);
    m_refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works while the focus is on this screen or a widget inside it. For that the action must
    // also be added to the screen itself, as the last line here does.
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_refreshAction->setToolTip(QStringLiteral("Refresh (F5)"));
    connect(m_refreshAction, &QAction::triggered, this, &TimelineViewControllerV3::handleRefreshControlTrigger);
    addAction(m_refreshAction);
}

// Works from the outside in: the column holding the list is uncovered, then pages above this
// screen are popped, and the focus comes last because a field that is out of view cannot usefully
// take it.
void TimelineViewControllerV3::findEntries() {
    if (VCManager::appLocked()) return;
    // Brought forward as the back item and Back would: the open page stays
    // as it is (it saves as it goes out of view).
    for (ViewController* parent = parentViewController(); parent; parent = parent->parentViewController()) {
        auto* split = qobject_cast<SplitViewController*>(parent);
        if (!split) continue;
        // Two cases hide the list: a collapsed split showing its secondary column, and an expanded
        // one set to show nothing else. Any other display mode is left as it is. The nearest split
        // view ends the walk, so outer ones stay untouched.
        if (split->isCollapsed() && split->collapsedColumn() == SplitViewController::CollapsedColumn::secondary)
            split->showPrimaryColumn();
        else if (split->preferredDisplayMode() == SplitViewController::DisplayMode::secondaryOnly)
            split->setPreferredDisplayMode(SplitViewController::DisplayMode::allVisible);
        break;
    }
    if (NavigationController* stack = navigationController())
        if (stack->topViewController() != this) stack->popToViewController(this, false);
    focusSearchBar();
}

void TimelineViewControllerV3::focusSearchBar() {
    // With the focus already here no permission is asked; selecting the text lets the next typed
    // character replace the old query.
    if (m_searchBar->hasFocus()) {
        m_searchBar->selectAll();
        return;
    }
    if (!searchBarShouldBeginEditing()) return;
    // Permission was just given, so the flag is set here; otherwise the event filter would ask
    // once more on the first click or key.
    m_searchEditingBegun = true;
    m_searchBar->setFocus(Qt::ShortcutFocusReason);
    m_searchBar->selectAll();
}

// ---- Search

void TimelineViewControllerV3::searchBarTextDidChange() {
    // Starting a running timer begins its second anew, which is what holds the search back while
    // the person types.
    m_searchBarAutoSearchTimer.start();
}

// The quiet counterpart of performSearch(): it shows no alert, as the person may still be typing.
// If entries are loading, the filter is dropped but the typed text stays in the field.
void TimelineViewControllerV3::timerAutoSearch() {
    m_searchBarAutoSearchTimer.stop();
    if (VCManager::appLocked()) return;
    auto& source = VCEntryDataSource::shared();
    const QString text = m_searchBar->text();
    if (text.isEmpty() || !allLoaded()) {
        clearSearchAndRestoreHeader();
        return;
    }
    closeHeaderForSearch();
    source.setFilterQuery(text);
}

// Runs on Return or Enter. Unlike the timed search it tells the person why nothing can be found,
// and it gives up the keyboard focus.
void TimelineViewControllerV3::performSearch() {
    if (VCManager::appLocked()) return;
    // A timed search still pending would otherwise run the same query again within the second.
    m_searchBarAutoSearchTimer.stop();
    // Losing the focus also resets m_searchEditingBegun through the event filter, so the next edit
    // asks for permission again.
    m_searchBar->clearFocus();
    auto& source = VCEntryDataSource::shared();
    const QString text = m_searchBar->text();
    if (text.isEmpty()) {
        clearSearchAndRestoreHeader();
        return;
    }
    if (!allLoaded()) {
        showMessage(this, QStringLiteral("Search Unavailable"), QStringLiteral("We can't search while entries are loading."));
        // Clearing the field from code does not emit textEdited, so no timed search starts from
        // it.
        m_searchBar->clear();
        source.setFilterQuery(std::nullopt);
        return;
    }
    // Just a warning: the search below goes ahead with what is available.
    if (!allAvailable())
        showMessage(this, QStringLiteral("Warning"),
                    QStringLiteral("Some entries are unavailable and unsearchable due to them being not fully "
                                   "downloaded or other issues."));
    closeHeaderForSearch();
    source.setFilterQuery(text);
}

// Reached by Escape in the field. The timer is stopped first so that a query typed a moment ago
// cannot bring the filter back after it was cleared.
void TimelineViewControllerV3::cancelSearch() {
    m_searchBarAutoSearchTimer.stop();
    if (m_searchBar) {
        m_searchBar->clear();
        m_searchBar->clearFocus();
    }
    clearSearchAndRestoreHeader();
}

// Remembers the header mode from before the search. On a second query the header is already
// closed, so the function returns early and the remembered mode stays.
void TimelineViewControllerV3::closeHeaderForSearch() {
    if (m_headerMode == TimelineHeaderMode::none) return;
    // An earlier remembered mode wins: a header opened in the middle of a search does not replace
    // it.
    if (!m_headerModeBeforeSearch) m_headerModeBeforeSearch = m_headerMode;
    setHeaderMode(TimelineHeaderMode::none);
}

// Both ends a search and serves empty text. The remembered mode is taken out as it is read, so
// clearing twice, or without a search before, leaves the header alone.
void TimelineViewControllerV3::clearSearchAndRestoreHeader() {
    VCEntryDataSource::shared().setFilterQuery(std::nullopt);
    if (const std::optional<TimelineHeaderMode> before = std::exchange(m_headerModeBeforeSearch, std::nullopt))
        setHeaderMode(*before);
}

// True lets the caller go on. On a refusal this has already shown the alert, emptied the field,
// removed the filter and moved the focus to the list, so callers only need to stop.
bool TimelineViewControllerV3::searchBarShouldBeginEditing() {
    if (allLoaded()) return true;
    showMessage(this, QStringLiteral("Search Not Yet Available"),
                QStringLiteral("You can't search entries when they're not yet fully loaded."));
    m_searchBar->clear();
    m_searchBar->clearFocus();
    VCEntryDataSource::shared().setFilterQuery(std::nullopt);
    m_tableView->setFocus(Qt::OtherFocusReason);
    return false;
}

// ---- Refresh

void TimelineViewControllerV3::handleRefreshControlTrigger() {
    // Presses while a refresh waits change nothing.
    if (m_refreshPending || VCManager::appLocked()) return;
    // Set until handleRefresh() runs a second later, so several presses of F5 lead to one reload.
    m_refreshPending = true;
    m_bottomProgressView->setRange(0, 0);  // busy meanwhile
    // The screen is the timer's receiver: if it is destroyed within that second, the call is
    // dropped.
    QTimer::singleShot(1000, this, &TimelineViewControllerV3::handleRefresh);
}

void TimelineViewControllerV3::handleRefresh() {
    VCEntryDataSource::shared().loadEntries(true);
    // The progress bar is put back only if a key press had made it busy; a call from elsewhere
    // leaves its range alone.
    if (m_refreshPending) {
        m_refreshPending = false;
        m_bottomProgressView->setRange(0, 10000);
    }
    if (SettingsV3::boolValue(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline)) {
        // The jump waits 200 ms after the reload is asked for, and the setting is read again then
        // because it may have been switched off in between.
        QTimer::singleShot(200, this, [this] {
            if (SettingsV3::boolValue(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline)) jumpToToday();
        });
    }
}

// ---- Full download

QThreadPool& TimelineViewControllerV3::fullDownloadPool() {
    // A few threads hold the requests of a whole journal, so loads and
    // thumbnails never wait behind ten thousand of them.
    static QThreadPool* pool = [] {
        // Created on first use and never deleted. A QThreadPool's destructor waits for its running
        // jobs, which here could mean waiting for downloads.
        auto* p = new QThreadPool;
        // Four entries are worked on at a time; the others queue in this pool and take no threads
        // from the global one.
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

// Queues one job per entry once the waiting alert is up, then replaces that alert with the final
// message. The message follows the queueing, not the downloads, which go on in the pool.
void TimelineViewControllerV3::triggerFullDownload() {
    auto* waiting = new AlertController(
        QStringLiteral("Full Download..."),
        QStringLiteral("Please wait...") + QStringLiteral("\n\n") + QStringLiteral("Requesting downloads as necessary..."),
        AlertController::Style::Alert);
    // The alert's callbacks can run after this screen is gone; the guarded pointer is then null
    // and they return.
    QPointer<TimelineViewControllerV3> self(this);
    present(waiting, true, [self, waiting] {
        if (!self) return;
        for (const EntryV3::Ptr& entry : VCEntryDataSource::shared().entries()) {
            // The job captures its own copy of the entry pointer, because the loop's reference is
            // no longer valid by the time a pool thread runs it.
            fullDownloadPool().start([entry] {
                try {
                    entry->download();
                } catch (const std::exception&) {
                    // A refused folder still gets its attachments asked for.
                }
                entry->downloadAllAttachments();
            });
        }
        waiting->dismiss(true, [self] {
            if (!self) return;
            showMessage(self, QStringLiteral("Full Download Triggered"),
                        QStringLiteral("All entries and their attachments will be downloaded from the cloud folder if "
                                       "they're not on your device, as long as you have enough space and Internet "
                                       "connectivity. Downloads can continue in the background."));
        });
    });
}
