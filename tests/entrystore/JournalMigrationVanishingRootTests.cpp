// A journal migration whose cloud root really vanishes under it: unmounted in
// a private mount namespace (root only), or renamed away. Whatever the moment
// (while copying, between a copy and the removal of its source, during the
// merge, during the recovery), the transfer stays recorded while the root is
// away, its temporary journal is never listed, and once the root is back the
// next start leaves every entry exactly once, byte for byte, in one journal
// of one root.

#include "JournalTestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

using namespace journaltest;

namespace {

const QString kJournal = QStringLiteral("Trips");
const QString kRecordKey = QStringLiteral("pendingJournalTransfers");
constexpr int kEntries = 6;

struct ChildRun {
    int exitCode = -1;
    QString output;

    // The child's lines that begin with the prefix (its log lines go to the same output).
    QString lines(const QString& prefix) const {
        QStringList found;
        for (const QString& line : output.split(QLatin1Char('\n')))
            if (line.startsWith(prefix)) found << line;
        return found.join(QLatin1Char('\n'));
    }
    QString error() const { return lines(QStringLiteral("error: ")); }
    QString journals() const { return lines(QStringLiteral("local journals: ")) + lines(QStringLiteral("cloud journals: ")); }
};

class VanishingRootMigration : public TwoRootsTest {
protected:
    void SetUp() override {
        TwoRootsTest::SetUp();
        top = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/penmoor-vanish-XXXXXX"));
        ASSERT_TRUE(top->isValid());
    }

    // A fresh store and cloud root for one case; with unmount the cloud root
    // is an empty mount point and the store its content.
    void prepare(bool unmount) {
        EntryV3::resetCaches();
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        QDir(top->path()).removeRecursively();
        store = top->path() + QStringLiteral("/store");
        ASSERT_TRUE(QDir().mkpath(store));
        mountPoint = unmount ? top->path() + QStringLiteral("/cloud") : store;
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        UserDefaults::standard().removeAll();
        ASSERT_TRUE(UserDefaults::standard().synchronize());
    }

    ChildRun run(const QString& mode, bool unmount, bool toCloud, const QString& step = QStringLiteral("none"),
                 int occurrence = 0) {
        UserDefaults::waitForAllWrites();
        QProcess child;
        child.start(QStringLiteral(PENMOOR_VANISHING_ROOT_CHILD),
                    {mode, unmount ? QStringLiteral("unmount") : QStringLiteral("rename"), store, mountPoint, kJournal,
                     toCloud ? QStringLiteral("to-cloud") : QStringLiteral("to-local"), step,
                     QString::number(occurrence)});
        EXPECT_TRUE(child.waitForFinished(60000));
        ChildRun result;
        result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        result.output = QString::fromUtf8(child.readAllStandardOutput());
        if (mode == QLatin1String("kill"))
            EXPECT_TRUE(child.exitStatus() == QProcess::CrashExit || result.exitCode == 77)
                << "the child was not killed mid-move:\n" << result.output.toStdString();
        else
            EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 77)
                << result.output.toStdString() << child.readAllStandardError().constData();
        // What the child stored is what the next start reads.
        EntryV3::resetProcessState();
        UserDefaults::standard().reload();
        return result;
    }

    // The root renamed away comes back.
    void bringBack(bool unmount) {
        if (!unmount) { ASSERT_TRUE(QDir().rename(store + QStringLiteral(".away"), store)); }
    }

    // An entry: its text and its attachment.
    static QString content(const QString& folder) {
        return QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt"))) + QStringLiteral(" + ") +
               QString::fromLatin1(
                   QCryptographicHash::hash(testsupport::readFile(folder + QStringLiteral("/scan.bin")), QCryptographicHash::Sha256)
                       .toHex());
    }
    static QStringList contents(const QString& root, const QString& group) {
        QStringList found;
        for (const QString& id : entryIDs(root, group)) found << content(groupFolder(root, group) + QLatin1Char('/') + id);
        return found;
    }
    // The roots of one case; false, and said, where it needs an unmount that
    // only root can make.
    bool prepareCase(const char* what, bool unmount) {
        if (unmount && ::geteuid() != 0) {
            std::printf("Not running as root: no private mount namespace, so no unmounting (%s).\n", what);
            return false;
        }
        prepare(unmount);
        return true;
    }
    // The journal's kEntries entries at `source`, each with a picture of its
    // own bytes; their contents.
    static QStringList writeJournal(const QString& source, int scanBytes, char fill) {
        for (int i = 1; i <= kEntries; ++i) {
            const QString id = writeEntry(source, kJournal, QStringLiteral("entry %1").arg(i), 1700000000.0 + i);
            QByteArray scan(scanBytes + i, char(fill + i));
            scan[i] = '\0';
            testsupport::writeFile(groupFolder(source, kJournal) + QLatin1Char('/') + id + QStringLiteral("/scan.bin"), scan);
        }
        return contents(source, kJournal);
    }
    static QStringList temporaryJournals(const QString& root) {
        return QDir(root + QStringLiteral("/Penmoor")).entryList({QStringLiteral("TMP_Transfer_*")}, QDir::Dirs);
    }

