#pragma once

#include "core/Date.h"
#include "entrystore/EntryV3.h"
#include "timeline/SearchTextCache.h"
#include "timeline/VCEntryDataSourceDelegate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// The loading state of the open journal, as the status label shows it.
struct VCEntryDataSourceStatus {
    enum class Case { loading, downloading, notLoaded, unavailable, ready, busy, failed };
    Case kind = Case::ready;
    qint64 count = 0;  // loaded entries (loading) or the entries concerned
    qint64 total = 0;  // loading only

    static VCEntryDataSourceStatus loading(qint64 loaded, qint64 total) { return {Case::loading, loaded, total}; }
    static VCEntryDataSourceStatus downloading(qint64 n) { return {Case::downloading, n, 0}; }
    static VCEntryDataSourceStatus notLoaded(qint64 n) { return {Case::notLoaded, n, 0}; }
    static VCEntryDataSourceStatus unavailable(qint64 n) { return {Case::unavailable, n, 0}; }
    static VCEntryDataSourceStatus ready() { return {Case::ready, 0, 0}; }
    static VCEntryDataSourceStatus busy() { return {Case::busy, 0, 0}; }
    static VCEntryDataSourceStatus failed() { return {Case::failed, 0, 0}; }

    QString description() const;
    bool operator==(const VCEntryDataSourceStatus&) const = default;
};

// The one model of the open journal: its entries in date order, the search
// text and date range with the visible list, the selection, the entries by
// day and the loading status. It loads every entry's folder in the background
// and tells its observers about every change on the main thread.
//
// It lives on the main thread and all its state belongs to that thread:
// every operation runs there (a call from another thread is carried over to
// it). The listing of a journal and the loading of its entries run on the
// thread pool and hand their results back; each load or unload starts a new
// generation, and the results of an older one are dropped.
class VCEntryDataSource : public QObject {
public:
    using Status = VCEntryDataSourceStatus;
    using Ptr = EntryV3::Ptr;
    using DateRange = std::pair<Date, Date>;
    // Asks the user whether to delete the entry and answers true for Delete.
    using Confirmation = std::function<void(const Ptr& entry, std::function<void(bool)> answer)>;

    static VCEntryDataSource& shared();

    // ---- Observers (main thread)
    void addDelegate(VCEntryDataSourceDelegate* observer);
    void removeDelegate(VCEntryDataSourceDelegate* observer);
    // A new display observer is brought up to date at once: a full reload,
    // the selection and the status.
    void addUiDelegate(VCEntryDataSourceUiDelegate* observer);
    void removeUiDelegate(VCEntryDataSourceUiDelegate* observer);
    // Queues the action once per observer on the main thread.
    void notifyDelegates(std::function<void(VCEntryDataSourceDelegate&)> action);
    void notifyUiDelegates(std::function<void(VCEntryDataSourceUiDelegate&)> action);
    // Has every display observer redraw everything and show the status.
    void refreshUiDelegates();

    // ---- State
    // The open journal; none while nothing is loaded.
    std::optional<QString> group() const { return m_group; }
    std::optional<QString> rootURL() const { return m_rootURL; }
    const QList<Ptr>& entries() const { return m_entries; }
    const QList<Ptr>& filteredEntries() const { return m_filteredEntries; }
    // What the timeline shows: filteredEntries, which is entries itself
    // while no filter is set.
    const QList<Ptr>& visibleEntries() const { return m_filteredEntries; }
    std::optional<QString> filterQuery() const { return m_filterQuery; }
    std::optional<DateRange> filterRange() const { return m_filterRange; }
    std::optional<qint64> selectedIndex() const { return m_selectedIndex; }
    Ptr selectedEntry() const;
    bool isLoadingData() const { return m_isLoadingData; }
    bool isQueryingData() const { return m_isQueryingData; }
    bool isReordering() const { return m_isReordering; }
    const std::map<Date, QList<Ptr>>& entriesReverseLookupTableByDay() const { return m_dayTable; }
    // Busy while loading, querying or re-sorting; then failed when the
    // journal could not be listed; else counted over all entries.
    Status status();

    // ---- Loading
    // Lists the current journal on the pool, swaps the list in and starts
    // the background query. The completion runs on the main thread once the
    // list is in (also without a current journal: callers check group()).
    void loadEntries(bool forceReload, std::function<void()> completion = {});
    void unloadEntries();
    // The journal listed again (cache allowed) after a change made outside
    // the window: the selection stays on its entry while it is listed, so an
    // open page is not closed. Without a loaded journal, a plain load.
    void refreshAfterOutsideChange();
    // Loads every entry's folder in the background unless the current
    // generation's query runs.
    void queryEntriesData(bool forceReload);

