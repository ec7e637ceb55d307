#include "JournalTestSupport.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

using namespace journaltest;

namespace journalchange {

const QString kJournal = QStringLiteral("Trips");
const QString kOther = QStringLiteral("Other");

// A change of a whole journal of the local root.
struct Change {
    const char* name;
    std::function<void(const QString& local, const QString& cloud)> run;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

const Change kChanges[] = {
    {"renamed", [](const QString& local, const QString&) { EntryV3::renameGroup(kJournal, kOther, local); }},
    {"deleted", [](const QString& local, const QString&) { EntryV3::deleteGroup(kJournal, local); }},
    {"moved to the other root",
     [](const QString& local, const QString& cloud) { EntryV3::migrateGroupStorageRootURL(kJournal, local, cloud); }},
};

}  // namespace journalchange

using journalchange::kJournal;

// A journal's folder changed while threads list it from disk. Once the change
// has ended, a journal made again under the old name is empty: no listing
// that ran across the change may leave the old entries in its cached list.
class JournalChangeDuringListing : public TwoRootsTest,
                                   public ::testing::WithParamInterface<journalchange::Change> {
protected:
    // Enough entries that a listing spends a while between opening the
    // journal folder and filing what it found in it.
    static constexpr int kEntries = 300;
    static constexpr int kRounds = 25;
    static constexpr int kListingThreads = 2;

    void clearRoots() {
        EntryV3::resetCaches();
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        QDir(cloud + QStringLiteral("/Penmoor")).removeRecursively();
    }

    // Listings run until the change has ended; then the journal is made
    // again, empty, and listed with the cache allowed.
    void runRound(int round) {
        clearRoots();
        for (int i = 0; i < kEntries; ++i)
            writeEntry(local, kJournal, QStringLiteral("entry %1").arg(i), 1700000000.0 + i);

        std::atomic<bool> stop{false};
        std::atomic<int> listings{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kListingThreads; ++t) {
            threads.emplace_back([&] {
                while (!stop.load()) {
                    try {
                        EntryV3::retrieveEntries(kJournal, false, local);
                    } catch (const std::exception&) {
                        // The journal is gone: listings fail until the threads stop.
                    }
                    ++listings;
                }
            });
        }
        // Once a listing has filed the journal's entries, the change meets the next ones under way.
        while (listings.load() < 1) std::this_thread::yield();
        try {
            GetParam().run(local, cloud);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round << ": " << error.what();
        }
        stop = true;
        for (std::thread& thread : threads) thread.join();

        EntryV3::createGroup(kJournal, local);
        QStringList stale;
        for (const EntryV3::Ptr& e : EntryV3::retrieveEntries(kJournal, true, local))
            stale << e->entryRootURL().value_or(QStringLiteral("<no folder>"));
        EXPECT_TRUE(stale.isEmpty()) << "round " << round << ": the new, empty journal lists " << stale.size()
                                     << " entries, the first at " << stale.value(0).toStdString();
    }
};

TEST_P(JournalChangeDuringListing, LeavesNoEntryInTheJournalsCachedList) {
    for (int round = 1; round <= kRounds && !HasFailure(); ++round) runRound(round);
}

INSTANTIATE_TEST_SUITE_P(Changes, JournalChangeDuringListing, ::testing::ValuesIn(journalchange::kChanges),
                         [](const ::testing::TestParamInfo<journalchange::Change>& info) {
                             // "moved to the other root" -> "MovedToTheOtherRoot"
                             std::string name;
                             bool upper = true;
                             for (const char c : std::string(info.param.name)) {
                                 if (c == ' ') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
                                 upper = false;
                             }
                             return name;
                         });
