/*
 * Exercises the bulk calls of EntryV3, which take a list of entries, run an action, a load or a
 * save over it and report back on the main thread. A Report hands out callbacks that record into
 * it, the test spins the event loop until the completion has run, and expectOrderedReport then
 * judges the record. The callbacks are expected on the main thread, so Report has no lock, while
 * the list of visited entries is filled by workers and has its own mutex.
 */
#include "EntryTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest/QTest>

#include <mutex>

using namespace entrytest;

namespace {

// Needs a live QCoreApplication, because the main thread is taken to be the one that object
// belongs to.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// What a bulk call reported, in the order the main thread saw it.
struct Report {
    struct Progress {
        int complete;
        int total;
        bool onMain;
    };
    std::vector<Progress> progress;
    int completions = 0;
    bool completionOnMain = false;
    // Size of the progress list when the completion ran; it equals the final size only if no
    // progress call came afterwards.
    size_t progressBeforeCompletion = 0;

    // The returned function holds a pointer to this Report, so the Report must stay where it is
    // and outlive the bulk call. A copy made later would not receive the calls.
    EntryV3::BulkProgress progressBlock() {
        return [this](int complete, int total) { progress.push_back({complete, total, onMainThread()}); };
    }
    std::function<void()> completionBlock() {
        return [this] {
            ++completions;
            completionOnMain = onMainThread();
            progressBeforeCompletion = progress.size();
        };
    }
    // qWaitFor processes events while it waits, which is what lets calls queued for the main
    // thread run at all. It gives false after 20 seconds.
    bool waitForCompletion() { return QTest::qWaitFor([this] { return completions > 0; }, 20000); }
};

// Checks the reporting contract of one call over `total` entries.
void expectOrderedReport(const Report& r, int total, bool withProgress, const std::string& label) {
    EXPECT_EQ(r.completions, 1) << label;
    EXPECT_TRUE(r.completionOnMain) << label;
    EXPECT_EQ(r.progressBeforeCompletion, r.progress.size()) << label << ": the completion comes last";
    // One progress call per entry: 500 entries give 500 records, or none without a progress block,
    // and an empty list gives none but still completes. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(r.progress.size(), size_t(withProgress ? total : 0)) << label;
    int previous = 0;
    for (const Report::Progress& p : r.progress) {
        EXPECT_TRUE(p.onMain) << label;
        EXPECT_EQ(p.total, total) << label;
        // Equal neighbours are accepted, falling ones are not: for three entries 1, 3, 3 passes
        // and 2, 1, 3 fails at the 1.
        EXPECT_GE(p.complete, previous) << label;
        EXPECT_GE(p.complete, 1) << label;
        EXPECT_LE(p.complete, total) << label;
        previous = p.complete;
    }
    if (!r.progress.empty()) {
        EXPECT_EQ(r.progress.back().complete, total) << label;
    }
}

}  // namespace

class BulkWork : public EntryStoreTest {};

TEST_F(BulkWork, RunsEachEntryOnceOffTheMainThreadAndReportsOnIt) {
    struct Case {
        int count;
        bool withProgress;
        int workers;  // 1: one entry after the other, in list order
    };
    const Case cases[] = {{0, true, 1},   {0, false, 1},  {1, true, 1},  {3, true, 1}, {3, false, 1},
                          {500, true, 1}, {0, true, 4},   {2, true, 4},  {500, true, 4}, {500, false, 4}};
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.count) + (c.withProgress ? " with progress, " : " without, ") +
                                  std::to_string(c.workers) + " worker(s)";
        QList<EntryV3::Ptr> entries;
        for (int i = 0; i < c.count; ++i) entries.append(std::make_shared<EntryV3>());

        std::mutex mutex;
        QList<EntryV3::Ptr> visited;
        bool actionOnMain = false;
        Report report;
        EntryV3::performBulkAction(
            [&](const EntryV3::Ptr& e) {
                // With four workers the action runs on several threads at once, and neither the
                // append nor the flag tolerates that unguarded.
                std::lock_guard lock(mutex);
                visited.append(e);
                actionOnMain = actionOnMain || onMainThread();
            },
            entries, QualityOfService::userInitiated, c.withProgress ? report.progressBlock() : nullptr,
            report.completionBlock(), c.workers);
        // The call returns before the work is reported.
        EXPECT_EQ(report.completions, 0) << label;
        ASSERT_TRUE(report.waitForCompletion()) << label;
        // One more round of events lets a late progress call or a second completion arrive, so
        // that the check for exactly one completion can catch it.
        QCoreApplication::processEvents();

        expectOrderedReport(report, c.count, c.withProgress, label);
        std::lock_guard lock(mutex);
        EXPECT_FALSE(actionOnMain) << label;
        // One worker must keep the list order, so the lists are compared as they are. With more
        // workers the order is open, and equal sizes plus a count of one per entry show that none
        // was skipped or repeated.
        if (c.workers == 1) {
            EXPECT_EQ(visited, entries) << label;
        } else {
            ASSERT_EQ(visited.size(), entries.size()) << label;
            for (const EntryV3::Ptr& e : std::as_const(entries)) EXPECT_EQ(visited.count(e), 1) << label;
        }
    }
}

