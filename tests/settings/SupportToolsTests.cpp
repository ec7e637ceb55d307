// The support tools as a person uses them: the Advanced settings page, the
// console, the file browser over Penmoor's own files and its text editor,
// all on real widgets over real folders.

#include "settings/SettingsPagesTestSupport.h"

#include "core/BuildSettings.h"
#include "core/FileManager.h"
#include "entrystore/EntryV3.h"
#include "entrystore/OpenWeatherAPI.h"
#include "passcode/ui/DebugFileBrowserViewController.h"
#include "passcode/ui/DebugTextEditorViewController.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "settings/ui/AdvancedPage.h"
#include "settings/ui/WeatherLocationPrompt.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The alerts anywhere in the program, newest last.
QList<AlertController*> openAlerts() {
    // Looks through the widgets of the whole program and not along a presentation chain, so an
    // alert over the browser, the sheet or the window is found alike. The visibility check leaves
    // out alerts that are closed but not yet deleted.
    QList<AlertController*> found;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* alert = qobject_cast<AlertController*>(widget); alert && alert->isVisible()) found << alert;
    return found;
}

// Matches the whole title and gives null when no visible alert has it, so it can serve as the
// condition of a wait.
AlertController* alertTitled(const QString& title) {
    for (AlertController* alert : openAlerts())
        if (alert->title() == title) return alert;
    return nullptr;
}

// Offscreen, nothing gives the window back its focus when an alert or a menu closes.
bool activateMainWindow() {
    // A QPointer, because the window may be destroyed while the wait runs events. The wait then
    // ends at once, as there is nothing left to activate. With no visible window at all the answer
    // is false without waiting.
    QPointer<QWidget> main;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<Window*>(top) && top->isVisible()) main = top;
    return main && waitUntil([&] {
        if (!main) return true;
        if (QApplication::activeWindow() != main) main->activateWindow();
        return QApplication::activeWindow() == main;
    }, 10000);
}

// Waits for the alert, presses the button and waits until the alert has been deleted. False means
// that the alert never came, has no such button, or did not go away.
bool answerAlert(const QString& title, const QString& button) {
    if (!waitUntil([&] { return alertTitled(title) != nullptr; }, 10000)) return false;
    AlertController* alert = alertTitled(title);
    for (int i = 0; i < alert->actions().size(); ++i)
        if (alert->actions()[i].title() == button) {
            // Turns null when the alert is deleted. Watching this one object and not the title
            // means that a new alert with the same title is not taken for the old one.
            QPointer<AlertController> going(alert);
            alert->triggerAction(i);
            // Gone for good once its action has run.
            if (!waitUntil([&] { return going.isNull(); }, 10000)) return false;
            // The window is activated only when no alert is left. An action may open a further
            // alert, as a bad name does after the rename prompt, and that one should keep the
            // focus.
            if (openAlerts().isEmpty()) activateMainWindow();
            return true;
        }
    return false;
}

// Picks the menu's item as a click does: the menu closes, then the item runs.
void chooseMenuItem(QMenu* menu, const QString& text) {
    ASSERT_NE(menu, nullptr);
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text) chosen = action;
    ASSERT_NE(chosen, nullptr) << text.toStdString();
    // No events run between the two calls, so a menu that deletes itself later on closing still
    // holds its action when it is triggered.
    menu->close();
    chosen->trigger();
}

