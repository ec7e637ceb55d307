/*
 * Tests moving an entry between journals, which are folders under a root, and following a journal
 * whose folder was renamed. A move gives the entry a new id and folder while the object stays the
 * same, so the tests compare three things that must agree: the folders on disk, the object's group
 * and id, and the cache that maps a folder path to its object. The last two tests run moves
 * against saves and listings on other threads and check the outcome after joining them.
 */
#include "JournalTestSupport.h"

#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <mutex>
#include <thread>

using namespace journaltest;

namespace {

const QString kA = QStringLiteral("Alpha");
const QString kB = QStringLiteral("Beta");

}  // namespace

class EntryMove : public TwoRootsTest {
protected:
    void SetUp() override {
        TwoRootsTest::SetUp();
        // createGroup is given no root, so both journals land in the default one, which the tests
        // look at through cloud. A move needs its target journal to exist already.
        EntryV3::createGroup(kA);
        EntryV3::createGroup(kB);
    }
    // Writes the files first and then fetches the object through the cache. The checks are EXPECT
    // because gtest's ASSERT macros return without a value and do not compile in a function that
    // returns one.
    EntryV3::Ptr loaded(const QString& group, const QString& text) {
        const QString id = writeEntry(cloud, group, text);
        EntryV3::Ptr e = EntryV3::get(group, id);
        EXPECT_TRUE(e->queryData(false, false));
        EXPECT_TRUE(e->available());
        return e;
    }
};

TEST_F(EntryMove, MovesTheFolderUnderANewIdAndFilesTheObjectThere) {
    EntryV3::Ptr e = loaded(kA, QStringLiteral("first"));
    // Copied before the move, because changeGroup replaces both the id and the folder path of this
    // object.
    const QString oldID = *e->entryID();
    const QString oldFolder = *e->entryRootURL();

    e->changeGroup(kB);

    EXPECT_EQ(e->entryGroup(), kB);
    ASSERT_TRUE(e->entryID());
    EXPECT_NE(*e->entryID(), oldID);
    // The new id is the prefix followed by a UUID in upper-case hex without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ENTRY_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(*e->entryID())
                    .hasMatch());
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("first")});
    EXPECT_TRUE(entryIDs(cloud, kA).isEmpty());
    // The same object, still loaded, under its new folder path only.
    EXPECT_TRUE(e->available());
    EXPECT_EQ(e->plainText(), QStringLiteral("first"));
    EXPECT_EQ(EntryV3::cachedEntry(*e->entryRootURL()), e);
    // A leftover cache entry under the old path would hand this object out for a folder that no
    // longer exists.
    EXPECT_EQ(EntryV3::cachedEntry(oldFolder), nullptr);
    EXPECT_EQ(EntryV3::get(kB, *e->entryID()), e);
    // A save reaches the new folder and does not bring the old one back.
    e->setPlainText(QStringLiteral("edited"));
    EXPECT_TRUE(e->save(true, false));
    EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("edited")});
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
}

// A real move would assign a new id, so the unchanged id shows that nothing was moved.
TEST_F(EntryMove, IntoItsOwnJournalNothingHappens) {
    EntryV3::Ptr e = loaded(kA, QStringLiteral("stays"));
    const QString id = *e->entryID();
    EXPECT_NO_THROW(e->changeGroup(kA));
    EXPECT_EQ(e->entryID(), id);
    EXPECT_EQ(entryIDs(cloud, kA), QStringList{id});
}

