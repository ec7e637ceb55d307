// The menu bar of the real main window, driven by its keys and actions over a
// real journal: enabled states, the commands, the locked state, the entry-page
// commands through the focus chain, and screenshots with the View menu open.

#include "MainWindowTestSupport.h"

#include "core/KeychainService.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/SecretStore.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

namespace {

// Adds short ways to the pager, the timeline and the shown page. The widgets are looked up at each
// call, so nothing here holds a pointer from an earlier screen.
class MenuBarTest : public MainWindowFixture {
protected:
    // Some tests store a passcode hash, which lives in the secret store and not in the window. It
    // is removed here so that the next test starts without a passcode, and before the base class
    // takes its own parts down.
    void TearDown() override {
        SecretStore::remove(QStringLiteral("AppPasswordHash"), KeychainService::account);
        MainWindowFixture::TearDown();
    }
    EntryPageViewControllerV3* pager() const { return shownPager(); }
    TimelineViewControllerV3* timeline() const { return window->findChild<TimelineViewControllerV3*>(); }
    // A closed sheet leaves no active window offscreen; a desktop gives the
    // main window its activation back.
    void focusTimeline() {
        // A widget reports the focus only while its window is active, so the window must be
        // activated first. A failed assertion leaves this helper and not the test that called it.
        activate();
        TimelineListView* list = timeline()->tableView();
        list->setFocus(Qt::OtherFocusReason);
        pumpEvents();
        ASSERT_TRUE(list->hasFocus());
    }
    // Gives null when the pager shows no controller, or one that is not an entry page, so callers
    // check the result before using it.
    EntryContentViewControllerV3* shownPage() const {
        return qobject_cast<EntryContentViewControllerV3*>(pager()->viewControllers().value(0));
    }
};

// The menus are compared in full and in order, so an added, moved or renamed command must be
// entered here too.
TEST_F(MenuBarTest, EveryCommandSitsInItsMenuWithItsKeys) {
    openJournal(1);
    const struct {
        const char* menu;
        QStringList texts;
    } menus[] = {
        {"fileMenu", {"New Entry", "Delete Entry", "", "Import Backup...", "Export...", "", "Quit"}},
        {"editMenu",
         {"Edit Entry Text", "Edit Entry Metadata", "", "Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All", "",
          "Find...", "", "Settings..."}},
        {"viewMenu",
         {"Refresh Journal", "Refresh Selected Entry", "", "Previous Entry Page", "Next Entry Page", "", "Lock App"}},
        {"helpMenu", {"Tutorial", "", "About Penmoor"}},
    };
    for (const auto& m : menus) {
        QMenu* shown = menu()->menu(QString::fromLatin1(m.menu));
        ASSERT_NE(shown, nullptr) << m.menu;
        QStringList texts;
        // A separator is recorded as an empty string, which is how the expected lists mark it.
        for (QAction* a : shown->actions()) texts << (a->isSeparator() ? QString() : a->text());
        EXPECT_EQ(texts, m.texts) << m.menu;
    }
    const struct {
        const char* action;
        QKeySequence keys;
        // Only the two page commands repeat while their keys are held; the others run once per
        // press.
        bool autoRepeat;
    } keys[] = {
        {"newEntryAction", QKeySequence(Qt::CTRL | Qt::Key_N), false},
        {"deleteEntryAction", QKeySequence(Qt::CTRL | Qt::Key_Backspace), false},
        {"quitAction", QKeySequence(Qt::CTRL | Qt::Key_Q), false},
        {"exportAction", QKeySequence(Qt::CTRL | Qt::Key_E), false},
        {"editEntryTextAction", QKeySequence(Qt::CTRL | Qt::Key_Return), false},
        {"editEntryMetadataAction", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return), false},
        {"undoAction", QKeySequence(Qt::CTRL | Qt::Key_Z), false},
        {"redoAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), false},
        {"cutAction", QKeySequence(Qt::CTRL | Qt::Key_X), false},
        {"copyAction", QKeySequence(Qt::CTRL | Qt::Key_C), false},
        {"pasteAction", QKeySequence(Qt::CTRL | Qt::Key_V), false},
        {"selectAllAction", QKeySequence(Qt::CTRL | Qt::Key_A), false},
        {"findAction", QKeySequence(Qt::CTRL | Qt::Key_F), false},
        {"settingsAction", QKeySequence(Qt::CTRL | Qt::Key_Comma), false},
        {"refreshJournalAction", QKeySequence(Qt::CTRL | Qt::Key_R), false},
        {"refreshSelectedEntryAction", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), false},
        {"previousEntryPageAction", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), true},
        {"nextEntryPageAction", QKeySequence(Qt::CTRL | Qt::Key_BracketRight), true},
        {"lockAppAction", QKeySequence(Qt::CTRL | Qt::Key_L), false},
    };
    for (const auto& k : keys) {
        QAction* a = action(k.action);
        ASSERT_NE(a, nullptr) << k.action;
        // Only the first shortcut is compared here; an action may answer to more, as redo does
        // below.
        EXPECT_EQ(a->shortcut(), k.keys) << k.action;
        EXPECT_EQ(a->autoRepeat(), k.autoRepeat) << k.action;
    }
    // Redo answers to both keys people use for it.
    EXPECT_TRUE(action("redoAction")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    // The page commands in the menu are the shown pager's own actions.
    ASSERT_NE(pager(), nullptr);
    // The pointers are compared, so the menu must hold the pager's own actions and not copies with
    // the same text.
    EXPECT_EQ(action("nextEntryPageAction"), pager()->nextEntryPageAction);
    EXPECT_EQ(action("previousEntryPageAction"), pager()->previousEntryPageAction);
}

