// A second journal made in the picker and an entry moved there: the entry's
// folder moves on disk, the Default timeline no longer lists it, Travel's does.
// Two journals merged in the picker with the mouse, light and dark: the
// "Success" alert that follows stands in its own box over the picker, as
// every other alert does; judged on the X screen's own pixels (a private
// Xvfb, Qt's xcb platform), pictures of them in test-artifacts/app.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "platform/ui/TableViewCell.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

namespace {

using namespace appflow;

const QString kText = QStringLiteral("Dinner with Sam");
const QString kTravel = QStringLiteral("Travel");
const QString kDefault = QStringLiteral("Default");
// Set in the settings file before start: the settings page that turns them on comes later.
const QStringList kSeededSettings{QStringLiteral("allowMultiJournal"), QStringLiteral("prefersMacNativeToolbar")};

// The picker's row a screen reader reads as "<label>, (1 entry inside)"
// ("Travel", or "Transfer into 'Travel'" while moving an entry).
TableViewCell* journalRow(const QString& label) {
    for (TableViewCell* cell : visibleWidgets<TableViewCell>())
        if (accessibleName(cell).startsWith(label + QStringLiteral(", ")) ||
            accessibleName(cell).startsWith(label + QStringLiteral("; ")))
            return cell;
    return nullptr;
}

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

const char* const kMergeLookVariable = "PENMOOR_MERGE_ALERT";
const QString kMerged = QStringLiteral("Harbour");
const QString kMergeTarget = QStringLiteral("Garden");
const QString kMergeSuccess = QStringLiteral("Success");

struct MergeLook {
    const char* name;
    bool dark;
};

void PrintTo(const MergeLook& c, std::ostream* out) { *out << c.name; }

const MergeLook kMergeLooks[] = {{"Light", false}, {"Dark", true}};

class MergeAlertChildPhase : public XChildPhase {
protected:
    void clickByX(QWidget* widget, XTestKeyboard::Step::Kind button = XTestKeyboard::Step::Kind::click) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        ASSERT_NO_FATAL_FAILURE(play({XTestKeyboard::Step{button, 0, centre.x(), centre.y(), 0}}));
    }
    // The alert in front, drawn on the X screen, nothing over it.
    static AlertController* shownAlert(const QString& title) {
        AlertController* alert = visibleAlert(title);
        if (!alert || alert->presentedViewController() || !alert->window()->windowHandle() ||
            !alert->window()->windowHandle()->isExposed())
            return nullptr;
        return alert;
    }
    // The X screen's pixels where the widget is.
    static QImage onScreen(QWidget* widget) {
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
    }
};

