/*
 * Renames, merges and deletes journals and compares three views afterwards: the files on disk, the
 * entry objects handed out before the operation, and the cached lists and stored names. The tests
 * write entries straight to disk, load them through EntryV3 and often leave an edit unsaved, so an
 * operation has to save it and carry the live object along. Observers set on save and transfer
 * steps let a test act in the middle of an operation at a fixed point. Refused operations are
 * checked for their exact message and for leaving the journals as they were.
 */
#include "JournalTestSupport.h"

#include <thread>

using namespace journaltest;

namespace {

const QString kA = QStringLiteral("Alpha");
const QString kB = QStringLiteral("Beta");

// Catches just the error type named by the caller. An operation that throws another type lets it
// through, so the test fails instead of accepting the wrong kind of refusal.
template <typename Error>
QString descriptionOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.description();
    }
    return QStringLiteral("<no error>");
}

QString groupError(const std::function<void()>& action) { return descriptionOf<EntryV3::GroupActionError>(action); }

}  // namespace

class JournalOperations : public TwoRootsTest {
protected:
    // Entries in the default (cloud) root, listed so the journal's list is cached.
    QList<EntryV3::Ptr> listedJournal(const QString& group, const QStringList& texts) {
        // The step is added before use, so the first entry gets 1700000060 and the second
        // 1700000120. Tests rely on the returned list following this order when they pick an entry
        // by index.
        double date = 1700000000.0;
        for (const QString& t : texts) writeEntry(cloud, group, t, date += 60);
        QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, true);
        // Loads each text now, so a test can edit the objects at once and the later operation
        // meets entries that are already in memory.
        for (const EntryV3::Ptr& e : entries) EXPECT_TRUE(e->queryData(false, false));
        return entries;
    }
};

// ---- Rename


// The description of the journal error an operation throws, or "<no error>".
static QString errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const EntryV3::GroupActionError& e) {
        return e.description();
    } catch (const EntryV3::IllegalGroupNameError& e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

// The rename has to move the folder, the unsaved edit, the cached list, each cached object and the
// stored names together. One of them left behind would point at a folder that no longer exists.
TEST_F(JournalOperations, RenameWithACachedListMovesEverythingAlong) {
    QList<EntryV3::Ptr> entries = listedJournal(kA, {QStringLiteral("one"), QStringLiteral("two")});
    entries[0]->setPlainText(QStringLiteral("one, edited"));  // not saved yet
    EntryV3::setCurrentDiaryGroup(kA);
    EntryV3::setPreferredDiaryGroup(kA);

    EntryV3::renameGroup(kA, QStringLiteral("Renamed"));

    EXPECT_FALSE(QFileInfo::exists(groupFolder(cloud, kA)));
    EXPECT_EQ(entryTexts(cloud, QStringLiteral("Renamed")), (QStringList{QStringLiteral("one, edited"), QStringLiteral("two")}));
    EXPECT_FALSE(entries[0]->hasModifications());
    const QString newFolder = groupFolder(cloud, QStringLiteral("Renamed"));
    // An empty optional means that no list is cached for the old folder, which is different from a
    // cached list without entries.
    EXPECT_EQ(EntryV3::cachedGroupEntries(groupFolder(cloud, kA)), std::nullopt);
    // The list holds shared pointers, so equality here means the very same objects in the same
    // order, not new ones with equal texts.
    EXPECT_EQ(EntryV3::cachedGroupEntries(newFolder), entries);
    for (const EntryV3::Ptr& e : entries) {
        EXPECT_EQ(e->entryGroup(), QStringLiteral("Renamed"));
        EXPECT_TRUE(e->available());
        EXPECT_EQ(EntryV3::cachedEntry(newFolder + QLatin1Char('/') + *e->entryID()), e);
        // The old path must not lead to the object any more, or a lookup under the former name
        // would return an entry that now lives elsewhere.
        EXPECT_EQ(EntryV3::cachedEntry(groupFolder(cloud, kA) + QLatin1Char('/') + *e->entryID()), nullptr);
    }
    EXPECT_EQ(EntryV3::retrieveEntries(QStringLiteral("Renamed"), true), entries);
    // The stored names follow the journal in the default root.
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Renamed"));
    // The setting is read as well as the getter, because the name has to be stored and not just
    // changed in memory.
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("currentDiaryGroup")), QStringLiteral("Renamed"));
    EXPECT_EQ(EntryV3::preferredDiaryGroup(), QStringLiteral("Renamed"));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Diary group rename from 'Alpha' to 'Renamed' is successful!")));
}

