/*
 * Gives tests of the shared entry data source a clean start, a journal on disk and a record of the
 * calls made to its delegates. The source is a process-wide object that outlives each test, so
 * set-up and tear-down both unload it and drop its filter. A typical test calls makeJournal(),
 * which only writes entries and picks the group, then load() to bring them into the source.
 * observe() goes before or after load(), depending on whether the loading calls matter. From then
 * on the recorder turns each delegate call into a short string that can be compared as an exact
 * sequence.
 */
#pragma once

// A fixture for the open journal's model: a fresh entry store per test,
// journals in the default (local) root, and an observer that writes down
// every call it gets.

#include "SearchTestSupport.h"

#include "platform/UiTestHelpers.h"

#include "timeline/VCEntryDataSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <functional>
#include <vector>

namespace modeltest {

using searchtest::Stamp;

inline void drain(int rounds = 5) { pumpEvents(rounds); }

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return waitUntil(condition, timeoutMs);
}

// Keeps "no index" apart from index 0: nullopt becomes "-", zero becomes "0".
inline QString opt(std::optional<qint64> v) { return v ? QString::number(*v) : QStringLiteral("-"); }

// Writes down each call: data calls in `data`, display calls in `ui`; the
// query's progress separately, so sequences stay exact.
struct Recorder : VCEntryDataSourceDelegate, VCEntryDataSourceUiDelegate {
    QStringList data, ui, progress;
    // Not owned: the target must live as long as calls can arrive. Progress calls count too, and
    // clear() leaves the total alone.
    int* calls = nullptr;  // counts every call, readable after the recorder is gone

    void note(QStringList& list, const QString& call) {
        list.append(call);
        if (calls) ++*calls;
    }
    // Empties the three string lists only; `finished` keeps results from before the clear.
    void clear() {
        data.clear();
        ui.clear();
        progress.clear();
    }

    void entryDataSourceDidClearSelection(VCEntryDataSource&) override { note(data, "clear"); }
    void entryDataSourceDidSelect(VCEntryDataSource&, const EntryV3::Ptr&, qint64 index) override {
        note(data, QStringLiteral("select:%1").arg(index));
    }
    void entryDataSourceQueryProgress(VCEntryDataSource&, qint64 completed, qint64 total) override {
        note(progress, QStringLiteral("%1/%2").arg(completed).arg(total));
    }
    // The string holds just the size, so the entries are kept as well, one inner list per finished
    // query, for checks on content and order.
    void entryDataSourceDidFinishQuery(VCEntryDataSource&, const QList<EntryV3::Ptr>& entries) override {
        note(data, QStringLiteral("finished:%1").arg(entries.size()));
        finished.append(entries);
    }
    void entryDataSourceWillReload(VCEntryDataSource&) override { note(data, "willReload"); }
    void entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>& entries) override {
        note(data, QStringLiteral("reload:%1").arg(entries.size()));
    }
    void entryDataSourceDidReorderEntries(VCEntryDataSource&, const QList<EntryV3::Ptr>& entries) override {
        note(data, QStringLiteral("reorder:%1").arg(entries.size()));
    }
    void entryDataSourceDidCreate(VCEntryDataSource&, const EntryV3::Ptr&) override { note(data, "create"); }
    void entryDataSourceDidDelete(VCEntryDataSource&, const EntryV3::Ptr&) override { note(data, "delete"); }

    // Only the presence of rows is noted, not which ones.
    void entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>& rows) override {
        note(ui, rows ? QStringLiteral("reloadRows") : QStringLiteral("reloadAll"));
    }
    void entryDataSourceStatusDidChange(VCEntryDataSource&, const VCEntryDataSourceStatus& status) override {
        // Loading statuses join the progress list, where the "ui:" prefix tells them from the
        // "completed/total" strings of the data delegate.
        if (status.kind == VCEntryDataSourceStatus::Case::loading)
            note(progress, "ui:" + status.description());
        else
            note(ui, "status:" + status.description());
    }
    void entryDataSourceSelectionDidChange(VCEntryDataSource&, const EntryV3::Ptr& entry, std::optional<qint64> to,
                                           std::optional<qint64> from) override {
        // The new index comes before the old one. Moving from 2 to no entry gives
        // "selection:-:2:none"; selecting an entry at 2 with nothing selected before gives
        // "selection:2:-".
        note(ui, QStringLiteral("selection:%1:%2%3").arg(opt(to), opt(from), entry ? "" : ":none"));
    }
    void entryDataSourceDidReorder(VCEntryDataSource&) override { note(ui, "didReorder"); }
    void entryDataSourceReselectAt(VCEntryDataSource&, qint64 index) override {
        note(ui, QStringLiteral("reselect:%1").arg(index));
    }
    void entryDataSourceDidInsert(VCEntryDataSource&, const EntryV3::Ptr&, qint64 index) override {
        note(ui, QStringLiteral("insert:%1").arg(index));
    }
    void entryDataSourceDidRemove(VCEntryDataSource&, const EntryV3::Ptr&, qint64 index) override {
        note(ui, QStringLiteral("remove:%1").arg(index));
    }

    QList<QList<EntryV3::Ptr>> finished;
};

