/*
 * Checks the data source's status text, its loading and re-sorting, and what happens when loads
 * overlap, using journals made on disk. A hook that runs for each queried entry lets a test delete
 * folders at a chosen moment or hold the background query while the model is used. The hook
 * belongs to the class and not to one object, so it stays in force until it is replaced. Loading
 * and querying are separate phases: the entries are listed and selectable once loading ends, while
 * the query may still be reading them.
 */
#include "ModelTestSupport.h"

#include "entrystore/LegacyDataConversion.h"
#include "support/LogMessages.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>

using namespace modeltest;

namespace {

using Status = VCEntryDataSourceStatus;

// The entry must have a root folder, since the result is dereferenced.
QString entryFolder(const EntryV3::Ptr& e) { return *e->entryRootURL(); }

// ---- Status

enum class Kind { good, noMetadata, unreadable, downloading, vanished, deletedAfterLoad };

// Holds one kind for each entry, in listing order, and the single status text that the whole
// journal must then show.
struct StatusCase {
    const char* name;
    std::vector<Kind> kinds;
    QString expected;
};

class ModelStatusTest : public ModelTest {};

TEST_F(ModelStatusTest, CountsOverAllEntriesWithAndWithoutASearch) {
    // Downloading wins over unavailable: one entry of each gives "Downloading 1..." and the
    // unavailable one goes unmentioned. Missing and unreadable metadata count together, which is
    // how the fourth case reaches 2.
    const StatusCase cases[] = {
        {"all loaded", {Kind::good, Kind::good}, "Ready"},
        {"empty journal", {}, "Ready"},
        {"downloading before unavailable", {Kind::good, Kind::downloading, Kind::noMetadata}, "Downloading 1..."},
        {"loaded but unavailable", {Kind::unreadable, Kind::noMetadata, Kind::good}, "Error: 2 unavailable!"},
        {"not loaded", {Kind::vanished, Kind::good, Kind::vanished}, "Warning: 2 not yet loaded!"},
        {"retired behind the model's back", {Kind::good, Kind::deletedAfterLoad}, "Warning: 1 not yet loaded!"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString group = makeJournal(days(int(c.kinds.size())));
        const QList<EntryV3::Ptr> listed = EntryV3::retrieveEntries(group, true);
        ASSERT_EQ(listed.size(), qsizetype(c.kinds.size()));
        QStringList vanished;
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const QString folder = entryFolder(listed[i]);
            switch (c.kinds[size_t(i)]) {
            case Kind::noMetadata: QFile::remove(folder + "/Diary_INFO.json"); break;
            case Kind::unreadable: testsupport::writeFile(folder + "/Diary_INFO.json", "{not json"); break;
            case Kind::downloading:
                // A hidden name with the .icloud suffix marks a file whose content is not on this
                // machine yet, so the entry counts as downloading and not as unavailable.
                QFile::rename(folder + "/Diary_TEXT.txt", folder + "/.Diary_TEXT.txt.icloud");
                break;
            case Kind::vanished: vanished.append(folder); break;
            default: break;
            }
        }
        // The folder goes after the listing, before the query reaches it.
        VCEntryDataSource::setQueryEntryHook([vanished](const EntryV3::Ptr& e) {
            if (vanished.contains(entryFolder(e))) QDir(entryFolder(e)).removeRecursively();
        });
        load();
        // The hook must go before the next case, or it would run on that journal's entries with
        // this case's list of folders.
        VCEntryDataSource::setQueryEntryHook({});
        // The deletion goes through the entry and not through the model, so the model keeps the
        // entry in its list and counts it as not yet loaded.
        for (qsizetype i = 0; i < listed.size(); ++i)
            if (c.kinds[size_t(i)] == Kind::deletedAfterLoad) { ASSERT_TRUE(listed[i]->deleteEntry()); }
        EXPECT_EQ(ds.status().description(), c.expected);
        // A search that matches nothing empties the visible list, yet the status must not change,
        // because it counts all entries and not the visible ones.
        ds.setFilterQuery(QStringLiteral("nothing matches this"));
        EXPECT_TRUE(ds.visibleEntries().isEmpty());
        EXPECT_EQ(ds.status().description(), c.expected) << "with a search";
        // The same model serves the next case, which has to start without a search.
        ds.setFilterQuery(std::nullopt);
    }
}

TEST_F(ModelStatusTest, AnEntryLoadedBehindTheModelsBackShowsAtTheNextRead) {
    const QString group = makeJournal(days(3));
    load();
    ASSERT_EQ(ds.status(), Status::ready());
    const EntryV3::Ptr e = ds.entries().at(1);
    QFile::rename(entryFolder(e) + "/Diary_TEXT.txt", entryFolder(e) + "/.Diary_TEXT.txt.icloud");
    // Only the entry is told to read itself again. The model gets no call, so its status must come
    // from the entries' present state and not from counts kept since the load.
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_EQ(ds.status(), Status::downloading(1));
    QFile::rename(entryFolder(e) + "/.Diary_TEXT.txt.icloud", entryFolder(e) + "/Diary_TEXT.txt");
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_EQ(ds.status(), Status::ready());
}

TEST_F(ModelStatusTest, DescriptionsAndBusy) {
    EXPECT_EQ(Status::loading(3, 10).description(), "Loading 3 of 10...");
    EXPECT_EQ(Status::busy().description(), "Loading...");
    EXPECT_EQ(Status::failed().description(), "Error: Journal could not be read!");
    makeJournal(days(2));
    ds.loadEntries(false);
    // Read straight after the call returns: the model must already be busy by then, before any
    // result has arrived.
    EXPECT_EQ(ds.status(), Status::busy());
    ASSERT_TRUE(waitFor([&] { return !ds.isLoadingData() && !ds.isQueryingData(); }));
    EXPECT_EQ(ds.status(), Status::ready());
}

// ---- Loading

class ModelLoadTest : public ModelTest {};

TEST_F(ModelLoadTest, LoadsInDateOrderWithTheDayTableAndCompletes) {
    const QString group = makeJournal({{2024, 3, 2, 9, 0}, {2024, 3, 1, 9, 0}, {2024, 3, 1, 20, 0}});
    // An older date written into the newest folder: the listing is out of order.
    observe();
    load();
    EXPECT_EQ(ds.group(), group);
    ASSERT_EQ(ds.entries().size(), 3);
    EXPECT_FALSE(ds.isOutOfOrder());
    EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
    // Three entries on two days: two on 1 March and one on 2 March.
    EXPECT_EQ(ds.entriesReverseLookupTableByDay().size(), 2u);
    const auto range = ds.entriesDateRange();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->first, searchtest::dateAt({2024, 3, 1, 9, 0}));
    EXPECT_EQ(range->second, searchtest::dateAt({2024, 3, 2, 9, 0}));
    // The date given must be the start of the entry's day. Midnight matches the entry written at
    // 9:00, and one minute later does not.
    EXPECT_TRUE(ds.isEntry(ds.entries().at(0), searchtest::dateAt({2024, 3, 1, 0, 0})));
    EXPECT_FALSE(ds.isEntry(ds.entries().at(0), searchtest::dateAt({2024, 3, 1, 0, 1})));
    // The last progress report is the full count, before the query's end.
    ASSERT_FALSE(recorder.progress.isEmpty());
    // Progress for data and UI observers lands in one list. The slash picks out the data form,
    // while the UI form reads "3 of 3".
    EXPECT_EQ(recorder.progress.filter("/").last(), "3/3");
    EXPECT_EQ(recorder.progress.last(), "ui:Loading 3 of 3...");
    EXPECT_EQ(recorder.data.last(), "finished:3");
}

