/*
 * Checks that the timeline's rows mirror the data source's visible entries, in reverse when the
 * latest comes first and in plain order during a search. Table tests pin the index and row
 * arithmetic, and the model tests then compare whole lists through expectInStep(). Changes reach
 * an observing model as queued notifications, so tests drain the queue before they look at rows.
 * The stress test leaves notifications queued on purpose and compares only once they have been
 * delivered.
 */
#include "ModelTestSupport.h"

#include "core/SettingsV3.h"
#include "platform/GlobalQueue.h"
#include "timeline/TimelineEntryListModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <random>

using namespace modeltest;

namespace {

// One input checked in both directions. The reversed cases fit n - 1 - value + offset for either
// function: n 3, value 0, offset 1 gives 3 - 1 - 0 + 1 = 3. The formula is its own inverse when
// the offset stays the same, which is why row and index agree in each case.
struct MappingCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    qint64 n;
    bool reversed;
    qint64 value;  // an index or a row
    qint64 offset;
    qint64 row;    // rowForEntryIndex(value)
    qint64 index;  // entryIndexForRow(value)
};

class TimelineMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(TimelineMappingTest, MapsIndexAndRow) {
    const MappingCase c = GetParam();
    EXPECT_EQ(TimelineEntryListModel::rowForEntryIndex(c.n, c.reversed, c.value, c.offset), c.row);
    EXPECT_EQ(TimelineEntryListModel::entryIndexForRow(c.n, c.reversed, c.value, c.offset), c.index);
}

INSTANTIATE_TEST_SUITE_P(Table, TimelineMappingTest,
                         ::testing::Values(
                             // n 3 reversed: row 0 shows index 2, index 0 sits on row 2 (row 3 with offset 1)
                             MappingCase{"ReversedFirstIndex", 3, true, 0, 0, 2, 2},
                             MappingCase{"ReversedFirstIndexWithOffset", 3, true, 0, 1, 3, 3},
                             MappingCase{"ReversedLastIndex", 3, true, 2, 0, 0, 0},
                             MappingCase{"ReversedMiddleIndex", 3, true, 1, 0, 1, 1},
                             // unreversed: identity whatever the offset
                             MappingCase{"InOrder", 3, false, 0, 0, 0, 0},
                             MappingCase{"InOrderWithOffset", 3, false, 2, 1, 2, 2},
                             // n 0: no bounds checks, callers check
                             MappingCase{"NoneReversed", 0, true, 0, 0, -1, -1},
                             MappingCase{"NoneReversedWithOffset", 0, true, 0, 1, 0, 0},
                             MappingCase{"NoneInOrder", 0, false, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows of the model as texts, top to bottom.
QStringList rowTexts(const TimelineEntryListModel& model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.entryAt(r)->_plainText().value_or(QString());
    return out;
}

class TimelineEntryListModelTest : public ModelTest {
protected:
    // The latest-first test ends with the setting off. It is put back here so that later tests,
    // which count on the latest entry being row 0, do not inherit that.
    void TearDown() override {
        SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, true);
        ModelTest::TearDown();
    }
    // Row r shows the live entry at the live mapping of r.
    void expectInStep(const TimelineEntryListModel& model) {
        const auto& live = ds.visibleEntries();
        // Stops here when the sizes differ, so the loop below never looks up an index outside the
        // live list.
        ASSERT_EQ(model.rowCount(), live.size());
        // The direction is read afresh from the data source and not from the model, so a model
        // that kept an outdated direction fails the comparison.
        const bool reversed = TimelineEntryListModel::readReversed(ds);
        for (int r = 0; r < model.rowCount(); ++r) {
            const qint64 i = TimelineEntryListModel::entryIndexForRow(live.size(), reversed, r);
            ASSERT_EQ(model.entryAt(r), live.at(i)) << "row " << r;
        }
    }
};

TEST_F(TimelineEntryListModelTest, ShowsLatestFirstUnlessTheSettingIsOff) {
    makeJournal({{2024, 3, 1, 10, 0}, {2024, 3, 2, 10, 0}, {2024, 3, 3, 10, 0}}, {"d1", "d2", "d3"});
    load();
    for (const bool latestFirst : {true, false}) {
        SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, latestFirst);
        // A new model for each pass, built after the setting has changed, so each pass starts
        // without rows or direction from the one before.
        TimelineEntryListModel model(ds);
        model.setObserving(true);
        drain();
        EXPECT_EQ(rowTexts(model), latestFirst ? QStringList({"d3", "d2", "d1"}) : QStringList({"d1", "d2", "d3"}));
        EXPECT_EQ(model.isReversed(), latestFirst);
        model.setObserving(false);
    }
}

TEST_F(TimelineEntryListModelTest, EmptyJournalHasNoRows) {
    makeJournal({});
    load();
    TimelineEntryListModel model(ds);
    model.setObserving(true);
    drain();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.entryAt(0), nullptr);
}

