/*
 * Keeps the open journal's entries, their filtered view, the selection and a table of entries by
 * day, and changes them on the object's own thread: calls from other threads are posted there or
 * wait for their result. A load lists the journal on a worker, swaps the list in, reads the
 * entries' data on the pool and then puts them in date order where needed. A generation number
 * raised at each load and unload lets late results be recognised and dropped. A list version does
 * the same for results worked out from a list that has since changed.
 */
#include "timeline/VCEntryDataSource.h"

#include "core/Log.h"
#include "entrystore/LegacyDataConversion.h"
#include "platform/GlobalQueue.h"
#include "shell/CreateEntryIntent.h"
#include "shell/OpenJournalModel.h"
#include "timeline/EntrySearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr int kProgressIntervalMs = 50;

// Guards the two functions below. Readers copy the function under this lock and call the copy
// after releasing it, so a slow hook does not hold up the others and a hook may itself set a new
// one.
std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const EntryV3::Ptr&)>& queryEntryHook() {
    static std::function<void(const EntryV3::Ptr&)> hook;
    return hook;
}

std::function<void(const EntryV3::Ptr&)>& deletionFailureAlert() {
    static std::function<void(const EntryV3::Ptr&)> alert;
    return alert;
}

// A later-dated entry before an earlier one, or an undated one before a
// dated one. Each date is read once.
bool listIsOutOfOrder(const QList<EntryV3::Ptr>& entries) {
    std::optional<Date> previous;
    bool first = true;
    for (const EntryV3::Ptr& e : entries) {
        const std::optional<Date> date = e->_date();
        // Equal dates and neighbouring undated entries are in order. An undated entry may follow a
        // dated one, so 3 May then undated passes, while undated then 3 May does not.
        if (!first && date && (!previous || *date < *previous)) return true;
        previous = date;
        first = false;
    }
    return false;
}

bool onMainThread(const QObject& object) {
    return QThread::currentThread() == object.thread();
}

// Runs f on the object's thread and returns its result; from that thread
// directly, from another one waiting for it.
template <typename F>
auto callOnMain(VCEntryDataSource& object, F f) -> decltype(f()) {
    // A blocking connection to the thread already running would wait for itself for ever, so this
    // case calls f directly.
    if (onMainThread(object)) return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(&object, std::move(f), Qt::BlockingQueuedConnection);
    } else {
        // The result type has to be default-constructible. Capturing by reference works because
        // the blocking call keeps this frame in place until f has run.
        R result{};
        QMetaObject::invokeMethod(&object, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

}  // namespace

QString VCEntryDataSourceStatus::description() const {
    switch (kind) {
    case Case::loading:
        return QStringLiteral("Loading %1 of %2...").arg(count).arg(total);
    case Case::downloading:
        return QStringLiteral("Downloading %1...").arg(count);
    case Case::notLoaded:
        return QStringLiteral("Warning: %1 not yet loaded!").arg(count);
    case Case::unavailable:
        return QStringLiteral("Error: %1 unavailable!").arg(count);
    case Case::ready:
        return QStringLiteral("Ready");
    case Case::busy:
        return QStringLiteral("Loading...");
    case Case::failed:
        return QStringLiteral("Error: Journal could not be read!");
    }
    return {};
}

// What the loading worker hands over to swapInListing: the list as the store gave it, and the list
// to show.
struct VCEntryDataSource::Listing {
    QString group;
    std::optional<QList<Ptr>> listed;  // as the store returned it; none when listing failed
    QList<Ptr> sorted;
    bool wasOutOfOrder = false;
    QString error;
};

// Touches nothing but this object, so it can run on a pool thread with a copy of the list. The
// caller sets listVersion to the version the entries were taken at; without it completeQuery
// cannot tell whether the result still applies. done comes last and marks the other fields as
// filled.
void VCEntryDataSource::QueryOrder::workOut(const QList<Ptr>& entries) {
    QElapsedTimer timer;
    timer.start();
    EntryV3::DateOrder order = EntryV3::sortAndOrganiseByDay(entries);
    outOfOrder = order.wasOutOfOrder;
    sorted = std::move(order.sorted);
    dayTable = std::move(order.byDay);
    ms = double(timer.nsecsElapsed()) / 1e6;
    done = true;
}

// The timer is a child of this object, so moveToThread in shared() takes it along and its ticks
// arrive on the same thread as the rest.
VCEntryDataSource::VCEntryDataSource() : m_progressTimer(this) {
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &VCEntryDataSource::sendQueryProgress);
}

VCEntryDataSource& VCEntryDataSource::shared() {
    // Made on first use by whichever thread asks first, then moved to the application's thread,
    // which the thread checks here compare against. Nothing in this code deletes it, so the queued
    // calls and hooks that hold a reference to it stay valid.
    static VCEntryDataSource* instance = [] {
        auto* ds = new VCEntryDataSource;
        if (QCoreApplication* app = QCoreApplication::instance()) ds->moveToThread(app->thread());
        return ds;
    }();
    return *instance;
}

// True means the call was posted and the caller must return at once; false means it is on the
// right thread and carries on. The posted call runs after the caller's frame is gone, so it has to
// capture its arguments by value.
bool VCEntryDataSource::carryToMainThread(std::function<void()> call) {
    if (onMainThread(*this)) return false;
    GlobalQueue::mainAsync(std::move(call));
    return true;
}

// ---- Observers