    // ---- Filters and order
    void setFilterQuery(const std::optional<QString>& query);
    // Rebuilds the visible list; tells nobody.
    void applyFilters();
    std::optional<DateRange> entriesDateRange();
    bool isOutOfOrder();
    void reorderEntries();
    bool sortEntriesIfNeeded();
    // Refiles every entry under the day of its date (after a date changed).
    void rebuildDayTable();
    bool isEntry(const Ptr& entry, Date onDay) const;
    // The normalised texts the search keeps between searches.
    SearchTextCache& searchTextCache() { return m_searchTextCache; }

    // ---- Creating, selecting and deleting
    // None when refused (a filter is set, no journal or another one is
    // current, the journal is being listed) or when the store fails.
    Ptr createEntry();
    // Offers the new-entry request to the system for suggestions.
    static void donateCreateEntryInteraction(const Ptr& entry);
    void selectEntry(std::optional<qint64> index);
    // The check runs on the entry found at the index; false refuses.
    bool deleteEntry(qint64 index, const std::function<bool(const Ptr&)>& check = {});
    void deleteEntryWithConfirmation(qint64 index, Confirmation confirm, std::function<void(bool)> completion = {});
    // Shows that an entry's folder could not be deleted (set by the screens).
    static void setDeletionFailureAlert(std::function<void(const Ptr& entry)> alert);

    // Installs this model as the shell's open-journal model; deletions ask
    // through the given confirmation.
    static void installOpenJournalModel(Confirmation confirm);

    // For tests: runs in the background query before each entry is loaded.
    static void setQueryEntryHook(std::function<void(const Ptr&)> hook);

private:
    VCEntryDataSource();

    // Carries a call made on another thread over to the main thread.
    bool carryToMainThread(std::function<void()> call);
    void startGeneration();
    struct Listing;
    void swapInListing(quint64 generation, Listing listing, bool forceReload, std::function<void()> completion);
    void adoptListingDayTable(quint64 generation, std::map<Date, QList<Ptr>> dayTable);
    void sendQueryProgress();
    // A query's list in date order and by day, with the time that took.
    struct QueryOrder {
        quint64 listVersion = 0;  // of the list worked out
        bool done = false;
        bool outOfOrder = false;
        QList<Ptr> sorted;
        std::map<Date, QList<Ptr>> dayTable;
        double ms = 0;
        void workOut(const QList<Ptr>& entries);
    };
    void finishQuery(quint64 generation, const QList<Ptr>& snapshot, const std::shared_ptr<QueryOrder>& order);
    // The query's end, once order and day table are worked out.
    void completeQuery(quint64 generation, QueryOrder order, const QList<Ptr>& snapshot);
    // Puts a re-sorted list in place; the selection follows its entry.
    void adoptSortedEntries(QList<Ptr> sorted, std::map<Date, QList<Ptr>> dayTable);
    void logReorder(double ms);
    void setEntries(QList<Ptr> entries);
    void replaceDayTable(std::map<Date, QList<Ptr>> table);
    // Refused while a journal is being listed: the list is about to change.
    bool refuseWhileListing(const char* operation) const;

    QList<VCEntryDataSourceDelegate*> m_delegates;
    QList<VCEntryDataSourceUiDelegate*> m_uiDelegates;
    std::optional<QString> m_rootURL;
    std::optional<QString> m_group;
    QList<Ptr> m_entries;
    std::optional<DateRange> m_filterRange;
    std::optional<QString> m_filterQuery;
    QList<Ptr> m_filteredEntries;
    std::optional<qint64> m_selectedIndex;
    bool m_isLoadingData = false;
    bool m_isQueryingData = false;
    bool m_isReordering = false;
    bool m_listingFailed = false;
    std::map<Date, QList<Ptr>> m_dayTable;
    // The list version a listing's day table, worked out after its rows show, belongs to.
    std::optional<quint64> m_listingDayTableVersion;
    SearchTextCache m_searchTextCache;

    // The generation of the latest load or unload; workers read the atomic
    // copy to stop a query that a newer generation replaced.
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<quint64>> m_currentGeneration = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_queryGeneration = 0;
    std::shared_ptr<std::atomic<qint64>> m_queryCompleted;
    qint64 m_queryTotal = 0;
    qint64 m_reportedCompleted = -1;
    QTimer m_progressTimer;

    // Cached readings over the list, valid for one list version and epoch.
    quint64 m_listVersion = 0;
    struct Cached {
        quint64 listVersion = ~0ull;
        quint64 epoch = ~0ull;
        bool valid(quint64 version, quint64 e) const { return listVersion == version && epoch == e; }
    };
    Cached m_statusCache;
    Status m_cachedStatus;
    Cached m_orderCache;
    bool m_cachedOutOfOrder = false;
    Cached m_rangeCache;
    std::optional<DateRange> m_cachedRange;
};
