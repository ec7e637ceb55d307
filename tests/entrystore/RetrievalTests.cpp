/*
 * Checks how EntryV3 lists a journal's entries, from disk or from its cached list, and what
 * happens when it cannot. Tests make dated folders, retrieve them and compare the result by object
 * identity, order and log lines. The cached lists and the cache of one object per folder are
 * reached through static members of EntryV3, and retrievals take turns through
 * groupRetrievalSemaphore, so a permit left taken would block later ones. Counting, picking the
 * oldest and latest entry, and date estimates are covered as well.
 */
#include "EntryTestSupport.h"
#include "support/LogMessages.h"

#include "core/Log.h"
#include "platform/FolderCreationDate.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <set>
#include <chrono>
#include <thread>
#include <vector>

using namespace entrytest;

namespace {

using testsupport::logMessages;

QStringList idsOf(const QList<EntryV3::Ptr>& entries) {
    QStringList ids;
    for (const EntryV3::Ptr& e : entries) ids << e->entryID().value_or(QStringLiteral("<none>"));
    return ids;
}

EntryV3::Ptr datedEntry(std::optional<double> seconds) {
    if (!seconds) return std::make_shared<EntryV3>();
    return EntryV3::fromDictionary({{"dateSecFrom1970", *seconds}}, false, false);
}

}  // namespace

class Retrieval : public EntryStoreTest {
protected:
    // An entry folder dated by its recorded creation date.
    void makeFolder(const QString& id, double seconds, const QString& group = kGroup) const {
        // A failed ASSERT leaves only this helper, not the calling test, which then runs on
        // without the folder.
        ASSERT_TRUE(QDir().mkpath(folder(id, group)));
        ASSERT_TRUE(FolderCreationDate::write(folder(id, group), seconds, EntryV3::creationDateFileName));
    }
    QList<EntryV3::Ptr> retrieve(bool allowCache, const QString& group = kGroup) const {
        return EntryV3::retrieveEntries(group, allowCache, root);
    }
};

TEST_F(Retrieval, FirstFromDiskThenFromCacheWithTheSameObjects) {
    makeFolder(QStringLiteral("ENTRY_B"), 2000);
    makeFolder(QStringLiteral("ENTRY_A"), 1000);
    makeFolder(QStringLiteral("not an entry id"), 3000);
    makeFolder(QStringLiteral("ENTRY_TIE"), 2000);
    testsupport::writeFile(groupFolder() + QStringLiteral("/stray.txt"), "a plain file");
    // An object that already stands for a folder is reused, without a date here.
    ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("ENTRY_UNDATED"))));
    EntryV3::Ptr undated = std::make_shared<EntryV3>(root, kGroup, QStringLiteral("ENTRY_UNDATED"));
    EntryV3::addToCache(undated);

    const QList<EntryV3::Ptr> first = retrieve(true);
    QStringList log = logMessages();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("Loading data from group Journal from disk..."));
    static const QRegularExpression took(QStringLiteral("^Obtained 5 entries from disk\\. Took \\d+\\.\\dms$"));
    EXPECT_TRUE(took.match(log[1]).hasMatch()) << log[1].toStdString();

    // Sorted by date this gives ENTRY_A at 1000, the two at 2000, the odd name at 3000 and the
    // undated one last. The stray file is not among the five.
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first[0]->entryID(), QStringLiteral("ENTRY_A"));
    // Entries of equal date have no promised order, so the pair is compared as a set.
    EXPECT_EQ(QSet<QString>({*first[1]->entryID(), *first[2]->entryID()}),
              QSet<QString>({QStringLiteral("ENTRY_B"), QStringLiteral("ENTRY_TIE")}));
    EXPECT_EQ(first[3]->entryID(), QStringLiteral("not an entry id"));
    EXPECT_EQ(first[4], undated);
    for (const EntryV3::Ptr& e : first) {
        EXPECT_FALSE(e->loaded());
        EXPECT_EQ(e->storageRootURL(), root);
        EXPECT_EQ(EntryV3::get(kGroup, *e->entryID(), root), e);
    }
    EXPECT_EQ(first[0]->date(), Date(1000));

    const QList<EntryV3::Ptr> second = retrieve(true);
    EXPECT_EQ(second, first);
    // The log grows across calls: the disk listing wrote messages 0 and 1, so mid(2) also proves
    // that the cached one wrote a single message.
    EXPECT_EQ(logMessages().mid(2), QStringList{QStringLiteral("Obtained data from cache for group Journal: 5 items.")});

    // From disk again: the same objects, so what was loaded stays loaded.
    const QList<EntryV3::Ptr> third = retrieve(false);
    EXPECT_EQ(std::set<EntryV3::Ptr>(third.begin(), third.end()), std::set<EntryV3::Ptr>(first.begin(), first.end()));
    EXPECT_TRUE(logMessages().at(3).startsWith(QStringLiteral("Loading data from group Journal from disk")));
}