// The folders list oldest made first, but the entries' own dates run the
// other way: the query's end re-sorts once. The selection made meanwhile
// follows its entry, also when an entry was made while the query ran.
TEST_F(ModelLoadTest, AQueryThatRedatesTheListReSortsOnceAndKeepsTheSelection) {
    for (const bool createMeanwhile : {false, true}) {
        SCOPED_TRACE(createMeanwhile ? "an entry made during the query" : "untouched");
        makeJournal({{2024, 3, 4, 10, 0}, {2024, 3, 3, 10, 0}, {2024, 3, 1, 20, 0}, {2024, 3, 1, 9, 0}});
        std::atomic<bool> release = false;
        // Holds the query at its first entry until release is set, so the selection and the new
        // entry below are certain to come before the query ends.
        VCEntryDataSource::setQueryEntryHook([&release](const EntryV3::Ptr&) {
            while (!release) QThread::msleep(1);
        });
        observe();
        ds.loadEntries(true);
        // Waits for the listing only. Waiting for the query as well would hang, since it is held
        // until release is set further down.
        ASSERT_TRUE(waitFor([&] { return !ds.isLoadingData(); }));
        // With the folders listed in the order they were made, index 1 is the entry of 3 March.
        // Sorted by date it comes after the two of 1 March, so it ends at index 2 and the UI hears
        // reselect:2.
        ds.selectEntry(1);
        const EntryV3::Ptr selected = ds.selectedEntry();
        ASSERT_TRUE(selected);
        const EntryV3::Ptr made = createMeanwhile ? ds.createEntry() : nullptr;
        EXPECT_EQ(made != nullptr, createMeanwhile);
        drain();
        recorder.clear();
        const auto reorders = [] {
            return testsupport::logMessages().filter(QStringLiteral("Reordered entries! Took ")).size();
        };
        // The log also holds messages from earlier re-sorts, so only the difference across the
        // query shows that exactly one took place.
        const qsizetype reordersBefore = reorders();
        release = true;
        ASSERT_TRUE(waitFor([&] { return !ds.isQueryingData(); }));
        VCEntryDataSource::setQueryEntryHook({});
        drain();

        const qsizetype count = createMeanwhile ? 5 : 4;
        ASSERT_EQ(ds.entries().size(), count);
        QList<Date> dates;
        for (const EntryV3::Ptr& e : ds.entries()) dates.append(*e->_date());
        EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
        EXPECT_EQ(dates.first(), searchtest::dateAt({2024, 3, 1, 9, 0}));
        if (made) {
            // The new entry carries the current date, later than the others, so it sorts last.
            EXPECT_EQ(ds.entries().last(), made);
        }
        EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
        // The four entries cover three days, as two of them share 1 March. The new entry adds a
        // fourth.
        EXPECT_EQ(ds.entriesReverseLookupTableByDay().size(), createMeanwhile ? 4u : 3u);
        EXPECT_EQ(ds.selectedEntry(), selected);
        const qint64 at = ds.entries().indexOf(selected);
        EXPECT_EQ(ds.selectedIndex(), at);
        EXPECT_EQ(reorders(), reordersBefore + 1);
        // The re-sort counts the whole list, five with the new entry, but the query finishes with
        // the four it started on.
        EXPECT_EQ(recorder.data, QStringList({QStringLiteral("reorder:%1").arg(count), "finished:4"}));
        EXPECT_EQ(recorder.ui, QStringList({"didReorder", QStringLiteral("reselect:%1").arg(at), "status:Ready",
                                            "reloadAll", "status:Ready", "reloadAll", "status:Ready"}));
        EXPECT_EQ(ds.status(), Status::ready());
        // The model and the recorder are used again in the second round, which registers the
        // observers afresh and must start with nothing selected.
        ds.removeDelegate(&recorder);
        ds.removeUiDelegate(&recorder);
        ds.selectEntry(std::nullopt);
    }
}