TEST_F(JournalOperations, RenameFollowsEntriesHandedOutWithoutAList) {
    const QString id = writeEntry(cloud, kA, QStringLiteral("open on a page"));
    // Fetched singly, so no list of the journal was asked for here. The rename must find the
    // object by other means than a cached list.
    EntryV3::Ptr e = EntryV3::get(kA, id);
    ASSERT_TRUE(e->queryData(false, false));
    e->setPlainText(QStringLiteral("typed before the rename"));

    EntryV3::renameGroup(kA, kB);

    EXPECT_EQ(e->entryGroup(), kB);
    EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("typed before the rename")});
    e->setPlainText(QStringLiteral("typed after the rename"));
    // Saving after the rename is the real trial: an object still holding the old path would bring
    // the old folder back, which the last check rules out.
    EXPECT_TRUE(e->save(true, false));
    EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("typed after the rename")});
    EXPECT_FALSE(QFileInfo::exists(groupFolder(cloud, kA)));
}

// Another thread looks an entry up while the rename writes the changes made
// before it: that object follows the rename as well, so its next save lands
// in the renamed journal and the old one never comes back.
TEST_F(JournalOperations, RenameFollowsAnEntryLookedUpWhileItSavesEarlierChanges) {
    const QString edited = writeEntry(cloud, kA, QStringLiteral("edited"), 1700000000.0);
    const QString other = writeEntry(cloud, kA, QStringLiteral("looked up"), 1700000060.0);
    EntryV3::Ptr e = EntryV3::get(kA, edited);
    ASSERT_TRUE(e->queryData(false, false));
    // This edit is needed to set the scene: with nothing to save, the rename would not reach the
    // save step at which the other thread looks its entry up.
    e->setPlainText(QStringLiteral("typed before the rename"));

    EntryV3::Ptr lookedUp;
    EntryV3::setSaveStepObserver([&](EntryV3::SaveStep step) {
        // Reacts to the first opened folder only, as the pointer is set from then on.
        if (step != EntryV3::SaveStep::folderOpened || lookedUp) return;
        // Joining at once holds the save at this step until the lookup is done, so the order is
        // the same on every run. It also means the lookup must not need anything the paused rename
        // keeps locked, or both would wait for ever.
        std::thread([&] {
            EntryV3::Ptr found = EntryV3::get(kA, other);
            EXPECT_TRUE(found->queryData(false, false));
            lookedUp = found;
        }).join();
    });
    EntryV3::renameGroup(kA, kB);
    EntryV3::setSaveStepObserver(nullptr);

    ASSERT_NE(lookedUp, nullptr) << "the rename saved nothing";
    // An entry without a journal counts as an empty name here, which gives a readable mismatch
    // instead of an exception from an empty optional.
    EXPECT_EQ(lookedUp->entryGroup().value_or(QString()).toStdString(), kB.toStdString());
    lookedUp->setPlainText(QStringLiteral("typed after the rename"));
    lookedUp->save(true, false);
    EXPECT_FALSE(QFileInfo::exists(groupFolder(cloud, kA)));
    QStringList texts = entryTexts(cloud, kB);
    texts.sort();
    EXPECT_EQ(texts.join(QStringLiteral(" | ")).toStdString(), "typed after the rename | typed before the rename");
    // The lookup under the new name has to return the object the thread obtained earlier. A second
    // object for the same folder could later save over the first one's words.
    EXPECT_EQ(EntryV3::get(kB, other), lookedUp);
}

// The stored name belongs to the default root. A journal of the same name in the local root may be
// renamed without touching it, so "Alpha" stays current.
TEST_F(JournalOperations, RenameInTheOtherRootLeavesTheStoredNames) {
    writeEntry(local, kA, QStringLiteral("local"));
    EntryV3::createGroup(kA);  // the same name in the default root
    EntryV3::setCurrentDiaryGroup(kA);
    EntryV3::renameGroup(kA, kB, local);
    EXPECT_EQ(entryTexts(local, kB), QStringList{QStringLiteral("local")});
    EXPECT_EQ(EntryV3::currentDiaryGroup(), kA);
}

