/*
 * Kills a child process while it saves entries and checks that what remains on disk is a complete
 * old or new text. The parent writes generation 0, then in each round starts the child, waits for
 * its first line, kills it after a random delay and loads the entries through new objects. The
 * generation found becomes the baseline of the next round.
 */
#include "EntryTestSupport.h"

#include "helpers/SaveLoopText.h"

#include <QProcess>

#include <chrono>
#include <random>
#include <thread>

using namespace entrytest;

class EntryCrashSafety : public EntryStoreTest {};

TEST_F(EntryCrashSafety, AKilledSaveLeavesTheOldOrTheNewText) {
    constexpr int kEntries = 6;
    constexpr int kKills = 40;
    for (int i = 0; i < kEntries; ++i)
        writeEntry(QStringLiteral("ENTRY_%1").arg(i), saveloop::text(i, 0).toUtf8(), R"({"dateSecFrom1970": 1700000000})");

    const unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<int> committed(kEntries, 0);

    for (int kill = 0; kill < kKills; ++kill) {
        // Round 0 starts at 100000 and round 1 at 200000, so a number at or above the round's
        // start must come from this child.
        const int firstGeneration = (kill + 1) * 100000;
        QProcess child;
        child.start(QStringLiteral(PENMOOR_SAVE_LOOP_CHILD),
                    {root, kGroup, QString::number(kEntries), QString::number(firstGeneration)});
        ASSERT_TRUE(child.waitForStarted(10000));
        while (!child.canReadLine()) {
            ASSERT_TRUE(child.waitForReadyRead(20000))
                << "child gave no sign of life: " << child.readAllStandardError().constData();
        }
        ASSERT_EQ(child.readLine(), QByteArray("started\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 120)(random)));
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000));
        // A child that ended by itself would test nothing, so a crash exit is required.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().constData();

        for (int i = 0; i < kEntries; ++i) {
            SCOPED_TRACE(testing::Message() << "kill " << kill << ", entry " << i);
            const QString id = QStringLiteral("ENTRY_%1").arg(i);
            EntryV3 e(root, kGroup, id);
            ASSERT_TRUE(e.queryData(true, true));
            ASSERT_TRUE(e.available()) << QDir(folder(id)).entryList(QDir::Files).join(' ').toStdString();
            const int generation = saveloop::generationOf(e.plainText().value_or(QString()), i);
            ASSERT_TRUE(generation == committed[i] || generation >= firstGeneration)
                << "generation " << generation << ", last committed " << committed[i];
            committed[i] = generation;
            // Files left by a broken-off save must not be listed as attachments.
            EXPECT_TRUE(e.attachmentNames().isEmpty()) << e.attachmentNames().join(' ').toStdString();
        }
    }
}