// Gives each test an empty folder inside Penmoor's data and a sentinel file outside it, then
// drives the browser and the editor by keys, menus and alerts. A test calls openBrowser first and
// then goes down with openPath; the row helpers work on the page that is on top at that moment.
class SupportToolsTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        SettingsPagesTest::SetUp();
        PasscodeStoryboard::registerScreens();
        documents = Paths::documentsDirectory();
        // Lies inside the data folder because the browser reaches it from there, as Local Storage
        // and then support-ui. What a broken earlier run may have left is removed before the
        // folder is made.
        work = documents + QStringLiteral("/support-ui");
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        // A file where no test may write or delete. Tear-down reads it again, so a tool that
        // followed a link out of the data folder fails whichever test it ran in.
        outside = testsupport::makeTempDir(QStringLiteral("sentinel"));
        testsupport::writeFile(outside + QStringLiteral("/keep.txt"), "sentinel");
    }
    void TearDown() override {
        // Closes one alert at a time and asks for the list again, since closing one can change it.
        // An alert that stays open after its dismissal ends the loop, which would otherwise run
        // for ever; the comparison uses only the pointer, not the object.
        while (!openAlerts().isEmpty()) {
            AlertController* alert = openAlerts().first();
            alert->dismiss(false);
            pumpEvents(4);
            if (openAlerts().contains(alert)) break;
        }
        // A QPointer, so it is null when the browser has already been closed and deleted.
        if (browser) browser->dismiss(false);
        pumpEvents(6);
        QDir(work).removeRecursively();
        QFile::remove(documents + QStringLiteral("/diagnostics-copy.log"));
        EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/keep.txt")), QByteArray("sentinel"));
        Storyboard::removeAll(DebugFileBrowserViewController::kStoryboard);
        SettingsPagesTest::TearDown();
    }

    QString at(const QString& name) const { return work + QLatin1Char('/') + name; }

    // The browser as Recovery Mode opens it, over the window.
    void openBrowser() {
        // What the storyboard makes is the navigation controller around the pages. The browser
        // greets with a warning, which has to be answered before its list can be used.
        ViewController* made = Storyboard(DebugFileBrowserViewController::kStoryboard)
                                   .instantiateViewController(DebugFileBrowserViewController::kIdentifier);
        browser = qobject_cast<DebugFileBrowserNavigationController*>(made);
        ASSERT_NE(browser, nullptr);
        launch->present(browser, false);
        ASSERT_TRUE(answerAlert(QStringLiteral("Warning"), QStringLiteral("OK")));
        activateBrowserWindow();
    }
    void activateBrowserWindow() {
        ASSERT_TRUE(activateMainWindow());
        // Puts the focus on the list, so that the next key reaches it. This is skipped while the
        // editor, which has no list, is on top.
        if (page()) page()->listView()->setFocus();
    }
    // Looked up again at each call, because every folder opened puts another page on top. Null
    // when the browser is closed or the editor is on top.
    DebugFileBrowserViewController* page() const {
        return browser ? qobject_cast<DebugFileBrowserViewController*>(browser->topViewController()) : nullptr;
    }
    // The first row whose title is exactly this name, or -1. The page on top must be a browser
    // page.
    int rowNamed(const QString& name) const {
        const QAbstractItemModel* model = page()->listView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == name) return r;
        return -1;
    }
    // Goes down through rows by their titles, as clicks do.
    void openPath(const QStringList& titles) {
        for (const QString& title : titles) {
            // The next folder is a page of its own, so a changed pointer tells that the step was
            // made. Waiting for it to appear as well keeps the next lookup from reading a list not
            // yet on screen.
            DebugFileBrowserViewController* before = page();
            const int row = rowNamed(title);
            ASSERT_GE(row, 0) << title.toStdString();
            QListView* list = page()->listView();
            list->setCurrentIndex(list->model()->index(row, 0));
            QTest::keyClick(list, Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return page() != before && page()->isAppeared(); }, 10000))
                << title.toStdString();
        }
    }
    void selectRow(const QString& name) {
        const int row = rowNamed(name);
        ASSERT_GE(row, 0) << name.toStdString();
        page()->listView()->setCurrentIndex(page()->listView()->model()->index(row, 0));
        // Both are needed: the current index says which row a key such as F2 or Delete is for, and
        // the focus makes the key arrive at the list.
        page()->listView()->setFocus();
    }
    // Types into the open prompt's field and presses Done.
    void answerPrompt(const QString& title, const QString& text) {
        ASSERT_TRUE(waitUntil([&] { return alertTitled(title) != nullptr; }, 10000)) << title.toStdString();
        AlertController* prompt = alertTitled(title);
        ASSERT_FALSE(prompt->textFields().isEmpty());
        QLineEdit* field = prompt->textFields().first();
        // The prompt opens with a name already filled in, so that is cleared first. The text then
        // goes in as key presses, which gives the field the same signals as a person's typing.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        ASSERT_TRUE(answerAlert(title, QStringLiteral("Done")));
        pumpEvents(4);
        activateBrowserWindow();
    }
    // A key to the editor with the window active, as a person types it.
    void pressInEditor(DebugTextEditorViewController* editor, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // Qt hands a shortcut such as Ctrl+S only to the active window, and offscreen nothing else
        // makes the window active again after an alert.
        ASSERT_TRUE(activateMainWindow());
        editor->textView()->setFocus();
        QTest::keyClick(editor->textView(), key, modifiers);
    }
    // Goes through the file's context menu and gives null when the editor does not come up. The
    // checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    DebugTextEditorViewController* openEditor(const QString& name) {
        selectRow(name);
        page()->showMenuForRow(rowNamed(name), QPoint(10, 10));
        chooseMenuItem(page()->contextMenu(), QStringLiteral("Edit as text"));
        EXPECT_TRUE(waitUntil([&] { return qobject_cast<DebugTextEditorViewController*>(browser->topViewController()); },
                              10000));
        auto* editor = qobject_cast<DebugTextEditorViewController*>(browser->topViewController());
        if (editor) waitUntil([&] { return editor->isAppeared(); }, 10000);
        EXPECT_TRUE(activateMainWindow());
        if (editor) editor->textView()->setFocus();
        return editor;
    }

    QString documents;
    QString work;
    QString outside;
    QPointer<DebugFileBrowserNavigationController> browser;
};

