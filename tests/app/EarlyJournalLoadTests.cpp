// The journal loaded beside the window's making: it is the one the launch road
// then opens, nothing of it is read while the road will ask something first,
// and the model's own load takes over from it without mixing journals.

#include "AppFlowSupport.h"
#include "app/EarlyJournalLoad.h"
#include "core/SettingsV3.h"
#include "entrystore/DebugJournalGenerator.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using namespace appflow;

// What the launch road meets at start, besides the journals on disk.
enum class Asks { nothing, passcode, legacyPasscode, crash, legacyNotes };

struct LaunchCase {
    const char* name;
    QStringList journals;
    bool multiJournal = false;
    bool reopenMostRecent = false;
    std::optional<QString> current;
    std::optional<QString> preferred;
    Asks asks = Asks::nothing;
    std::optional<QString> expected;
};

const QString kHome = QStringLiteral("Home");
const QString kTravel = QStringLiteral("Travel");

const LaunchCase kLaunchCases[] = {
    {"first start, nothing on disk", {}, false, false, {}, {}, Asks::nothing, {}},
    {"the only journal", {kTravel}, false, false, {}, {}, Asks::nothing, kTravel},
    {"the only journal beats an older choice", {kTravel}, false, true, kHome, kHome, Asks::nothing, kTravel},
    {"two journals, the preferred one", {kHome, kTravel}, false, false, {}, kTravel, Asks::nothing, kTravel},
    {"two journals, no choice: the picker", {kHome, kTravel}, false, false, kHome, {}, Asks::nothing, {}},
    {"several allowed, the most recent", {kHome}, true, true, kHome, kTravel, Asks::nothing, kHome},
    {"several allowed, the preferred", {kHome, kTravel}, true, false, kHome, kTravel, Asks::nothing, kTravel},
    {"a chosen journal that is gone", {kHome, kTravel}, true, false, {}, QStringLiteral("Gone"), Asks::nothing, {}},
    {"a passcode in the keyring", {kTravel}, false, false, {}, {}, Asks::passcode, {}},
    {"a passcode of the oldest version", {kTravel}, false, false, {}, {}, Asks::legacyPasscode, {}},
    {"the crash prompt", {kTravel}, false, false, {}, {}, Asks::crash, {}},
    {"notes of the oldest version to convert", {kTravel}, false, false, {}, {}, Asks::legacyNotes, {}},
};

class EarlyLoadFlowTest : public AppFlow {
protected:
    void TearDown() override {
        gate->release();
        VCEntryDataSource::shared().removeDelegate(&gateOpener);
        AppFlow::TearDown();
        EarlyJournalLoad::setEntryHook({});
        VCEntryDataSource::setQueryEntryHook({});
        clearLaunchState();
    }

    static void clearLaunchState() {
        // Stored as the program stores it, so that no answer an earlier launch
        // asked the keyring ahead is still taken for the current one.
        ASSERT_TRUE(VCManager::storePasswordHash(std::nullopt));
        QDir(EntryV3::diaryBaseURL()).removeRecursively();
        UserDefaults& defaults = UserDefaults::standard();
        for (const char* key : {"currentDiaryGroup", "preferredDiaryGroup", "AppPassword", "crashString", "notesData",
                                "applicationIsActive", "lastModifiedPassword"})
            defaults.remove(QString::fromLatin1(key));
        SettingsV3::reset(SettingsV3::Key::shouldAllowMultiJournal);
        SettingsV3::reset(SettingsV3::Key::autoReopenMostRecentDiaryGroup);
        VCEntryDataSource::shared().unloadEntries();
        pumpEvents();
        EntryV3::resetProcessState();
    }

