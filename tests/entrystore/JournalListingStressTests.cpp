#include "EntryTestSupport.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace entrytest;

namespace {

const QString kJournalOne = QStringLiteral("C1");
const QString kJournalTwo = QStringLiteral("C2");

}  // namespace

// What the threads of one run share: the objects handed out so far, and for
// each the moves made on it, so a listing can tell an object that left its
// journal while it ran from one that was never there.
class JournalListingStressRun {
public:
    // Two threads may move one object at once.
    struct Moves {
        std::atomic<int> running{0};
        std::atomic<quint64> lastEnded{0};

        void ended(quint64 at) {
            quint64 seen = lastEnded.load();
            while (seen < at && !lastEnded.compare_exchange_weak(seen, at)) {
            }
        }
        // Whether a move ran at some time since `since`.
        bool since(quint64 since) const { return running.load() > 0 || lastEnded.load() > since; }
    };

    quint64 tick() { return ++m_clock; }

    void remember(const QList<EntryV3::Ptr>& entries) {
        std::lock_guard lock(m_mutex);
        for (const EntryV3::Ptr& e : entries) {
            if (m_moves.contains(e.get())) continue;
            m_moves.insert(e.get(), std::make_shared<Moves>());
            m_known.push_back(e);
        }
    }

    EntryV3::Ptr pick(std::mt19937& random) {
        std::lock_guard lock(m_mutex);
        if (m_known.empty()) return nullptr;
        return m_known[std::uniform_int_distribution<size_t>(0, m_known.size() - 1)(random)];
    }

    std::shared_ptr<Moves> movesOf(const EntryV3* e) {
        std::lock_guard lock(m_mutex);
        return m_moves.value(e);
    }

    std::vector<EntryV3::Ptr> known() {
        std::lock_guard lock(m_mutex);
        return m_known;
    }

    void fail(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_failures.push_back(what);
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(m_mutex);
        return m_failures;
    }

private:
    std::atomic<quint64> m_clock{0};
    std::mutex m_mutex;
    QHash<const EntryV3*, std::shared_ptr<JournalListingStressRun::Moves>> m_moves;
    std::vector<EntryV3::Ptr> m_known;
    std::vector<std::string> m_failures;
};

// Threads listing, loading, saving and moving the entries of two journals at
// once, each run from its own seed. A listing hands out only objects of that
// journal: an object it returns that stands in the other journal must have
// been moved while the listing ran.
class JournalListingStress : public EntryStoreTest {
protected:
    static constexpr int kThreads = 8;
    static constexpr int kEntriesPerJournal = 10;
    static constexpr int kOperationsPerThread = 150;
    std::atomic<quint64> operations{0};

    // Each thread runs kOperationsPerThread steps, and on until `until` when one is given.
    void runSeed(unsigned seed, std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
        EntryV3::resetProcessState();
        for (const QString& journal : {kJournalOne, kJournalTwo}) {
            QDir(groupFolder(journal)).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(groupFolder(journal)));
            for (int i = 0; i < kEntriesPerJournal; ++i) {
                const QString id = QStringLiteral("ENTRY_%1_%2").arg(journal).arg(i);
                testsupport::writeFile(folder(id, journal) + QLatin1Char('/') + EntryV3::plainTextFileName,
                                       id.toUtf8());
                testsupport::writeFile(folder(id, journal) + QLatin1Char('/') + EntryV3::metadataFileName,
                                       QByteArray(R"({"dateSecFrom1970": )") + QByteArray::number(1600000000 + i) + '}');
            }
        }