TEST_F(SupportToolsTest, BrowserListsLocalStorageWithDotfilesAndKeepsProgramFilesGrey) {
    testsupport::writeFile(documents + QStringLiteral("/diagnostics.log"), "log lines");
    testsupport::writeFile(at(QStringLiteral(".dotfile")), "x");
    openBrowser();
    // With local storage the top level has a single row, and the files start one step below it.
    EXPECT_EQ(page()->listView()->model()->rowCount(), 1);
    EXPECT_EQ(rowNamed(QStringLiteral("Local Storage")), 0);
    openPath({QStringLiteral("Local Storage")});
    EXPECT_EQ(page()->title(), QStringLiteral("Local Storage"));
    const int log = rowNamed(QStringLiteral("diagnostics.log"));
    ASSERT_GE(log, 0);
    // The log is listed, but its row lacks the selectable flag, which keeps it from being chosen
    // in the view.
    EXPECT_FALSE(page()->listView()->model()->flags(page()->listView()->model()->index(log, 0)) &
                 Qt::ItemIsSelectable);
    DebugFileBrowserViewController* before = page();
    // Calls the page directly, past the view that would not let the row be chosen. The page must
    // refuse by itself: no new page, no menu and no alert.
    page()->openRow(log);
    page()->showMenuForRow(log, QPoint(10, 10));
    pumpEvents(4);
    EXPECT_EQ(page(), before);
    EXPECT_EQ(page()->contextMenu(), nullptr);
    EXPECT_TRUE(openAlerts().isEmpty());

    openPath({QStringLiteral("support-ui")});
    EXPECT_GE(rowNamed(QStringLiteral(".dotfile")), 0);
    // A file's size is its detail line and what a screen reader says of it.
    const QModelIndex dotfile = page()->listView()->model()->index(rowNamed(QStringLiteral(".dotfile")), 0);
    // The file holds the single letter written above, so its size is that of one byte.
    EXPECT_EQ(dotfile.data(Qt::AccessibleDescriptionRole).toString(), FileManager::fileStyleByteCount(1));
    saveScreenshots(QStringLiteral("file-browser-folder"), browser);
    // Backspace in the list goes up one folder.
    QTest::keyClick(page()->listView(), Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return page()->title() == QStringLiteral("Local Storage"); }, 10000));
}