    static void prepare(const LaunchCase& c) {
        clearLaunchState();
        for (const QString& journal : c.journals) {
            EntryV3::createGroup(journal);
            EntryV3::newEntry(journal);
        }
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, c.multiJournal);
        SettingsV3::set(SettingsV3::Key::autoReopenMostRecentDiaryGroup, c.reopenMostRecent);
        UserDefaults& defaults = UserDefaults::standard();
        if (c.current) defaults.set(QStringLiteral("currentDiaryGroup"), *c.current);
        if (c.preferred) defaults.set(QStringLiteral("preferredDiaryGroup"), *c.preferred);
        switch (c.asks) {
        case Asks::nothing: break;
        case Asks::passcode:
            ASSERT_TRUE(VCManager::storePasswordHash(passcodeHash(QStringLiteral("2468"))));
            break;
        case Asks::legacyPasscode: defaults.set(QStringLiteral("AppPassword"), QStringLiteral("1357")); break;
        case Asks::crash: defaults.set(QStringLiteral("crashString"), QString()); break;
        case Asks::legacyNotes: defaults.set(QStringLiteral("notesData"), QVariantList()); break;
        }
        EntryV3::resetProcessState();
    }

    // A journal of `count` generated entries on disk; its entry folder names.
    static QStringList makeJournal(const QString& journal, int count) {
        DebugJournalGenerator::fill(journal, count, std::nullopt);
        // As a new process finds it: nothing cached, nothing loaded.
        EntryV3::resetProcessState();
        QStringList ids = QDir(journalFolder(journal)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ids.sort();
        return ids;
    }

    static QStringList idsOf(const QList<EntryV3::Ptr>& entries) {
        QStringList ids;
        for (const EntryV3::Ptr& e : entries) ids.append(e->entryID().value_or(QString()));
        ids.sort();
        return ids;
    }

    static int loadedCount(const QString& journal, const QStringList& ids) {
        int loaded = 0;
        for (const QString& id : ids)
            if (EntryV3::get(journal, id)->loaded()) ++loaded;
        return loaded;
    }

    // Lets the early load begin `entries` entries, then holds it until the
    // model has its new list, the moment the early load is told to stop: a
    // busy machine that keeps the test from running cannot let the early load
    // finish first. Held for a minute at most, so a stop that never comes
    // fails the test instead of hanging it.
    void startHeld(EarlyJournalLoad& load, int entries) {
        EarlyJournalLoad::setEntryHook([gate = gate, entries](const EntryV3::Ptr&) {
            if (++gate->begun <= entries) return;
            std::unique_lock lock(gate->mutex);
            gate->opened.wait_for(lock, std::chrono::minutes(1), [&] { return gate->open; });
        });
        VCEntryDataSource::shared().addDelegate(&gateOpener);
        load.proceed();
        ASSERT_TRUE(waitUntil([&] { return gate->begun >= entries; }, 30000)) << "the early load never began";
    }
    int early() const { return gate->begun; }

    // Shared with the loading threads, which may outlive the test.
    struct Gate {
        std::atomic<int> begun{0};
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Told of the model's new list after the early load's own watch, which
    // stops it: added after the early load was made.
    struct GateOpener : VCEntryDataSourceDelegate {
        explicit GateOpener(std::shared_ptr<Gate> gate) : gate(std::move(gate)) {}
        std::shared_ptr<Gate> gate;
        void entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>&) override { gate->release(); }
    } gateOpener{gate};

    // The model idle and "Ready" with the journal's list.
    static bool waitForModelReady(const QString& journal) {
        return waitUntil(
            [&] {
                VCEntryDataSource& model = VCEntryDataSource::shared();
                return model.group() == journal && !model.isLoadingData() && !model.isQueryingData() &&
                       model.status() == VCEntryDataSourceStatus::ready();
            },
            30000);
    }
};

// The journal worked out early is the one the real launch road opens; where
// the road asks something first, nothing is worked out.
TEST_F(EarlyLoadFlowTest, ChoosesTheJournalTheLaunchRoadOpens) {
    for (const LaunchCase& c : kLaunchCases) {
        SCOPED_TRACE(c.name);
        prepare(c);
        EXPECT_EQ(EarlyJournalLoad::journalToOpen(), c.expected);
        // Working it out changes nothing the launch road reads.
        EXPECT_EQ(QFileInfo(EntryV3::diaryBaseURL()).isDir(), !c.journals.isEmpty());
        if (!c.expected) continue;
        start();
        ASSERT_NE(waitForTimeline(), nullptr);
        EXPECT_EQ(VCEntryDataSource::shared().group(), c.expected);
        // On a busy machine the model's own listing may come first and stop the
        // early load before it settled on a journal; one it settled on is this.
        EXPECT_TRUE(waitUntil([&] { return program->earlyJournalLoad()->isFinished(); }, 30000));
        if (const std::optional<QString> early = program->earlyJournalLoad()->journal()) {
            EXPECT_EQ(early, c.expected);
        }
        quit();
    }
}