void VCEntryDataSource::addDelegate(VCEntryDataSourceDelegate* observer) {
    if (observer && !m_delegates.contains(observer)) m_delegates.append(observer);
}

void VCEntryDataSource::removeDelegate(VCEntryDataSourceDelegate* observer) {
    m_delegates.removeAll(observer);
}

void VCEntryDataSource::addUiDelegate(VCEntryDataSourceUiDelegate* observer) {
    // A second registration is ignored, as it would have the observer told twice of one insertion,
    // which a list model cannot apply twice.
    if (!observer || m_uiDelegates.contains(observer)) return;
    m_uiDelegates.append(observer);
    // These three calls are made directly, not queued. The entries go first: an observer such as
    // TimelineEntryListModel looks up the selected entry among the rows it has just taken.
    observer->entryDataSourceReloadEntries(*this, std::nullopt);
    observer->entryDataSourceSelectionDidChange(*this, selectedEntry(), m_selectedIndex, std::nullopt);
    observer->entryDataSourceStatusDidChange(*this, status());
}

void VCEntryDataSource::removeUiDelegate(VCEntryDataSourceUiDelegate* observer) {
    m_uiDelegates.removeAll(observer);
}

void VCEntryDataSource::notifyDelegates(std::function<void(VCEntryDataSourceDelegate&)> action) {
    for (VCEntryDataSourceDelegate* observer : std::as_const(m_delegates)) {
        // The observer is a plain pointer and may be gone when the call comes up, so its liveness
        // token is asked first: expired or false, the call is dropped. Taking an observer off the
        // list does not recall calls already queued for it.
        GlobalQueue::mainAsync([observer, alive = std::weak_ptr(observer->livenessToken()), action] {
            const auto token = alive.lock();
            if (token && token->load()) action(*observer);
        });
    }
}

// Values captured by an action are those of the moment it was posted. What it reads through this,
// such as status(), is read at delivery and may already reflect later changes.
void VCEntryDataSource::notifyUiDelegates(std::function<void(VCEntryDataSourceUiDelegate&)> action) {
    for (VCEntryDataSourceUiDelegate* observer : std::as_const(m_uiDelegates)) {
        GlobalQueue::mainAsync([observer, alive = std::weak_ptr(observer->livenessToken()), action] {
            const auto token = alive.lock();
            if (token && token->load()) action(*observer);
        });
    }
}

void VCEntryDataSource::refreshUiDelegates() {
    notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) {
        o.entryDataSourceReloadEntries(*this, std::nullopt);
        o.entryDataSourceStatusDidChange(*this, status());
    });
}

// ---- State

VCEntryDataSource::Ptr VCEntryDataSource::selectedEntry() const {
    // The index counts in the filtered list and can outlast a change of that list, so it is
    // checked here rather than trusted.
    if (!m_selectedIndex || *m_selectedIndex < 0 || *m_selectedIndex >= m_filteredEntries.size()) return nullptr;
    return m_filteredEntries.at(*m_selectedIndex);
}

// Tells one state by priority: work in progress, then a failed listing, then the entries'
// availability. Of the unavailable entries, downloading ones come first, then loaded ones, then
// the rest. With 3 unavailable, of which 1 is downloading and 2 are loaded, the answer is
// downloading(1).
VCEntryDataSource::Status VCEntryDataSource::status() {
    return callOnMain(*this, [this] {
        // Asked before the cache, because these flags change without a new list version or epoch.
        if (m_isLoadingData || m_isQueryingData || m_isReordering) return Status::busy();
        if (m_listingFailed) return Status::failed();
        // Read before the scan: a change during the scan moves it again.
        const quint64 epoch = EntryV3::availabilityEpoch();
        if (m_statusCache.valid(m_listVersion, epoch)) return m_cachedStatus;
        qint64 unavailable = 0, downloading = 0, loaded = 0;
        for (const Ptr& e : std::as_const(m_entries)) {
            // An available entry counts nowhere, so a list of such entries, or an empty one, ends
            // up as ready.
            if (e->available()) continue;
            ++unavailable;
            if (e->downloading())
                ++downloading;
            else if (e->loaded())
                ++loaded;
        }
        m_cachedStatus = downloading ? Status::downloading(downloading)
                         : loaded    ? Status::unavailable(loaded)
                         : unavailable ? Status::notLoaded(unavailable)
                                       : Status::ready();
        m_statusCache = {m_listVersion, epoch};
        return m_cachedStatus;
    });
}

// The one place where m_entries is replaced. The new version makes the cached status, date range
// and order invalid, and with them any day table or order still being worked out for the old list.
// It leaves m_filteredEntries alone: callers bring that up to date themselves.
void VCEntryDataSource::setEntries(QList<Ptr> entries) {
    m_entries = std::move(entries);
    ++m_listVersion;
}

void VCEntryDataSource::replaceDayTable(std::map<Date, QList<Ptr>> table) {
    std::map<Date, QList<Ptr>> old = std::exchange(m_dayTable, std::move(table));
    // Thousands of lists in a large journal: they are let go on a worker.
    if (!old.empty()) GlobalQueue::async(QualityOfService::background, [old = std::move(old)] {});
}

// True means the operation must not go on. This covers the listing only: while the entries are
// being queried, creating and deleting are allowed, which is why the query's result is checked
// against the list version before it is used.
bool VCEntryDataSource::refuseWhileListing(const char* operation) const {
    if (!m_isLoadingData) return false;
    writeLog(QStringLiteral("%1 refused: the journal is being loaded").arg(QLatin1String(operation)));
    return true;
}