TEST_F(JournalOperations, RenameRefusals) {
    writeEntry(cloud, kA, QStringLiteral("a"));
    writeEntry(cloud, kB, QStringLiteral("b"));
    // A plain file in the place of a journal is used in both roles below. As a source it counts as
    // missing, as a target it gives the external error and not the "already exists" message.
    testsupport::writeFile(groupFolder(cloud, QStringLiteral("PlainFile")), "not a journal");
    struct Case {
        QString from, to, description;
    };
    const Case cases[] = {
        {kA, kB, QStringLiteral("GroupActionError: Diary group can't be renamed to 'Beta' as it already exists.")},
        {QStringLiteral("Missing"), QStringLiteral("New"),
         QStringLiteral("GroupActionError: Diary group 'Missing' doesn't exist and can't be renamed.")},
        {QStringLiteral("PlainFile"), QStringLiteral("New"),
         QStringLiteral("GroupActionError: Diary group 'PlainFile' doesn't exist and can't be renamed.")},
        {kA, QStringLiteral("PlainFile"), QStringLiteral("GroupActionError: Diary group can't be renamed due to an external error")},
        {kA, QStringLiteral("a/b"),
         QStringLiteral("IllegalGroupNameError: 'a/b' contains characters which are not allowed. Try limiting the name "
                        "to within a-z, A-Z, 0-9, dashes, spaces and underscores.")},
        {QStringLiteral(".."), QStringLiteral("New"),
         QStringLiteral("IllegalGroupNameError: '..' contains characters which are not allowed. Try limiting the name "
                        "to within a-z, A-Z, 0-9, dashes, spaces and underscores.")},
    };
    // The cases share one set of files without clearing between them. That works because each
    // refusal must leave everything in place, which the checks at the end of every round confirm.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        const QString got = errorOf([&] { EntryV3::renameGroup(c.from, c.to); });
        EXPECT_EQ(got, c.description);
        EXPECT_EQ(entryTexts(cloud, kA), QStringList{QStringLiteral("a")});
        EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("b")});
        EXPECT_TRUE(QFileInfo(groupFolder(cloud, QStringLiteral("PlainFile"))).isFile());
        EXPECT_FALSE(QFileInfo::exists(groupFolder(cloud, QStringLiteral("New"))));
    }
}

// ---- Merge

TEST_F(JournalOperations, MergeMovesEveryEntryUnderANewIdAndRemovesTheSource) {
    // A missing target is no error for a merge: the second round expects Beta to be made and to
    // hold the three source entries.
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "into an existing journal" : "into a new journal");
        QDir(cloud + QStringLiteral("/Penmoor")).removeRecursively();
        EntryV3::resetCaches();
        QList<EntryV3::Ptr> source = listedJournal(kA, {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")});
        // Remembered before the merge to show that every entry in the target has a new ID, so a
        // moved entry can't collide with one already there.
        const QStringList oldIDs = entryIDs(cloud, kA);
        if (targetExists) writeEntry(cloud, kB, QStringLiteral("b1"));
        source[1]->setPlainText(QStringLiteral("a2, edited"));  // not saved yet

        EntryV3::mergeGroup(kA, kB);

        EXPECT_FALSE(QFileInfo::exists(groupFolder(cloud, kA)));
        QStringList expected = {QStringLiteral("a1"), QStringLiteral("a2, edited"), QStringLiteral("a3")};
        if (targetExists) expected << QStringLiteral("b1");
        EXPECT_EQ(entryTexts(cloud, kB), expected);
        for (const QString& id : entryIDs(cloud, kB)) EXPECT_FALSE(oldIDs.contains(id)) << id.toStdString();
        // The moved objects stay valid where they are now; only what stays behind is retired.
        for (const EntryV3::Ptr& e : source) {
            EXPECT_FALSE(e->invalidated());
            EXPECT_EQ(e->entryGroup(), kB);
            EXPECT_TRUE(e->available());
            // The lookup by the new ID must give the same object back, so the cache has followed
            // the change of journal and of ID.
            EXPECT_EQ(EntryV3::get(kB, *e->entryID()), e);
        }
        EXPECT_TRUE(logMessages().contains(QStringLiteral("Group Alpha successfully merged into Beta!")));
    }
}

