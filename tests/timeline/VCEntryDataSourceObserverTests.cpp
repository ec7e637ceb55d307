/*
 * Drives an entry data source through selection, search, load, create, delete and unload, and
 * compares the calls that its data delegates and UI delegates receive with exact lists. One
 * recorder serves as both kinds of observer but keeps two lists, so order is checked within each
 * list and not between them. Data calls are queued, so the tests drain the queue before they
 * compare. The later tests cover double registration, removal with calls still queued, and a model
 * that nobody observes.
 */
#include "ModelTestSupport.h"

using namespace modeltest;

namespace {

using Status = VCEntryDataSourceStatus;

class ModelObserverTest : public ModelTest {};

// An empty list is a demand for silence, not an unchecked field. The steps share one model, so
// moving or removing one changes what the later ones must expect.
struct Step {
    const char* name;
    std::function<void(VCEntryDataSource&)> action;
    QStringList data;
    QStringList ui;
};

// Each step after the one before, on a loaded three-entry journal whose
// texts all hold "snow".
TEST_F(ModelObserverTest, EachOperationSendsExactlyItsCalls) {
    makeJournal(days(3), {"snow a", "snow b", "snow c"});
    // In a selection record the new index comes first and the previous one second, with a dash for
    // none: going from none to 1 gives selection:1:-, and clearing it gives selection:-:1:none.
    // Selecting 1 again is silent for data observers but still reaches the UI. Index 7 lies
    // outside the three entries, so it acts as a clear, and it sends clear even when nothing was
    // selected. Deleting entry 1 also clears the selection of entry 0.
    const std::vector<Step> steps = {
        {"load", [](VCEntryDataSource& ds) { ds.loadEntries(true); },
         {"willReload", "reload:3", "finished:3"},
         {"status:Loading...", "selection:-:-:none", "reloadAll", "reloadAll", "status:Ready", "reloadAll", "status:Ready"}},
        {"select 1", [](VCEntryDataSource& ds) { ds.selectEntry(1); }, {"select:1"}, {"selection:1:-"}},
        {"select 1 again", [](VCEntryDataSource& ds) { ds.selectEntry(1); }, {}, {"selection:1:1"}},
        {"clear", [](VCEntryDataSource& ds) { ds.selectEntry(std::nullopt); }, {"clear"}, {"selection:-:1:none"}},
        {"clear while none", [](VCEntryDataSource& ds) { ds.selectEntry(std::nullopt); }, {}, {"selection:-:-:none"}},
        {"select outside while none", [](VCEntryDataSource& ds) { ds.selectEntry(7); }, {"clear"}, {"selection:-:-:none"}},
        {"select 2", [](VCEntryDataSource& ds) { ds.selectEntry(2); }, {"select:2"}, {"selection:2:-"}},
        {"same query (none)", [](VCEntryDataSource& ds) { ds.setFilterQuery(std::nullopt); }, {}, {}},
        {"a query clears the selection", [](VCEntryDataSource& ds) { ds.setFilterQuery(QStringLiteral("snow")); },
         {"clear"}, {"selection:-:2:none", "reloadAll", "status:Ready"}},
        {"the same query", [](VCEntryDataSource& ds) { ds.setFilterQuery(QStringLiteral("snow")); }, {}, {}},
        {"an empty query is a query", [](VCEntryDataSource& ds) { ds.setFilterQuery(QString()); }, {}, {"reloadAll", "status:Ready"}},
        {"no query", [](VCEntryDataSource& ds) { ds.setFilterQuery(std::nullopt); }, {}, {"reloadAll", "status:Ready"}},
        {"create", [](VCEntryDataSource& ds) { ds.createEntry(); }, {"create"}, {"insert:3"}},
        {"select 0", [](VCEntryDataSource& ds) { ds.selectEntry(0); }, {"select:0"}, {"selection:0:-"}},
        {"delete 1", [](VCEntryDataSource& ds) { ds.deleteEntry(1); }, {"clear", "delete"}, {"selection:-:0:none", "remove:1"}},
        {"unload", [](VCEntryDataSource& ds) { ds.unloadEntries(); },
         {"willReload", "reload:0"}, {"status:Ready", "selection:-:-:none", "reloadAll"}},
    };
    observe();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        recorder.clear();
        step.action(ds);
        // A load goes on after the call returns, so both of its phases must end and the queue must
        // empty here. Otherwise late calls would be counted in the next step.
        ASSERT_TRUE(waitFor([&] { return !ds.isLoadingData() && !ds.isQueryingData(); }));
        drain();
        EXPECT_EQ(recorder.data, step.data);
        EXPECT_EQ(recorder.ui, step.ui);
    }
}