TEST_F(TimelineEntryListModelTest, SearchShowsTheSearchOrderUnreversed) {
    makeJournal({{2024, 3, 1, 10, 0}, {2024, 3, 2, 10, 0}, {2024, 3, 3, 10, 0}}, {"apple one", "pear", "apple two"});
    load();
    TimelineEntryListModel model(ds);
    model.setObserving(true);
    drain();
    // The setting still asks for latest first, so isReversed() turning false below is due to the
    // search alone.
    ds.setFilterQuery(QStringLiteral("apple"));
    drain();
    ASSERT_TRUE(waitFor([&] { return model.rowCount() == 2; }));
    EXPECT_FALSE(model.isReversed());
    expectInStep(model);
}

// A reload that yields the same entries must not reset the model, since a reset makes a view drop
// its selection and place. One dataChanged over rows 0 to 4 covers all five entries instead.
TEST_F(TimelineEntryListModelTest, ReloadOfTheSameListRedrawsInPlace) {
    makeJournal(days(5));
    load();
    TimelineEntryListModel model(ds);
    model.setObserving(true);
    drain();
    int resets = 0, changes = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        ++changes;
        EXPECT_EQ(a.row(), 0);
        EXPECT_EQ(b.row(), 4);
    });
    ds.refreshUiDelegates();
    drain();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, 1);
}

TEST_F(TimelineEntryListModelTest, RolesCarryEntrySelectionAndSpokenText) {
    makeJournal(days(3), {"first", "second", "third"});
    load();
    TimelineEntryListModel model(ds);
    model.setObserving(true);
    drain();
    // selectEntry() takes an index in the live list, not a row: with three entries, index 0 sits
    // on row 3 - 1 - 0 = 2.
    ds.selectEntry(0);  // the oldest: the bottom row
    drain();
    EXPECT_TRUE(model.index(2).data(TimelineEntryListModel::SelectedRole).toBool());
    EXPECT_FALSE(model.index(0).data(TimelineEntryListModel::SelectedRole).toBool());
    EXPECT_EQ(model.index(2).data(TimelineEntryListModel::EntryRole).value<EntryV3::Ptr>(), ds.visibleEntries().at(0));
    EXPECT_TRUE(model.index(2).data(Qt::AccessibleTextRole).toString().contains("first"));
    // The provider replaces the model's own spoken text. Row 0 shows index 2, hence "spoken third"
    // below.
    model.setAccessibleTextProvider([](const EntryV3::Ptr& e) { return "spoken " + e->_plainText().value_or(""); });
    EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString(), "spoken third");
    ds.selectEntry(std::nullopt);
    drain();
    EXPECT_FALSE(model.index(2).data(TimelineEntryListModel::SelectedRole).toBool());
}

// The model is a flat list with one column. Row 3 is one past the end, and nothing exists beneath
// a row, even at 0, 0. index() has to agree with hasIndex(), which Qt works out from the row and
// column counts.
TEST_F(TimelineEntryListModelTest, IndexesExistForItsRowsOnly) {
    makeJournal(days(3), {"first", "second", "third"});
    load();
    TimelineEntryListModel model(ds);
    model.setObserving(true);
    drain();
    const QModelIndex top = model.index(0);
    struct Case {
        int row;
        int column;
        bool underARow;
        bool valid;
    };
    const Case cases[] = {
        {0, 0, false, true},  {2, 0, false, true},  {3, 0, false, false}, {-1, 0, false, false},
        {0, 1, false, false}, {0, -1, false, false}, {0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column << " under a row " << c.underARow);
        const QModelIndex index = model.index(c.row, c.column, c.underARow ? top : QModelIndex());
        EXPECT_EQ(index.isValid(), c.valid);
        EXPECT_EQ(model.hasIndex(c.row, c.column, c.underARow ? top : QModelIndex()), c.valid);
        // An invalid index has row -1 and no model, so the remaining checks apply to valid ones
        // only.
        if (!c.valid) continue;
        EXPECT_EQ(index.row(), c.row);
        EXPECT_EQ(index.model(), &model);
        EXPECT_EQ(index.data(TimelineEntryListModel::EntryRole).value<EntryV3::Ptr>(), model.entryAt(c.row));
    }
}