TEST_F(MergeAlertChildPhase, MergeTwoJournals) {
    const MergeLook* c = caseNamed(kMergeLooks, qEnvironmentVariable(kMergeLookVariable));
    ASSERT_NE(c, nullptr) << "no case named " << qPrintable(qEnvironmentVariable(kMergeLookVariable));
    start();
    TableViewCell* source = nullptr;
    ASSERT_TRUE(waitUntil([&] { return journalRow(kMergeTarget) && (source = journalRow(kMerged)) != nullptr; }, 60000))
        << "no picker with both journals; the window shows: " << visibleTexts().join(QLatin1Char('|')).toStdString();
    waitForStillPicture();

    // Harbour's menu, by the right button, then "Merge into...".
    ASSERT_NO_FATAL_FAILURE(clickByX(source, XTestKeyboard::Step::Kind::rightClick));
    QMenu* menu = nullptr;
    QAction* merge = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QMenu* shown : visibleWidgets<QMenu>())
            for (QAction* action : shown->actions())
                if (action->text() == QStringLiteral("Merge into...")) {
                    menu = shown;
                    merge = action;
                }
        return merge != nullptr;
    })) << "the row's menu offers no merge";
    const QPoint item = menu->mapToGlobal(menu->actionGeometry(merge).center());
    ASSERT_NO_FATAL_FAILURE(play({XTestKeyboard::Step{XTestKeyboard::Step::Kind::click, 0, item.x(), item.y(), 0}}));

    // Garden picked as the target, the question answered with Merge.
    TableViewCell* target = nullptr;
    const QString intoTarget = QStringLiteral("Merge into '") + kMergeTarget + QLatin1Char('\'');
    ASSERT_TRUE(waitUntil([&] { return (target = journalRow(intoTarget)) != nullptr; }))
        << "no row to merge into; the window shows: " << visibleTexts().join(QLatin1Char('|')).toStdString();
    waitForStillPicture();
    ASSERT_NO_FATAL_FAILURE(clickByX(target));
    AlertController* asked = nullptr;
    const QString question = QStringLiteral("Merge '") + kMerged + QStringLiteral("' into '") + kMergeTarget +
                             QStringLiteral("'?");
    ASSERT_TRUE(waitUntil([&] { return (asked = shownAlert(question)) != nullptr; })) << "nothing asked";
    QPushButton* yes = nullptr;
    for (QPushButton* button : asked->buttons())
        if (button->accessibleName() == QStringLiteral("Merge")) yes = button;
    ASSERT_NE(yes, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickByX(yes));

    AlertController* success = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (success = shownAlert(kMergeSuccess)) != nullptr; }, 30000))
        << "no Success alert; the window shows: " << visibleTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(entryFolders(kMerged).isEmpty());
    EXPECT_EQ(entryFolders(kMergeTarget).size(), 2);
    pumpEvents(6);
    waitForStillPicture();

    // The box: on the X screen the alert's window is its own colour inside,
    // and its edge stands apart from the picker just outside it, all round;
    // otherwise its text floats on the picker.
    QWidget* sheet = success->window();
    const QColor box = sheet->palette().color(QPalette::Window);
    EXPECT_EQ(box.lightness() < 128, c->dark) << "the alert's colour " << box.name().toStdString();
    const QRect frame(sheet->mapToGlobal(QPoint(0, 0)), sheet->size());
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
    };
    int blended = 0;
    int edge = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shown =
                sheet->screen()->grabWindow(0, frame.x() - 1, frame.y() - 1, frame.width() + 2, frame.height() + 2)
                    .toImage();
            // The screen's pixel on the alert's edge beside the one just outside it.
            blended = 0;
            edge = 0;
            const auto compare = [&](int x, int y, int outX, int outY) {
                ++edge;
                if (near(shown.pixelColor(x, y), shown.pixelColor(outX, outY))) ++blended;
            };
            const int right = frame.width(), bottom = frame.height();
            for (int x = 1; x <= right; ++x) {
                compare(x, 1, x, 0);
                compare(x, bottom, x, bottom + 1);
            }
            for (int y = 1; y <= bottom; ++y) {
                compare(1, y, 0, y);
                compare(right, y, right + 1, y);
            }
            return blended == 0 && near(shown.pixelColor(right / 2, 6), box);
        },
        5000))
        << c->name << ": " << blended << " of the " << edge << " pixels on the alert's edge are the colour of the "
        << "picker beside them";

    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/app");
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(success->screen()->grabWindow(0).save(
        QStringLiteral("%1/merge-success-%2.png").arg(dir, QString::fromLatin1(c->name).toLower())));

    // Answered with a click, it goes and the picker lists Garden alone.
    QPointer<AlertController> answered(success);
    ASSERT_FALSE(success->buttons().isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickByX(success->buttons().first()));
    EXPECT_TRUE(waitUntil([&] { return !answered || !answered->isVisible(); })) << "the click did not answer it";
    EXPECT_TRUE(waitUntil([&] { return journalRow(kMergeTarget) && !journalRow(kMerged); }));
    quit();
}

class MergeAlertFlowTest : public AppFlow, public ::testing::WithParamInterface<MergeLook> {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        UserDefaults::standard().removeAll();
        removeAllJournals();
    }
};

TEST_P(MergeAlertFlowTest, TheSuccessAlertHasItsBox) {
    const MergeLook& c = GetParam();
    removeAllJournals();
    for (const QString& journal : {kMerged, kMergeTarget}) {
        const EntryV3::Ptr entry = EntryV3::newEntry(journal, EntryV3::localRootURL());
        entry->setPlainText(QStringLiteral("Written in ") + journal);
        ASSERT_TRUE(entry->save(false, false));
    }
    UserDefaults& store = UserDefaults::standard();
    store.set(QStringLiteral("allowMultiJournal"), true);
    store.set(QStringLiteral("darkMode"), c.dark);
    ASSERT_TRUE(store.synchronize());

    runCaseOnPrivateDisplay(QStringLiteral("merge alert"), kMergeLookVariable, c.name,
                            QStringLiteral("MergeAlertChildPhase.MergeTwoJournals"), "[merge alert]");
}

INSTANTIATE_TEST_SUITE_P(Looks, MergeAlertFlowTest, ::testing::ValuesIn(kMergeLooks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