// A row's name gives the journal, the selection, the passcode and whether the app is locked. Each
// row changes only what it needs on top of the row before, so the rows cannot be reordered or run
// alone.
TEST_F(MenuBarTest, EnabledStatesFollowTheJournalTheSelectionAndTheLock) {
    openJournal(2);
    const QString otherJournal = QStringLiteral("Other");
    // The second journal gets an entry while the first stays current; it comes into play only in
    // the fifth row.
    EntryV3::newEntry(otherJournal);
    const struct {
        const char* row;
        std::function<void()> setUp;
        bool newEntry, deleteEntry, refresh, refreshSelected, lock, settings;
    } rows[] = {
        {"current / none / none / no", [] {}, true, false, true, false, false, true},
        {"current / none / read failed / no",
         [] {
             // These bytes are not valid UTF-8, so the stored hash cannot be read as text. Lock
             // App is still enabled: a failed read is not taken to mean that there is no passcode.
             // The length is given so that the final zero byte counts.
             ASSERT_EQ(SecretStore::write(QStringLiteral("AppPasswordHash"), KeychainService::account,
                                          QByteArray("\xff\xfe\x00", 3))
                           .status,
                       SecretStore::Status::success);
         },
         true, false, true, false, true, true},
        {"current / entry / set / no",
         [this] {
             // The unreadable value is cleared before a proper hash is stored. Selecting an entry
             // then enables the commands for deleting and refreshing it.
             SecretStore::remove(QStringLiteral("AppPasswordHash"), KeychainService::account);
             ASSERT_TRUE(VCManager::storePasswordHash(QStringLiteral("hash")));
             selectEntry(0);
         },
         true, true, true, true, true, true},
        {"current / entry / set / yes", [] { VCManager::setAppLocked(true); }, false, false, false, false, false, true},
        {"another than current / left / none / no",
         [&] {
             // The selection is left over from the third row. With another journal current, that
             // entry can still be refreshed but not deleted, and no new entry can be made.
             VCManager::setAppLocked(false);
             ASSERT_TRUE(VCManager::storePasswordHash(std::nullopt));
             EntryV3::setCurrentDiaryGroup(otherJournal);
         },
         false, false, false, true, false, true},
        {"none loaded / none / none / no",
         [] {
             // The current journal matches again, but with no entries loaded everything except the
             // settings is disabled.
             EntryV3::setCurrentDiaryGroup(QStringLiteral("Default"));
             model().unloadEntries();
         },
         false, false, false, false, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        r.setUp();
        // The states are read only after the pending work has settled, as the menu may follow a
        // change with some delay.
        settle();
        EXPECT_EQ(action("newEntryAction")->isEnabled(), r.newEntry);
        EXPECT_EQ(action("deleteEntryAction")->isEnabled(), r.deleteEntry);
        EXPECT_EQ(action("refreshJournalAction")->isEnabled(), r.refresh);
        EXPECT_EQ(action("refreshSelectedEntryAction")->isEnabled(), r.refreshSelected);
        EXPECT_EQ(action("lockAppAction")->isEnabled(), r.lock);
        // Settings stay enabled in every row, even while locked, because the command answers with
        // an alert then.
        EXPECT_EQ(action("settingsAction")->isEnabled(), r.settings);
    }
}

// The same keys are tried locked and unlocked. Only the locked press brings an alert, and neither
// leaves another screen on top.
TEST_F(MenuBarTest, SettingsKeysSayWhyNoSettingsOpenWhileLocked) {
    openJournal(1);
    VCManager::setAppLocked(true);
    settle();
    focusTimeline();
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Unavailable")));
    EXPECT_EQ(shownAlert()->message(), QStringLiteral("You must unlock the app first to perform this action."));
    EXPECT_EQ(shownAlert()->actions().value(0).title(), QStringLiteral("OK"));
    // The alert must be gone before the top screen is checked, or it could be mistaken for a
    // screen that opened.
    shownAlert()->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return shownAlert() == nullptr; }));
    EXPECT_NE(qobject_cast<MainSplitViewControllerV3*>(topScreen()), nullptr) << "no settings screen";

    // Unlocked, the keys ask for the settings; these tests run without the
    // settings screens, so nothing opens and no alert comes.
    VCManager::setAppLocked(false);
    settle();
    focusTimeline();
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The events are run so that a late alert would have time to show before its absence is
    // checked.
    pumpEvents(6);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_NE(qobject_cast<MainSplitViewControllerV3*>(topScreen()), nullptr);
}