// ---- Loading

void VCEntryDataSource::startGeneration() {
    // m_generation is for this thread; the atomic behind m_currentGeneration is the copy the
    // query's workers read. Raising both stops the workers at their next check and makes results
    // that are already queued fail theirs. Clearing m_isQueryingData lets the next query start
    // while old workers are still finishing.
    ++m_generation;
    m_currentGeneration->store(m_generation);
    m_isQueryingData = false;
    m_listingDayTableVersion.reset();
    m_progressTimer.stop();
}

// Empties the list at once and fills it again from a worker, so the old journal's rows are gone
// while the new one is read. The completion is posted whether the listing works, fails or is
// overtaken by a newer load, so a caller waiting for it is not left hanging.
void VCEntryDataSource::loadEntries(bool forceReload, std::function<void()> completion) {
    if (carryToMainThread([=, this] { loadEntries(forceReload, completion); })) return;
    startGeneration();
    const quint64 generation = m_generation;
    // From here until swapInListing is done, creating and deleting are refused, and
    // refreshAfterOutsideChange starts a full load instead of its quieter update.
    m_isLoadingData = true;
    m_listingFailed = false;
    notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceWillReload(*this); });
    notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) { o.entryDataSourceStatusDidChange(*this, status()); });
    selectEntry(std::nullopt);
    setEntries({});
    applyFilters();
    replaceDayTable({});
    // The items hold the texts of the old entries, which would otherwise stay in memory.
    m_searchTextCache.clear();

    const std::optional<QString> group = EntryV3::currentDiaryGroup();
    // With no journal open there is nothing to list: observers are told of an empty reload and no
    // worker is started.
    if (!group) {
        m_group.reset();
        m_rootURL.reset();
        notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidReload(*this, {}); });
        notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) { o.entryDataSourceReloadEntries(*this, std::nullopt); });
        m_isLoadingData = false;
        if (completion) GlobalQueue::mainAsync(std::move(completion));
        return;
    }

    GlobalQueue::async(QualityOfService::userInitiated, [this, generation, group = *group, forceReload,
                                                         completion = std::move(completion)]() mutable {
        // The worker fills this local object and leaves the members alone; swapInListing puts the
        // result in place on the main thread.
        Listing listing;
        listing.group = group;
        try {
            listing.listed = EntryV3::retrieveEntries(group, !forceReload, EntryV3::defaultRootURL());
        } catch (const std::exception& error) {
            // listed stays none here, which is how a failed listing is told from a journal without
            // entries.
            listing.error = QString::fromUtf8(error.what());
        }
        if (listing.listed) {
            // listed keeps the store's order for the observers of the reload, while this copy is
            // the one sorted and shown.
            listing.sorted = *listing.listed;
            listing.wasOutOfOrder = listIsOutOfOrder(listing.sorted);
            if (listing.wasOutOfOrder) EntryV3::sortByDate(listing.sorted, false);
        }
        // Taken before the listing is moved into the callback; the day table below is still built
        // from it.
        const QList<Ptr> sorted = listing.sorted;
        GlobalQueue::mainAsync(
            [this, generation, listing = std::move(listing), forceReload, completion = std::move(completion)]() mutable {
                swapInListing(generation, std::move(listing), forceReload, std::move(completion));
            });
        // The rows show without the day table; the calendar takes it a moment later.
        if (sorted.isEmpty()) return;
        // The capture is worked out here on the worker, so the main thread receives a finished
        // table. It is posted after the listing because adoptListingDayTable needs the version
        // that swapInListing records.
        GlobalQueue::mainAsync([this, generation, dayTable = EntryV3::organiseByDay(sorted)]() mutable {
            adoptListingDayTable(generation, std::move(dayTable));
        });
    });
}

// Reads the same journal again without emptying the list first, so rows and selection can stay.
// With no journal loaded, another one current, or a load under way, there is nothing to update in
// place and it falls back to loadEntries. The generation is left as it is, so a running query goes
// on unless new entries need reading.
void VCEntryDataSource::refreshAfterOutsideChange() {
    if (carryToMainThread([this] { refreshAfterOutsideChange(); })) return;
    const std::optional<QString> group = m_group;
    if (!group || m_isLoadingData || EntryV3::currentDiaryGroup() != group) {
        loadEntries(false);
        return;
    }
    const quint64 generation = m_generation;
    GlobalQueue::async(QualityOfService::userInitiated, [this, generation, group = *group] {
        QList<Ptr> sorted;
        try {
            // The true stands where loadEntries passes !forceReload, so this is the listing of an
            // unforced load.
            sorted = EntryV3::retrieveEntries(group, true, EntryV3::defaultRootURL());
        } catch (const std::exception&) {
            GlobalQueue::mainAsync([this, generation] {
                // A failure turns into an ordinary load, which reports the journal as unreadable
                // if listing fails again. If a newer load has begun, it decides instead.
                if (generation == m_generation) loadEntries(false);
            });
            return;
        }
        EntryV3::sortByDate(sorted, false);
        std::map<Date, QList<Ptr>> dayTable = EntryV3::organiseByDay(sorted);
        GlobalQueue::mainAsync([this, generation, sorted = std::move(sorted), dayTable = std::move(dayTable)]() mutable {
            // A newer load or unload took over.
            if (generation != m_generation || m_isLoadingData) return;
            const Ptr selected = selectedEntry();
            // Done before the new list goes in: adoptSortedEntries would drop the index of a
            // vanished entry without telling anyone, while selectEntry notifies the observers.
            if (selected && !sorted.contains(selected)) selectEntry(std::nullopt);
            // Entries that came in from elsewhere (a journal moved here) are read as a load reads them.
            const bool unread = std::any_of(sorted.cbegin(), sorted.cend(), [](const Ptr& e) { return !e->loaded(); });
            m_listingFailed = false;
            adoptSortedEntries(std::move(sorted), std::move(dayTable));
            notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceDayTableDidChange(*this); });
            refreshUiDelegates();
            if (!unread) return;
            // A query of the list as it was stops at its next entry; this one reads the new list.
            if (m_isQueryingData) startGeneration();
            // Had a query still been marked as running, this call would return at once;
            // startGeneration has cleared the mark.
            queryEntriesData(false);
        });
    });
}