TEST_F(ModelLoadTest, WithoutACurrentJournalTheCompletionStillComes) {
    makeJournal(days(2));
    load();
    // A journal is already loaded at this point, so the next load has to empty the list as well as
    // complete. Observers get the reload pair but no finished call, as there is nothing to query.
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    observe();
    load();
    EXPECT_FALSE(ds.group().has_value());
    EXPECT_TRUE(ds.entries().isEmpty());
    EXPECT_EQ(ds.status(), Status::ready());
    EXPECT_EQ(recorder.data, QStringList({"willReload", "reload:0"}));
}

// The journal folder, or the whole base folder, is a plain file.
TEST_F(ModelLoadTest, AJournalThatCannotBeListedFailsUntilTheNextLoad) {
    for (const bool baseIsFile : {false, true}) {
        SCOPED_TRACE(baseIsFile ? "base folder is a file" : "journal folder is a file");
        const QString base = EntryV3::diaryBaseURL();
        const QString aside = base + ".aside";
        const QString group = uniqueGroup();
        if (baseIsFile) {
            // An existing base folder is moved aside and not deleted, so that it can be put back
            // at the end of the round. It may also not exist yet, and then there is nothing to
            // move.
            ASSERT_TRUE(!QDir(base).exists() || QDir().rename(base, aside));
            testsupport::writeFile(base, "not a folder");
        } else {
            testsupport::writeFile(base + '/' + group, "not a folder");
        }
        EntryV3::setCurrentDiaryGroup(group);
        ASSERT_EQ(EntryV3::currentDiaryGroup(), group);
        observe();
        load();
        EXPECT_EQ(ds.status(), Status::failed());
        EXPECT_EQ(ds.status().description(), "Error: Journal could not be read!");
        EXPECT_TRUE(ds.entries().isEmpty());
        EXPECT_TRUE(recorder.data.contains("reload:0"));
        // After a failed listing the model refuses to create an entry and returns null.
        EXPECT_EQ(ds.createEntry(), nullptr);
        // Unloading also clears the failure: a model with no journal is ready, not failed.
        ds.unloadEntries();
        EXPECT_EQ(ds.status(), Status::ready());
        if (baseIsFile) {
            QFile::remove(base);
            if (QDir(aside).exists()) QDir().rename(aside, base);
        }
        ds.removeDelegate(&recorder);
        ds.removeUiDelegate(&recorder);
    }
}

