/*
 * Tests how a VCEntryDataSource creates, deletes, re-sorts and regroups the entries of a journal
 * on disk. Tests build a journal folder with makeJournal and load it into the shared ds, then act
 * on it and compare three views that must agree: the entry list, the folders left on disk and the
 * lookup table by day. Row events are read from the recorder after drain. Some tests install
 * class-wide callbacks or hold a load open half way, so the order of waiting, releasing and
 * cleaning up matters there.
 */
#include "ModelTestSupport.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace modeltest;

namespace {

class ModelEditTest : public ModelTest {};

struct Refusal {
    const char* name;
    // Runs after the journal is loaded and just before createEntry, to put the data source into
    // the state that must refuse.
    std::function<void(VCEntryDataSource&, const QString& group)> prepare;
};

TEST_F(ModelEditTest, RefusedCreationsWriteNothing) {
    const Refusal cases[] = {
        {"a search is set", [](VCEntryDataSource& ds, const QString&) { ds.setFilterQuery(QStringLiteral("x")); }},
        {"nothing is loaded", [](VCEntryDataSource& ds, const QString&) { ds.unloadEntries(); }},
        {"another journal is current",
         [](VCEntryDataSource&, const QString&) { EntryV3::setCurrentDiaryGroup(QStringLiteral("Elsewhere")); }},
        {"the journal is being listed", [](VCEntryDataSource& ds, const QString&) { ds.loadEntries(false); }},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const QString group = makeJournal(days(2));
        load();
        c.prepare(ds, group);
        EXPECT_EQ(ds.createEntry(), nullptr);
        EXPECT_EQ(folderCount(group), 2);
        if (ds.isLoadingData()) { EXPECT_FALSE(ds.deleteEntry(0)) << "nor deletes while listing"; }
        // Lets a listing still under way finish before the folders are counted again, so a
        // creation that was merely postponed would show up too.
        waitFor([&] { return !ds.isLoadingData() && !ds.isQueryingData(); });
        EXPECT_EQ(folderCount(group), 2);
        // The same ds serves the next case, where a search left set would cause a refusal by
        // itself and hide the condition under test.
        ds.setFilterQuery(std::nullopt);
    }
}

TEST_F(ModelEditTest, ANewEntryComesLastUntilTheNextReSortWhichTheSelectionFollows) {
    // Dates far ahead make an entry created now the earliest of the three. It is appended at index
    // 2, and the re-sort has to move it to index 0.
    const QString group = makeJournal({{2099, 1, 1, 9, 0}, {2099, 1, 2, 9, 0}});
    load();
    observe();
    const EntryV3::Ptr created = ds.createEntry();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(folderCount(group), 3);
    EXPECT_EQ(ds.entries().last(), created);
    EXPECT_TRUE(ds.isOutOfOrder());
    drain();
    EXPECT_EQ(recorder.ui, QStringList({"insert:2"}));
    EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
    ds.selectEntry(2);
    ds.reorderEntries();
    EXPECT_EQ(ds.entries().first(), created);
    EXPECT_EQ(ds.selectedIndex(), 0);
    EXPECT_EQ(ds.selectedEntry(), created);
}

TEST_F(ModelEditTest, DeletingAtAVisibleIndexWithASearchRemovesThatEntry) {
    const QString group = makeJournal(days(4), {"snow a", "rain b", "snow c", "snow d"});
    load();
    const QList<EntryV3::Ptr> all = ds.entries();
    ds.setFilterQuery(QStringLiteral("snow"));
    ASSERT_TRUE(ds.visibleEntries() == QList<EntryV3::Ptr>({all[3], all[2], all[0]}));
    observe();
    // Visible index 1 is all[2], "snow c", while index 1 of the full list is "rain b". Mixing up
    // the two numberings would delete the wrong entry.
    EXPECT_TRUE(ds.deleteEntry(1));
    EXPECT_TRUE(ds.visibleEntries() == QList<EntryV3::Ptr>({all[3], all[0]}));
    EXPECT_TRUE(ds.entries() == QList<EntryV3::Ptr>({all[0], all[1], all[3]}));
    EXPECT_EQ(folderCount(group), 3);
    EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
    drain();
    // The row event carries the visible index 1, not the entry's index 2 in the full list.
    EXPECT_EQ(recorder.ui, QStringList({"remove:1"}));
}

struct Confirmed {
    const char* name;
    bool answer;
    bool changeListFirst;  // another entry takes the index before the answer
    bool expected;
    // Out of three folders. When the list changes meanwhile, the one missing is the entry deleted
    // inside the question, not the one asked about.
    int foldersLeft;
};

TEST_F(ModelEditTest, DeletionWithConfirmation) {
    const Confirmed cases[] = {
        {"Delete", true, false, true, 2},
        {"Cancel", false, false, false, 3},
        {"the list changed meanwhile", true, true, false, 2},
    };
    for (const Confirmed& c : cases) {
        SCOPED_TRACE(c.name);
        const QString group = makeJournal(days(3));
        load();
        const EntryV3::Ptr asked = ds.entries().at(1);
        ds.selectEntry(1);
        std::optional<bool> result;
        EntryV3::Ptr shown;
        ds.deleteEntryWithConfirmation(
            1,
            [&](const EntryV3::Ptr& entry, std::function<void(bool)> answer) {
                shown = entry;
                // Removing index 0 moves the asked entry from 1 to 0 and puts the former third
                // entry at index 1. A yes must then delete neither of them.
                if (c.changeListFirst) { ASSERT_TRUE(ds.deleteEntry(0)); }
                answer(c.answer);
            },
            [&](bool deleted) { result = deleted; });
        EXPECT_EQ(shown, asked);
        // An optional that was never set equals neither true nor false, so this also proves that
        // the result callback ran before the call returned.
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(folderCount(group), c.foldersLeft);
        EXPECT_EQ(ds.entries().contains(asked), !c.expected);
        // A declined deletion leaves the entry selected.
        if (c.answer)
            EXPECT_FALSE(ds.selectedIndex().has_value());
        else
            EXPECT_EQ(ds.selectedEntry(), asked);
    }
    // Index 9 is beyond the list: the question must not be asked, yet the result callback still
    // has to report false.
    std::optional<bool> outside;
    ds.deleteEntryWithConfirmation(9, [](const EntryV3::Ptr&, std::function<void(bool)>) { FAIL() << "asked"; },
                                   [&](bool deleted) { outside = deleted; });
    EXPECT_EQ(outside, false);
}

TEST_F(ModelEditTest, DeletingTheOnlyEntryEmptiesEverything) {
    makeJournal(days(1));
    load();
    EXPECT_TRUE(ds.deleteEntry(0));
    EXPECT_TRUE(ds.entries().isEmpty());
    EXPECT_TRUE(ds.visibleEntries().isEmpty());
    EXPECT_TRUE(ds.entriesReverseLookupTableByDay().empty());
    EXPECT_FALSE(ds.entriesDateRange().has_value());
    EXPECT_FALSE(ds.deleteEntry(0));
}

// Sets or clears the immutable flag; false where the file system or the
// process's rights do not allow it.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The current flags are read first and only the immutable bit is changed, so the folder's
    // other attributes survive.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

TEST_F(ModelEditTest, AFolderThatCannotBeDeletedIsReportedAndKept) {
    const QString group = makeJournal(days(2));
    load();
    int alerts = 0;
    VCEntryDataSource::setDeletionFailureAlert([&](const EntryV3::Ptr&) { ++alerts; });
    const EntryV3::Ptr e = ds.entries().at(0);
    const QString folder = *e->entryRootURL();
    // An immutable folder resists removal even by root, whom plain permission bits would not stop.
    // Setting the flag itself needs extra rights, hence the skip.
    if (!setImmutable(folder, true)) GTEST_SKIP() << "no immutable flag here";
    std::optional<bool> result;
    ds.deleteEntryWithConfirmation(0, [](const EntryV3::Ptr&, std::function<void(bool)> answer) { answer(true); },
                                   [&](bool deleted) { result = deleted; });
    // Cleared before the checks, because the flag would also keep later cleanup from removing the
    // folder.
    setImmutable(folder, false);
    drain();
    EXPECT_EQ(result, false);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(ds.entries().size(), 2);
    EXPECT_TRUE(ds.entries().contains(e));
    EXPECT_EQ(folderCount(group), 2);
}

// Random creations, deletions, loads and re-sorts over five days: the day
// table always equals a fresh grouping of the list.
TEST_F(ModelEditTest, TheDayTableFollowsEveryChange) {
    std::vector<Stamp> dates;
    // Gives each of the five days six entries, all with different minutes; i = 7 becomes 3 March,
    // 15:07.
    for (int i = 0; i < 30; ++i) dates.push_back({2024, 3, 1 + i % 5, 8 + i % 11, i});
    makeJournal(dates);
    load();
    // The fixed seed repeats the same sequence on every run, so the step number in a failure trace
    // can be reproduced.
    QRandomGenerator random(17);
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        switch (random.bounded(5)) {
        case 0: ds.createEntry(); break;
        case 1:
            if (!ds.entries().isEmpty()) ds.deleteEntry(random.bounded(int(ds.entries().size())));
            break;
        case 2: load(random.bounded(2) == 0); break;
        case 3:
            if (!ds.entries().isEmpty()) {
                const EntryV3::Ptr e = ds.entries().at(random.bounded(int(ds.entries().size())));
                // The new day stays within 1 to 5, so the entry may move to another existing day
                // or stay on its own. The date is set on the entry directly, not through the data
                // source.
                e->setDate(searchtest::dateAt({2024, 3, 1 + random.bounded(5), 12, 0}));
                ds.reorderEntries();
                // A date change without a sort is refiled by its editor.
                ds.rebuildDayTable();
            }
            break;
        default: ds.reorderEntries(); break;
        }
        ASSERT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
    }
}