    // After the move: every entry once, byte for byte, in the target's journal
    // alone, and nothing of the transfer left; counts what was lost or doubled.
    void expectEveryEntryOnceInTheTarget(const QString& target, const QString& source, const QStringList& all,
                                         int& lost, int& duplicated) const {
        QStringList found = contents(target, kJournal) + contents(source, kJournal);
        for (const QString& root : {target, source})
            for (const QString& temporary : temporaryJournals(root)) found += contents(root, temporary);
        found.sort();
        EXPECT_EQ(found, all) << "found:\n  " << found.join(QStringLiteral("\n  ")).toStdString() << "\nexpected:\n  "
                              << all.join(QStringLiteral("\n  ")).toStdString();
        for (const QString& entry : all) lost += found.contains(entry) ? 0 : 1;
        duplicated += int(found.size()) - int(QSet<QString>(found.begin(), found.end()).size());
        EXPECT_EQ(contents(target, kJournal).size(), kEntries);
        EXPECT_FALSE(QFileInfo::exists(groupFolder(source, kJournal)));
        EXPECT_TRUE(transferLeftovers(local).isEmpty()) << transferLeftovers(local).join(' ').toStdString();
        EXPECT_TRUE(transferLeftovers(store).isEmpty()) << transferLeftovers(store).join(' ').toStdString();
        EXPECT_FALSE(UserDefaults::standard().contains(kRecordKey));
    }

    std::unique_ptr<QTemporaryDir> top;
    QString store;
    QString mountPoint;
};