TEST_F(SupportToolsTest, RenameRefusesNamesThatLeaveTheFolderAndKeepsBlanks) {
    testsupport::writeFile(at(QStringLiteral("x.txt")), "words");
    testsupport::writeFile(at(QStringLiteral("taken.txt")), "other");
    openBrowser();
    openPath({QStringLiteral("Local Storage"), QStringLiteral("support-ui")});
    // From support-ui, "../x" would land in the data folder itself, which is looked at below;
    // "a/b" would name a place in another folder. Both must be refused with an alert.
    for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("a/b")}) {
        selectRow(QStringLiteral("x.txt"));
        QTest::keyClick(page()->listView(), Qt::Key_F2);
        answerPrompt(QStringLiteral("Renaming x.txt"), bad);
        ASSERT_TRUE(answerAlert(QStringLiteral("Invalid Name"), QStringLiteral("OK"))) << bad.toStdString();
    }
    selectRow(QStringLiteral("x.txt"));
    QTest::keyClick(page()->listView(), Qt::Key_F2);
    // A name of blanks alone counts as no answer: no alert appears and the file keeps its name.
    answerPrompt(QStringLiteral("Renaming x.txt"), QStringLiteral("   "));
    pumpEvents(6);
    EXPECT_TRUE(openAlerts().isEmpty());
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("x.txt"))), QByteArray("words"));
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/x")));

    selectRow(QStringLiteral("x.txt"));
    QTest::keyClick(page()->listView(), Qt::Key_F2);
    // Renaming onto an existing file must fail and leave that file's words alone, since replacing
    // it would lose them.
    answerPrompt(QStringLiteral("Renaming x.txt"), QStringLiteral("taken.txt"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Failed."), QStringLiteral("OK")));
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("taken.txt"))), QByteArray("other"));

    selectRow(QStringLiteral("x.txt"));
    QTest::keyClick(page()->listView(), Qt::Key_F2);
    // Blanks around a real name are kept: the file is called " y " with both of them, not "y".
    answerPrompt(QStringLiteral("Renaming x.txt"), QStringLiteral(" y "));
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral(" y "))), QByteArray("words"));
    EXPECT_GE(rowNamed(QStringLiteral(" y ")), 0) << "the page lists again after a change";
}

TEST_F(SupportToolsTest, CopyProposesACopyNameAndDeleteAsksFirst) {
    testsupport::writeFile(at(QStringLiteral("report.txt")), "report bytes");
    openBrowser();
    openPath({QStringLiteral("Local Storage"), QStringLiteral("support-ui")});
    selectRow(QStringLiteral("report.txt"));
    // Shift+F10 opens the menu for the current row from the keyboard, so this also shows that the
    // menu does not need a mouse.
    QTest::keyClick(page()->listView(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(page()->contextMenu(), nullptr);
    QStringList titles;
    for (QAction* action : page()->contextMenu()->actions()) titles << action->text();
    // Compares the whole list, so an item added, missing or moved fails the test.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Preview"), QStringLiteral("Edit as text"), QStringLiteral("Copy"),
                                   QStringLiteral("Rename"), QStringLiteral("Delete")}));
    saveScreenshots(QStringLiteral("file-browser-menu"), browser, page()->contextMenu());
    chooseMenuItem(page()->contextMenu(), QStringLiteral("Copy"));
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Copying report.txt")) != nullptr; }, 10000));
    // The addition goes after the extension, which gives "report.txt (Copy)" and not "report
    // (Copy).txt".
    EXPECT_EQ(alertTitled(QStringLiteral("Copying report.txt"))->textFields().first()->text(),
              QStringLiteral("report.txt (Copy)"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Copying report.txt"), QStringLiteral("Done")));
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("report.txt (Copy)"))), QByteArray("report bytes"));

    selectRow(QStringLiteral("report.txt (Copy)"));
    QTest::keyClick(page()->listView(), Qt::Key_Delete);
    const QString question = QStringLiteral("Delete\n'report.txt (Copy)'?");
    ASSERT_TRUE(waitUntil([&] { return alertTitled(question) != nullptr; }, 10000));
    // Return gives the safe answer.
    QTest::keyClick(alertTitled(question)->focusWidget() ? alertTitled(question)->focusWidget() : alertTitled(question),
                    Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return alertTitled(question) == nullptr; }, 10000));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("report.txt (Copy)"))));
    // The refused question left the row current, so Delete asks about the same file again without
    // a new selection.
    QTest::keyClick(page()->listView(), Qt::Key_Delete);
    ASSERT_TRUE(answerAlert(question, QStringLiteral("Yes, delete!")));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("report.txt (Copy)")))) << QDir(work).entryList().join(QLatin1Char('|')).toStdString();
    // The browser remembers that files were changed, here by the copy and the deletion.
    EXPECT_TRUE(browser->filesChanged());
}