TEST_F(TimelineEntryListModelTest, InsertAndRemoveAtTheEntrysRow) {
    makeJournal(days(3));
    load();
    TimelineEntryListModel model(ds);
    // Attached before observing starts, so it follows the model from its first rows and aborts the
    // run when a signal and the row count disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setObserving(true);
    drain();
    QList<int> inserted, removed;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](auto, int first, int) { inserted << first; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](auto, int first, int) { removed << first; });
    const EntryV3::Ptr created = ds.createEntry();  // now: the latest, on top
    ASSERT_NE(created, nullptr);
    drain();
    EXPECT_EQ(inserted, QList<int>{0});
    EXPECT_EQ(model.entryAt(0), created);
    // Four entries exist by now, so index 0 is on row 4 - 1 - 0 = 3. The row is counted from the
    // size before the removal.
    ASSERT_TRUE(ds.deleteEntry(0));  // the oldest: the bottom row
    drain();
    EXPECT_EQ(removed, QList<int>{3});
    expectInStep(model);
}

// Calls the notification methods directly while the data source stays unchanged, so each reset
// happens within the call and needs no drain(). Each misfit must cost exactly one reset, and the
// rows end up equal to the live list.
TEST_F(TimelineEntryListModelTest, NotificationsThatDoNotFitResetFromTheLiveList) {
    makeJournal(days(3));
    load();
    TimelineEntryListModel model(ds);
    model.setObserving(true);
    drain();
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const EntryV3::Ptr shown = model.entryAt(0);
    model.entryDataSourceDidInsert(ds, shown, 0);  // already among the rows
    EXPECT_EQ(resets, 1);
    model.entryDataSourceDidRemove(ds, EntryV3::newEntry(*ds.group()), 1);  // not the entry at that index
    EXPECT_EQ(resets, 2);
    model.entryDataSourceDidRemove(ds, shown, 7);  // beyond the rows
    EXPECT_EQ(resets, 3);
    expectInStep(model);
}

// Random creates and deletes with the notifications left queued in between:
// the rows must agree with every insertion and removal the view is told about
// and, once the queue is empty, with the live list.
class TimelineEntryListModelStressTest : public TimelineEntryListModelTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(TimelineEntryListModelStressTest, StaysInStepWithTheLiveList) {
    std::vector<Stamp> stamps;
    // Gives 400 different days in ascending order, 25 to a month: i 299 is 25 December 2020, i 300
    // is 1 January 2021 and i 399 is 25 April 2021.
    for (int i = 0; i < 400; ++i) stamps.push_back({2020 + i / 300, 1 + (i / 25) % 12, 1 + i % 25, 10, 0});
    const QString group = makeJournal(stamps);
    TimelineEntryListModel model(ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Observing starts before the load, so the rows must come from the load's own notifications.
    model.setObserving(true);
    load(true);
    expectInStep(model);

    // The standard fixes this generator's sequence, so a failing seed draws the same numbers
    // again.
    std::mt19937 random(GetParam());
    int checkPoints = 0;
    for (int burst = 0; burst < 12; ++burst) {
        for (int op = 0; op < 5; ++op) {
            // An empty list always takes the create branch, which keeps the modulo below from
            // dividing by zero.
            if (random() % 2 == 0 || ds.visibleEntries().isEmpty()) {
                ASSERT_NE(ds.createEntry(), nullptr);
            } else {
                ASSERT_TRUE(ds.deleteEntry(qint64(random() % ds.visibleEntries().size())));
            }
            // Delivers notifications after about a third of the operations; otherwise they pile up
            // and describe a list that has since moved on.
            if (random() % 3 == 0) QCoreApplication::processEvents();
        }
        bool reached = false;
        // Queued behind the burst's notifications.
        GlobalQueue::mainAsync([&] {
            reached = true;
            ++checkPoints;
            expectInStep(model);
        });
        // Waits within the loop body because the queued lambda refers to reached, which ends with
        // this pass.
        ASSERT_TRUE(waitFor([&] { return reached; }));
    }
    drain();
    EXPECT_EQ(checkPoints, 12);
    expectInStep(model);
    EXPECT_EQ(folderCount(group), model.rowCount());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TimelineEntryListModelStressTest, ::testing::Values(1u, 7u, 42u, 2026u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