void VCEntryDataSource::adoptListingDayTable(quint64 generation, std::map<Date, QList<Ptr>> dayTable) {
    // A newer load, or the query's own table, took over.
    if (generation != m_generation || !m_listingDayTableVersion) return;
    // The exchange empties the recorded version, so a listing's table is taken at most once. An
    // equal version means no entry came or went since swapInListing, and the worker's table fits
    // the list.
    if (*std::exchange(m_listingDayTableVersion, std::nullopt) == m_listVersion)
        replaceDayTable(std::move(dayTable));
    else
        replaceDayTable(EntryV3::organiseByDay(m_entries));  // an entry was made or deleted meanwhile
    notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceDayTableDidChange(*this); });
}

// Second half of loadEntries: puts the worker's result in place, tells the observers and starts
// reading the entries' data.
void VCEntryDataSource::swapInListing(quint64 generation, Listing listing, bool forceReload,
                                      std::function<void()> completion) {
    // A newer load or unload took over; its own completion follows.
    if (generation != m_generation) {
        if (completion) GlobalQueue::mainAsync(std::move(completion));
        return;
    }
    if (!listing.listed) {
        m_listingFailed = true;
        writeLog(QStringLiteral("Journal '%1' could not be read: %2").arg(listing.group, listing.error));
    }
    // After a failed listing this is an empty list, so the steps below run the same way and
    // status() tells the failure.
    setEntries(std::move(listing.sorted));
    applyFilters();
    replaceDayTable({});
    // Read after setEntries, which has just raised it. An empty list gets no table from the
    // worker, so nothing is awaited for it.
    if (!m_entries.isEmpty()) m_listingDayTableVersion = m_listVersion;
    m_group = listing.group;
    if (listing.wasOutOfOrder) {
        notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) {
            o.entryDataSourceDidReorder(*this);
            o.entryDataSourceStatusDidChange(*this, status());
        });
    }
    const QList<Ptr> asListed = listing.listed.value_or(QList<Ptr>());
    notifyDelegates([this, asListed](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidReload(*this, asListed); });
    notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) { o.entryDataSourceReloadEntries(*this, std::nullopt); });
    m_isQueryingData = false;
    // Reads the m_entries set above, so it has to come after setEntries. forceReload travels on to
    // each entry's query.
    queryEntriesData(forceReload);
    m_isLoadingData = false;
    if (completion) GlobalQueue::mainAsync(std::move(completion));
}

// Takes the steps of a load without listing anything. The new generation makes a listing, day
// table or query that is still on its way drop its result, so it cannot fill the emptied list
// again.
void VCEntryDataSource::unloadEntries() {
    if (carryToMainThread([this] { unloadEntries(); })) return;
    startGeneration();
    m_isLoadingData = true;
    m_listingFailed = false;
    notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceWillReload(*this); });
    notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) { o.entryDataSourceStatusDidChange(*this, status()); });
    selectEntry(std::nullopt);
    m_group.reset();
    m_rootURL.reset();
    setEntries({});
    applyFilters();
    replaceDayTable({});
    m_searchTextCache.clear();
    notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidReload(*this, {}); });
    notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) { o.entryDataSourceReloadEntries(*this, std::nullopt); });
    m_isLoadingData = false;
}

void VCEntryDataSource::queryEntriesData(bool forceReload) {
    if (carryToMainThread([=, this] { queryEntriesData(forceReload); })) return;
    // One query at a time: a call during a running one does nothing. Whoever needs the new list
    // read must begin a new generation first.
    if (m_isQueryingData) return;
    m_isQueryingData = true;
    m_queryGeneration = m_generation;
    const quint64 generation = m_generation;
    // The query works through this fixed list even if entries are made or deleted meanwhile, so
    // the total and the count of finished entries agree.
    const QList<Ptr> snapshot = m_entries;
    // A fresh counter for each query, since workers of an abandoned one may still be adding to
    // theirs. With 3 entries, the worker that raises it to 3 also does the ordering. An entry
    // skipped for a newer generation stays uncounted, so its query does not reach the total.
    m_queryCompleted = std::make_shared<std::atomic<qint64>>(0);
    m_queryTotal = snapshot.size();
    m_reportedCompleted = 0;
    m_progressTimer.start();

    auto order = std::make_shared<QueryOrder>();
    // Recorded with the snapshot, on the same thread; finishQuery compares it with the version of
    // the day to see whether the workers' order still fits.
    order->listVersion = m_listVersion;
    auto action = [generation, current = m_currentGeneration, completed = m_queryCompleted, total = m_queryTotal,
                   order, snapshot, forceReload](const Ptr& entry) {
        // A newer generation stops this query at its next entry.
        if (current->load() != generation) return;
        // Copied under the lock but called outside it. The hook may take a while, so the
        // generation is asked again afterwards.
        std::function<void(const Ptr&)> hook;
        {
            std::lock_guard lock(hookMutex());
            hook = queryEntryHook();
        }
        if (hook) hook(entry);
        if (current->load() != generation) return;
        EntryV3::queryDataBulkAction(entry, forceReload, false);
        // Every entry is dated now: the worker that loaded the last one works
        // out order and days before the completion is queued, so the main
        // thread need not send the work to the pool and wait again.
        if (completed->fetch_add(1) + 1 == total) order->workOut(snapshot);
    };
    EntryV3::performBulkAction(
        std::move(action), snapshot, QualityOfService::userInitiated, nullptr,
        [this, generation, snapshot, order] { finishQuery(generation, snapshot, order); },
        EntryV3::bulkLoadConcurrency());
}