TEST_F(SupportToolsTest, ALinkLeadingOutIsRefusedToOpenAndDeletedAsALink) {
    // A link inside the data folder that leads to the sentinel's folder outside it.
    QFile::link(outside, at(QStringLiteral("home")));
    openBrowser();
    openPath({QStringLiteral("Local Storage"), QStringLiteral("support-ui")});
    DebugFileBrowserViewController* before = page();
    // Refused with an alert, and the page on top is still the same object, so nothing was opened
    // behind it.
    page()->openRow(rowNamed(QStringLiteral("home")));
    ASSERT_TRUE(answerAlert(QStringLiteral("Outside Penmoor's Folders"), QStringLiteral("OK")));
    EXPECT_EQ(page(), before);
    selectRow(QStringLiteral("home"));
    QTest::keyClick(page()->listView(), Qt::Key_Delete);
    ASSERT_TRUE(answerAlert(QStringLiteral("Delete\n'home'?"), QStringLiteral("Yes, delete!")));
    // Asks about the link itself, because exists() follows a link and tells about its target. The
    // target's file is read next, to show that the deletion did not go through the link.
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("home"))).isSymLink());
    EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/keep.txt")), QByteArray("sentinel"));
}

TEST_F(SupportToolsTest, EditorSavesExactlyTheTypedBytesAndKeepsTheMode) {
    // The two bytes c3 a9 are one letter in UTF-8, so the test covers text where bytes and
    // characters differ in number.
    testsupport::writeFile(at(QStringLiteral("notes.txt")), "caf\xc3\xa9\n");
    ::chmod(QFile::encodeName(at(QStringLiteral("notes.txt"))).constData(), 0640);
    testsupport::writeFile(at(QStringLiteral("empty.txt")), "");
    openBrowser();
    openPath({QStringLiteral("Local Storage"), QStringLiteral("support-ui")});
    DebugTextEditorViewController* editor = openEditor(QStringLiteral("notes.txt"));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->textView()->isReadOnly());
    // The end lies after the final line break, so what is typed starts a second line.
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), QStringLiteral("more "));
    // What an input method gives for a character no key has.
    editor->textView()->textCursor().insertText(QStringLiteral("\u2603"));
    saveScreenshots(QStringLiteral("text-editor"), browser);
    pressInEditor(editor, Qt::Key_S, Qt::ControlModifier);
    pumpEvents(4);
    EXPECT_TRUE(openAlerts().isEmpty());
    // The character U+2603 becomes the bytes e2 98 83. Nothing follows them: the save adds no line
    // break of its own at the end.
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("notes.txt"))), QByteArray("caf\xc3\xa9\nmore \xe2\x98\x83"));
    struct stat st {};
    ::stat(QFile::encodeName(at(QStringLiteral("notes.txt"))).constData(), &st);
    // The mask keeps the permission bits and drops those for the file type, which st_mode also
    // holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    pressInEditor(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DebugFileBrowserViewController*>(browser->topViewController()); },
                          10000));

    editor = openEditor(QStringLiteral("empty.txt"));
    ASSERT_NE(editor, nullptr);
    // Saving an empty text writes zero bytes, and that must not be taken for a failed write.
    pressInEditor(editor, Qt::Key_S, Qt::ControlModifier);
    pumpEvents(4);
    EXPECT_TRUE(openAlerts().isEmpty()) << "an empty file saves";
}

TEST_F(SupportToolsTest, EditorNeverRewritesTextItCannotKeep) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readOnly;
    };
    // Qt's text editor gives carriage returns, line separators and no-break spaces back as other
    // characters, so a save would change such files though nobody typed. They open read-only, and
    // the plain one shows that ordinary text stays editable. The literals are split before "b"
    // because b is a hex digit and would join the escape in front of it.
    const Case cases[] = {
        {"picture.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 14), true},
        {"windows.txt", "one\r\ntwo\r\n", true},
        {"separator.txt", "a\xe2\x80\xa8" "b", true},
        // The editor gives a no-break space back as a blank: never written back.
        {"nbsp.txt", "a\xc2\xa0" "b", true},
        {"plain.txt", "plain words\n", false},
    };
    for (const Case& c : cases) testsupport::writeFile(at(QString::fromUtf8(c.name)), c.bytes);
    openBrowser();
    openPath({QStringLiteral("Local Storage"), QStringLiteral("support-ui")});
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Taken before the file is opened. Comparing it later shows that a refused save did not
        // write at all, not even the same bytes.
        const QDateTime before = QFileInfo(at(name)).lastModified();
        DebugTextEditorViewController* editor = openEditor(name);
        ASSERT_NE(editor, nullptr) << c.name;
        EXPECT_EQ(editor->textView()->isReadOnly(), c.readOnly) << c.name;
        if (c.readOnly) {
            EXPECT_TRUE(editor->notice()->isVisible()) << c.name;
            pressInEditor(editor, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(answerAlert(QStringLiteral("Data failed to save."), QStringLiteral("OK"))) << c.name;
            EXPECT_EQ(testsupport::readFile(at(name)), c.bytes) << c.name;
            EXPECT_EQ(QFileInfo(at(name)).lastModified(), before) << c.name;
        } else {
            // Saving without an edit must give back the same bytes, including the line break at
            // the end.
            pressInEditor(editor, Qt::Key_S, Qt::ControlModifier);
            pumpEvents(4);
            EXPECT_EQ(testsupport::readFile(at(name)), c.bytes) << c.name;
        }
        if (QString::fromUtf8(c.name) == QStringLiteral("picture.png")) {
            // U+FFFD is what decoding puts in place of bytes that are not valid UTF-8, so the
            // picture is shown as damaged text and not left blank.
            EXPECT_TRUE(editor->textView()->toPlainText().contains(QChar(0xFFFD)));
        }
        // Back to the list before the next file, because openEditor picks its row on the page that
        // is on top.
        pressInEditor(editor, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil(
            [&] { return qobject_cast<DebugFileBrowserViewController*>(browser->topViewController()); }, 10000));
    }
}