// Two kinds of failure are told apart: a name that is not a plain folder name is refused as such,
// while a target that cannot be used on disk gives a GroupActionError naming the entry. After
// either, group, id and folder must be as before.
TEST_F(EntryMove, FailuresThrowAndChangeNothing) {
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    // The link sits where a journal folder would be, so its name passes the name check and only a
    // look at the folder itself can refuse it.
    QFile::link(outside, groupFolder(cloud, QStringLiteral("Linked")));
    struct Case {
        const char* what;
        QString target;
        bool nameError;
    };
    const Case cases[] = {
        {"target journal missing", QStringLiteral("Nowhere"), false},
        {"target is a link to a folder outside the diary", QStringLiteral("Linked"), false},
        {"target leaves the diary folder", QStringLiteral(".."), true},
        {"target with a slash", QStringLiteral("../escape"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryV3::Ptr e = loaded(kA, QStringLiteral("kept"));
        const QString id = *e->entryID();
        if (c.nameError) {
            EXPECT_THROW(e->changeGroup(c.target), EntryV3::IllegalGroupNameError);
        } else {
            try {
                e->changeGroup(c.target);
                // Reached only if changeGroup returns normally, which would otherwise let the case
                // pass unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const EntryV3::GroupActionError& error) {
                EXPECT_EQ(error.description(),
                          QStringLiteral("GroupActionError: Failed to change entry ") + id + QStringLiteral(" group"));
            }
        }
        EXPECT_EQ(e->entryGroup(), kA);
        EXPECT_EQ(e->entryID(), id);
        EXPECT_TRUE(QFileInfo(groupFolder(cloud, kA) + QLatin1Char('/') + id).isDir());
        // Shows that nothing was written through the link before the move was refused.
        EXPECT_TRUE(QDir(outside).isEmpty());
        e->deleteEntry();
    }
}

TEST_F(EntryMove, AnEntryThatCannotBeLocatedIsNeverReportedAsMoved) {
    // Never placed anywhere, and retired after being found.
    auto fresh = std::make_shared<EntryV3>();
    EXPECT_THROW(fresh->changeGroup(kB), EntryV3::GroupActionError);

    EntryV3::Ptr retired = loaded(kA, QStringLiteral("retired"));
    retired->invalidate();
    EXPECT_THROW(retired->changeGroup(kB), EntryV3::GroupActionError);
    // Invalidating retires only the object; its folder stays in the old journal with its text
    // intact.
    EXPECT_EQ(entryTexts(cloud, kA), QStringList{QStringLiteral("retired")});

    // Without a root of its own the entry lives in the default root, and moves there.
    const QString id = writeEntry(cloud, kA, QStringLiteral("rootless"));
    // The object is built directly and never queried, so this also shows that a move does not need
    // a loaded entry.
    auto rootless = std::make_shared<EntryV3>(std::nullopt, kA, id);
    rootless->changeGroup(kB);
    EXPECT_EQ(rootless->entryGroup(), kB);
    EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("rootless")});
}

// Here the folder has already been renamed on disk and the object only catches up, so unlike a
// move the id stays the same.
TEST_F(EntryMove, FollowsARenamedJournalFolderOnlyWhenItsFolderIsThere) {
    EntryV3::Ptr inside = loaded(kA, QStringLiteral("inside"));
    EntryV3::Ptr other = loaded(kB, QStringLiteral("other"));
    const QString id = *inside->entryID();
    ASSERT_TRUE(QDir().rename(groupFolder(cloud, kA), groupFolder(cloud, QStringLiteral("Gamma"))));

    EXPECT_TRUE(inside->followGroupRename(QStringLiteral("Gamma")));
    EXPECT_EQ(inside->entryGroup(), QStringLiteral("Gamma"));
    EXPECT_EQ(inside->entryID(), id);
    EXPECT_EQ(EntryV3::cachedEntry(EntryV3::getEntryRootURL(cloud, QStringLiteral("Gamma"), id)), inside);
    // Following to the group it is already in succeeds again, so a repeated call does no harm.
    EXPECT_TRUE(inside->followGroupRename(QStringLiteral("Gamma")));

    // This entry's folder is still in Beta and Gamma holds none with its id, so the call returns
    // false and leaves the group alone. A missing name and ".." are refused in the same way.
    EXPECT_FALSE(other->followGroupRename(QStringLiteral("Gamma")));
    EXPECT_EQ(other->entryGroup(), kB);
    EXPECT_FALSE(other->followGroupRename(std::nullopt));
    EXPECT_FALSE(other->followGroupRename(QStringLiteral("..")));
    EXPECT_EQ(other->entryGroup(), kB);
}