void VCEntryDataSource::sendQueryProgress() {
    // A new generation clears the flag without this slot knowing, so a late tick stops the timer
    // itself.
    if (!m_isQueryingData || !m_queryCompleted) {
        m_progressTimer.stop();
        return;
    }
    const qint64 completed = m_queryCompleted->load();
    // Ticks in which no entry was finished send nothing.
    if (completed == m_reportedCompleted) return;
    m_reportedCompleted = completed;
    const qint64 total = m_queryTotal;
    notifyDelegates([this, completed, total](VCEntryDataSourceDelegate& o) {
        o.entryDataSourceQueryProgress(*this, completed, total);
    });
    notifyUiDelegates([this, completed, total](VCEntryDataSourceUiDelegate& o) {
        o.entryDataSourceStatusDidChange(*this, Status::loading(completed, total));
    });
}

void VCEntryDataSource::finishQuery(quint64 generation, const QList<Ptr>& snapshot,
                                    const std::shared_ptr<QueryOrder>& order) {
    if (generation != m_generation || !m_isQueryingData) return;
    m_progressTimer.stop();
    // The last report is always the full count, before the query's end.
    if (m_reportedCompleted != m_queryTotal) {
        // Filling the counter up makes sendQueryProgress see a change and report total of total,
        // for instance 200 of 200 when the last tick saw 180.
        m_queryCompleted->store(m_queryTotal);
        sendQueryProgress();
    }
    // Worked out by the last worker, for the list as it still is.
    if (order && order->done && order->listVersion == m_listVersion) {
        completeQuery(generation, std::move(*order), snapshot);
        return;
    }
    // Loading dated the entries from their metadata: order and day table are
    // worked out on the pool, so a large journal does not stall the window.
    GlobalQueue::async(QualityOfService::userInitiated, [this, generation, version = m_listVersion,
                                                         entries = m_entries, snapshot] {
        QueryOrder worked;
        // Reached when the list changed since the query began or no worker did the ordering. The
        // version and the entries were captured together on the main thread, so they belong to
        // each other; completeQuery checks the version once more after the way back.
        worked.listVersion = version;
        worked.workOut(entries);
        GlobalQueue::mainAsync([this, generation, worked = std::move(worked), snapshot]() mutable {
            completeQuery(generation, std::move(worked), snapshot);
        });
    });
}

// Ends the query in one of three ways: the list changed again and is worked out here, it was out
// of order and the sorted list is adopted, or it was in order and just the day table is taken.
void VCEntryDataSource::completeQuery(quint64 generation, QueryOrder order, const QList<Ptr>& snapshot) {
    if (generation != m_generation || !m_isQueryingData) return;
    m_isQueryingData = false;
    // A table from the listing that has not arrived yet was built before the entries were read, so
    // it must not replace the one set below.
    m_listingDayTableVersion.reset();
    if (order.listVersion != m_listVersion) {
        // The list changed meanwhile (an entry made or deleted): work it out here.
        reorderEntries();
        // reorderEntries builds a table only when it had to sort; this covers a changed list that
        // was already in order.
        rebuildDayTable();
    } else if (order.outOfOrder) {
        adoptSortedEntries(std::move(order.sorted), std::move(order.dayTable));
        // Called after the adoption, because it sends m_entries as the reordered list.
        logReorder(order.ms);
    } else {
        replaceDayTable(std::move(order.dayTable));
    }
    // The worker gets its own copy of the list, so later changes to m_entries do not reach it.
    GlobalQueue::async(QualityOfService::background, [entries = m_entries] { fixEntryRepresentations(entries, false); });
    refreshUiDelegates();
    notifyDelegates([this, snapshot](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidFinishQuery(*this, snapshot); });
    refreshUiDelegates();
}

void VCEntryDataSource::logReorder(double ms) {
    print(QStringLiteral("Reordered entries! Took %1ms").arg(std::round(ms * 10.0) / 10.0, 0, 'f', 1));
    notifyDelegates([this, sorted = m_entries](VCEntryDataSourceDelegate& o) {
        o.entryDataSourceDidReorderEntries(*this, sorted);
    });
}