class ModelTest : public ::testing::Test {
protected:
    VCEntryDataSource& ds = VCEntryDataSource::shared();

    void SetUp() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        icu = std::make_unique<searchtest::IcuLocaleScope>("en_US", "Europe/Berlin");
        ds.unloadEntries();
        ds.setFilterQuery(std::nullopt);
        drain();
    }
    void TearDown() override {
        // The recorder is a member that dies with the fixture, so it is unregistered first; the
        // unload and filter change below then go unrecorded.
        ds.removeDelegate(&recorder);
        ds.removeUiDelegate(&recorder);
        VCEntryDataSource::setQueryEntryHook({});
        VCEntryDataSource::setDeletionFailureAlert({});
        ds.setFilterQuery(std::nullopt);
        ds.unloadEntries();
        // A query the test left running must not outlive it.
        waitFor([&] { return !ds.isQueryingData(); }, 2000);
        drain();
        icu.reset();
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    void observe() {
        ds.addDelegate(&recorder);
        ds.addUiDelegate(&recorder);
        // Flushes pending events before the clear, so that recorded sequences start from this
        // point.
        drain();
        recorder.clear();
    }

    static QString uniqueGroup() {
        // Never reset between tests, so names don't repeat within one process.
        static int n = 0;
        return QStringLiteral("Journal%1").arg(++n);
    }

    // A journal in the default root with entries of these dates and texts
    // (made, saved and then forgotten, as a new process finds them), made current.
    QString makeJournal(const std::vector<Stamp>& dates, const QStringList& texts = {}) {
        const QString group = uniqueGroup();
        EntryV3::createGroup(group);
        for (size_t i = 0; i < dates.size(); ++i) {
            const EntryV3::Ptr e = EntryV3::newEntry(group);
            e->setDate(searchtest::dateAt(dates[i]));
            // Texts pair with dates by position, and missing ones get a default: three dates with
            // {"a"} give "a", "entry 1", "entry 2".
            e->setPlainText(texts.value(qsizetype(i), QStringLiteral("entry %1").arg(i)));
            EXPECT_TRUE(e->save(true, false));
        }
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        // Chosen after the reset, so that the choice is made in the new process state.
        EntryV3::setCurrentDiaryGroup(group);
        return group;
    }
    static std::vector<Stamp> days(int count) {
        std::vector<Stamp> out;
        // days(3) gives 1, 2 and 3 March 2024 at 10:00. The day isn't carried into April, so keep
        // count to 31 or less.
        for (int i = 0; i < count; ++i) out.push_back({2024, 3, 1 + i, 10, 0});
        return out;
    }

    // Loads and waits for the query's end; the completion must come.
    void load(bool forceReload = true) {
        bool completed = false;
        ds.loadEntries(forceReload, [&] { completed = true; });
        // The callback alone doesn't end the wait; loading and querying must have stopped too. On
        // a timeout ASSERT leaves only load(), and the calling test runs on unless it checks for
        // the failure.
        ASSERT_TRUE(waitFor([&] { return completed && !ds.isLoadingData() && !ds.isQueryingData(); }));
        drain();
    }

    // Counts direct subfolders on disk, whatever the data source holds; plain files are ignored,
    // and a missing group folder gives 0.
    static int folderCount(const QString& group) {
        return QDir(EntryV3::getEntryGroupURL(std::nullopt, group))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    }

    Recorder recorder;
    std::unique_ptr<searchtest::IcuLocaleScope> icu;
};

}  // namespace modeltest
