// A setting that reopens the journal (the colour scheme) changed with two
// journals on disk: closing the settings brings back the journal that was
// open, its open entry and the row on top of the timeline, to the pixel.

#include "AppFlowSupport.h"
#include "platform/ui/SegmentedControl.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QUuid>

namespace {

using namespace appflow;

// Compares a snapshot of what the journal shows before the settings open with snapshots polled
// after they close. The entries are written straight to disk, so the journals, the cache reset and
// the picker's switch all come before start(); a click in the picker then leads into one journal.
// Snapshots read the shared entry data source and the visible timeline. The test first waits for a
// sign that the journal closed, because the old timeline, still on screen, would match its own
// snapshot.
const QString kDefault = QStringLiteral("Default");
const QString kTravel = QStringLiteral("Travel");

class SettingsPlaceFlowTest : public AppFlow {
protected:
    // The standard defaults are shared by the whole process, so both keys are removed here, after
    // the base class has finished, or they would carry over into the next test.
    void TearDown() override {
        AppFlow::TearDown();
        UserDefaults::standard().remove(QStringLiteral("allowMultiJournal"));
        UserDefaults::standard().remove(QStringLiteral("darkMode"));
    }
    // Entries a day apart, each saying its journal and number.
    static void writeJournal(const QString& journal, int count) {
        // Each entry gets its own date, 86400 seconds after the one before: 80 entries run from 1
        // June to 19 August 2024, and a journal of three shares the first three dates.
        double seconds = 1717236000.0;  // 1 June 2024
        for (int i = 0; i < count; ++i) {
            const QString folder = journalFolder(journal) + QStringLiteral("/ENTRY_") +
                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            ASSERT_TRUE(QDir().mkpath(folder));
            testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"),
                                   QStringLiteral("%1 page %2").arg(journal).arg(i + 1).toUtf8());
            testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"), seconds}}).toJson());
            seconds += 86400.0;
        }
    }
    TimelineViewControllerV3* waitForJournal(const QString& journal) {
        TimelineViewControllerV3* shown = nullptr;
        waitUntil(
            [&] {
                shown = waitForTimeline(1000);
                return shown && VCEntryDataSource::shared().group() == journal;
            },
            30000);
        return shown;
    }
    // The picker's row of the journal, clicked.
    void openJournalRow(const QString& journal) {
        TableViewCell* row = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The comma and space after the name keep a journal from matching another whose
                // name merely begins the same way.
                for (TableViewCell* cell : visibleWidgets<TableViewCell>())
                    if (accessibleName(cell).startsWith(journal + QStringLiteral(", "))) row = cell;
                return row != nullptr;
            },
            20000))
            << "the picker lists no " << journal.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        pumpEvents();
    }
    // The defaulted comparison takes in every field, so a field added here becomes part of what
    // must survive the reopening.
    struct Place {
        QString group;
        QString openEntry;
        QString topEntry;
        int topOffset = 0;
        bool operator==(const Place&) const = default;
    };
    // Can be polled while the journal is closed: with no timeline the top entry stays empty, which
    // cannot equal a snapshot that has one.
    Place place() const {
        Place p;
        TimelineViewControllerV3* shown = timeline();
        const VCEntryDataSource& source = VCEntryDataSource::shared();
        p.group = source.group().value_or(QString());
        if (const EntryV3::Ptr open = source.selectedEntry()) p.openEntry = open->entryID().value_or(QString());
        if (!shown) return p;
        QAbstractItemView* list = shown->tableView();
        const QModelIndex top = list->indexAt(QPoint(1, 1));
        if (const EntryV3::Ptr entry = top.isValid() ? shown->listModel()->entryAt(top.row()) : nullptr) {
            p.topEntry = entry->entryID().value_or(QString());
            // Measured in the viewport, so a row with its first 13 pixels scrolled away gives -13.
            p.topOffset = list->visualRect(top).top();
        }
        return p;
    }
    static std::string describe(const Place& p) {
        return QStringLiteral("%1 / open %2 / top %3 at %4")
            .arg(p.group, p.openEntry, p.topEntry)
            .arg(p.topOffset)
            .toStdString();
    }
};