// The commands are tried as keys and as direct calls, since a disabled action stops only the first
// kind.
TEST_F(MenuBarTest, CommandsWhileLockedDoNothing) {
    openJournal(2);
    // With an entry selected before locking, the delete command has a target, so only the lock can
    // be what stops it.
    selectEntry(0);
    VCManager::setAppLocked(true);
    settle();
    focusTimeline();
    const qsizetype before = entryFolders();
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
          QKeySequence(Qt::CTRL | Qt::Key_BracketRight), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        typeKeys(keys);
    }
    for (const char* name : {"newEntryAction", "deleteEntryAction", "refreshJournalAction", "refreshSelectedEntryAction",
                             "editEntryTextAction", "editEntryMetadataAction", "nextEntryPageAction",
                             "previousEntryPageAction"}) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
    // Run directly, as keys caught before a rebuild would.
    AppDelegate::shared()->kbNewEntry();
    // These calls pass by the enabled state of the actions, so the commands must refuse by
    // themselves while locked.
    AppDelegate::shared()->kbDelEntry();
    pumpEvents(6);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(entryFolders(), before);
    EXPECT_EQ(model().selectedIndex(), std::optional<qint64>(0));
}

// The same keys mean two things depending on the focus: on the timeline they ask before deleting
// the entry, and in a text field they delete the word before the cursor.
TEST_F(MenuBarTest, DeleteKeysAskFirstOnTheTimelineAndDeleteAWordInATextField) {
    openJournal(2);
    selectEntry(0);
    focusTimeline();
    const qsizetype before = entryFolders();
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Delete Entry?")));
    const QList<AlertAction> choices = shownAlert()->actions();
    // The button is found by its title and its distance from the start gives the index
    // triggerAction wants, so the test does not depend on the order of the buttons.
    const auto cancel = std::find_if(choices.begin(), choices.end(),
                                     [](const AlertAction& a) { return a.title() == QStringLiteral("Cancel"); });
    ASSERT_NE(cancel, choices.end());
    shownAlert()->triggerAction(int(cancel - choices.begin()));
    ASSERT_TRUE(waitUntil([&] { return shownAlert() == nullptr; }));
    EXPECT_EQ(entryFolders(), before);

    // In a text field of the same window the keys stay the word deletion.
    activate();
    // As a child of the timeline the field belongs to the same window, where the menu's shortcut
    // is live, and Qt deletes it with its parent.
    auto* field = new QLineEdit(timeline());
    field->setText(QStringLiteral("lake shore"));
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    // The cursor goes to the end without selecting anything, so the keys remove "shore" and leave
    // "lake " with its blank.
    field->end(false);
    pumpEvents();
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ(field->text(), QStringLiteral("lake "));
    pumpEvents(6);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(entryFolders(), before);
}