// Entries moved into the open journal from elsewhere (a journal moved
// between storage locations): a refresh lists and reads them and keeps the
// selected entry, and a journal that could not be listed before is read again.
struct OutsideChange {
    const char* name;
    bool listedBefore;  // else the journal folder was a file at the load
};

TEST_F(ModelLoadTest, ARefreshReadsEntriesMovedInAndKeepsTheSelection) {
    const OutsideChange cases[] = {
        {"entries moved in beside the listed ones", true},
        {"a journal that could not be listed before", false},
    };
    for (const OutsideChange& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal made last becomes the current one, so the source has to be made first for
        // the load below to open the target.
        const QString elsewhere = makeJournal(days(2), {"moved in one", "moved in two"});
        const QString group = makeJournal(c.listedBefore ? std::vector<Stamp>{{2024, 3, 9, 10, 0}} : std::vector<Stamp>{});
        const QString folder = EntryV3::getEntryGroupURL(std::nullopt, group);
        if (!c.listedBefore) {
            // A plain file in place of the folder makes the listing fail, which puts the model in
            // the failed state before the refresh.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            testsupport::writeFile(folder, "not a folder");
        }
        load();
        ASSERT_EQ(ds.status(), c.listedBefore ? Status::ready() : Status::failed());
        EntryV3::Ptr selected;
        if (c.listedBefore) {
            ds.selectEntry(0);
            selected = ds.selectedEntry();
            ASSERT_TRUE(selected);
        } else {
            // The file has to go before the merge, which needs the journal's folder at this path.
            ASSERT_TRUE(QFile::remove(folder));
        }
        EntryV3::mergeGroup(elsewhere, group);

        // One listed entry plus two moved in makes three. The journal that failed to list had
        // none, so it ends with two.
        const qsizetype count = c.listedBefore ? 3 : 2;
        ds.refreshAfterOutsideChange();
        EXPECT_TRUE(waitFor([&] {
            // All three conditions are needed. In the failed case no query is running even before
            // the refresh takes effect, and the right number of entries can be listed before their
            // texts are read.
            return ds.entries().size() == count && !ds.isQueryingData() && ds.status() == Status::ready();
        })) << ds.entries().size() << " entries, " << ds.status().description().toStdString();
        drain();
        QStringList texts;
        for (const EntryV3::Ptr& e : ds.entries()) texts.append(e->plainText().value_or(QString()));
        EXPECT_TRUE(texts.contains("moved in one") && texts.contains("moved in two")) << texts.join('|').toStdString();
        // In the second case nothing was selected, so this also checks that a refresh does not
        // select an entry by itself.
        EXPECT_EQ(ds.selectedEntry(), selected);
        ds.selectEntry(std::nullopt);
    }
}