// Hears when the entries by day arrive after a load's rows.
struct DayTableWatch : VCEntryDataSourceDelegate {
    int changes = 0;
    void entryDataSourceDayTableDidChange(VCEntryDataSource&) override { ++changes; }
};

TEST_F(ModelEditTest, TheDayTableFollowsTheRowsWhileTheQueryStillRuns) {
    for (const bool deleteMeanwhile : {false, true}) {
        SCOPED_TRACE(deleteMeanwhile ? "an entry deleted before the table arrives" : "untouched");
        makeJournal(days(3));
        std::atomic<bool> release = false;
        // Holds the query at its first entry until release is set. The flag is atomic because the
        // test's own thread sets it while the hook waits elsewhere.
        VCEntryDataSource::setQueryEntryHook([&release](const EntryV3::Ptr&) {
            while (!release) QThread::msleep(1);
        });
        DayTableWatch watch;
        ds.addDelegate(&watch);
        ds.loadEntries(true);
        if (deleteMeanwhile) {
            ASSERT_TRUE(waitFor([&] { return !ds.isLoadingData(); }));
            EXPECT_TRUE(ds.deleteEntry(0));
        }
        ASSERT_TRUE(waitFor([&] { return watch.changes > 0; }));
        // With the hook still blocking, this shows that the table arrived before the query ended.
        EXPECT_TRUE(ds.isQueryingData());
        EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
        EXPECT_EQ(ds.entries().size(), deleteMeanwhile ? 2 : 3);
        release = true;
        ASSERT_TRUE(waitFor([&] { return !ds.isQueryingData(); }));
        // The hook refers to release, which ends with this loop pass, so it is removed once the
        // query is over and before the flag goes away.
        VCEntryDataSource::setQueryEntryHook({});
        EXPECT_EQ(ds.entriesReverseLookupTableByDay(), EntryV3::organiseByDay(ds.entries()));
        EXPECT_EQ(watch.changes, 1) << "the query's own table needs no second call";
        // The watch is a local too and must be unregistered before it is destroyed.
        ds.removeDelegate(&watch);
    }
}

}  // namespace