TEST_F(BulkWork, QueryAllDataLoadsTextAndMetadataAndHonoursTheRecentLoadWindow) {
    QList<EntryV3::Ptr> entries;
    for (int i = 0; i < 3; ++i) {
        const QString id = QStringLiteral("ENTRY_%1").arg(i);
        QJsonObject metadata{{EntryV3::Key::dateSecFrom1970, 1700000000.0 + i}, {EntryV3::Key::mood, "😃"}};
        writeEntry(id, QStringLiteral("text %1").arg(i).toUtf8(), QJsonDocument(metadata).toJson());
        entries.append(entry(id));
    }

    Report first;
    EntryV3::queryAllData(entries, false, false, first.progressBlock(), first.completionBlock());
    ASSERT_TRUE(first.waitForCompletion());
    expectOrderedReport(first, 3, true, "first load");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(entries[i]->available()) << i;
        EXPECT_EQ(entries[i]->plainText(), QStringLiteral("text %1").arg(i));
        EXPECT_EQ(entries[i]->mood(), QStringLiteral("😃"));
        EXPECT_EQ(entries[i]->date(), Date(1700000000.0 + i));
    }

    // Only the file changes; the loaded entry still holds "text 1", so the text after each reload
    // tells whether the disk was read.
    testsupport::writeFile(file(QStringLiteral("ENTRY_1"), EntryV3::plainTextFileName), "changed on disk");
    struct Case {
        bool avoidCache;
        QString expected;
    };
    // The order of the cases matters: the second replaces the text in memory, after which the
    // first could no longer find "text 1".
    const Case cases[] = {{false, QStringLiteral("text 1")}, {true, QStringLiteral("changed on disk")}};
    for (const Case& c : cases) {
        Report r;
        EntryV3::queryAllData(entries, c.avoidCache, false, nullptr, r.completionBlock());
        ASSERT_TRUE(r.waitForCompletion());
        EXPECT_EQ(entries[1]->plainText(), c.expected) << "avoidCache " << c.avoidCache;
    }
}

TEST_F(BulkWork, QueryDataBulkActionGivesTheLoadResult) {
    const EntryV3::Ptr present = loadedEntry(QStringLiteral("ENTRY_A"));
    EXPECT_TRUE(EntryV3::queryDataBulkAction(present, true, false));
    EXPECT_FALSE(EntryV3::queryDataBulkAction(entry(QStringLiteral("ENTRY_MISSING")), true, false));
    EXPECT_FALSE(EntryV3::queryDataBulkAction(nullptr, true, false));
}

TEST_F(BulkWork, SaveAllDataCountsSavedAndUnavailableEntriesAndWritesOnlyChanges) {
    const EntryV3::Ptr changed = loadedEntry(QStringLiteral("ENTRY_CHANGED"));
    const EntryV3::Ptr unchanged = loadedEntry(QStringLiteral("ENTRY_SAME"));
    const EntryV3::Ptr retired = loadedEntry(QStringLiteral("ENTRY_RETIRED"));
    // A second object for the folder of the unchanged entry, never loaded. It counts as a failure
    // although its files exist, so the state of the object decides and not the disk.
    const EntryV3::Ptr unloaded = entry(QStringLiteral("ENTRY_SAME"));
    changed->setPlainText(QStringLiteral("new words"));
    retired->invalidate();
    const QByteArray sameMetadata = testsupport::readFile(file(QStringLiteral("ENTRY_SAME"), EntryV3::metadataFileName));

    // -1 means not reported yet. The wait below relies on it, since 0 would be a valid count.
    int successful = -1;
    int failure = -1;
    bool onMain = false;
    EntryV3::saveAllData({changed, unchanged, retired, unloaded}, [&](int s, int f) {
        successful = s;
        failure = f;
        onMain = onMainThread();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return successful >= 0; }, 20000));
    // The changed and the unchanged entry count as successful, though the latter has nothing to
    // write; the invalidated and the unloaded one make up the two failures.
    EXPECT_EQ(successful, 2);
    EXPECT_EQ(failure, 2);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_CHANGED"), EntryV3::plainTextFileName)), "new words");
    EXPECT_FALSE(changed->hasModifications());
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_SAME"), EntryV3::metadataFileName)), sameMetadata);
}