// Puts an already sorted list in place and keeps the selection on the same entry rather than the
// same index: if the selected entry moves from 4 to 2, the index becomes 2. Both arguments must
// come from the same entries, as nothing here compares them.
void VCEntryDataSource::adoptSortedEntries(QList<Ptr> sorted, std::map<Date, QList<Ptr>> dayTable) {
    // Read first, since the index refers to the filtered list that applyFilters replaces.
    const Ptr selected = selectedEntry();
    setEntries(std::move(sorted));
    applyFilters();
    replaceDayTable(std::move(dayTable));
    if (selected) {
        const qsizetype at = m_filteredEntries.indexOf(selected);
        m_selectedIndex = at >= 0 ? std::optional<qint64>(at) : std::nullopt;
    }
    notifyUiDelegates([this](VCEntryDataSourceUiDelegate& o) {
        // The new order goes out before the reselection: an observer maps the index to a row by
        // the rows it has by then.
        o.entryDataSourceDidReorder(*this);
        if (m_selectedIndex) o.entryDataSourceReselectAt(*this, *m_selectedIndex);
        o.entryDataSourceStatusDidChange(*this, status());
    });
}

// ---- Filters and order

void VCEntryDataSource::setFilterQuery(const std::optional<QString>& query) {
    if (carryToMainThread([=, this] { setFilterQuery(query); })) return;
    if (query == m_filterQuery) return;
    // The index counts in the filtered list, and under the new filter it would point at another
    // entry.
    if (m_selectedIndex) selectEntry(std::nullopt);
    m_filterQuery = query;
    applyFilters();
    refreshUiDelegates();
}

// Works out m_filteredEntries anew from m_entries and has to follow each setEntries that is not
// matched by hand. It neither adjusts the selection nor tells observers; that is left to the
// callers.
void VCEntryDataSource::applyFilters() {
    if (carryToMainThread([this] { applyFilters(); })) return;
    if (!m_filterQuery && !m_filterRange) {
        m_filteredEntries = m_entries;
        return;
    }
    // The search comes first and the date range narrows its result. A query that is set but empty
    // still goes through searchEntries, since only none means no search.
    QList<Ptr> visible = m_filterQuery ? searchEntries(m_entries, *m_filterQuery, m_searchTextCache) : m_entries;
    if (m_filterRange) visible = entriesInDateRange(visible, m_filterRange->first, m_filterRange->second);
    m_filteredEntries = std::move(visible);
}

std::optional<VCEntryDataSource::DateRange> VCEntryDataSource::entriesDateRange() {
    return callOnMain(*this, [this]() -> std::optional<DateRange> {
        // In date order the first and last dated entries are the earliest and latest, so one pass
        // without comparisons is enough. It has to run before the cache is asked, as sorting
        // raises the list version.
        reorderEntries();
        const quint64 epoch = EntryV3::availabilityEpoch();
        if (m_rangeCache.valid(m_listVersion, epoch)) return m_cachedRange;
        std::optional<Date> first, last;
        for (const Ptr& e : std::as_const(m_entries)) {
            if (const std::optional<Date> date = e->_date()) {
                if (!first) first = date;
                // Undated entries are passed over: for 1 May, 3 May, undated the range is 1 May to
                // 3 May.
                last = date;
            }
        }
        m_cachedRange = first ? std::optional<DateRange>(DateRange{*first, *last}) : std::nullopt;
        m_rangeCache = {m_listVersion, epoch};
        return m_cachedRange;
    });
}

bool VCEntryDataSource::isOutOfOrder() {
    return callOnMain(*this, [this] {
        // The answer is kept until the list or the epoch moves. The epoch is read before the scan,
        // so a change during it leaves the stored answer outdated and the next call scans again.
        const quint64 epoch = EntryV3::availabilityEpoch();
        if (!m_orderCache.valid(m_listVersion, epoch)) {
            m_cachedOutOfOrder = listIsOutOfOrder(m_entries);
            m_orderCache = {m_listVersion, epoch};
        }
        return m_cachedOutOfOrder;
    });
}

void VCEntryDataSource::reorderEntries() {
    if (carryToMainThread([this] { reorderEntries(); })) return;
    // Turns away a nested call. While the flag is set, status() also answers busy.
    if (m_isReordering) return;
    m_isReordering = true;
    QElapsedTimer timer;
    timer.start();
    // The time covers checking, sorting and building the day table, and is logged only when the
    // list was really replaced.
    if (sortEntriesIfNeeded()) logReorder(double(timer.nsecsElapsed()) / 1e6);
    m_isReordering = false;
}

bool VCEntryDataSource::sortEntriesIfNeeded() {
    return callOnMain(*this, [this] {
        if (!isOutOfOrder()) return false;
        // Sorting a copy leaves m_entries and the selection index as they are until
        // adoptSortedEntries has noted the selected entry.
        QList<Ptr> sorted = m_entries;
        EntryV3::sortByDate(sorted, false);
        std::map<Date, QList<Ptr>> dayTable = EntryV3::organiseByDay(sorted);
        adoptSortedEntries(std::move(sorted), std::move(dayTable));
        return true;
    });
}

void VCEntryDataSource::rebuildDayTable() {
    if (carryToMainThread([this] { rebuildDayTable(); })) return;
    replaceDayTable(EntryV3::organiseByDay(m_entries));
    // A date changed in place moves the entry's mark in the calendar.
    notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceDayTableDidChange(*this); });
}