TEST_F(VanishingRootMigration, EveryEntryEndsUpOnceInOneJournalOfOneRoot) {
    struct Case {
        const char* what;
        bool unmount;
        bool toCloud;  // the cloud root is the target, else the source
        const char* step;
        int occurrence;
        const char* recoveryStep;  // the root vanishes again during the first recovery
        int recoveryOccurrence;
    };
    const Case cases[] = {
        {"target unmounted while copying", true, true, "entryCopied", 2, nullptr, 0},
        {"target unmounted between a copy and its source's removal", true, true, "entryStaged", 3, nullptr, 0},
        {"target unmounted after sources were removed", true, true, "entryReleased", 2, nullptr, 0},
        {"target unmounted with every entry in the temporary journal", true, true, "movedToTemporary", 1, nullptr, 0},
        {"target unmounted during the merge", true, true, "entryMerged", 2, nullptr, 0},
        {"source unmounted while copying", true, false, "entryCopied", 2, nullptr, 0},
        {"source unmounted between a copy and its removal", true, false, "entryStaged", 3, nullptr, 0},
        {"source unmounted after sources were removed", true, false, "entryReleased", 4, nullptr, 0},
        {"target unmounted again during the recovery", true, true, "entryReleased", 2, "entryReleased", 2},
        {"target unmounted during the recovery's merge", true, true, "entryStaged", 2, "entryMerged", 3},
        {"target renamed away while copying", false, true, "entryCopied", 3, nullptr, 0},
        {"target renamed away during the merge", false, true, "entryMerged", 1, nullptr, 0},
        {"source renamed away while copying", false, false, "entryStaged", 2, nullptr, 0},
    };
    int interrupted = 0;
    int lost = 0;
    int duplicated = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!prepareCase(c.what, c.unmount)) continue;
        const QString target = c.toCloud ? store : local;
        const QString source = c.toCloud ? local : store;
        QStringList all = writeJournal(source, 100000, 'a');
        all.sort();

        const ChildRun migration = run(QStringLiteral("migrate"), c.unmount, c.toCloud, QString::fromLatin1(c.step), c.occurrence);
        if (migration.exitCode == 77) {
            GTEST_SKIP() << "No private mount namespace can be made here: " << migration.output.toStdString();
        }
        ++interrupted;
        // The error names the location that went, not an entry still there.
        EXPECT_TRUE(migration.error().contains(QStringLiteral("is no longer available"))) << migration.output.toStdString();
        EXPECT_FALSE(migration.error().contains(QStringLiteral("ENTRY_"))) << migration.error().toStdString();
        EXPECT_FALSE(migration.journals().contains(QStringLiteral("TMP_Transfer_"))) << migration.journals().toStdString();
        EXPECT_TRUE(UserDefaults::standard().contains(kRecordKey)) << "the record went with the root";

        // A start while the root is still away decides nothing and lists no temporary journal.
        const ChildRun away = run(QStringLiteral("recover-away"), c.unmount, c.toCloud);
        EXPECT_TRUE(away.output.contains(QStringLiteral("waiting: 1"))) << away.output.toStdString();
        EXPECT_FALSE(away.journals().contains(QStringLiteral("TMP_Transfer_"))) << away.journals().toStdString();
        EXPECT_TRUE(UserDefaults::standard().contains(kRecordKey));
        // The entries out of sight are counted: those not in the part of the journal that is there.
        qsizetype inSight = entryIDs(local, kJournal).size();
        if (!c.toCloud)
            for (const QString& group : QDir(local + QStringLiteral("/Penmoor")).entryList({QStringLiteral("TMP_Transfer_*")}, QDir::Dirs))
                inSight = entryIDs(local, group).size();
        const qsizetype outOfSight = all.size() - inSight;
        EXPECT_TRUE(away.output.contains(QStringLiteral("entries away: %1\n").arg(outOfSight > 0 ? outOfSight : -1)))
            << "in sight " << inSight << " of " << all.size() << ":\n" << away.output.toStdString();

        bringBack(c.unmount);
        if (c.recoveryStep) {
            run(QStringLiteral("recover"), c.unmount, c.toCloud, QString::fromLatin1(c.recoveryStep), c.recoveryOccurrence);
            EXPECT_TRUE(UserDefaults::standard().contains(kRecordKey)) << "the record went with the root";
            bringBack(c.unmount);
        }
        const ChildRun back = run(QStringLiteral("recover"), c.unmount, c.toCloud);
        EXPECT_TRUE(back.output.contains(QStringLiteral("waiting: 0"))) << back.output.toStdString();
        EXPECT_FALSE(back.journals().contains(QStringLiteral("TMP_Transfer_"))) << back.journals().toStdString();

        expectEveryEntryOnceInTheTarget(target, source, all, lost, duplicated);
    }
    std::printf("Transfers interrupted by a vanishing root: %d; entries lost: %d, duplicated: %d.\n", interrupted, lost,
                duplicated);
}

// The newest modification time in a folder, in milliseconds.
qint64 newestChange(const QString& folder) {
    qint64 newest = QFileInfo(folder).lastModified().toMSecsSinceEpoch();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) newest = std::max(newest, QFileInfo(it.next()).lastModified().toMSecsSinceEpoch());
    return newest;
}

// A save of new words into an entry folder, as the window makes it, at a
// moment the file system tells apart from everything in the other folder.
void saveLaterWords(const QString& folder, const QString& words, const QString& other) {
    const QString file = folder + QStringLiteral("/Diary_TEXT.txt");
    QElapsedTimer waited;
    waited.start();
    testsupport::writeFile(file, words.toUtf8());
    while (QFileInfo(file).lastModified().toMSecsSinceEpoch() <= newestChange(other) && waited.elapsed() < 10000) {
        QThread::msleep(2);
        testsupport::writeFile(file, words.toUtf8());
    }
    ASSERT_GT(QFileInfo(file).lastModified().toMSecsSinceEpoch(), newestChange(other));
}