        JournalListingStressRun run;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(seed * 7919u + unsigned(t));
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int i = 0; i < kOperationsPerThread || (until && std::chrono::steady_clock::now() < *until); ++i) {
                    step(run, random);
                    ++operations;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();

        for (const std::string& failure : run.failures()) ADD_FAILURE() << "seed " << seed << ": " << failure;

        // At rest every object handed out is the one of its folder, and the
        // two journals hold exactly the entries written, each once.
        QSet<const EntryV3*> listed;
        for (const QString& journal : {kJournalOne, kJournalTwo}) {
            for (const EntryV3::Ptr& e : EntryV3::retrieveEntries(journal, false, root)) {
                EXPECT_EQ(e->entryGroup(), journal) << "seed " << seed;
                listed.insert(e.get());
            }
        }
        EXPECT_EQ(listed.size(), 2 * kEntriesPerJournal) << "seed " << seed;
        for (const EntryV3::Ptr& e : run.known()) {
            const QString at = e->entryRootURL().value_or(QString());
            EXPECT_TRUE(listed.contains(e.get())) << "seed " << seed << ": an object for a folder no listing has: "
                                                  << at.toStdString();
            EXPECT_EQ(EntryV3::cachedEntry(at), e) << "seed " << seed << ": a second object for " << at.toStdString();
        }
    }

    void step(JournalListingStressRun& run, std::mt19937& random) {
        const int kind = std::uniform_int_distribution<int>(0, 10)(random);
        const QString journal = random() % 2 ? kJournalOne : kJournalTwo;
        if (kind < 4) {
            list(run, journal, kind % 2 == 0);
            return;
        }
        const EntryV3::Ptr e = run.pick(random);
        if (!e) {
            list(run, journal, false);
            return;
        }
        if (kind < 5) {
            e->queryData(random() % 2 == 0, false);
        } else if (kind < 6) {
            // The way a screen reaches one entry: by its journal and id.
            const QStringList ids = QDir(groupFolder(journal)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            if (ids.isEmpty()) return;
            // A folder listed a moment ago may have moved away since: its
            // object is then one of nothing, never handed out by a listing.
            const quint64 began = run.tick();
            const EntryV3::Ptr got = EntryV3::get(journal, ids[int(random() % unsigned(ids.size()))], root);
            const std::shared_ptr<JournalListingStressRun::Moves> moves = run.movesOf(got.get());
            if (got->entryGroup() != journal && !(moves && moves->since(began)))
                run.fail("a lookup in " + journal.toStdString() + " returned an object of another journal");
            got->queryData(false, false);
        } else if (kind < 7) {
            if (e->available()) {
                e->setPlainText(QStringLiteral("saved %1").arg(random()));
                e->save(true, false);
            }
        } else if (kind < 8) {
            if (e->available()) {
                e->setMood(random() % 2 ? QStringLiteral("😀") : QStringLiteral("😢"));
                e->setTags(QStringList{QStringLiteral("tag %1").arg(random() % 5)});
                e->save(true, false);
            }
        } else if (kind < 9) {
            // A save that meets a move may find its folder gone; the listings are what is checked.
            if (e->available()) {
                if (const QStringList names = e->attachmentNames(); names.size() > 2)
                    e->deleteAttachment(names.first());
                else
                    e->saveAttachment(QByteArray("attachment"), QStringLiteral("txt"));
            }
        } else {
            const std::shared_ptr<JournalListingStressRun::Moves> moves = run.movesOf(e.get());
            const QString to = e->entryGroup() == kJournalOne ? kJournalTwo : kJournalOne;
            ++moves->running;
            try {
                e->changeGroup(to);
            } catch (const std::exception& error) {
                run.fail(std::string("a move failed: ") + error.what());
            }
            moves->ended(run.tick());
            --moves->running;
        }
    }

    void list(JournalListingStressRun& run, const QString& journal, bool allowCache) {
        const quint64 began = run.tick();
        QList<EntryV3::Ptr> entries;
        try {
            entries = EntryV3::retrieveEntries(journal, allowCache, root);
        } catch (const std::exception& error) {
            run.fail(std::string("a listing failed: ") + error.what());
            return;
        }
        run.remember(entries);
        QSet<const EntryV3*> once;
        for (const EntryV3::Ptr& e : std::as_const(entries)) {
            if (once.contains(e.get())) run.fail("an object listed twice in " + journal.toStdString());
            once.insert(e.get());
            check(run, e, journal, began,
                  "a listing of " + journal.toStdString() + (allowCache ? " (cache allowed)" : " (from disk)"));
        }
    }

    // An object handed out for the journal stands in it, unless it moved
    // since `began`.
    void check(JournalListingStressRun& run, const EntryV3::Ptr& e, const QString& journal, quint64 began, const std::string& what) {
        const std::optional<QString> at = e->entryGroup();
        const bool there = at == journal && QFileInfo(e->entryRootURL().value_or(QString())).isDir();
        if (there) return;
        const std::shared_ptr<JournalListingStressRun::Moves> moves = run.movesOf(e.get());
        if (moves->since(began)) return;
        run.fail(what + " returned an object of " + at.value_or(QStringLiteral("no journal")).toStdString() +
                 (at == journal ? " whose folder is gone" : "") + " that did not move meanwhile");
    }
};

TEST_F(JournalListingStress, ListingsReturnOnlyTheirJournalsEntriesWhileEntriesMove) {
    // A few short runs by default. By hand, PENMOOR_STRESS_SEEDS asks for more
    // of them, PENMOOR_STRESS_SECONDS for runs that long, whose caches grow.
    const unsigned kSeeds = unsigned(qEnvironmentVariableIntValue("PENMOOR_STRESS_SEEDS") ?: 8);
    const int seconds = qEnvironmentVariableIntValue("PENMOOR_STRESS_SECONDS");
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        if (seconds > 0)
            runSeed(seed, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
        else
            runSeed(seed);
        if (HasFailure()) break;
    }
    std::cout << "Operations: " << operations.load() << std::endl;
}
