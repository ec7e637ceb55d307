// A journal's backup imported through File > Import Backup...: the picker then
// lists the dated copy beside the untouched original, and the copy opens with
// its entries.

#include "AppFlowSupport.h"

#include "exportimport/BackupArchive.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/MainMenuBar.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

namespace {

using namespace appflow;

const QString kTravel = QStringLiteral("Travel");
const QStringList kTexts{QStringLiteral("Packed the bags"), QStringLiteral("Night train to Lyon")};

QString downloadsFolder() { return testsupport::sandboxRoot() + QStringLiteral("/Downloads"); }
QString backupArchive() { return downloadsFolder() + QStringLiteral("/Penmoor Export Travel.zip"); }

bool journalHoldsTexts(const QString& journal, const QStringList& texts) {
    QStringList found;
    for (const QString& folder : entryFolders(journal))
        found.append(QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt"))));
    found.sort();
    QStringList wanted = texts;
    wanted.sort();
    return found == wanted;
}

class ImportChildPhase : public ChildPhase {};

// The only journal is Travel, so it opens at start.
TEST_F(ImportChildPhase, WriteTwoEntriesInTravelAndBackThemUp) {
    EntryV3::createGroup(kTravel);
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_EQ(VCEntryDataSource::shared().group(), kTravel);
    QStringList written;
    for (const QString& text : kTexts) {
        ASSERT_NE(startNewEntry(), nullptr);
        type(text);
        written.append(text);
        ASSERT_TRUE(waitUntil([&] { return journalHoldsTexts(kTravel, written); }, 10000))
            << "the autosave never wrote " << text.toStdString();
    }
    quit();
    ASSERT_TRUE(QDir().mkpath(downloadsFolder()));
    ASSERT_TRUE(backuparchive::write(journalFolder(kTravel), backupArchive()));
}

class ImportPasswordHashItem : public AppFlow {
protected:
    // The picker's rows as a screen reader reads them.
    static QStringList pickerRows() {
        QStringList rows;
        for (TableViewCell* cell : visibleWidgets<TableViewCell>()) rows.append(accessibleName(cell));
        return rows;
    }
    static TableViewCell* rowStartingWith(const QString& prefix) {
        for (TableViewCell* cell : visibleWidgets<TableViewCell>())
            if (accessibleName(cell).startsWith(prefix)) return cell;
        return nullptr;
    }
    // Clicks an item of a menu of the menu bar, opened as a person opens it.
    void chooseMenuItem(const QString& menuName, const QString& actionName) {
        MainMenuBar* bar = MainMenuBar::of(window);
        ASSERT_NE(bar, nullptr);
        QMenu* menu = bar->menu(menuName);
        QAction* action = bar->action(actionName);
        ASSERT_TRUE(menu && action);
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        ASSERT_TRUE(action->isEnabled()) << actionName.toStdString() << " is off";
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        pumpEvents();
    }
};

TEST_F(ImportPasswordHashItem, ABackupComesBackBesideTheOriginal) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("ImportChildPhase.WriteTwoEntriesInTravelAndBackThemUp")));
    ASSERT_TRUE(QFileInfo::exists(backupArchive()));

    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(waitUntil([this] { return timelineRows().size() == 2; }));
    screenshots(QStringLiteral("import-1-travel"));

    chooseMenuItem(QStringLiteral("fileMenu"), QStringLiteral("importBackupAction"));
    TableViewCell* row = waitForVisible<TableViewCell>(QStringLiteral("Import from ZIP Backup..."));
    ASSERT_NE(row, nullptr) << "no import screen after File > Import Backup...";
    waitUntil([&] { return row->hasFocus(); }, 3000);
    screenshots(QStringLiteral("import-2-screen"));
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    pumpEvents();

    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleWidgets<QFileDialog>().value(0)) != nullptr; }))
        << "no file dialog";
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, backupArchive());
    QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(waitUntil([&] { return open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);

    // The picker comes up and lists the copy beside the original.
    const QString copyPrefix = kTravel + QStringLiteral(" - ");
    TableViewCell* copy = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (copy = rowStartingWith(copyPrefix)) != nullptr; }, 30000))
        << "the picker lists no imported journal among: " << pickerRows().join('|').toStdString();
    EXPECT_NE(rowStartingWith(kTravel + QStringLiteral(", ")), nullptr) << pickerRows().join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(EntryV3::localRootURL() + QStringLiteral("/Penmoor Import")));
    EXPECT_TRUE(journalHoldsTexts(kTravel, kTexts)) << "the original changed";
    screenshots(QStringLiteral("import-3-picker"));

    const QString copyName = accessibleName(copy).section(QStringLiteral(", "), 0, 0);
    EXPECT_TRUE(journalHoldsTexts(copyName, kTexts)) << copyName.toStdString();
    QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, copy->rect().center());
    pumpEvents();
    ASSERT_TRUE(waitUntil([&] {
        return waitForTimeline(1000) && VCEntryDataSource::shared().group() == copyName && timelineRows().size() == 2;
    }, 20000)) << "the imported journal did not open";
    for (const QString& text : kTexts) {
        bool shown = false;
        for (const QString& rowText : timelineRows()) shown = shown || rowText.contains(text);
        EXPECT_TRUE(shown) << text.toStdString() << " is not among " << timelineRows().join('|').toStdString();
    }
    screenshots(QStringLiteral("import-4-copy"));
}

}  // namespace