TEST_F(SupportToolsTest, EditorGivesAnErrorForAFifoOrAVanishedFile) {
    // Opening a pipe for reading normally waits until someone writes to it, so an editor that
    // simply opened this one would hang the window.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe"))).constData(), 0600), 0);
    testsupport::writeFile(at(QStringLiteral("gone.txt")), "soon gone");
    openBrowser();
    openPath({QStringLiteral("Local Storage"), QStringLiteral("support-ui")});
    for (const QString& name : {QStringLiteral("pipe"), QStringLiteral("gone.txt")}) {
        selectRow(name);
        page()->showMenuForRow(rowNamed(name), QPoint(10, 10));
        // Removed while its menu is open, so the row was real when it was chosen and the file is
        // missing only when the editor comes to read it.
        if (name == QStringLiteral("gone.txt")) QFile::remove(at(name));
        chooseMenuItem(page()->contextMenu(), QStringLiteral("Edit as text"));
        ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Error.")) != nullptr; }, 10000))
            << name.toStdString();
        EXPECT_EQ(alertTitled(QStringLiteral("Error."))->message(), QStringLiteral("Could not process file."));
        ASSERT_TRUE(answerAlert(QStringLiteral("Error."), QStringLiteral("OK")));
        EXPECT_TRUE(waitUntil(
            [&] { return qobject_cast<DebugFileBrowserViewController*>(browser->topViewController()); }, 10000));
        // Lists the folder again, so that the next round picks its row from what is there now.
        page()->loadContents();
    }
}