// A listing from disk hands out again the objects of the journal's previous
// list that still stand for one of its folders; the others are replaced.
TEST_F(Retrieval, AListingFromDiskReusesOnlyObjectsOfThisJournalsFolders) {
    for (const char* id : {"ENTRY_1", "ENTRY_2", "ENTRY_3", "ENTRY_4"}) makeFolder(QString::fromLatin1(id), 1);
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    const auto object = [](const QString& storageRoot, const QString& group, const char* id) {
        return std::make_shared<EntryV3>(storageRoot, group, QString::fromLatin1(id));
    };
    struct Case {
        EntryV3::Ptr previous;
        bool reused;
    };
    // Roots mixed in the list: each object is judged by its own.
    const std::vector<Case> cases = {
        {object(root, kGroup, "ENTRY_1"), true},
        {object(elsewhere, kGroup, "ENTRY_2"), false},
        {object(root, kGroup, "ENTRY_3"), true},
        {object(root, QStringLiteral("Other"), "ENTRY_4"), false},
    };
    QList<EntryV3::Ptr> previous;
    for (const Case& c : cases) previous.append(c.previous);
    // Plants the list as if an earlier retrieval had left it. ENTRY_2 has another root and ENTRY_4
    // another group, so both must come back as new objects though their folders exist.
    EntryV3::setCachedGroupEntries(groupFolder(), previous);

    QHash<QString, EntryV3::Ptr> listed;
    for (const EntryV3::Ptr& e : retrieve(false)) listed.insert(*e->entryID(), e);
    ASSERT_EQ(listed.size(), 4);
    for (const Case& c : cases) {
        const QString id = *c.previous->entryID();
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(listed.value(id) == c.previous, c.reused);
        EXPECT_EQ(listed.value(id)->storageRootURL(), root);
        EXPECT_EQ(listed.value(id)->entryGroup(), kGroup);
        // Lookup by id must follow the replacement too, or two objects would stand for one folder.
        EXPECT_EQ(EntryV3::get(kGroup, id, root), listed.value(id));
    }
}

TEST_F(Retrieval, CachedListKeepsAdditionsAtTheEndAndDropsDepartures) {
    // Dated about eleven and a half days ahead (1e6 seconds), so an entry created now sorts before
    // all three on a reload.
    const double future = Date::now().timeIntervalSince1970() + 1e6;
    makeFolder(QStringLiteral("ENTRY_1"), future);
    makeFolder(QStringLiteral("ENTRY_2"), future + 1);
    makeFolder(QStringLiteral("ENTRY_3"), future + 2);
    const QList<EntryV3::Ptr> listed = retrieve(true);
    ASSERT_EQ(idsOf(listed), (QStringList{"ENTRY_1", "ENTRY_2", "ENTRY_3"}));

    EntryV3::Ptr created = EntryV3::newEntry(kGroup, root);
    EXPECT_EQ(retrieve(true).last(), created);  // not in date order yet
    EXPECT_EQ(retrieve(false).first(), created);  // a reload sorts it in

    // invalidate and deleteEntry both take the entry out of the cached list; the survivors keep
    // the order left by the reload, with created first.
    listed[0]->invalidate();
    ASSERT_TRUE(listed[1]->queryData(false, false));
    ASSERT_TRUE(listed[1]->deleteEntry());
    const QList<EntryV3::Ptr> after = retrieve(true);
    EXPECT_EQ(after, (QList<EntryV3::Ptr>{created, listed[2]}));
    EXPECT_EQ(EntryV3::cachedGroupEntries(EntryV3::getEntryGroupURL(root, kGroup)), after);
    EXPECT_EQ(logMessages().last(), QStringLiteral("Obtained data from cache for group Journal: 2 items."));
}

TEST_F(Retrieval, ListingFailuresThrowAndLeaveTheCaches) {
    struct Case {
        const char* name;
        QString group;
    };
    testsupport::writeFile(root + QStringLiteral("/Penmoor/AFile"), "x");
    // The last case spells a way back to the journal folder that does exist, so it has to be
    // refused for its form and not because nothing is there.
    const Case cases[] = {
        {"missing journal", QStringLiteral("Missing")},
        {"a plain file", QStringLiteral("AFile")},
        {"a name that leaves the base folder", QStringLiteral("..")},
        {"a path", QStringLiteral("../Penmoor/Journal")},
    };
    makeFolder(QStringLiteral("ENTRY_1"), 1);
    const QList<EntryV3::Ptr> cached = retrieve(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A try block instead of EXPECT_THROW gives access to the error's message and cause; an
        // exception of another type escapes and fails the test.
        try {
            EntryV3::retrieveEntries(c.group, false, root);
            ADD_FAILURE() << "no error";
        } catch (const EntryV3::GroupActionError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Failed to obtain entries in group"));
            EXPECT_TRUE(e.originalError().has_value());
        }
        EXPECT_EQ(EntryV3::estimateEntryCount(c.group, root), 0);
    }
    EXPECT_EQ(retrieve(true), cached);
    // The lock was given back after each failure.
    EXPECT_TRUE(EntryV3::groupRetrievalSemaphore.try_acquire());
    // Returns the permit just taken; kept, it would make the next retrieval wait for ever.
    EntryV3::groupRetrievalSemaphore.release();
}