// ---- Generations: a held query, then a newer load or an unload.

class ModelGenerationTest : public ModelTest {
protected:
    void hold() {
        // Each call reports that it has arrived and then blocks on the shared gate. Opening the
        // gate once frees all waiting calls and lets later ones straight through, because a shared
        // future stays ready.
        VCEntryDataSource::setQueryEntryHook([this](const EntryV3::Ptr&) {
            entered.fetch_add(1);
            gate.wait();
        });
    }
    // Loads a journal of `count` entries and returns once its query is held.
    void startHeldLoad(int count, bool forceReload = true) {
        makeJournal(days(count));
        hold();
        observe();
        ds.loadEntries(forceReload);
        // Returns only after the hook has been entered, so the caller knows that a query is really
        // under way and stuck, not merely requested.
        ASSERT_TRUE(waitFor([&] { return entered.load() > 0; }));
    }
    std::promise<void> opener;
    // Must stay below opener, since members are initialised in the order of declaration and this
    // one takes its future from it.
    std::shared_future<void> gate = opener.get_future().share();
    // Raised on the query's side and read by the waiting test, hence atomic.
    std::atomic<int> entered{0};
};

TEST_F(ModelGenerationTest, ASecondLoadDropsTheFirstQuery) {
    startHeldLoad(5);
    // The sizes differ on purpose: a progress report ending in 5 can come only from the first
    // journal, one ending in 3 only from the second.
    const QString second = makeJournal(days(3));
    recorder.clear();
    bool completed = false;
    ds.loadEntries(true, [&] { completed = true; });
    // Opened only after the second load has been requested, so the first query wakes up already
    // out of date.
    opener.set_value();
    ASSERT_TRUE(waitFor([&] { return completed && !ds.isQueryingData(); }));
    drain();
    // The freed first query may still be running after the second has completed. The pause gives
    // it time to send a stale call, which the checks below would then catch.
    QThread::msleep(100);
    drain();
    EXPECT_EQ(ds.group(), second);
    for (const QString& p : recorder.progress) EXPECT_FALSE(p.endsWith("/5") || p.endsWith("of 5...")) << p.toStdString();
    EXPECT_EQ(recorder.data.filter("finished").size(), 1);
    ASSERT_EQ(recorder.finished.size(), 1);
    EXPECT_TRUE(recorder.finished.first() == ds.entries());
    EXPECT_EQ(ds.status(), Status::ready());
}

TEST_F(ModelGenerationTest, UnloadingEndsTheQuery) {
    startHeldLoad(4);
    ds.unloadEntries();
    // Delivers and discards the calls of the load and the unload while the query is still held, so
    // whatever is recorded later can come only from that query.
    drain();
    recorder.clear();
    opener.set_value();
    // No event marks the end of a dropped query, so the test gives it a fixed time in which to
    // misbehave.
    QThread::msleep(200);
    drain();
    EXPECT_TRUE(recorder.data.isEmpty()) << recorder.data.join(',').toStdString();
    EXPECT_TRUE(recorder.progress.isEmpty());
    EXPECT_TRUE(recorder.ui.isEmpty());
    EXPECT_FALSE(ds.isQueryingData());
    EXPECT_EQ(ds.status(), Status::ready());
    EXPECT_FALSE(ds.group().has_value());
}

TEST_F(ModelGenerationTest, AQueryWhileOneRunsDoesNothing) {
    startHeldLoad(3, false);
    // Asked for while the first query is held. A single finished call at the end shows that this
    // request was neither run beside the first nor saved for later.
    ds.queryEntriesData(true);
    opener.set_value();
    ASSERT_TRUE(waitFor([&] { return !ds.isQueryingData(); }));
    drain();
    EXPECT_EQ(recorder.finished.size(), 1);
}

}  // namespace