bool VCEntryDataSource::isEntry(const Ptr& entry, Date onDay) const {
    const std::optional<Date> date = entry ? entry->_date() : std::nullopt;
    // onDay has to be the start of a day; any later time on that day matches nothing. An undated
    // or missing entry is on no day.
    return date && date->startOfDay() == onDay;
}

// ---- Creating, selecting and deleting

VCEntryDataSource::Ptr VCEntryDataSource::createEntry() {
    return callOnMain(*this, [this]() -> Ptr {
        if (refuseWhileListing("Creating an entry")) return nullptr;
        // Under a filter the new entry's index in the full list would not be its index in the
        // visible one, and the two lists are made equal below. The loaded journal must also still
        // be the current one, or the entry would go to a journal that is not shown.
        if (m_filterRange || m_filterQuery || !m_group || EntryV3::currentDiaryGroup() != m_group) return nullptr;
        Ptr entry;
        try {
            entry = EntryV3::newEntry(*m_group);
        } catch (const std::exception& error) {
            writeLog(QStringLiteral("The new entry could not be made: %1").arg(QString::fromUtf8(error.what())));
            return nullptr;
        }
        QList<Ptr> grown = m_entries;
        grown.append(entry);
        // Goes through setEntries for the new version: a day table or order still on its way was
        // worked out without this entry and is then rebuilt instead of adopted.
        setEntries(std::move(grown));
        m_filteredEntries = m_entries;
        // Filed at once, so the table is right without being rebuilt. An undated entry gets no
        // place in it.
        if (const std::optional<Date> date = entry->_date()) m_dayTable[date->startOfDay()].append(entry);
        // The entry sits at the end, whatever its date, until the next reordering. Without a
        // filter this is its index in the visible list too.
        const qint64 index = m_entries.size() - 1;
        notifyUiDelegates([this, entry, index](VCEntryDataSourceUiDelegate& o) {
            o.entryDataSourceDidInsert(*this, entry, index);
        });
        notifyDelegates([this, entry](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidCreate(*this, entry); });
        GlobalQueue::async(QualityOfService::utility, [entry] { donateCreateEntryInteraction(entry); });
        return entry;
    });
}

void VCEntryDataSource::donateCreateEntryInteraction(const Ptr&) {
    // The desktop keeps no donations, so a success is not worth a log line.
    Interactions::donate(CreateEntryIntent().interaction(), [](const std::optional<QString>& error) {
        if (error) print(QStringLiteral("Error donating interaction: ") + *error);
    });
}

// Selects by index in the visible list; none, or an index outside it, clears the selection.
// Display observers are told on each call, even when nothing changed, while the other observers
// hear of changes only.
void VCEntryDataSource::selectEntry(std::optional<qint64> index) {
    if (carryToMainThread([=, this] { selectEntry(index); })) return;
    const std::optional<qint64> previous = m_selectedIndex;
    m_selectedIndex = index && *index >= 0 && *index < m_filteredEntries.size() ? index : std::nullopt;
    const Ptr entry = selectedEntry();
    const std::optional<qint64> now = m_selectedIndex;
    // Compares with the index asked for, not the one accepted. With 2 selected, asking for 2 again
    // stays silent for the other observers, and asking for 99 in a list of 10 reports a cleared
    // selection. Clearing when nothing is selected reports nothing to them.
    const bool same = previous && previous == index;
    notifyUiDelegates([this, entry, now, previous](VCEntryDataSourceUiDelegate& o) {
        o.entryDataSourceSelectionDidChange(*this, entry, now, previous);
    });
    if (entry) {
        if (!same)
            notifyDelegates([this, entry, now](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidSelect(*this, entry, *now); });
    } else if (!same && (previous || index)) {
        notifyDelegates([this](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidClearSelection(*this); });
    }
}

// Deletes the entry at an index of the visible list and returns whether it is gone. The store
// comes first: only after it has deleted the entry are the lists, the day table and the search
// cache changed, so a failure leaves them as they were.
bool VCEntryDataSource::deleteEntry(qint64 index, const std::function<bool(const Ptr&)>& check) {
    return callOnMain(*this, [&]() -> bool {
        if (refuseWhileListing("Deleting an entry")) return false;
        if (index < 0 || index >= m_filteredEntries.size()) return false;
        // The indexes after the deleted entry shift down by one, so a kept selection could land on
        // a neighbour.
        if (m_selectedIndex) selectEntry(std::nullopt);
        const Ptr entry = m_filteredEntries.at(index);
        if (check && !check(entry)) return false;
        // Deleting retires the entry and clears its date: read it first.
        const std::optional<Date> date = entry->_date();
        if (!entry->deleteEntry()) {
            std::function<void(const Ptr&)> alert;
            {
                std::lock_guard lock(hookMutex());
                // Copied under the lock and posted, so the alert runs after this method has
                // returned to its caller.
                alert = deletionFailureAlert();
            }
            if (alert) GlobalQueue::mainAsync([alert, entry] { alert(entry); });
            return false;
        }
        if (!m_filterQuery && !m_filterRange) {
            QList<Ptr> shrunk = m_entries;
            // Without a filter both lists are the same, so the visible index can be used directly.
            shrunk.removeAt(index);
            setEntries(std::move(shrunk));
            m_filteredEntries = m_entries;
        } else {
            QList<Ptr> shrunk = m_entries;
            // Under a filter the index counts visible entries only: visible index 0 may be index 7
            // of the full list. The full list is therefore searched for the entry itself.
            shrunk.removeAll(entry);
            setEntries(std::move(shrunk));
            m_filteredEntries.removeAt(index);
        }
        // Filed under the day of its date, unless that changed since the table was built.
        bool unfiled = false;
        if (date) {
            const auto day = m_dayTable.find(date->startOfDay());
            if (day != m_dayTable.end() && day->second.removeAll(entry) > 0) {
                // A day whose last entry goes loses its key, so the table holds no empty day for
                // it.
                if (day->second.isEmpty()) m_dayTable.erase(day);
                unfiled = true;
            }
        }
        if (!unfiled) {
            // The entry is filed under an older date or not at all, so every day is searched until
            // it turns up.
            for (auto it = m_dayTable.begin(); it != m_dayTable.end(); ++it) {
                if (it->second.removeAll(entry) > 0) {
                    // Erasing makes the iterator invalid; the break below keeps the loop from
                    // advancing it.
                    if (it->second.isEmpty()) m_dayTable.erase(it);
                    break;
                }
            }
        }
        // Otherwise the item would hold the deleted entry's text until the next load or unload.
        m_searchTextCache.remove(entry.get());
        // The index is the one before the removal, which is what TimelineEntryListModel compares
        // with its own rows.
        notifyUiDelegates([this, entry, index](VCEntryDataSourceUiDelegate& o) {
            o.entryDataSourceDidRemove(*this, entry, index);
        });
        notifyDelegates([this, entry](VCEntryDataSourceDelegate& o) { o.entryDataSourceDidDelete(*this, entry); });
        return true;
    });
}