TEST_F(SupportToolsTest, AdvancedPageRowsWorkAndTheConsoleAsksForAReload) {
    SettingsPagesTest::openPage(AdvancedPage::kPageId);
    ASSERT_NE(row(0, 0), nullptr);
    EXPECT_EQ(row(0, 0)->mainLabel()->text(), QStringLiteral("Developer Mode"));
    EXPECT_EQ(row(0, 1)->mainLabel()->text(), QStringLiteral("Advanced Operations"));
    EXPECT_EQ(row(0, 2)->mainLabel()->text(), QStringLiteral("Clear Cache & Logs"));
    EXPECT_EQ(row(1, 0)->mainLabel()->text(), QStringLiteral("Location Services for Weather..."));
    EXPECT_EQ(row(2, 0)->mainLabel()->text(), QStringLiteral("Get Beta Releases"));
    saveScreenshots(QStringLiteral("advanced-page"), sheet());

    // The switch writes straight to the stored setting, which is read back without closing the
    // page.
    clickSwitch(0, 0);
    EXPECT_EQ(stored("allowDebuggingViaInterface"), QVariant(true));

    // Checked beforehand, so that the true value seen after the console was opened and cancelled
    // can only come from that.
    ASSERT_FALSE(home()->requiresFullReload());
    clickRow(0, 1);
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Advanced Operations")) != nullptr; }, 10000));
    saveScreenshots(QStringLiteral("advanced-console"), sheet(), alertTitled(QStringLiteral("Advanced Operations")));
    ASSERT_TRUE(answerAlert(QStringLiteral("Advanced Operations"), QStringLiteral("Cancel")));
    EXPECT_TRUE(home()->requiresFullReload()) << "closing the settings reopens the journal whatever was done";

    clickRow(0, 1);
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Advanced Operations")) != nullptr; }, 10000));
    // The console takes its command as text; this one opens a second prompt with a field for the
    // key and one for the value.
    QTest::keyClicks(alertTitled(QStringLiteral("Advanced Operations"))->textFields().first(),
                     QStringLiteral("Settings_Edit"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Advanced Operations"), QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Dev Settings Editor")) != nullptr; }, 10000));
    AlertController* editor = alertTitled(QStringLiteral("Dev Settings Editor"));
    // The key is typed between dollar signs and stored without them: "$prefersSplitView$" sets
    // prefersSplitView. The typed word "false" is stored as a boolean, not as text, which the last
    // check of the test relies on.
    QTest::keyClicks(editor->textFields().at(0), QStringLiteral("$prefersSplitView$"));
    QTest::keyClicks(editor->textFields().at(1), QStringLiteral("false"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Dev Settings Editor"), QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Key-Value Pair Set!")) != nullptr; }, 10000));
    EXPECT_EQ(alertTitled(QStringLiteral("Key-Value Pair Set!"))->message(), QStringLiteral("prefersSplitView=false"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Key-Value Pair Set!"), QStringLiteral("OK")));
    EXPECT_EQ(stored("prefersSplitView"), QVariant(false));
}

TEST_F(SupportToolsTest, GenerateDummyRunsOnlyInDeveloperModeAndEndsInThePicker) {
    const QString diary = EntryV3::diaryBaseURL(EntryV3::localRootURL());
    // Lists the folder again at each call, so the same question can be asked before and after the
    // command.
    auto generated = [&] {
        return QDir(diary).entryList({QStringLiteral("GENERATED-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const QStringList before = generated();
    SettingsPagesTest::openPage(AdvancedPage::kPageId);
    // Off comes first. The mode changes while the page stays open, so the command has to look at
    // the setting when it is run and not when the page was made.
    for (const bool developerMode : {false, true}) {
        UserDefaults::standard().set(QStringLiteral("allowDebuggingViaInterface"), developerMode);
        clickRow(0, 1);
        ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Advanced Operations")) != nullptr; }, 10000));
        QTest::keyClicks(alertTitled(QStringLiteral("Advanced Operations"))->textFields().first(),
                         QStringLiteral("generate_dummy"));
        ASSERT_TRUE(answerAlert(QStringLiteral("Advanced Operations"), QStringLiteral("OK")));
        if (!developerMode) {
            // Gives a wrongly started job the time to show an alert, before the absence of one is
            // taken as the result.
            pumpEvents(10);
            EXPECT_TRUE(openAlerts().isEmpty());
            EXPECT_EQ(generated(), before);
            continue;
        }
        // The window keeps working while the journal is made.
        ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Generating...")) != nullptr; }, 10000));
        // Making the journal can take long on a slow machine, hence the limit of two minutes; the
        // wait ends as soon as the picker opens.
        ASSERT_TRUE(waitUntil([&] { return launch->pickers > 0; }, 120000)) << "the picker never opened";
        // Counted against the folders found at the start, so that journals generated earlier do
        // not disturb the result.
        EXPECT_EQ(generated().size(), before.size() + 1);
        EXPECT_EQ(launch->presentedViewController(), nullptr) << "the settings stay open";
    }
    // Removes only what this test made and leaves the folders that were there before it.
    for (const QString& name : generated())
        if (!before.contains(name)) QDir(diary + QLatin1Char('/') + name).removeRecursively();
}

// Receives the addresses QDesktopServices would open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // The addresses in the order they arrive, so a test can check both which one was opened and
    // how often.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name through the meta-object. That is why the class needs
    // Q_OBJECT and this source includes its own moc output at the end.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(SupportToolsTest, BetaReleasesOpenTheConfiguredPageOrStayOff) {
    BuildSettings::Values values = BuildSettings::configured();
    // Without an address the row is switched off, and its tool tip says that the setting is
    // missing.
    values.betaProgrammeURL = QUrl();
    BuildSettings::setForTesting(values);
    SettingsPagesTest::openPage(AdvancedPage::kPageId);
    EXPECT_FALSE(row(2, 0)->isEnabled());
    EXPECT_EQ(row(2, 0)->toolTip(), BuildSettings::notSetText());

    values.betaProgrammeURL = QUrl(QStringLiteral("https://example.org/beta"));
    BuildSettings::setForTesting(values);
    OpenedLinks links;
    // Takes over https links for the time of the test, so the click is recorded here and no
    // browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    // The rows were filled while no address was set, so the table is read again to pick up the new
    // one.
    shownPage()->tableView()->reloadData();
    pumpEvents(4);
    ASSERT_TRUE(row(2, 0)->isEnabled());
    clickRow(2, 0);
    // The handler points to a local object and has to be removed before that object goes out of
    // scope. The line below ends the override of the build settings, which would otherwise last
    // into other tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    BuildSettings::setForTesting(std::nullopt);
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/beta"))});
}

TEST_F(SupportToolsTest, ClearCacheAndLogsRemovesOnlyWhatItNames) {
    const QString temp = Paths::temporaryDirectory();
    testsupport::writeFile(temp + QStringLiteral("/scratch/file"), "x");
    // A link out of the temporary folder to the sentinel. Clearing must remove the link and not
    // what it leads to, which tear-down checks by reading the sentinel.
    QFile::link(outside, temp + QStringLiteral("/out"));
    // Four logs of which only the first two are to go. The other two show that the clearing works
    // by exact names and does not take every .log file.
    for (const char* name : {"systemSnapshot.log", "directoryInfo.log", "other.log", "diagnostics.log"})
        testsupport::writeFile(documents + QLatin1Char('/') + QString::fromLatin1(name), "log");
    SettingsPagesTest::openPage(AdvancedPage::kPageId);
    clickRow(0, 2);
    ASSERT_TRUE(answerAlert(QStringLiteral("Cache & Logs Cleared"), QStringLiteral("OK")));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    // The folder itself stays while its contents go. Hidden and system entries are asked for too,
    // so that a leftover which a plain listing passes over still fails the test.
    EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/systemSnapshot.log")));
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/directoryInfo.log")));
    EXPECT_TRUE(QFileInfo::exists(documents + QStringLiteral("/other.log")));
    EXPECT_TRUE(QFileInfo::exists(documents + QStringLiteral("/diagnostics.log")));
    // This file is outside the test's own folder and survives the clearing by design, so it is
    // removed by hand.
    QFile::remove(documents + QStringLiteral("/other.log"));
}

TEST_F(SupportToolsTest, WeatherLocationRowAsksFirstThenShowsTheAnswer) {
    OpenWeatherAPI& api = openWeatherAPI();
    // Made for the length of the test on the same API object that the row works with, so the
    // question has something to show it.
    WeatherLocationPrompt prompt(api);
    // Forgetting any earlier answer puts the access back to not determined, the state in which the
    // row asks instead of telling.
    UserDefaults::standard().remove(OpenWeatherAPI::locationAccessKey);
    ASSERT_TRUE(api.locationAccessNotDetermined());
    SettingsPagesTest::openPage(AdvancedPage::kPageId);
    clickRow(1, 0);
    // The question is the program's one location prompt.
    ASSERT_TRUE(waitUntil([&] {
        // Recognised by its Allow button and not by a title, so the test does not depend on how
        // the question is worded.
        for (AlertController* alert : openAlerts())
            for (const AlertAction& action : alert->actions())
                if (action.title() == QStringLiteral("Allow")) return true;
        return false;
    }, 10000));
    for (AlertController* alert : openAlerts())
        for (int i = 0; i < alert->actions().size(); ++i)
            if (alert->actions()[i].title() == QStringLiteral("Allow")) alert->triggerAction(i);
    ASSERT_TRUE(waitUntil([&] { return api.locationAccessAllowed(); }, 10000));
    pumpEvents(6);
    // With an answer stored, the same row no longer asks: it shows the status in an alert.
    clickRow(1, 0);
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Location Services for Weather")) != nullptr; }, 10000));
    EXPECT_EQ(alertTitled(QStringLiteral("Location Services for Weather"))->message(), QStringLiteral("Status: Allowed"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Location Services for Weather"), QStringLiteral("OK")));
    // Removed again, so that the permission given here is not found by a later test.
    UserDefaults::standard().remove(OpenWeatherAPI::locationAccessKey);
}

}  // namespace

#include "SupportToolsTests.moc"