// The action does not repeat, so a held key counts as one press however many repeats follow.
TEST_F(MenuBarTest, HeldNewEntryKeysMakeOneEntry) {
    openJournal(1);
    focusTimeline();
    const qsizetype before = entryFolders();
    QWidget* target = QApplication::focusWidget();
    // The last argument marks a repeat: one real press, four repeated ones, then the release.
    QTest::simulateEvent(target, true, Qt::Key_N, Qt::ControlModifier, QString(), false);
    for (int i = 0; i < 4; ++i) QTest::simulateEvent(target, true, Qt::Key_N, Qt::ControlModifier, QString(), true);
    QTest::simulateEvent(target, false, Qt::Key_N, Qt::ControlModifier, QString(), false);
    ASSERT_TRUE(waitUntil([&] { return entryFolders() == before + 1; }));
    // More events are run before counting again, since a second entry could still appear after the
    // wait has ended.
    pumpEvents(10);
    EXPECT_EQ(entryFolders(), before + 1);
    // The new entry is selected.
    EXPECT_TRUE(model().selectedIndex().has_value());
}

TEST_F(MenuBarTest, RefreshCommandsReloadAndReselect) {
    struct SelectionCounter : VCEntryDataSourceUiDelegate {
        // Each pair holds the new index first and the old one second, the order in which the
        // callback receives them.
        QList<std::pair<std::optional<qint64>, std::optional<qint64>>> selections;
        void entryDataSourceSelectionDidChange(VCEntryDataSource&, const EntryV3::Ptr&, std::optional<qint64> to,
                                               std::optional<qint64> from) override {
            selections.append({to, from});
        }
    } counter;
    openJournal(2);
    selectEntry(1);
    focusTimeline();
    // A folder made behind the model's back shows after Ctrl+R.
    EntryV3::newEntry(QStringLiteral("Default"));
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_R));
    // The count alone is not enough, because the commands that follow need the load to be over as
    // well.
    ASSERT_TRUE(waitUntil([] { return model().entries().size() == 3 && !model().isLoadingData(); }));
    selectEntry(0);
    model().addUiDelegate(&counter);
    pumpEvents();
    // Notices from the earlier selection are run through and dropped, so that what is counted
    // comes from the refresh alone.
    counter.selections.clear();
    typeKeys(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    ASSERT_TRUE(waitUntil([&] { return !counter.selections.isEmpty(); }));
    // Exactly one notice is wanted, from index 0 to index 0: the entry is shown anew without
    // passing through an empty selection.
    ASSERT_EQ(counter.selections.size(), 1);
    EXPECT_EQ(counter.selections[0].first, std::optional<qint64>(0)) << "the same entry, shown anew";
    EXPECT_EQ(counter.selections[0].second, std::optional<qint64>(0));
    EXPECT_EQ(model().selectedIndex(), std::optional<qint64>(0));
    // The model was given the address of this local object, so the counter is taken off before it
    // goes out of scope.
    model().removeUiDelegate(&counter);
}

// The lock takes effect at once, while the passcode screen may come later and is waited for.
TEST_F(MenuBarTest, LockKeysWithAPasscodeLockAndShowThePasscodeScreen) {
    openJournal(1);
    ASSERT_TRUE(VCManager::storePasswordHash(QStringLiteral("hash")));
    // The stored hash enables Lock App only after the menu has caught up; pressed earlier, the
    // keys would do nothing.
    settle();
    ASSERT_TRUE(action("lockAppAction")->isEnabled());
    focusTimeline();
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_TRUE(VCManager::appLocked());
    // The top screen may be null for a moment while screens change, so it is tested before its
    // name is read.
    ASSERT_TRUE(waitUntil([&] { return topScreen() && topScreen()->objectName() == QStringLiteral("Passcode"); }));
    settle();
    EXPECT_FALSE(action("lockAppAction")->isEnabled());
    EXPECT_FALSE(action("newEntryAction")->isEnabled());
}