// A move cut short after an entry's copy reached the temporary journal and
// before its source was released, with the root holding the copy away or the
// source away. Words saved meanwhile into the side the window shows are what
// the finished move keeps: a source saved after its copy is copied again, a
// copy saved after it was made stays.
TEST_F(VanishingRootMigration, WordsSavedWhileARootIsAwayOutliveTheFinishedMove) {
    struct Case {
        const char* what;
        const char* mode;  // "kill": the program stops right after the root goes
        bool unmount;
        bool toCloud;
        bool sourceSaved;  // else the copy in the temporary journal
    };
    const Case cases[] = {
        {"target renamed away and the program killed; the source saved", "kill", false, true, true},
        {"target unmounted and the program killed; the source saved", "kill", true, true, true},
        {"source renamed away; the copy saved", "migrate", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!prepareCase(c.what, c.unmount)) continue;
        const QString target = c.toCloud ? store : local;
        const QString source = c.toCloud ? local : store;
        QStringList all = writeJournal(source, 70000, 'p');

        const ChildRun cut = run(QString::fromLatin1(c.mode), c.unmount, c.toCloud, QStringLiteral("entryStaged"), 2);
        if (cut.exitCode == 77) GTEST_SKIP() << "No private mount namespace can be made here: " << cut.output.toStdString();
        ASSERT_TRUE(UserDefaults::standard().contains(kRecordKey)) << cut.output.toStdString();

        // The entry both in the source journal and, copied, in the temporary journal.
        const QString away = c.unmount ? store : store + QStringLiteral(".away");
        const QString targetNow = c.toCloud ? away : local;
        const QString sourceNow = c.toCloud ? local : away;
        const QStringList temporary = temporaryJournals(targetNow);
        ASSERT_EQ(temporary.size(), 1) << temporaryJournals(targetNow).join(' ').toStdString();
        QStringList both;
        for (const QString& id : entryIDs(targetNow, temporary.first()))
            if (QFileInfo::exists(groupFolder(sourceNow, kJournal) + QLatin1Char('/') + id)) both << id;
        ASSERT_EQ(both.size(), 1) << "no entry was cut short between its copy and its release";
        const QString sourceFolder = groupFolder(sourceNow, kJournal) + QLatin1Char('/') + both.first();
        const QString copyFolder = groupFolder(targetNow, temporary.first()) + QLatin1Char('/') + both.first();

        const QString saved = c.sourceSaved ? sourceFolder : copyFolder;
        all.removeOne(content(saved));
        ASSERT_NO_FATAL_FAILURE(saveLaterWords(saved, QStringLiteral("Later words, written while a root was away."),
                                               c.sourceSaved ? copyFolder : sourceFolder));
        all << content(saved);
        all.sort();

        bringBack(c.unmount);
        const ChildRun back = run(QStringLiteral("recover"), c.unmount, c.toCloud);
        EXPECT_TRUE(back.output.contains(QStringLiteral("waiting: 0"))) << back.output.toStdString();
        int lost = 0;
        int duplicated = 0;
        expectEveryEntryOnceInTheTarget(target, source, all, lost, duplicated);
        EXPECT_EQ(lost, 0);
    }
}

// The root comes back while the program runs: the watch sees it (the folder
// renamed back through the file system's notices, a mount by its poll) and the
// move is finished then, not at the next start.
TEST_F(VanishingRootMigration, ARootThatComesBackWhileRunningFinishesTheMove) {
    struct Case {
        const char* what;
        bool unmount;
        bool toCloud;
        const char* step;
        int occurrence;
    };
    const Case cases[] = {
        {"target renamed away while copying", false, true, "entryCopied", 3},
        {"target renamed away during the merge", false, true, "entryMerged", 1},
        {"source renamed away while copying", false, false, "entryStaged", 2},
        {"target unmounted while copying", true, true, "entryCopied", 2},
        {"target unmounted after sources were removed", true, true, "entryReleased", 2},
        {"source unmounted between a copy and its removal", true, false, "entryStaged", 3},
    };
    int interrupted = 0;
    int lost = 0;
    int duplicated = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!prepareCase(c.what, c.unmount)) continue;
        const QString target = c.toCloud ? store : local;
        const QString source = c.toCloud ? local : store;
        QStringList all = writeJournal(source, 50000, 'k');
        all.sort();

        const ChildRun run = this->run(QStringLiteral("return"), c.unmount, c.toCloud, QString::fromLatin1(c.step),
                                       c.occurrence);
        if (run.exitCode == 77) GTEST_SKIP() << "No private mount namespace can be made here: " << run.output.toStdString();
        ++interrupted;
        EXPECT_TRUE(run.error().contains(QStringLiteral("is no longer available"))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("watching: yes"))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("waiting: 0"))) << "the return was not seen:\n"
                                                                       << run.output.toStdString();
        EXPECT_FALSE(run.journals().contains(QStringLiteral("TMP_Transfer_"))) << run.journals().toStdString();

        expectEveryEntryOnceInTheTarget(target, source, all, lost, duplicated);
    }
    std::printf("Transfers finished on the root's return while running: %d; entries lost: %d, duplicated: %d.\n",
                interrupted, lost, duplicated);
}

}  // namespace
