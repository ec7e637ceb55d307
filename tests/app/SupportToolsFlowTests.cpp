// The support tools, end to end: Developer Mode turned on in Settings ›
// Advanced, recovery mode's file browser down to an entry's text file, the
// text edited and saved there and seen in the timeline, and the console's
// system snapshot.

#include "AppFlowSupport.h"
#include "entrypages/ui/FileWebViewViewController.h"
#include "passcode/ui/DebugFileBrowserViewController.h"
#include "passcode/ui/DebugTextEditorViewController.h"
#include "passcode/ui/RecoveryViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Switch.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

using namespace appflow;

// Two tests drive the running program with clicks and keys, from the timeline into Settings and on
// to its support screens. The fixture's helpers find a visible row, alert or browser page by its
// text, and those that act on one then wait or pump events so that the next step meets a settled
// window. The first test proves its edit twice, in the file on disk and in the timeline's rows;
// the second proves that a word typed in the console ends in a shown report. Order matters
// throughout: a screen is reached from the one before it.
const QString kSupportJournal = QStringLiteral("Default");

class SupportToolsFlowTest : public AppFlow {
protected:
    // A row is known by its object name, such as Settings_SubmenuCell_Advanced, or by its shown
    // text, such as Developer Mode, so callers pass whichever is at hand. The first match wins. It
    // looks once and gives null if nothing matches, so callers put it inside a wait.
    TableViewCell* supportSettingsRow(const QString& nameOrText) {
        for (TableViewCell* cell : visibleWidgets<TableViewCell>()) {
            if (cell->objectName() == nameOrText || (cell->textLabel() && cell->textLabel()->text() == nameOrText))
                return cell;
            // The cast gives null for other kinds of cell, so mainLabel is asked for only where it
            // exists.
            if (auto* setting = qobject_cast<SettingTableViewCellV3*>(cell);
                setting && setting->mainLabel() && setting->mainLabel()->text() == nameOrText)
                return cell;
        }
        return nullptr;
    }
    // ASSERT macros return from the function they stand in and need it to return void, so the
    // helpers that use them give no result.
    void clickSettingsRow(const QString& nameOrText) {
        TableViewCell* row = nullptr;
        // The row is looked up again at each poll, so the click goes to the cell of the latest
        // look and not to one replaced meanwhile. A row that is shown but disabled keeps the wait
        // going.
        ASSERT_TRUE(waitUntil([&] { return (row = supportSettingsRow(nameOrText)) && row->isEnabled(); }, 15000))
            << "no row " << nameOrText.toStdString();
        // Without a point the click would land in the middle of the row. This one lands 12 pixels
        // from the left edge at half height: (12, 22) in a row 44 high.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(12, row->height() / 2));
        pumpEvents(4);
    }
    // The program started, then Settings (Ctrl+,) › Advanced.
    void startAndOpenAdvanced() {
        start();
        ASSERT_NE(waitForTimeline(), nullptr);
        press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        ASSERT_TRUE(waitUntil([] { return !visibleWidgets<SettingsTableViewControllerV3>().isEmpty(); }, 10000));
        activateTopWindow();
        clickSettingsRow(QStringLiteral("Settings_SubmenuCell_Advanced"));
    }
    // The window system grants activation some time after it is asked, so the request is repeated
    // at each poll until the front window really is the active one. Call this before sending keys
    // or setting focus.
    void activateTopWindow() {
        QWidget* front = frontWindow();
        ASSERT_NE(front, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            if (QApplication::activeWindow() != front) front->activateWindow();
            return QApplication::activeWindow() == front;
        }, 10000));
    }
    // Looks once, without waiting, which also lets a test check that an alert is absent.
    AlertController* visibleAlert(const QString& title) {
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == title) return alert;
        return nullptr;
    }
    void answer(const QString& title, const QString& button) {
        AlertController* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = visibleAlert(title)) != nullptr; }, 20000))
            << "no alert " << title.toStdString();
        // The pointer turns null when the alert is destroyed, so the wait below ends on its
        // deletion and not merely on its hiding. If no action has the wanted title, nothing is
        // triggered and that wait fails after 10 seconds.
        QPointer<AlertController> going(alert);
        for (int i = 0; i < alert->actions().size(); ++i)
            if (alert->actions()[i].title() == button) alert->triggerAction(i);
        ASSERT_TRUE(waitUntil([&] { return going.isNull(); }, 10000)) << title.toStdString();
        pumpEvents(4);
    }
    // A page that is visible but has not yet appeared is passed over. Between two pages the result
    // can therefore be null, which waiting callers must allow for.
    DebugFileBrowserViewController* browserPage() {
        for (DebugFileBrowserViewController* page : visibleWidgets<DebugFileBrowserViewController>())
            if (page->isAppeared()) return page;
        return nullptr;
    }
    // A browser page must be showing, as its list is used without a check. Gives -1 if no row has
    // exactly this title.
    int browserRow(const QString& title) {
        QAbstractItemModel* model = browserPage()->listView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == title) return r;
        return -1;
    }
    // Opens the rows one after another with the keyboard, as a person would.
    void openBrowserRows(const QStringList& titles) {
        for (const QString& title : titles) {
            DebugFileBrowserViewController* before = browserPage();
            ASSERT_NE(before, nullptr);
            const int row = browserRow(title);
            ASSERT_GE(row, 0) << "no row " << title.toStdString();
            QListView* list = before->listView();
            list->setCurrentIndex(list->model()->index(row, 0));
            activateTopWindow();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
            // Opening a folder brings a different page object, so a changed pointer is the sign of
            // arrival. The next title is then looked up in the new folder.
            ASSERT_TRUE(waitUntil([&] { return browserPage() && browserPage() != before; }, 10000))
                << title.toStdString();
        }
    }
};