// The lock command's state follows changes made by the program and changes made directly in the
// secret store. The second kind reaches the menu only through a rebuild and the answer that
// follows it.
TEST_F(MenuBarTest, LockFollowsThePasscodeWithoutWaitingOnTheKeyring) {
    openJournal(1);
    settle();
    // The same action is watched through every rebuild below, so a rebuild must keep this object
    // and not replace it.
    QAction* lock = action("lockAppAction");
    ASSERT_FALSE(lock->isEnabled());

    // Set and removed by the program itself.
    ASSERT_TRUE(VCManager::storePasswordHash(QStringLiteral("hash")));
    EXPECT_TRUE(waitUntil([&] { return lock->isEnabled(); }));
    // Storing no hash is how the passcode is removed.
    ASSERT_TRUE(VCManager::storePasswordHash(std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return !lock->isEnabled(); }));

    // Changed behind the program's back: a rebuild keeps the last answer, as
    // it does not ask the keyring itself, and takes the new one when it comes.
    const QString service = QStringLiteral("AppPasswordHash");
    // Writing straight to the store passes by VCManager, so the program gets no word of the
    // change.
    ASSERT_EQ(SecretStore::writeText(service, KeychainService::account, QStringLiteral("hash")).status,
              SecretStore::Status::success);
    menu()->rebuild();
    // Read straight after the rebuild, with no events run, the state must still be the old one.
    // The wait on the next line runs events and lets the new answer in.
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return lock->isEnabled(); }));

    ASSERT_EQ(SecretStore::remove(service, KeychainService::account).status, SecretStore::Status::success);
    menu()->rebuild();
    // The same holds in the other direction: the command stays enabled until the answer that the
    // hash is gone arrives.
    EXPECT_TRUE(lock->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return !lock->isEnabled(); }));
}

// The editing commands need the focus in an entry page, while the page commands need only the
// shown pager. The test moves from the timeline to a page and back to show both.
TEST_F(MenuBarTest, EntryPageCommandsGoToThePageWithTheFocus) {
    openJournal(3);
    focusTimeline();
    // From the timeline no entry page answers the editing commands.
    EXPECT_FALSE(action("editEntryTextAction")->isEnabled());
    EXPECT_FALSE(action("editEntryMetadataAction")->isEnabled());
    // The page commands work wherever the focus is while the pager shows.
    EXPECT_TRUE(action("nextEntryPageAction")->isEnabled());
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    // Both the selection and the end of the turn are awaited, as the next step uses the page that
    // the turn brings in.
    ASSERT_TRUE(waitUntil([&] { return model().selectedIndex().has_value() && !pager()->isTurning(); }));
    const std::optional<qint64> first = model().selectedIndex();
    settle();

    // Focus in the page's text: Ctrl+Return starts and ends the editing.
    EntryContentViewControllerV3* page = shownPage();
    ASSERT_NE(page, nullptr);
    // The focus goes to the page and not to its text, so the edit has not started when the keys
    // are typed.
    page->setFocus(Qt::OtherFocusReason);
    pumpEvents();
    ASSERT_TRUE(action("editEntryTextAction")->isEnabled());
    EXPECT_TRUE(action("editEntryMetadataAction")->isEnabled());
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_Return));
    MyTextView* text = page->findChild<MyTextView*>();
    ASSERT_NE(text, nullptr);
    // The text view holds the focus as soon as the keys are handled, so no wait is needed here.
    EXPECT_TRUE(text->isFirstResponder());
    // Also while typing, through the menu's action.
    action("editEntryTextAction")->trigger();
    pumpEvents();
    EXPECT_FALSE(text->isFirstResponder());

    // Ctrl+[ from the page goes back to the cover.
    typeKeys(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    // Going back may leave no selection, which also differs from the first index, so the
    // comparison is made on the optionals.
    ASSERT_TRUE(waitUntil([&] { return model().selectedIndex() != first && !pager()->isTurning(); }));
}

// The callback draws one picture, and a null image reports that the menu never opened.
TEST_F(MenuBarTest, ScreenshotsWithTheViewMenuOpen) {
    openJournal(3);
    selectEntry(1);
    saveScreenshots(QStringLiteral("menu-bar-view-menu"), [&] {
        QMenu* view = menu()->menu(QStringLiteral("viewMenu"));
        // Making the menu's action active on the bar opens it without a mouse press.
        menu()->menuBar()->setActiveAction(view->menuAction());
        if (!waitUntil([&] { return view->isVisible(); })) return QImage();
        pumpEvents(6);
        // The open menu is a window of its own, drawn where it stands.
        QImage shot = window->grab().toImage();
        {
            // The inner block ends the painter before the image is returned, as a picture must not
            // be handed on while it is still being painted.
            QPainter painter(&shot);
            // The menu's corner goes through global coordinates because the two windows share no
            // parent to map through.
            painter.drawPixmap(window->mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->grab());
        }
        // The menu is closed again so that it does not stay open after the picture is taken.
        view->close();
        pumpEvents();
        return shot;
    });
}

}  // namespace