TEST_F(Retrieval, EntryCountCountsFoldersOnly) {
    makeFolder(QStringLiteral("ENTRY_1"), 1);
    makeFolder(QStringLiteral(".hidden"), 2);
    testsupport::writeFile(groupFolder() + QStringLiteral("/file"), "x");
    // The link leads to a real folder, so a count that followed it would give 3; the hidden folder
    // does count.
    ASSERT_TRUE(QFile::link(root, groupFolder() + QStringLiteral("/link")));
    EXPECT_EQ(EntryV3::estimateEntryCount(kGroup, root), 2);
    EXPECT_EQ(retrieve(true).size(), 2);
}

TEST(OldestAndLatest, PicksByDateWithUndatedCountingAsLater) {
    struct Case {
        const char* name;
        QList<std::optional<double>> dates;
        int oldest;  // index, -1 for none
        int latest;
    };
    // Undated entries rank after dated ones: in {2020, none, 2019} the oldest is index 2 and the
    // latest index 1. Equal dates go to the first entry, as in {7, 3, 7, 3}, but among undated
    // ones the last is picked, even as the oldest when none has a date.
    const Case cases[] = {
        {"empty", {}, -1, -1},
        {"mixed", {2020, std::nullopt, 2019}, 2, 1},
        {"two undated", {std::nullopt, 5, std::nullopt}, 1, 2},
        {"all undated", {std::nullopt, std::nullopt}, 1, 1},
        {"ties keep the first", {7, 3, 7, 3}, 1, 0},
        {"single", {1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<EntryV3::Ptr> entries;
        for (const std::optional<double>& d : c.dates) entries << datedEntry(d);
        EXPECT_EQ(EntryV3::oldestEntry(entries), c.oldest < 0 ? nullptr : entries[c.oldest]);
        EXPECT_EQ(EntryV3::latestEntry(entries), c.latest < 0 ? nullptr : entries[c.latest]);
    }
}

TEST_F(Retrieval, DateEstimatesUseTheDefaultRoot) {
    // makeFolder works under the fixture's root, so these folders are made by hand under the root
    // that nullopt selects, the one the estimates use.
    const QString base = EntryV3::getEntryGroupURL(std::nullopt, QStringLiteral("Dated"));
    for (const auto& [id, seconds] : {std::pair{"ENTRY_1", 500.0}, {"ENTRY_2", 100.0}, {"ENTRY_3", 900.0}}) {
        ASSERT_TRUE(QDir().mkpath(base + '/' + id));
        ASSERT_TRUE(FolderCreationDate::write(base + '/' + id, seconds, EntryV3::creationDateFileName));
    }
    EXPECT_EQ(EntryV3::estimateOldestDate(QStringLiteral("Dated")), Date(100));
    EXPECT_EQ(EntryV3::estimateLatestDate(QStringLiteral("Dated")), Date(900));
    EntryV3::createGroup(QStringLiteral("Empty"));
    EXPECT_EQ(EntryV3::estimateOldestDate(QStringLiteral("Empty")), std::nullopt);
    // A missing journal gives no date here, whereas retrieveEntries throws for it.
    EXPECT_EQ(EntryV3::estimateLatestDate(QStringLiteral("Missing")), std::nullopt);
}

TEST_F(Retrieval, RetrievalsWaitForEachOther) {
    makeFolder(QStringLiteral("ENTRY_1"), 1);
    EntryV3::groupRetrievalSemaphore.acquire();
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        EntryV3::retrieveEntries(kGroup, true, root);
        done = true;
    });
    // The wait can't fail a correct retrieval; a thread slow to start merely leaves done false as
    // well.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Not an ASSERT: returning here would destroy a joinable thread, which ends the program.
    EXPECT_FALSE(done.load());
    EntryV3::groupRetrievalSemaphore.release();
    waiting.join();
    EXPECT_TRUE(done.load());
}

TEST_F(Retrieval, ConcurrentRetrievalsAndCreationsKeepOneObjectPerFolder) {
    for (int i = 0; i < 30; ++i) makeFolder(QStringLiteral("ENTRY_%1").arg(i), i);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 15; ++round) {
                // Each thread goes to disk in 5 of its 15 rounds, thread 0 in rounds 0, 3, 6 and
                // so on, thread 1 in 2, 5, 8, so disk and cached listings can overlap while
                // folders are being added.
                for (const EntryV3::Ptr& e : EntryV3::retrieveEntries(kGroup, (round + t) % 3 != 0, root))
                    EXPECT_EQ(EntryV3::cachedEntry(*e->entryRootURL()), e);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 15; ++i) EntryV3::newEntry(kGroup, root);
    });
    for (std::thread& t : threads) t.join();

    const QList<EntryV3::Ptr> all = retrieve(false);
    // 30 folders made up front plus 15 created; a lost or doubled object would change the total or
    // fail the lookup below.
    EXPECT_EQ(all.size(), 45);
    for (const EntryV3::Ptr& e : all) EXPECT_EQ(EntryV3::get(kGroup, *e->entryID(), root), e);
}