// A re-sort with a search and a selection: the selected entry keeps its
// selection at its new place in the search order.
TEST_F(ModelObserverTest, ReSortWithSearchAndSelection) {
    makeJournal(days(3), {"snow a", "snow b", "snow c"});
    load();
    const QList<EntryV3::Ptr> byDate = ds.entries();
    ds.setFilterQuery(QStringLiteral("snow"));
    // Search order: later dates first.
    ASSERT_TRUE(ds.visibleEntries() == QList<EntryV3::Ptr>({byDate[2], byDate[1], byDate[0]}));
    // The index counts in the visible search order, so 0 picks byDate[2], the latest entry.
    ds.selectEntry(0);
    observe();
    // The new date is later than the other two, so the first entry becomes the last: 0,1,2 turns
    // into 1,2,0. The search shows that reversed, 0,2,1, which moves the selected byDate[2] from
    // visible index 0 to 1.
    byDate[0]->setDate(searchtest::dateAt({2024, 3, 9, 10, 0}));
    ds.reorderEntries();
    drain();
    EXPECT_TRUE(ds.entries() == QList<EntryV3::Ptr>({byDate[1], byDate[2], byDate[0]}));
    EXPECT_TRUE(ds.visibleEntries() == QList<EntryV3::Ptr>({byDate[0], byDate[2], byDate[1]}));
    EXPECT_EQ(ds.selectedEntry(), byDate[2]);
    EXPECT_EQ(ds.selectedIndex(), 1);
    EXPECT_EQ(recorder.data, QStringList({"reorder:3"}));
    EXPECT_EQ(recorder.ui, QStringList({"didReorder", "reselect:1", "status:Ready"}));
    EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
}

TEST_F(ModelObserverTest, RegistrationCatchesUpOnceAndLateDataObserversWait) {
    makeJournal(days(2));
    load();
    ds.selectEntry(1);
    drain();
    ds.addUiDelegate(&recorder);
    ds.addUiDelegate(&recorder);
    ds.addDelegate(&recorder);
    ds.addDelegate(&recorder);
    // Read before any drain: a UI observer is brought up to date within the registration call
    // itself, and adding it a second time repeats nothing.
    EXPECT_EQ(recorder.ui, QStringList({"reloadAll", "selection:1:-", "status:Ready"}));
    drain();
    EXPECT_TRUE(recorder.data.isEmpty());
    recorder.clear();
    ds.selectEntry(0);
    drain();
    EXPECT_EQ(recorder.data, QStringList({"select:0"})) << "registered once";
    EXPECT_EQ(recorder.ui, QStringList({"selection:0:1"}));
}

TEST_F(ModelObserverTest, RemovedObserversHearQueuedCallsDestroyedOnesDoNot) {
    makeJournal(days(2));
    load();
    int removedCalls = 0, destroyedCalls = 0;
    Recorder removed;
    removed.calls = &removedCalls;
    auto destroyed = std::make_unique<Recorder>();
    destroyed->calls = &destroyedCalls;
    ds.addDelegate(&removed);
    ds.addDelegate(destroyed.get());
    // Queues one call for each of the two observers. Both are then removed before the queue runs,
    // so what arrives depends only on whether the observer still exists.
    ds.selectEntry(0);
    ds.removeDelegate(&removed);
    ds.removeDelegate(destroyed.get());
    destroyed.reset();
    drain();
    EXPECT_EQ(removedCalls, 1);
    EXPECT_EQ(destroyedCalls, 0);
    // A selection made after the removal must not be heard, so the count stays at 1.
    ds.selectEntry(1);
    drain();
    EXPECT_EQ(removedCalls, 1);
}

TEST_F(ModelObserverTest, WithoutObserversEverythingStillRuns) {
    const QString group = makeJournal(days(2));
    load();
    ASSERT_NE(ds.createEntry(), nullptr);
    ds.selectEntry(0);
    EXPECT_TRUE(ds.deleteEntry(0));
    ds.reorderEntries();
    // Two entries, plus one created, minus one deleted, leaves two in the model and two folders.
    EXPECT_EQ(ds.entries().size(), 2);
    EXPECT_EQ(folderCount(group), 2);
}

}  // namespace
