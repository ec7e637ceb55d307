/*
 * Moves a journal between the local and the cloud root and checks that its entries, unsaved words,
 * attachments and dates arrive, and that neither temporary folders nor the settings record remain.
 * One fixture works inside a single process: it writes entries on disk, migrates, and reads both
 * roots back. The other lets a child process be killed part way through the same migration, then
 * drops this process's state, reloads the settings and lets a finish call or a second migration
 * complete the work. The roots and the settings are shared by all rounds of a test, so each round
 * starts by clearing the roots.
 */
#include "JournalTestSupport.h"

#include "core/FileManager.h"
#include "platform/FolderCreationDate.h"

#include <QProcess>

#include <chrono>
#include <random>
#include <thread>

using namespace journaltest;

namespace {

const QString kJournal = QStringLiteral("Trips");
// Settings key under which a move in progress is recorded. It outlives the process, which is how a
// later launch learns of a move cut short, so a finished or refused move has to leave it absent.
const QString kRecordKey = QStringLiteral("pendingJournalTransfers");

// Turns the two journal errors into their text, so that a refusal can be compared as a string and
// success shows up as "<no error>". Other exceptions pass through and fail the test.
QString describe(const std::function<void()>& action) {
    try {
        action();
    } catch (const EntryV3::GroupActionError& e) {
        return e.description();
    } catch (const EntryV3::IllegalGroupNameError& e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

class JournalMigration : public TwoRootsTest {
protected:
    // Caches go before the folders, so that no round starts with cached entries or lists of a
    // folder that was just removed. The roots themselves and the settings stay as they are.
    void clearRoots() {
        EntryV3::resetCaches();
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        QDir(cloud + QStringLiteral("/Penmoor")).removeRecursively();
    }
    // Entries "<prefix> 1" … "<prefix> n" in the journal of the root.
    QStringList writeEntries(const QString& root, const QString& prefix, int count, const QString& group = kJournal) {
        QStringList texts;
        for (int i = 1; i <= count; ++i) {
            texts << prefix + QLatin1Char(' ') + QString::number(i);
            // The number grows with the entry, 1700000001 for the first and 1700000003 for the
            // third, so no two entries of one call share it.
            writeEntry(root, group, texts.last(), 1700000000.0 + i);
        }
        return texts;
    }
    // Every journal of the root whose name begins with "TMP_Transfer_".
    QStringList temporaryTexts(const QString& root) {
        QStringList texts;
        // The pattern is limited to folders, and the texts of all matches run together in one
        // list, so a caller can't tell which temporary journal a text came from.
        for (const QString& name : QDir(root + QStringLiteral("/Penmoor")).entryList({QStringLiteral("TMP_Transfer_*")}, QDir::Dirs))
            texts += entryTexts(root, name);
        return texts;
    }
};

// Runs each file system mode in both directions, with and without a journal of that name in the
// target: four rounds per mode, eight when a second file system exists.
TEST_F(JournalMigration, JoinsTheEntriesOfBothRootsAndLeavesNothingBehind) {
    struct Mode {
        const char* what;
        bool otherFileSystem;
    };
    for (const Mode& mode : {Mode{"one file system", false}, Mode{"two file systems", true}}) {
        // Asked for only when the second mode comes up, so the first four rounds keep the roots
        // the fixture started with. Without a second file system the mode is skipped, not failed.
        if (mode.otherFileSystem && !useCloudRootOnAnotherFileSystem()) {
            std::printf("No second file system for the cloud root; copying between file systems not tested.\n");
            continue;
        }
        for (const bool toCloud : {true, false}) {
            for (const bool targetHasEntries : {false, true}) {
                SCOPED_TRACE(testing::Message() << mode.what << (toCloud ? ", to the cloud" : ", to the local root")
                                                << (targetHasEntries ? ", journal in both roots" : ""));
                clearRoots();
                const QString from = toCloud ? local : cloud;
                const QString to = toCloud ? cloud : local;
                QStringList expected = writeEntries(from, QStringLiteral("moving"), 3);
                if (targetHasEntries) expected += writeEntries(to, QStringLiteral("staying"), 2);
                // The comparison with entryTexts below depends on order, so the expected texts
                // have to be sorted again after each change to them.
                expected.sort();
                // Taken before the move, because the entries get new IDs in the target and the
                // check further down needs the old ones to show that none was kept.
                const QStringList oldIDs = entryIDs(from, kJournal);
                // An attachment, a nested folder and the folder date travel with their entry.
                const QString first = groupFolder(from, kJournal) + QLatin1Char('/') + oldIDs.first();
                testsupport::writeFile(first + QStringLiteral("/photo.jpg"), QByteArray(300000, 'p'));
                testsupport::writeFile(first + QStringLiteral("/nested/note.txt"), "deep");
                // The date differs from the 1700000001 to 1700000003 given to the entries, so a
                // folder date made anew during the move would not pass for the one written here.
                ASSERT_TRUE(FolderCreationDate::write(first, 1600000000.0, EntryV3::creationDateFileName));
                // An open entry with changes not saved yet.
                EntryV3::Ptr open = EntryV3::get(kJournal, oldIDs.last(), from);
                // The last ID is opened while the first carries the attachments, so with three
                // entries the unsaved text and the files belong to different entries.
                ASSERT_TRUE(open->queryData(false, false));
                const QString openText = *open->plainText();
                open->setPlainText(openText + QStringLiteral(", edited"));
                // The old text is read from the object instead of being assumed, as the order of
                // IDs need not be the order of writing. If it was "moving 2", the list now expects
                // "moving 2, edited", which holds only if the migration saves the open entry
                // first.
                expected.replace(expected.indexOf(openText), openText + QStringLiteral(", edited"));
                expected.sort();

                EntryV3::migrateGroupStorageRootURL(kJournal, from, to);

                EXPECT_FALSE(QFileInfo::exists(groupFolder(from, kJournal)));
                EXPECT_EQ(entryTexts(to, kJournal), expected);
                for (const QString& id : entryIDs(to, kJournal)) EXPECT_FALSE(oldIDs.contains(id));
                EXPECT_TRUE(transferLeftovers(local).isEmpty()) << transferLeftovers(local).join(' ').toStdString();
                EXPECT_TRUE(transferLeftovers(cloud).isEmpty()) << transferLeftovers(cloud).join(' ').toStdString();
                // The record must be gone after success, or the next launch would take up a move
                // that is already complete.
                EXPECT_FALSE(UserDefaults::standard().contains(kRecordKey));
                // Every cached object was retired; the journal is listed anew.
                EXPECT_TRUE(open->invalidated());
                // With new IDs the entry can't be looked up by its old name, so it is recognised
                // by its photo. The flag makes the test fail if no entry has one, since the loop
                // would then check nothing.
                bool attachmentFound = false;
                for (const EntryV3::Ptr& e : EntryV3::retrieveEntries(kJournal, false, to)) {
                    const QString folder = *e->entryRootURL();
                    if (!QFileInfo::exists(folder + QStringLiteral("/photo.jpg"))) continue;
                    attachmentFound = true;
                    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/photo.jpg")), QByteArray(300000, 'p'));
                    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/nested/note.txt")), QByteArray("deep"));
                    EXPECT_EQ(FolderCreationDate::read(folder, EntryV3::creationDateFileName), 1600000000.0);
                }
                EXPECT_TRUE(attachmentFound);
            }
        }
    }
}

// Between file systems the journal leaves item by item: an item listed and
// renamed before its turn (an entry being made takes its final name) moves
// under its new name, and the move goes through.
TEST_F(JournalMigration, AnItemRenamedInTheSourceBeforeItsTurnStillMoves) {
    if (!useCloudRootOnAnotherFileSystem()) GTEST_SKIP() << "no second file system for the cloud root";
    QStringList expected = writeEntries(local, QStringLiteral("moving"), 3);
    // Listed last, so it is renamed before its turn comes.
    writeEntry(local, kJournal, QStringLiteral("being made"), 1700000000.0, QStringLiteral("ENTRY_ZZZZ"));
    expected << QStringLiteral("being made");
    expected.sort();
    const QString source = groupFolder(local, kJournal);
    bool renamed = false;
    EntryV3::setJournalTransferObserver([&](EntryV3::JournalTransferStep step) {
        // Acts once, at the first released entry, when the other items are still to come. If the
        // rename fails the flag stays false, so the next release tries again and the check below
        // reports a complete miss.
        if (renamed || step != EntryV3::JournalTransferStep::entryReleased) return;
        renamed = QDir().rename(source + QStringLiteral("/ENTRY_ZZZZ"), source + QStringLiteral("/ENTRY_ZZZY"));
    });
    // Going through describe turns a journal error into a failed comparison, so the lines after it
    // still run and the observer, which refers to locals of this test, is taken away.
    EXPECT_EQ(describe([&] { EntryV3::migrateGroupStorageRootURL(kJournal, local, cloud); }), QStringLiteral("<no error>"));
    EntryV3::setJournalTransferObserver({});
    EXPECT_TRUE(renamed);
    EXPECT_EQ(entryTexts(cloud, kJournal), expected);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_FALSE(UserDefaults::standard().contains(kRecordKey));
}

// Each refused move must give its exact message and leave the source entries, the destination and
// the settings as they were. Every case begins with two fresh entries in the cloud root.
TEST_F(JournalMigration, Refusals) {
    struct Case {
        const char* what;
        // Runs after the entries are written and may be empty, in which case the loop skips it.
        std::function<void()> prepare;
        QString group, from, to;
        QString description;
    };
    const QString c = cloud;
    const QString l = local;
    // The first case names the same root with a slash added, so the roots must be recognised as
    // equal although their strings differ. The order matters at the end of the table: once the
    // container is taken away it isn't put back, and a case placed after that one would meet the
    // wrong refusal.
    const Case cases[] = {
        {"the root it is already in", nullptr, kJournal, c, c + QStringLiteral("/"),
         QStringLiteral("GroupActionError: The journal 'Trips' is already in that storage location.")},
        {"a placeholder in the source",
         [this] {
             const QString id = entryIDs(cloud, kJournal).first();
             ASSERT_TRUE(drive->leavePlaceholder(groupFolder(cloud, kJournal) + QLatin1Char('/') + id +
                                                 QStringLiteral("/Diary_TEXT.txt")));
         },
         kJournal, c, l,
         QStringLiteral("GroupActionError: Diary group 'Trips' is not fully downloaded and can't be migrated.")},
        {"a missing journal", nullptr, QStringLiteral("Missing"), c, l,
         QStringLiteral("GroupActionError: Diary group 'Missing' doesn't exist and can't be migrated.")},
        {"a name leaving the diary", nullptr, QStringLiteral("../Trips"), c, l,
         QStringLiteral("IllegalGroupNameError: '../Trips' contains characters which are not allowed. Try limiting the "
                        "name to within a-z, A-Z, 0-9, dashes, spaces and underscores.")},
        {"a plain file with the journal's name in the destination",
         [this] { testsupport::writeFile(groupFolder(local, kJournal), "in the way"); },
         kJournal, c, l,
         QStringLiteral("GroupActionError: Diary group 'Trips' cannot be created due to an external error")},
        // Last: the drive stays away.
        {"the cloud folder away once found",
         [this] {
             // Asking for the root first makes sure it has been found before the container
             // vanishes. That sets up a known cloud root that has become unavailable, not one that
             // was missing from the start.
             ASSERT_EQ(EntryV3::cloudRootURL(), cloud);
             drive->setContainerURL(std::nullopt);
         },
         kJournal, c, l,
         QStringLiteral("GroupActionError: The journal 'Trips' can't be moved now because the cloud folder is not "
                        "available. Nothing was moved; try again once the cloud folder is back.")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearRoots();
        const QStringList texts = writeEntries(cloud, QStringLiteral("entry"), 2);
        if (k.prepare) k.prepare();
        // Read after the preparation, so whatever that step did to the source counts as the
        // starting point and only the migration itself is judged.
        const QStringList idsBefore = entryIDs(cloud, kJournal);

        EXPECT_EQ(describe([&] { EntryV3::migrateGroupStorageRootURL(k.group, k.from, k.to); }), k.description);

        // IDs are compared, not texts: a successful move hands out new IDs, so entries moved away
        // and brought back the same way would show here even with their words intact.
        EXPECT_EQ(entryIDs(cloud, kJournal), idsBefore);
        // Asks for a folder, not for mere existence, because one case puts a plain file at this
        // very path and that file may stay.
        EXPECT_FALSE(QFileInfo(groupFolder(local, kJournal)).isDir());
        EXPECT_TRUE(transferLeftovers(local).isEmpty());
        EXPECT_TRUE(transferLeftovers(cloud).isEmpty());
        EXPECT_FALSE(UserDefaults::standard().contains(kRecordKey));
    }
}

// A temporary journal that no record explains is reported and left alone. Its entry must still be
// readable at the end, both after the finish call and after an unrelated migration.
TEST_F(JournalMigration, ATemporaryJournalWithoutARecordIsReported) {
    const QString stray = QStringLiteral("TMP_Transfer_0F0F0F0F-0000-0000-0000-000000000000");
    writeEntry(cloud, stray, QStringLiteral("found later"));
    writeEntries(local, QStringLiteral("other"), 1, QStringLiteral("Other"));

    const QString path = groupFolder(cloud, stray);
    // The returned list holds the folders that could not be accounted for. Callers in the tests
    // below expect it to be empty when a record led to a proper finish.
    EXPECT_EQ(EntryV3::finishInterruptedMigrations(), QStringList{path});
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Found the folder of an unfinished journal transfer: ") + path));

    // A later migration reports it as well, and is not held up by it.
    const qsizetype reportsBefore = logMessages().count(QStringLiteral("Found the folder of an unfinished journal transfer: ") + path);
    EntryV3::migrateGroupStorageRootURL(QStringLiteral("Other"), local, cloud);
    EXPECT_EQ(logMessages().count(QStringLiteral("Found the folder of an unfinished journal transfer: ") + path),
              reportsBefore + 1);
    EXPECT_EQ(entryTexts(cloud, QStringLiteral("Other")), QStringList{QStringLiteral("other 1")});
    EXPECT_EQ(entryTexts(cloud, stray), QStringList{QStringLiteral("found later")});
}

// ---- A migration killed between its steps (a child process)

class InterruptedMigration : public JournalMigration {
protected:
    // Runs the child; true when it was killed, false when it ended by itself.
    bool runChild(const QString& step, int occurrence, bool toCloud, int killAfterMs = -1) {
        // The child runs the real migration in its own process, so a kill leaves behind just what
        // had reached the disk and the settings. Step and occurrence name the point where it is to
        // die, for example the third "entryMerged".
        QProcess child;
        child.start(QStringLiteral(PENMOOR_MIGRATION_CHILD),
                    {cloud, kJournal, toCloud ? QStringLiteral("to-cloud") : QStringLiteral("to-local"), step,
                     QString::number(occurrence)});
        EXPECT_TRUE(child.waitForStarted(10000));
        // A negative delay means this process doesn't kill the child and relies on the step
        // instead. From zero upwards the kill comes after that many milliseconds, wherever the
        // child then is.
        if (killAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            child.kill();
        }
        EXPECT_TRUE(child.waitForFinished(60000));
        const QByteArray errors = child.readAllStandardError();
        // A killed process reports a crash exit. A normal exit means the child got to its end
        // first, which is acceptable only with exit code 0; its error output is attached to the
        // failure otherwise.
        if (child.exitStatus() == QProcess::NormalExit) {
            EXPECT_EQ(child.exitCode(), 0) << errors.constData();
            return false;
        }
        return true;
    }

    // The next launch of the application: a new process state reading the
    // settings the child left.
    void nextLaunch() {
        // Both calls are needed: the first drops what this process remembers of the journals, the
        // second fetches the settings written by the child, without which the record of its move
        // would go unseen.
        EntryV3::resetProcessState();
        UserDefaults::standard().reload();
    }

    // Every text is whole somewhere: in the source, the temporary journal or
    // the target (a copy between file systems may be in two places at once).
    void expectNothingLost(const QString& from, const QString& to, const QStringList& all) {
        // Only the target root is searched for temporary journals, since the move stages its
        // entries on the side it is going to. Duplicates are accepted here, as the check comes
        // before the move is finished.
        QStringList found = entryTexts(from, kJournal) + entryTexts(to, kJournal) + temporaryTexts(to);
        EXPECT_FALSE(found.contains(QStringLiteral("<incomplete>"))) << found.join(", ").toStdString();
        for (const QString& text : all) EXPECT_TRUE(found.contains(text)) << "lost: " << text.toStdString();
    }

    // Each entry exactly once in one of the two journals, and no trace of the transfer.
    void expectFinished(const QString& from, const QString& to, const QStringList& all, bool migrated) {
        // Comparing whole sorted lists catches a doubled entry as well as a missing one. The
        // caller has to pass its list sorted.
        QStringList found = entryTexts(from, kJournal) + entryTexts(to, kJournal);
        found.sort();
        EXPECT_EQ(found, all);
        // When the move need not have gone through, the journal may still be in the source, and
        // only the sum of both places counts.
        if (migrated) {
            EXPECT_FALSE(QFileInfo::exists(groupFolder(from, kJournal)));
        }
        EXPECT_TRUE(transferLeftovers(local).isEmpty()) << transferLeftovers(local).join(' ').toStdString();
        EXPECT_TRUE(transferLeftovers(cloud).isEmpty()) << transferLeftovers(cloud).join(' ').toStdString();
        EXPECT_FALSE(UserDefaults::standard().contains(kRecordKey));
    }
};

// Each case runs twice, once finished by a launch and once by a migration of another journal,
// which makes 28 rounds for the 14 cases. Both ways must give the same end state.
TEST_F(InterruptedMigration, AKillBetweenStepsIsFinishedByTheNextLaunchOrMigration) {
    struct Case {
        const char* step;
        int occurrence;
        bool toCloud;
        bool otherFileSystem;
    };
    // Cases needing a second file system stand last. The cloud root isn't switched back after the
    // first of them, and when no such file system exists the loop ends there, which would drop any
    // single-system case placed behind.
    const Case cases[] = {
        {"recorded", 1, true, false},
        {"movedToTemporary", 1, false, false},
        {"cachesReset", 1, true, false},
        {"entryMerged", 1, true, false},
        {"entryMerged", 3, false, false},
        {"finished", 1, true, false},
        {"recordDropped", 1, true, false},
        {"recorded", 1, false, true},
        {"entryCopied", 1, true, true},
        {"entryStaged", 2, false, true},
        {"entryReleased", 2, true, true},
        {"movedToTemporary", 1, true, true},
        {"entryMerged", 2, false, true},
        {"finished", 1, false, true},
    };
    bool secondFileSystem = false;
    for (const Case& c : cases) {
        if (c.otherFileSystem && !secondFileSystem) {
            if (!useCloudRootOnAnotherFileSystem()) {
                std::printf("No second file system for the cloud root; kills while copying not tested.\n");
                break;
            }
            secondFileSystem = true;
        }
        for (const bool laterMigration : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.step << " #" << c.occurrence << (c.toCloud ? " to the cloud" : " to local")
                                            << (c.otherFileSystem ? " across file systems" : "")
                                            << (laterMigration ? ", then another migration" : ", then a launch"));
            clearRoots();
            const QString from = c.toCloud ? local : cloud;
            const QString to = c.toCloud ? cloud : local;
            QStringList all = writeEntries(from, QStringLiteral("moving"), 4) + writeEntries(to, QStringLiteral("staying"), 1);
            all.sort();

            // A false result means the child ran to its end without meeting the step, so the round
            // would test nothing. An occurrence therefore has to stay within reach: with four
            // moving entries, the third merge exists.
            ASSERT_TRUE(runChild(QString::fromLatin1(c.step), c.occurrence, c.toCloud)) << "the step was never reached";
            nextLaunch();
            // Checked before anything is finished, so a loss caused by the kill is told apart from
            // one caused by the finish.
            expectNothingLost(from, to, all);

            if (laterMigration) {
                // The second journal is unrelated and is written after the kill. Migrating it must
                // first settle the old move, which expectFinished then verifies for the first
                // journal.
                writeEntries(from, QStringLiteral("other"), 1, QStringLiteral("Other"));
                EntryV3::migrateGroupStorageRootURL(QStringLiteral("Other"), from, to);
                EXPECT_EQ(entryTexts(to, QStringLiteral("Other")), QStringList{QStringLiteral("other 1")});
            } else {
                EXPECT_EQ(EntryV3::finishInterruptedMigrations(), QStringList());
            }
            // After a kill at "recorded" nothing had moved yet, so the source journal is allowed
            // to remain. For the later steps it must be gone.
            expectFinished(from, to, all, qstrcmp(c.step, "recorded") != 0);
        }
    }
}

// A move cut short (the cloud folder went away) and finished while the diary
// is open, and an entry made against the place the journal is leaving at each
// moment of the finish: its words end up in the journal where it now is, and
// the old place is not made again.
TEST_F(InterruptedMigration, AnEntryMadeAsTheJournalLeavesFollowsIt) {
    using Step = EntryV3::JournalTransferStep;
    struct Road {
        const char* what;
        bool otherFileSystem;
        const char* cutShortAt;
        std::optional<Step> madeAt;  // none: before the finish starts; finished: after it
        bool typedAfterFinish;       // typed and saved only once the finish returned
        bool onlyOnDisk;             // written straight into the source, as a save that lands then
    };
    const Road roads[] = {
        {"made before the finish", false, "movedToTemporary", std::nullopt, false, false},
        {"made as the finish starts, typed into after it", false, "movedToTemporary", Step::cachesReset, true, false},
        {"made after the finish, against the old root", false, "movedToTemporary", Step::finished, true, false},
        // Between file systems the journal leaves item by item.
        {"saved into the source once it was listed empty", true, "entryReleased", Step::sourceEmptied, false, true},
        {"made once the source was listed empty", true, "entryReleased", Step::sourceEmptied, false, false},
    };
    bool secondFileSystem = false;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        if (road.otherFileSystem && !secondFileSystem) {
            if (!useCloudRootOnAnotherFileSystem()) {
                std::printf("No second file system for the cloud root; entries made while copying not tested.\n");
                break;
            }
            secondFileSystem = true;
        }
        clearRoots();
        QStringList expected = writeEntries(local, QStringLiteral("moving"), 3);
        ASSERT_TRUE(runChild(QString::fromLatin1(road.cutShortAt), 1, true)) << "the step was never reached";
        nextLaunch();
        const QString words = QStringLiteral("Written as the journal left.");
        expected << words;
        expected.sort();
        // Stays null on the road that writes straight to the disk; the checks on the object are
        // skipped there and the words are looked for in the files alone.
        EntryV3::Ptr made;
        const auto make = [&] {
            if (road.onlyOnDisk) {
                writeEntry(local, kJournal, words);
                return;
            }
            // The local root is named on purpose although the journal is leaving it or has left
            // it, as a page opened earlier would do.
            made = EntryV3::newEntry(kJournal, local);
            if (!road.typedAfterFinish) made->setPlainText(words);
        };
        if (!road.madeAt) make();
        bool done = false;
        EntryV3::setJournalTransferObserver([&](Step step) {
            // An empty madeAt equals no step, so that road does nothing here. The "finished" step
            // is passed over because its entry is made after the call returns. The flag is set
            // before make runs, so a step that occurs again adds no second entry.
            if (step != road.madeAt || done || step == Step::finished) return;
            done = true;
            make();
        });
        EntryV3::finishInterruptedMigrations();
        EntryV3::setJournalTransferObserver({});
        if (road.madeAt == Step::finished) make();
        if (made && road.typedAfterFinish) {
            made->setPlainText(words);
            // On the other roads nothing saves the entry explicitly, so there the finish itself
            // has to bring the words to disk.
            EXPECT_TRUE(made->save(true, true));
        }
        if (made) {
            EXPECT_FALSE(made->hasModifications()) << "the entry's words are not saved";
            EXPECT_EQ(made->entryGroupURL(), groupFolder(cloud, kJournal));
        }
        QStringList found = entryTexts(cloud, kJournal);
        // Sorting puts the capital W before the small m, so the new words come ahead of "moving 1"
        // to "moving 3" in both lists.
        found.sort();
        EXPECT_EQ(found, expected);
        EXPECT_FALSE(QFileInfo::exists(groupFolder(local, kJournal))) << "the journal was made again where it was";
        EXPECT_FALSE(UserDefaults::standard().contains(kRecordKey)) << "the move was not finished";
    }
}

TEST_F(InterruptedMigration, AKillAtAnyMomentLosesNoEntry) {
    // The test runs either way; without a second file system it covers the move on a single one.
    const bool otherFileSystem = useCloudRootOnAnotherFileSystem();
    // The seed is shown on failure and brings back the same delays, though not the same moment in
    // the child, which depends on the machine.
    const unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed << (otherFileSystem ? ", across file systems" : ""));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        clearRoots();
        const bool toCloud = round % 2 == 0;
        const QString from = toCloud ? local : cloud;
        const QString to = toCloud ? cloud : local;
        // With 24 entries of 400000 bytes each, about 9.6 million bytes have to move, so a copy
        // between file systems offers many places for the kill to land.
        QStringList all = writeEntries(from, QStringLiteral("moving"), 24);
        for (const QString& id : entryIDs(from, kJournal))
            testsupport::writeFile(groupFolder(from, kJournal) + QLatin1Char('/') + id + QStringLiteral("/scan.pdf"),
                                   QByteArray(400000, 's'));
        all.sort();

        // The step "none" leaves the stopping to the delay, drawn from 0 to 250 milliseconds
        // inclusive. The result is ignored because the child may well finish first, and the checks
        // hold for both outcomes.
        runChild(QStringLiteral("none"), 0, toCloud, std::uniform_int_distribution<int>(0, 250)(random));
        nextLaunch();
        expectNothingLost(from, to, all);
        EXPECT_EQ(EntryV3::finishInterruptedMigrations(), QStringList());
        // Both journals are added up and the source isn't required to be gone: a kill before the
        // move was recorded leaves everything where it was.
        QStringList found = entryTexts(from, kJournal) + entryTexts(to, kJournal);
        found.sort();
        EXPECT_EQ(found, all);
        EXPECT_TRUE(transferLeftovers(local).isEmpty() && transferLeftovers(cloud).isEmpty());
        // Entries may lie in either root, so both are searched. A scan cut short by the kill would
        // show as a size below 400000.
        for (const QString& root : {from, to}) {
            for (const QString& id : entryIDs(root, kJournal)) {
                EXPECT_EQ(testsupport::readFile(groupFolder(root, kJournal) + QLatin1Char('/') + id +
                                                QStringLiteral("/scan.pdf")).size(),
                          400000);
            }
        }
    }
}
