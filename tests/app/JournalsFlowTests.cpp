// A second journal made in the picker and an entry moved there: the entry's
// folder moves on disk, the Default timeline no longer lists it, Travel's does.

#include "AppFlowSupport.h"

#include "platform/ui/TableViewCell.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

namespace {

using namespace appflow;

const QString kText = QStringLiteral("Dinner with Sam");
const QString kTravel = QStringLiteral("Travel");
const QString kDefault = QStringLiteral("Default");
// Set in the settings file before start: the settings page that turns them on comes later.
const QStringList kSeededSettings{QStringLiteral("allowMultiJournal"), QStringLiteral("prefersMacNativeToolbar")};

class JournalsChildPhase : public ChildPhase {};

TEST_F(JournalsChildPhase, WriteAnEntryInDefault) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_NE(startNewEntry(), nullptr);
    type(kText);
    ASSERT_TRUE(waitUntil(
        [] {
            const QStringList folders = entryFolders(kDefault);
            return folders.size() == 1 &&
                   testsupport::readFile(folders.first() + QStringLiteral("/Diary_TEXT.txt")) == kText.toUtf8();
        },
        10000))
        << "the autosave never wrote the entry";
    quit();
}

class JournalsFlowTest : public AppFlow {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        for (const QString& key : kSeededSettings) UserDefaults::standard().remove(key);
    }
    // The picker's row a screen reader reads as "<label>, (1 entry inside)"
    // ("Travel", or "Transfer into 'Travel'" while moving an entry).
    static TableViewCell* journalRow(const QString& label) {
        for (TableViewCell* cell : visibleWidgets<TableViewCell>())
            if (accessibleName(cell).startsWith(label + QStringLiteral(", ")) ||
                accessibleName(cell).startsWith(label + QStringLiteral("; ")))
                return cell;
        return nullptr;
    }
    void openJournalRow(const QString& label) {
        TableViewCell* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (row = journalRow(label)) != nullptr; }))
            << "the picker lists no " << label.toStdString() << " among: " << pickerRows().join('|').toStdString();
        // One click opens a journal, as the picker's footer says.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        pumpEvents();
    }
    static QStringList pickerRows() {
        QStringList rows;
        for (TableViewCell* cell : visibleWidgets<TableViewCell>()) rows.append(accessibleName(cell));
        return rows;
    }
    // Right-clicks a timeline row and picks the entry of its menu (the menu is a popup).
    void chooseFromRowMenu(int row, const QString& entry) {
        TimelineViewControllerV3* shown = timeline();
        ASSERT_NE(shown, nullptr);
        QAbstractItemView* list = shown->tableView();
        const QModelIndex index = list->model()->index(row, 0);
        ASSERT_TRUE(index.isValid()) << "no row " << row;
        const QPoint at = list->visualRect(index).center();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &rightClick);
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (menu = visibleNamed<QMenu>(QStringLiteral("Entry Actions"))) != nullptr; }))
            << "no menu on the row";
        for (QAction* action : menu->actions())
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                pumpEvents();
                return;
            }
        menu->close();
        FAIL() << "the row's menu has no " << entry.toStdString();
    }
    // Waits for the timeline of this journal, loaded.
    TimelineViewControllerV3* waitForJournal(const QString& journal) {
        TimelineViewControllerV3* shown = nullptr;
        waitUntil([&] {
            shown = waitForTimeline(1000);
            return shown && VCEntryDataSource::shared().group() == journal;
        }, 20000);
        return shown;
    }
};

TEST_F(JournalsFlowTest, AnEntryMovedToTravelLeavesDefaultForTravel) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("JournalsChildPhase.WriteAnEntryInDefault")));
    ASSERT_EQ(entryFolders(kDefault).size(), 1);
    const QString entryName = QFileInfo(entryFolders(kDefault).first()).fileName();
    for (const QString& key : kSeededSettings) UserDefaults::standard().set(key, true);

    // With more journals allowed the program opens at the picker.
    start();
    ASSERT_NE(waitForVisible(QStringLiteral("Create New Journal")), nullptr) << "no journal picker at start";
    click(QStringLiteral("Create New Journal"));
    auto* name = waitForVisible<QLineEdit>(QStringLiteral("Journal name"));
    ASSERT_NE(name, nullptr) << "no field for the journal's name";
    QTest::keyClicks(name, kTravel);
    click(QStringLiteral("Add"));
    ASSERT_TRUE(waitUntil([] { return QDir(journalFolder(kTravel)).exists(); })) << "Travel was not made on disk";
    screenshots(QStringLiteral("journals-picker"));

    // The entry, moved from Default's timeline through its row's menu.
    openJournalRow(kDefault);
    ASSERT_NE(waitForJournal(kDefault), nullptr) << "Default did not open";
    ASSERT_EQ(timelineRows().size(), 1);
    chooseFromRowMenu(0, QStringLiteral("Transfer..."));
    const QString intoTravel = QStringLiteral("Transfer into '") + kTravel + QLatin1Char('\'');
    ASSERT_TRUE(waitUntil([&] { return journalRow(intoTravel) != nullptr; }))
        << "no picker to transfer into: " << pickerRows().join('|').toStdString();
    screenshots(QStringLiteral("journals-transfer"));
    openJournalRow(intoTravel);

    // Its folder moved on disk, and Default's timeline no longer lists it.
    EXPECT_TRUE(waitUntil([] {
        const QStringList moved = entryFolders(kTravel);
        return moved.size() == 1 &&
               testsupport::readFile(moved.first() + QStringLiteral("/Diary_TEXT.txt")) == kText.toUtf8();
    })) << "the entry's folder is not in Travel: " << entryFolders(kTravel).join('|').toStdString() << " (was "
        << entryName.toStdString() << ")";
    EXPECT_TRUE(entryFolders(kDefault).isEmpty());
    ASSERT_NE(waitForJournal(kDefault), nullptr);
    EXPECT_TRUE(waitUntil([this] { return timelineRows().isEmpty(); })) << timelineRows().join('|').toStdString();

    // Travel's timeline, reached by the window toolbar's Journals, lists it.
    auto* journals = waitForVisible<QToolButton>(QStringLiteral("Journals"));
    ASSERT_NE(journals, nullptr) << "no Journals item on the window toolbar";
    QTest::mouseClick(journals, Qt::LeftButton);
    pumpEvents();
    openJournalRow(kTravel);
    ASSERT_NE(waitForJournal(kTravel), nullptr) << "Travel did not open";
    ASSERT_TRUE(waitUntil([this] { return timelineRows().size() == 1; }));
    EXPECT_TRUE(timelineRows().first().contains(kText)) << timelineRows().first().toStdString();
    clickRow(0);
    QTextEdit* editor = waitForVisible<QTextEdit>(QStringLiteral("Entry Text"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), kText);
    screenshots(QStringLiteral("journals-travel"));
}

}  // namespace