TEST_F(SettingsPlaceFlowTest, ANewThemeBringsBackTheJournalTheEntryAndThePlace) {
    removeAllJournals();
    writeJournal(kDefault, 80);
    writeJournal(kTravel, 3);
    EntryV3::resetCaches();
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
    start();
    openJournalRow(kDefault);
    TimelineViewControllerV3* shown = waitForJournal(kDefault);
    ASSERT_NE(shown, nullptr) << "Default did not open";
    ASSERT_TRUE(waitForRowsToSettle());

    // Far down the list, the top row partly hidden, an entry open beside it.
    QScrollBar* bar = shown->tableView()->verticalScrollBar();
    // Whole-number arithmetic from left to right: a maximum of 3000 gives 2000 + 13 = 2013. The
    // odd 13 is there to miss a row's edge; the check on topOffset below confirms that it did.
    bar->setValue(bar->maximum() * 2 / 3 + 13);
    pumpEvents();
    // Two rows below the partly hidden top one. If no row is at the top, the sibling is invalid
    // too and the next check stops the test.
    const QModelIndex third = shown->tableView()->indexAt(QPoint(1, 1)).siblingAtRow(
        shown->tableView()->indexAt(QPoint(1, 1)).row() + 2);
    ASSERT_TRUE(third.isValid());
    QTest::mouseClick(shown->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      shown->tableView()->visualRect(third).center());
    ASSERT_TRUE(waitUntil([] { return VCEntryDataSource::shared().selectedEntry() != nullptr; }, 10000));
    ASSERT_NE(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), nullptr) << "no entry page";
    pumpEvents(6);
    // Taken only after the entry page is up and events have run, so any movement of the list
    // caused by the click belongs to the snapshot.
    const Place before = place();
    // These checks keep the later comparison from passing on two empty places.
    ASSERT_EQ(before.group, kDefault);
    ASSERT_FALSE(before.openEntry.isEmpty());
    ASSERT_FALSE(before.topEntry.isEmpty());
    ASSERT_LT(before.topOffset, 0) << "the top row should reach above the list";

    // Ctrl+, , Themes, the colour scheme from System to Light, Esc.
    activateFront();
    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    SettingsTableViewControllerV3* home = nullptr;
    // value(0) gives null while no settings are visible, so the wait simply goes round again.
    ASSERT_TRUE(waitUntil([&] { return (home = visibleWidgets<SettingsTableViewControllerV3>().value(0)) && home->isAppeared(); }, 10000));
    activateFront();
    // Return acts on whatever row is ready when the settings appear; the wait below requires that
    // to be Themes.
    press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([] {
        for (auto* page : visibleWidgets<SettingsSubmenuTemplateTableViewControllerV3>())
            if (page->pageId() == QStringLiteral("Themes") && page->isAppeared()) return true;
        return false;
    }, 10000)) << "no themes page";
    activateFront();
    // Stops at the first segmented control to take the focus, and after four Tabs at the latest.
    for (int i = 0; i < 4 && !qobject_cast<SegmentedControl*>(QApplication::focusWidget()); ++i)
        press(QKeySequence(Qt::Key_Tab));
    auto* scheme = qobject_cast<SegmentedControl*>(QApplication::focusWidget());
    ASSERT_NE(scheme, nullptr) << "Tab never reached the colour scheme";
    press(QKeySequence(Qt::Key_Left));
    press(QKeySequence(Qt::Key_Left));
    // Checking the title shows both that the right control had the focus and that two steps left
    // ended on Light.
    ASSERT_EQ(scheme->titleForSegment(scheme->selectedSegmentIndex()), QStringLiteral("Light"));
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<SettingsNavigationController>().isEmpty(); }, 10000));

    // The journal closed and opened again: the same journal, entry and place.
    ASSERT_TRUE(waitUntil([&] { return timeline() != shown || !VCEntryDataSource::shared().group(); }, 10000))
        << "the journal was not reopened";
    ASSERT_NE(waitForJournal(kDefault), nullptr) << "another journal, or the picker, came back";
    // Polled, as the entry and the scroll position may return later than the timeline itself. A
    // mismatch does not end the test, so the entry page is still checked and the screenshot taken.
    EXPECT_TRUE(waitUntil([&] { return place() == before; }, 20000))
        << "before: " << describe(before) << "\nafter:  " << describe(place());
    EXPECT_NE(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), nullptr) << "the entry page is not open";
    screenshots(QStringLiteral("settings-place-kept"));
}

}  // namespace