// With a passcode set, the program starts at the passcode screen and no entry
// of the journal has been read.
TEST_F(EarlyLoadFlowTest, ReadsNothingBeforeThePasscode) {
    const LaunchCase locked{"locked", {kTravel}, false, false, {}, {}, Asks::passcode, {}};
    prepare(locked);
    const QStringList ids = makeJournal(kTravel, 20);
    start();
    ASSERT_TRUE(waitUntil([&] { return program->earlyJournalLoad()->isFinished(); }));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }))
        << "no passcode screen at start";
    EXPECT_EQ(program->earlyJournalLoad()->journal(), std::nullopt);
    EXPECT_EQ(loadedCount(kTravel, ids), 0);
    EXPECT_EQ(VCEntryDataSource::shared().group(), std::nullopt);
    quit();
}

// The model loading another journal while the early load runs: the model
// lists only its own journal's entries, and the early load stops.
TEST_F(EarlyLoadFlowTest, AJournalSwitchStopsTheEarlyLoadAndKeepsTheListsApart) {
    const LaunchCase twoJournals{"two", {}, true, false, {}, kTravel, Asks::nothing, {}};
    prepare(twoJournals);
    const QStringList travel = makeJournal(kTravel, 200);
    const QStringList home = makeJournal(kHome, 5);
    EarlyJournalLoad load;
    startHeld(load, 1);
    EXPECT_EQ(load.journal(), kTravel);

    EntryV3::setCurrentDiaryGroup(kHome);
    VCEntryDataSource::shared().loadEntries(false);
    ASSERT_TRUE(waitForModelReady(kHome));
    EXPECT_EQ(idsOf(VCEntryDataSource::shared().entries()), home);
    ASSERT_TRUE(waitUntil([&] { return load.isFinished(); }, 30000));
    EXPECT_LT(loadedCount(kTravel, travel), travel.size()) << "the early load went on after the switch";
    VCEntryDataSource::shared().unloadEntries();
}

// The model loading the same journal: it takes over the early listing and the
// entries loaded so far, loads the rest, and reports its progress and "Ready"
// as for a load of its own.
TEST_F(EarlyLoadFlowTest, TheModelTakesOverTheSameJournal) {
    const LaunchCase oneJournal{"one", {}, false, false, {}, {}, Asks::nothing, {}};
    prepare(oneJournal);
    const QStringList travel = makeJournal(kTravel, 120);
    EarlyJournalLoad load;
    startHeld(load, 8);

    struct Progress : VCEntryDataSourceDelegate {
        QList<qint64> completed;
        qint64 total = 0;
        void entryDataSourceQueryProgress(VCEntryDataSource&, qint64 done, qint64 of) override {
            completed.append(done);
            total = of;
        }
    } progress;
    VCEntryDataSource& model = VCEntryDataSource::shared();
    model.addDelegate(&progress);
    EntryV3::setCurrentDiaryGroup(kTravel);
    model.loadEntries(false);
    ASSERT_TRUE(waitForModelReady(kTravel));
    // Delegates are told in queued calls: the last report may still be on its way.
    waitUntil([&] { return !progress.completed.isEmpty() && progress.completed.last() == travel.size(); });
    model.removeDelegate(&progress);

    EXPECT_EQ(idsOf(model.entries()), travel);
    EXPECT_EQ(loadedCount(kTravel, travel), travel.size());
    ASSERT_FALSE(progress.completed.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.completed.begin(), progress.completed.end()));
    EXPECT_EQ(progress.completed.last(), travel.size());
    EXPECT_EQ(progress.total, travel.size());
    ASSERT_TRUE(waitUntil([&] { return load.isFinished(); }, 30000));
    EXPECT_LT(early(), travel.size()) << "the early load did not give way to the model";
    model.unloadEntries();
}

}  // namespace