TEST_F(JournalOperations, MergeRefusals) {
    writeEntry(cloud, kA, QStringLiteral("a"));
    struct Case {
        const char* what;
        QString from, to, description;
    };
    const Case cases[] = {
        {"into itself", kA, kA, QStringLiteral("GroupActionError: Diary group 'Alpha' can't be merged into itself.")},
        {"source missing", QStringLiteral("Missing"), kA,
         QStringLiteral("GroupActionError: Groups cannot be merged because a group does not exist.")},
        {"source name leaving the diary", QStringLiteral(".."), kA,
         QStringLiteral("IllegalGroupNameError: '..' contains characters which are not allowed. Try limiting the name "
                        "to within a-z, A-Z, 0-9, dashes, spaces and underscores.")},
        {"target name not valid", kA, QStringLiteral("x.y"),
         QStringLiteral("IllegalGroupNameError: 'x.y' contains characters which are not allowed. Try limiting the name "
                        "to within a-z, A-Z, 0-9, dashes, spaces and underscores.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString got = errorOf([&] { EntryV3::mergeGroup(c.from, c.to); });
        EXPECT_EQ(got, c.description);
        // Listing the journals also shows that no target was made for a merge that was refused.
        EXPECT_EQ(EntryV3::listGroups(), QStringList{kA});
        EXPECT_EQ(entryTexts(cloud, kA), QStringList{QStringLiteral("a")});
    }
}

// An entry that arrives in the source after the merge has begun isn't moved, so the source can't
// be removed without losing it. The merge reports an error instead and keeps the folder.
TEST_F(JournalOperations, AMergeKeepsTheSourceWhenEntriesArriveThereMeanwhile) {
    listedJournal(kA, {QStringLiteral("a1"), QStringLiteral("a2")});
    bool added = false;
    EntryV3::setJournalTransferObserver([&](EntryV3::JournalTransferStep step) {
        // Fires after the first of the two entries was merged. The flag keeps the second merge
        // from adding another late entry.
        if (step != EntryV3::JournalTransferStep::entryMerged || added) return;
        added = true;
        writeEntry(cloud, kA, QStringLiteral("written during the merge"));
    });

    EXPECT_EQ(groupError([] { EntryV3::mergeGroup(kA, kB); }),
              QStringLiteral("GroupActionError: Unexpected errors occured while merging groups. Some contents may be "
                             "moved while some might have not."));
    EXPECT_EQ(entryTexts(cloud, kA), QStringList{QStringLiteral("written during the merge")});
    // Entries already moved stay in the target; the failed merge isn't rolled back. The late one
    // is therefore found in Alpha alone and "a1" and "a2" in Beta alone.
    EXPECT_EQ(entryTexts(cloud, kB), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("Errors occured during group merge! Example: Diary group 'Alpha' still holds entries.")));
}

// ---- Delete

TEST_F(JournalOperations, DeleteRetiresOnlyTheEntriesStillInTheJournal) {
    QList<EntryV3::Ptr> entries = listedJournal(kA, {QStringLiteral("leaves"), QStringLiteral("stays")});
    EntryV3::createGroup(kB);
    // The cached list of Alpha still names this entry, so a delete that trusted the list would
    // retire an object that now belongs to Beta.
    entries[0]->changeGroup(kB);  // still in the cached list of Alpha

    EntryV3::deleteGroup(kA);

    EXPECT_FALSE(QFileInfo::exists(groupFolder(cloud, kA)));
    EXPECT_FALSE(entries[0]->invalidated());
    EXPECT_EQ(entries[0]->entryGroup(), kB);
    EXPECT_EQ(entryTexts(cloud, kB), QStringList{QStringLiteral("leaves")});
    EXPECT_TRUE(entries[1]->invalidated());
    // A retired entry has no journal at all, whereas the one that moved keeps a valid name and its
    // text.
    EXPECT_EQ(entries[1]->entryGroup(), std::nullopt);
    EXPECT_EQ(EntryV3::cachedGroupEntries(groupFolder(cloud, kA)), std::nullopt);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Diary group 'Alpha' deleted")));
}

TEST_F(JournalOperations, DeleteRemovesNothingOutsideTheDiaryFolder) {
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    testsupport::writeFile(outside + QStringLiteral("/precious.txt"), "keep me");
    writeEntry(cloud, kA, QStringLiteral("a"));
    // The link lies inside the diary folder and points out of it. Following it while deleting
    // would remove the file written above.
    QFile::link(outside, groupFolder(cloud, QStringLiteral("Linked")));
    testsupport::writeFile(cloud + QStringLiteral("/sibling.txt"), "keep me too");

    // These names would resolve to the diary folder or to a folder above it: "Alpha/.." comes back
    // to the diary itself, and an empty name adds nothing to its path. They must be refused as
    // names before anything is removed.
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("../Penmoor"),
                                QStringLiteral("Alpha/..")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(EntryV3::deleteGroup(name), EntryV3::IllegalGroupNameError);
    }
    // Missing journals and links are no journals: nothing happens, nothing is logged.
    const qsizetype linesBefore = logMessages().size();
    EXPECT_NO_THROW(EntryV3::deleteGroup(QStringLiteral("Missing")));
    EXPECT_NO_THROW(EntryV3::deleteGroup(QStringLiteral("Linked")));
    EXPECT_EQ(logMessages().size(), linesBefore);

    EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/precious.txt")), QByteArray("keep me"));
    EXPECT_EQ(testsupport::readFile(cloud + QStringLiteral("/sibling.txt")), QByteArray("keep me too"));
    EXPECT_EQ(entryTexts(cloud, kA), QStringList{QStringLiteral("a")});
}
