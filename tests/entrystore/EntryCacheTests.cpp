/*
 * Tests the shared caches that keep one object per entry folder and, for some journals, an ordered
 * list of entries. The folder path is the key, so a lookup first asks the cache, then offers a new
 * object, and gets back whichever object the cache holds. Removal, invalidation, a move, a reset
 * or a changed default root breaks the link between path and object; the tests check which objects
 * stay usable and which are replaced at the next lookup.
 */
#include "EntryTestSupport.h"

#include "core/SettingsV3.h"

#include <thread>
#include <vector>

using namespace entrytest;

class EntryCaches : public EntryStoreTest {
protected:
    // What the lookup of an entry folder does: the cached object, else a new one.
    EntryV3::Ptr lookUp(const QString& id, const QString& group = kGroup) const {
        const QString key = EntryV3::getEntryRootURL(root, group, id);
        if (EntryV3::Ptr cached = EntryV3::cachedEntry(key)) return cached;
        // Another thread may have added an object since the check above; the call then returns
        // that one and the new object is dropped, so callers must use the result.
        return EntryV3::addToCacheIfAbsent(std::make_shared<EntryV3>(root, group, id));
    }
};

TEST_F(EntryCaches, OneObjectPerFolderFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kFolders = 25;
    // Sized in full before the threads start and written by each thread only in its own row, so
    // the table needs no lock.
    std::vector<std::vector<EntryV3::Ptr>> seen(kThreads, std::vector<EntryV3::Ptr>(kFolders));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (int f = 0; f < kFolders; ++f) {
                    // Shifts the starting folder by the thread number, so thread 3 begins at
                    // folder 3 and, at f = 24, reaches (24 + 3) % 25 = 2.
                    const int folder = (f + t) % kFolders;
                    EntryV3::Ptr e = lookUp(QStringLiteral("ENTRY_%1").arg(folder));
                    if (!seen[t][folder]) seen[t][folder] = e;
                    EXPECT_EQ(seen[t][folder], e);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int f = 0; f < kFolders; ++f)
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][f], seen[0][f]) << f;
    EXPECT_EQ(EntryV3::cachedEntries().size(), kFolders);
}

TEST_F(EntryCaches, RemovedOrInvalidatedEntriesAreLookedUpAnew) {
    EntryV3::Ptr a = lookUp(QStringLiteral("ENTRY_A"));
    EXPECT_EQ(lookUp(QStringLiteral("ENTRY_A")), a);
    EntryV3::removeFromCache(*a);
    EntryV3::Ptr a2 = lookUp(QStringLiteral("ENTRY_A"));
    EXPECT_NE(a2, a);
    // Removing the old object no longer touches the folder's new one.
    EntryV3::removeFromCache(*a);
    EXPECT_EQ(lookUp(QStringLiteral("ENTRY_A")), a2);

    EntryV3::Ptr b = loadedEntry(QStringLiteral("ENTRY_B"));
    EntryV3::addToCache(b);
    b->setPlainText(QStringLiteral("unsaved"));
    // Invalidation leaves the unsaved-change flag and the storage root in place, but group, id and
    // text read as absent, so the object can no longer load or save. A second call changes
    // nothing.
    b->invalidate();
    EXPECT_TRUE(b->invalidated());
    EXPECT_TRUE(b->hasModifications());
    EXPECT_EQ(b->entryGroup(), std::nullopt);
    EXPECT_EQ(b->entryID(), std::nullopt);
    EXPECT_EQ(b->plainText(), std::nullopt);
    EXPECT_EQ(b->storageRootURL(), root);
    EXPECT_NE(lookUp(QStringLiteral("ENTRY_B")), b);
    EXPECT_FALSE(b->queryData(true, true));
    EXPECT_FALSE(b->save(false, false));
    b->invalidate();
    EXPECT_TRUE(b->invalidated());
}

TEST_F(EntryCaches, JournalListsGrowAtTheEndOnce) {
    const QString journal = EntryV3::getEntryGroupURL(root, kGroup);
    EntryV3::Ptr listed = lookUp(QStringLiteral("ENTRY_1"));
    EntryV3::setCachedGroupEntries(journal, {listed});
    EntryV3::Ptr added = std::make_shared<EntryV3>(root, kGroup, QStringLiteral("ENTRY_2"));
    EntryV3::addToCache(added);
    EntryV3::addToCache(added);
    EXPECT_EQ(EntryV3::cachedGroupEntries(journal), (QList<EntryV3::Ptr>{listed, added}));

    // An entry in a journal without a cached list only enters the entry cache.
    EntryV3::Ptr other = std::make_shared<EntryV3>(root, QStringLiteral("Other"), QStringLiteral("ENTRY_3"));
    EntryV3::addToCache(other);
    EXPECT_EQ(EntryV3::cachedGroupEntries(EntryV3::getEntryGroupURL(root, QStringLiteral("Other"))), std::nullopt);
    EXPECT_EQ(EntryV3::cachedEntry(EntryV3::getEntryRootURL(root, QStringLiteral("Other"), QStringLiteral("ENTRY_3"))),
              other);
}