TEST_F(EntryMove, ASaveOnAnotherThreadNeverWritesIntoTheFolderLeft) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EntryV3::Ptr e = loaded(kA, QStringLiteral("racing"));
        const QString oldFolder = *e->entryRootURL();
        // Holds the saver back until the main thread is about to move, so that saves and moves
        // overlap.
        std::atomic<bool> go{false};
        std::thread saver([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 50; ++i) {
                e->setPlainText(QStringLiteral("racing %1").arg(i));
                e->save(true, false);
            }
        });
        go.store(true);
        // The entry starts in Alpha. Even rounds move it to Beta and back; odd rounds first ask
        // for the journal it is already in, then move once to Beta. Either way at least one real
        // move gives it a new id, so oldFolder must be gone even when it ends in Alpha.
        e->changeGroup(round % 2 ? kA : kB);
        e->changeGroup(round % 2 ? kB : kA);
        saver.join();
        // Wherever it ended, the entry has one complete folder and the old one is gone.
        EXPECT_FALSE(QFileInfo::exists(oldFolder));
        // Each round deletes its entry at the end, so exactly one folder may exist across both
        // journals. A save that recreated the old folder would make it two.
        EXPECT_EQ(entryIDs(cloud, kA).size() + entryIDs(cloud, kB).size(), 1);
        EXPECT_TRUE(QFileInfo::exists(*e->entryPlainTextURL()));
        e->deleteEntry();
    }
}

// Listings running while an entry moves back and forth between two journals
// never make a second object for a folder: every object they hand out that is
// still valid is the one cached for its folder, and its folder is there.
TEST_F(EntryMove, ListingsRacingAMoveNeverMakeASecondObjectForAFolder) {
    constexpr int kRounds = 400;
    for (const QString& text : {QStringLiteral("stays 1"), QStringLiteral("stays 2")}) writeEntry(cloud, kA, text);
    const EntryV3::Ptr mover = loaded(kA, QStringLiteral("moves"));

    std::atomic<bool> done{false};
    std::mutex seenMutex;
    // Keeps the objects handed out alive until the checks at the end.
    QSet<EntryV3::Ptr> seen;
    const auto lister = [&](const QString& group) {
        while (!done.load()) {
            const QList<EntryV3::Ptr> listed = EntryV3::retrieveEntries(group, false);
            // Taken only after the listing has returned, so the lock guards the set without making
            // the two listers and the mover wait for each other.
            std::lock_guard lock(seenMutex);
            for (const EntryV3::Ptr& e : listed) seen.insert(e);
        }
    };
    std::thread listA(lister, kA);
    std::thread listB(lister, kB);
    for (int round = 0; round < kRounds; ++round) mover->changeGroup(round % 2 ? kA : kB);
    // Set once the last move is finished; after both joins the set is read without the lock.
    done.store(true);
    listA.join();
    listB.join();

    for (const EntryV3::Ptr& e : std::as_const(seen)) {
        // Objects retired during the race are allowed; the rule applies to those still valid.
        if (e->invalidated()) continue;
        // An entry without a folder path gives an empty string, which is no directory and so fails
        // the next check.
        const QString folder = e->entryRootURL().value_or(QString());
        EXPECT_TRUE(QFileInfo(folder).isDir()) << "an object for a folder that moved away: " << folder.toStdString();
        EXPECT_EQ(EntryV3::cachedEntry(folder), e) << "a second object for " << folder.toStdString();
    }
    const QList<EntryV3::Ptr> inA = EntryV3::retrieveEntries(kA, false);
    const QList<EntryV3::Ptr> inB = EntryV3::retrieveEntries(kB, false);
    EXPECT_EQ(inA.size() + inB.size(), 3);
    EXPECT_TRUE((inA + inB).contains(mover));
    // Round 0 goes to Beta and round 1 back to Alpha, so after an even number of rounds such as
    // 400 the entry is in Alpha.
    EXPECT_EQ(*mover->entryGroup(), kRounds % 2 ? kB : kA);
}