TEST_F(SupportToolsFlowTest, ATextFileFixedInTheBrowserShowsInTheTimeline) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    const QStringList entries = QDir(journalFolder(kSupportJournal)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // With exactly one folder, entries.first() names the new entry both in the browser's path and
    // in the file path checked later.
    ASSERT_EQ(entries.size(), 1);
    // Settings › Advanced › Developer Mode, then back to the home.
    startAndOpenAdvanced();
    ASSERT_TRUE(waitUntil([&] { return supportSettingsRow(QStringLiteral("Developer Mode")) != nullptr; }));
    screenshots(QStringLiteral("support-advanced-page"));
    // The rows are made anew as the window changes size.
    TableViewCell* developer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (developer = supportSettingsRow(QStringLiteral("Developer Mode"))) != nullptr; }));
    auto* knob = qobject_cast<SettingTableViewCellV3*>(developer)->mainSwitch();
    // The click goes to the switch itself, in its own coordinates, and not to the left end of the
    // row as in clickSettingsRow.
    QTest::mouseClick(knob, Qt::LeftButton, Qt::NoModifier, knob->rect().center());
    ASSERT_TRUE(waitUntil([&] { return knob->isChecked(); }));
    activateTopWindow();
    press(QKeySequence::Back);
    clickSettingsRow(QStringLiteral("Settings_SubmenuCell_RecoveryMode"));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<RecoveryViewController>().isEmpty(); }, 15000));

    click(QStringLiteral("Browse App Files..."));
    answer(QStringLiteral("Warning"), QStringLiteral("OK"));
    // The page is not waited for here: it must be up by the time answer has seen the warning
    // destroyed and pumped events.
    ASSERT_NE(browserPage(), nullptr);
    screenshots(QStringLiteral("support-file-browser"));
    openBrowserRows({QStringLiteral("Local Storage"), QStringLiteral("Penmoor"), kSupportJournal, entries.first()});

    // "Edit as text" from the row's menu (the Menu key).
    const int textRow = browserRow(QStringLiteral("Diary_TEXT.txt"));
    ASSERT_GE(textRow, 0);
    QListView* list = browserPage()->listView();
    list->setCurrentIndex(list->model()->index(textRow, 0));
    activateTopWindow();
    list->setFocus();
    // The Menu key, as the window system hands it on.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4), list->mapToGlobal(QPoint(4, 4)));
    // sendEvent delivers at once and does not take ownership, so an event on the stack will do.
    // The menu is still waited for.
    QApplication::sendEvent(list, &menuKey);
    ASSERT_TRUE(waitUntil([&] { return browserPage()->contextMenu() != nullptr; }, 10000));
    QMenu* menu = browserPage()->contextMenu();
    QAction* edit = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Edit as text")) edit = action;
    ASSERT_NE(edit, nullptr);
    // An open popup holds the mouse and keyboard, so it is closed before the action opens the
    // editor.
    menu->close();
    edit->trigger();
    DebugTextEditorViewController* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = visibleWidgets<DebugTextEditorViewController>();
        return !shown.isEmpty() && (editor = shown.first())->isAppeared();
    }, 10000));
    activateTopWindow();
    editor->textView()->setFocus();
    // The typed words must come last in the text, as the check of the file looks at its end.
    editor->textView()->moveCursor(QTextCursor::End);
    type(QStringLiteral(" Fixed by support."));
    screenshots(QStringLiteral("support-text-editor"));
    activateTopWindow();
    editor->textView()->setFocus();
    press(QKeySequence::Save);
    const QString textFile = journalFolder(kSupportJournal) + QLatin1Char('/') + entries.first() +
                             QStringLiteral("/Diary_TEXT.txt");
    // The file is read afresh at each poll until the save has reached the disk. Even a line break
    // after the typed words would fail this.
    ASSERT_TRUE(waitUntil([&] { return testsupport::readFile(textFile).endsWith(" Fixed by support."); }, 10000));

    // Out of the editor, the browser, recovery mode and the settings.
    activateTopWindow();
    editor->textView()->setFocus();
    press(QKeySequence(Qt::Key_Escape));
    // Each screen must be gone before the next key or click, or an Escape meant for the settings
    // could reach a screen above them.
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<DebugTextEditorViewController>().isEmpty(); }, 10000));
    activateTopWindow();
    click(QStringLiteral("Done"));
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<DebugFileBrowserViewController>().isEmpty(); }, 10000));
    click(QStringLiteral("Exit Recovery Mode"));
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<RecoveryViewController>().isEmpty(); }, 10000));
    activateTopWindow();
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<SettingsNavigationController>().isEmpty(); }, 10000));
    // The program is not restarted after the edit, so the running timeline itself has to take up
    // the changed text.
    ASSERT_TRUE(waitUntil([&] {
        return timelineRows().join(QLatin1Char('\n')).contains(QStringLiteral("Fixed by support."));
    }, 20000)) << timelineRows().join(QLatin1Char('|')).toStdString();
}