class MovableEntry : public EntryV3 {
public:
    using EntryV3::EntryV3;
    // Changes the group and id of the object while its root stays, which gives the test an entry
    // whose cache key is out of date.
    void moveTo(const QString& group, const QString& id) { assignLocation(storageRootURL(), group, id); }
};

TEST_F(EntryCaches, UpdateFilesAMovedEntryUnderItsNewFolder) {
    auto moved = std::make_shared<MovableEntry>(root, kGroup, QStringLiteral("ENTRY_OLD"));
    EntryV3::addToCache(moved);
    const QString target = EntryV3::getEntryGroupURL(root, QStringLiteral("Target"));
    // An empty list still counts as cached, so the moved entry can be appended; without one, no
    // list would be made for the target.
    EntryV3::setCachedGroupEntries(target, {});
    moved->moveTo(QStringLiteral("Target"), QStringLiteral("ENTRY_NEW"));
    // The object already carries its new location, so the old group and id must be passed in for
    // the stale key to be found.
    EntryV3::updateCache(moved, kGroup, QStringLiteral("ENTRY_OLD"));
    EXPECT_EQ(EntryV3::cachedEntry(EntryV3::getEntryRootURL(root, kGroup, QStringLiteral("ENTRY_OLD"))), nullptr);
    EXPECT_EQ(EntryV3::cachedEntry(EntryV3::getEntryRootURL(root, QStringLiteral("Target"), QStringLiteral("ENTRY_NEW"))),
              moved);
    EXPECT_EQ(EntryV3::cachedGroupEntries(target), (QList<EntryV3::Ptr>{moved}));
}

TEST_F(EntryCaches, ResetInvalidatesEveryCachedEntry) {
    EntryV3::Ptr a = lookUp(QStringLiteral("ENTRY_A"));
    // Stands only in a journal list and not in the entry cache, which shows that the reset goes
    // through both.
    EntryV3::Ptr listedOnly = std::make_shared<EntryV3>(root, kGroup, QStringLiteral("ENTRY_L"));
    EntryV3::setCachedGroupEntries(EntryV3::getEntryGroupURL(root, kGroup), {listedOnly});
    EntryV3::resetCaches();
    EXPECT_TRUE(a->invalidated());
    EXPECT_TRUE(listedOnly->invalidated());
    EXPECT_EQ(a->entryID(), std::nullopt);
    EXPECT_TRUE(EntryV3::cachedEntries().isEmpty());
    EXPECT_EQ(EntryV3::cachedGroupEntries(EntryV3::getEntryGroupURL(root, kGroup)), std::nullopt);
    EXPECT_NE(lookUp(QStringLiteral("ENTRY_A")), a);
}

TEST_F(EntryCaches, RefreshDropsEntriesOnlyWhenTheRootChanges) {
    const QString cloud = testsupport::makeTempDir(QStringLiteral("cloud"));
    drive->setIdentityToken(QStringLiteral("account"));
    drive->setContainerURL(cloud);
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    // Passes no root to both the key and the object, so the same call yields a cloud path first
    // and a local path once the setting is off.
    const auto onDefaultRoot = [](const char* id) {
        const QString key = EntryV3::getEntryRootURL(std::nullopt, kGroup, QString::fromLatin1(id));
        if (EntryV3::Ptr cached = EntryV3::cachedEntry(key)) return cached;
        return EntryV3::addToCacheIfAbsent(std::make_shared<EntryV3>(std::nullopt, kGroup, QString::fromLatin1(id)));
    };
    EntryV3::Ptr a = onDefaultRoot("ENTRY_A");
    EXPECT_EQ(a->entryRootURL(), cloud + QStringLiteral("/Penmoor/Journal/ENTRY_A"));

    EntryV3::refreshDefaultRootURL();
    EXPECT_FALSE(a->invalidated());
    EXPECT_EQ(onDefaultRoot("ENTRY_A"), a);

    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, false);
    EntryV3::refreshDefaultRootURL();
    EXPECT_TRUE(a->invalidated());
    EntryV3::Ptr again = onDefaultRoot("ENTRY_A");
    EXPECT_NE(again, a);
    EXPECT_EQ(again->entryRootURL(), EntryV3::localRootURL() + QStringLiteral("/Penmoor/Journal/ENTRY_A"));
}