void VCEntryDataSource::deleteEntryWithConfirmation(qint64 index, Confirmation confirm,
                                                    std::function<void(bool)> completion) {
    if (carryToMainThread([=, this] { deleteEntryWithConfirmation(index, confirm, completion); })) return;
    const auto finish = [completion](bool deleted) {
        if (completion) completion(deleted);
    };
    // Without someone to ask, nothing is deleted and the completion gets false.
    if (index < 0 || index >= m_filteredEntries.size() || !confirm) {
        finish(false);
        return;
    }
    // Kept as the entry, not just the index, because the list may change while the question is
    // open.
    const Ptr asked = m_filteredEntries.at(index);
    confirm(asked, [this, index, asked, finish](bool answer) {
        // Declining changes nothing: the entry stays open and selected.
        if (!answer) return finish(false);
        // The index may mean another entry by now. The check compares what is found there with the
        // entry that was asked about, and on a mismatch nothing is deleted and the completion gets
        // false.
        finish(deleteEntry(index, [&](const Ptr& found) { return *found == *asked; }));
    });
}

// Replaces the alert for later failures; an empty function turns it off.
void VCEntryDataSource::setDeletionFailureAlert(std::function<void(const Ptr&)> alert) {
    std::lock_guard lock(hookMutex());
    deletionFailureAlert() = std::move(alert);
}

// Workers fetch the hook anew for each entry, so a change also takes effect in a query that is
// already running.
void VCEntryDataSource::setQueryEntryHook(std::function<void(const Ptr&)> hook) {
    std::lock_guard lock(hookMutex());
    queryEntryHook() = std::move(hook);
}

// Connects the open journal model to the shared data source. The hooks capture ds by reference,
// which works because shared() keeps its instance for the whole run.
void VCEntryDataSource::installOpenJournalModel(Confirmation confirm) {
    VCEntryDataSource& ds = shared();
    OpenJournalModel::Hooks hooks;
    // Hooks that return a value wait for the main thread when called from another one. Those that
    // return nothing, such as loadEntries, are posted there and may return before the work is
    // done.
    hooks.loadedGroup = [&ds] { return callOnMain(ds, [&ds] { return ds.group(); }); };
    hooks.selectedIndex = [&ds] { return callOnMain(ds, [&ds] { return ds.selectedIndex(); }); };
    hooks.isBusy = [&ds] {
        // The three flags are read in a single call, so no change on the main thread can fall
        // between them.
        return callOnMain(ds, [&ds] { return ds.isLoadingData() || ds.isQueryingData() || ds.isReordering(); });
    };
    hooks.loadEntries = [&ds](bool forceReload, std::function<void()> completion) {
        ds.loadEntries(forceReload, std::move(completion));
    };
    hooks.unloadEntries = [&ds] { ds.unloadEntries(); };
    hooks.refreshAfterOutsideChange = [&ds] { ds.refreshAfterOutsideChange(); };
    hooks.createEntry = [&ds]() -> std::optional<qint64> {
        return callOnMain(ds, [&ds]() -> std::optional<qint64> {
            // Creating and looking up the index happen in one call on the main thread, so nothing
            // can move the entry in between. createEntry is then already on the right thread and
            // runs directly.
            const Ptr entry = ds.createEntry();
            if (!entry) return std::nullopt;
            return ds.entries().indexOf(entry);
        });
    };
    hooks.selectEntry = [&ds](std::optional<qint64> index) { ds.selectEntry(index); };
    hooks.deleteEntryWithConfirmation = [&ds, confirm](qint64 index, std::function<void(bool)> completion) {
        ds.deleteEntryWithConfirmation(index, confirm, std::move(completion));
    };
    // The inner lambda returns by value, so the caller gets a list of its own that later changes
    // here do not touch.
    hooks.entries = [&ds] { return callOnMain(ds, [&ds] { return ds.entries(); }); };
    OpenJournalModel::install(std::move(hooks));
}