TEST_F(SupportToolsFlowTest, TheConsoleShowsTheSystemSnapshot) {
    startAndOpenAdvanced();
    clickSettingsRow(QStringLiteral("Advanced Operations"));
    AlertController* console = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (console = visibleAlert(QStringLiteral("Advanced Operations"))) != nullptr; }));
    activateTopWindow();
    QLineEdit* word = console->textFields().first();
    // Keys typed before the field has the focus would be lost; the comparison after typing shows
    // whether all of them arrived.
    ASSERT_TRUE(waitUntil([&] { return word->hasFocus(); }));
    type(QStringLiteral("generate_snapshot"));
    EXPECT_EQ(word->text(), QStringLiteral("generate_snapshot"));
    screenshots(QStringLiteral("support-console"));
    activateTopWindow();
    word->setFocus();
    press(QKeySequence(Qt::Key_Return));
    FileWebViewViewController* viewer = nullptr;
    // A visible viewer is not enough: its state must be Shown, and the report gets up to a minute
    // to reach that.
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = visibleWidgets<FileWebViewViewController>();
        return !shown.isEmpty() && (viewer = shown.first())->state() == FileWebViewViewController::State::Shown;
    }, 60000)) << "no snapshot report";
    // By the time the report is shown, no alert of this title may be left beside it.
    EXPECT_EQ(visibleAlert(QStringLiteral("App Snapshot")), nullptr);
    ASSERT_TRUE(viewer->requestUrl().has_value());
    EXPECT_TRUE(viewer->requestUrl()->toLocalFile().endsWith(QStringLiteral("systemSnapshot.log")));
    screenshots(QStringLiteral("support-snapshot"));
    activateTopWindow();
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<FileWebViewViewController>().isEmpty(); }, 10000));
}

}  // namespace
