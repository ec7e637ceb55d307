// The More menu of the bar: cover page, refresh, search, full download,
// jumps and the sort order.

#include "timeline/ui/TimelineViewControllerV3.h"

#include "core/SettingsV3.h"
#include "core/ui/ContextMenuBridge.h"
#include "platform/ui/Accessibility.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineListView.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

// Builds the More menu from the current state and hangs it on the bar button. Which items appear,
// their titles and their arrows are settled while the list is built, so setupMoreMenu has to run
// again when the sort order, the search or the storage default changes. Jump items pass through
// performJumpAndAnnounce, which moves the current row and the screen reader along. Changing the
// sort order ends by rebuilding the menu.
ContextMenuBridge TimelineViewControllerV3::moreMenuBridge() {
    using Button = ContextMenuBridge::ButtonItem;
    auto& source = VCEntryDataSource::shared();
    const bool latestFirst = SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstTimeline);
    // The actions hold a guarded pointer, which turns null when the controller is destroyed; an
    // item chosen after that does nothing.
    QPointer<TimelineViewControllerV3> self(this);
    // Wraps a member function without arguments into an action with that same check.
    auto run = [self](void (TimelineViewControllerV3::*action)()) {
        return [self, action] {
            if (self) (self.data()->*action)();
        };
    };
    QList<ContextMenuBridge::Item> items;
    items << Button(QStringLiteral("Open Cover Page"), QStringLiteral("character.book.closed"), [self] {
        if (!self) return;
        auto& source = VCEntryDataSource::shared();
        // The selection is dropped first, so that openEntryPages runs with no entry selected.
        if (source.selectedIndex()) source.selectEntry(std::nullopt);
        self->openEntryPages();
    });
    items << Button(QStringLiteral("Refresh Timeline"), QStringLiteral("arrow.clockwise"),
                    run(&TimelineViewControllerV3::handleRefresh));
    items << Button(QStringLiteral("Search Entries..."), QStringLiteral("magnifyingglass"), [self] {
        if (!self || !self->m_searchBar) return;
        // The item works as a toggle: chosen while the search field has the focus, it takes the
        // focus away.
        if (self->m_searchBar->hasFocus())
            self->m_searchBar->clearFocus();
        else
            self->focusSearchBar();
    });
    if (EntryV3::currentDefaultUsesCloudStorage()) {
        items << ContextMenuBridge::Separator{};
        items << Button(QStringLiteral("Trigger Full Download"), QStringLiteral("icloud.and.arrow.down"),
                        run(&TimelineViewControllerV3::triggerFullDownload));
    }
    // Left out during a search, when jumpToEnd and jumpToClosestEntry return nothing anyway.
    if (!source.filterQuery() && !source.filterRange()) {
        const QString up = QStringLiteral("arrow.up.to.line");
        const QString down = QStringLiteral("arrow.down.to.line");
        items << ContextMenuBridge::Separator{};
        // The arrow points to where the entry lies: with the latest first it is at the top, so up;
        // otherwise down. The oldest entry gets the opposite arrow.
        items << Button(QStringLiteral("Jump to Latest Entry"), latestFirst ? up : down, [self] {
            if (self) self->performJumpAndAnnounce([self] { return self->jumpToLatestEntry(); });
        });
        items << Button(Accessibility::isScreenReaderRunning() ? QStringLiteral("Jump to Entry Closest to Today")
                                                               : QStringLiteral("Jump to Today"),
                        QStringLiteral("calendar.badge.clock"), [self] {
                            if (self) self->performJumpAndAnnounce([self] { return self->jumpToToday(); });
                        });
        items << Button(QStringLiteral("Jump to Oldest Entry"), latestFirst ? down : up, [self] {
            if (self) self->performJumpAndAnnounce([self] { return self->jumpToOldestEntry(); });
        });
        items << ContextMenuBridge::Separator{};
        items << Button(QStringLiteral("Toggle Timeline Sort Order"), QStringLiteral("arrow.up.arrow.down"),
                        run(&TimelineViewControllerV3::toggleTimelineSortOrder));
    }
    return ContextMenuBridge(items);
}

QMenu* TimelineViewControllerV3::moreMenu() const {
    return m_moreMenu;
}

void TimelineViewControllerV3::setupMoreMenu() {
    if (!m_moreBarButtonItem) return;
    // A menu the user has open stays as it is; it is built anew once it closes.
    if (m_moreMenu && m_moreMenu->isVisible()) {
        // aboutToHide comes just before the menu hides, so a direct call would still find it
        // visible and wait again. The queued call runs once it has closed, and the single shot
        // keeps the connection from firing for later closings.
        connect(m_moreMenu, &QMenu::aboutToHide, this, &TimelineViewControllerV3::setupMoreMenu,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    QMenu* menu = moreMenuBridge().makeMenu(std::nullopt, this);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setAccessibleName(QStringLiteral("More Actions"));
    // The button gets the new menu before the old one is given up, so it is never left without
    // one.
    m_moreBarButtonItem->setMenu(menu);
    // The old menu may be the one open right now: it goes once it closes.
    if (m_moreMenu) m_moreMenu->deleteLater();
    m_moreMenu = menu;
}

void TimelineViewControllerV3::performJumpAndAnnounce(const std::function<std::optional<int>()>& jump) {
    const auto row = jump();
    // A jump may name a row the list does not hold yet, or none at all; the current row then stays
    // as it is.
    if (!row || *row < 0 || *row >= m_model->rowCount()) return;
    m_tableView->setCurrentIndex(m_model->index(*row));
    Accessibility::postScreenChanged(m_tableView);
}

void TimelineViewControllerV3::toggleTimelineSortOrder() {
    const bool latestFirst = !SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstTimeline);
    // The setting is stored before the model is reset, because the order of the rows depends on
    // it.
    SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, latestFirst);
    auto& source = VCEntryDataSource::shared();
    if (source.selectedIndex()) source.selectEntry(std::nullopt);
    m_model->resetFromLiveList();
    // The reset puts other entries in view, so the calendar follows them at once, without
    // animation, unless it has the lead itself.
    updateCalendarForVisibleRows(false);
    Accessibility::postLayoutChanged(QStringLiteral("Timeline order changed, ") +
                                     (latestFirst ? QStringLiteral("latest is first on top, oldest is last at bottom.")
                                                  : QStringLiteral("oldest is first and on top, latest is last and at bottom.")));
    // Comes last, so that the arrows of the jump items match the new order.
    setupMoreMenu();
}
