// The Edit menu's text commands and Find through the real main window: the
// commands on the entry editor and on the search field (enabled states, the
// clipboard, the text after each), Find from the entry page, a collapsed
// window and the metadata editor, and everything off while locked or behind
// an alert.

#include "MainWindowTestSupport.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/SplitViewController.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

namespace {

// The order is part of the tests: openedEditMenuStates() writes one character per name in this
// sequence, so index 2 is cut, index 3 is copy, and mid(4) is paste and select all. Moving a name
// means rewriting the expected strings.
const char* const kTextCommands[] = {"undoAction", "redoAction", "cutAction", "copyAction", "pasteAction",
                                     "selectAllAction"};

class EditMenuTest : public MainWindowFixture {
protected:
    TimelineViewControllerV3* timeline() const { return window->findChild<TimelineViewControllerV3*>(); }
    // Null when there is no pager, when it holds no controller (value(0) of an empty list is null)
    // or when its first controller is another kind of page.
    EntryContentViewControllerV3* shownPage() const {
        EntryPageViewControllerV3* pager = shownPager();
        return pager ? qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0)) : nullptr;
    }
    // The entry editor of the shown page, typing.
    MyTextView* editEntryText() {
        // Callers get one value to check: null means no page or no keyboard focus. The window is
        // activated first, because a widget only reports hasFocus() while its window is the active
        // one.
        EntryContentViewControllerV3* page = shownPage();
        if (!page) return nullptr;
        MyTextView* text = page->contentTextView();
        activate();
        text->becomeFirstResponder();
        pumpEvents();
        return text->hasFocus() ? text : nullptr;
    }
    // The states as a person finds them on opening the Edit menu.
    QString openedEditMenuStates() {
        QMenu* edit = menu()->menu(QStringLiteral("editMenu"));
        // Emitting aboutToShow by hand runs whatever is connected to the menu's opening without
        // showing a popup, so the focused text keeps the keyboard while the states are read.
        emit edit->aboutToShow();
        QString states;
        for (const char* name : kTextCommands) states += action(name)->isEnabled() ? QLatin1Char('y') : QLatin1Char('-');
        return states;
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
};

// One step of the table: a command from the menu, then the text, the
// clipboard and the states undo, redo, cut, copy, paste, select all ("y" on).
struct EditStep {
    // "start" names no action: run() skips it, and that row checks the field as the typing left
    // it.
    const char* command;
    QString text;
    QString clipboard;
    // Null means that the row has no fixed string to compare with. The check that cut and copy
    // follow the selection still runs.
    const char* states;
};

// Both targets go through the same table in the same order, and each row starts from the text,
// clipboard and undo history the row before left behind. Cut empties the field, undo brings the
// words back, redo empties it again, and the two pastes then give the words once and twice. A row
// can't be moved or dropped without working out the later ones again.
TEST_F(EditMenuTest, TextCommandsOnTheEntryEditorAndTheSearchField) {
    openJournal(1);
    selectEntry(0);
    const QString words = QStringLiteral("ferry to the island");
    const QString twice = words + words;
    // undo, redo, cut, copy, paste, select all
    const QList<EditStep> steps = {
        {"start", words, QString(), "y----y"},
        {"selectAllAction", words, QString(), "y-yy-y"},
        {"copyAction", words, words, "y-yyyy"},
        {"cutAction", QString(), words, "y---y-"},
        {"undoAction", words, words, "yy??yy"},
        {"redoAction", QString(), words, "y---y-"},
        {"pasteAction", words, words, "y---yy"},
        {"pasteAction", twice, words, "y---yy"},
    };
    const auto run = [this](const char* command) {
        if (qstrcmp(command, "start") != 0) menu()->action(QString::fromLatin1(command))->trigger();
    };

    struct Target {
        const char* name;
        // Puts the keyboard into the field and returns it, or returns null when the focus did not
        // arrive.
        std::function<QWidget*()> focus;
    };
    const Target targets[] = {
        {"entry editor", [this]() -> QWidget* { return editEntryText(); }},
        {"search field",
         [this]() -> QWidget* {
             activate();
             // The search field is reached through the Find command itself, so this target also
             // depends on findAction being on.
             action("findAction")->trigger();
             pumpEvents(2);
             return timeline()->searchBar()->hasFocus() ? timeline()->searchBar() : nullptr;
         }},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        // The first row expects an empty clipboard and paste off. Without this the second target
        // would start with the "lock" text that the first one leaves there.
        QGuiApplication::clipboard()->clear();
        QWidget* field = target.focus();
        ASSERT_NE(field, nullptr) << "no keyboard focus in the " << target.name;
        // The field has to be empty beforehand, since the first row expects exactly these words.
        QTest::keyClicks(field, words);
        pumpEvents(2);
        const auto text = [field]() -> QString {
            if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
            return qobject_cast<QTextEdit*>(field)->toPlainText();
        };
        // After an undo of a cut the selection may or may not come back:
        // cut and copy follow it.
        const auto states = [&]() -> QString {
            QString now = openedEditMenuStates();
            // Asks the widget itself for its selection, so the menu is compared with the real
            // state of the field and not with the table.
            const bool selection = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field)->hasSelectedText()
                                                                   : qobject_cast<QTextEdit*>(field)->textCursor().hasSelection();
            EXPECT_EQ(now[2] == QLatin1Char('y'), selection) << "cut";
            EXPECT_EQ(now[3] == QLatin1Char('y'), selection) << "copy";
            return now;
        };
        // A copy for each target, because the loop below changes rows and the table is const.
        QList<EditStep> expected = steps;
        for (EditStep& step : expected) {
            // The question marks stand for whatever the selection says.
            if (QString::fromLatin1(step.states).contains(QLatin1Char('?'))) step.states = nullptr;
        }
        for (const EditStep& step : expected) {
            SCOPED_TRACE(step.command);
            run(step.command);
            pumpEvents(2);
            EXPECT_EQ(text(), step.text);
            EXPECT_EQ(clipboardText(), step.clipboard);
            const QString now = states();
            if (step.states) { EXPECT_EQ(now, QString::fromLatin1(step.states)); }
            // The next row acts on this field only if the focus is still in it.
            EXPECT_TRUE(field->hasFocus()) << "the command took the keyboard away";
        }

        // Locked: nothing is on and nothing acts, not even through the actions.
        VCManager::setAppLocked(true);
        settle();
        // The focus is put back by hand, so that the commands are off because of the lock and not
        // because no text has the keyboard.
        field->setFocus(Qt::OtherFocusReason);
        pumpEvents();
        // With everything selected, cut and copy would have something to act on if the lock did
        // not hold them back.
        if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
        if (auto* edit = qobject_cast<QTextEdit*>(field)) edit->selectAll();
        EXPECT_EQ(openedEditMenuStates(), QStringLiteral("------"));
        EXPECT_FALSE(action("findAction")->isEnabled());
        // A marker that shows both directions: a paste would bring "lock" into the field, a copy
        // or cut would replace it on the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("lock"));
        for (const char* name : kTextCommands) {
            menu()->action(QString::fromLatin1(name))->trigger();
            pumpEvents();
        }
        // The last row of the table left the words there twice, so that is the text the lock has
        // to preserve.
        EXPECT_EQ(text(), twice);
        EXPECT_EQ(clipboardText(), QStringLiteral("lock"));
        VCManager::setAppLocked(false);
        settle();
        // Only the last two characters are compared. The first four depend on the undo history and
        // the selection.
        EXPECT_EQ(openedEditMenuStates().mid(4), QStringLiteral("yy")) << "paste and select all on again";
        // The search field starts empty for the next target.
        if (qobject_cast<QLineEdit*>(field)) timeline()->cancelSearch();
    }
}

TEST_F(EditMenuTest, TextCommandsAreOffWithoutATextAndOnForAReadOnlyTextsCopy) {
    openJournal(1);
    selectEntry(0);
    activate();
    timeline()->tableView()->setFocus(Qt::OtherFocusReason);
    pumpEvents();
    // With text on the clipboard, paste can only be off because the focused list takes no text.
    QGuiApplication::clipboard()->setText(QStringLiteral("river"));
    EXPECT_EQ(openedEditMenuStates(), QStringLiteral("------")) << "the list is no text";
    // A read-only text copies and selects, nothing more; a passcode field never hands out its text.
    auto* shown = new QLineEdit(timeline());
    shown->setText(QStringLiteral("harbour"));
    shown->setReadOnly(true);
    shown->show();
    shown->setFocus(Qt::OtherFocusReason);
    shown->selectAll();
    pumpEvents();
    // Everything is selected, yet cut and paste stay off because they would change the text. Only
    // copy (index 3) and select all (index 5) are on.
    EXPECT_EQ(openedEditMenuStates(), QStringLiteral("---y-y"));
    shown->setReadOnly(false);
    shown->setEchoMode(QLineEdit::Password);
    shown->selectAll();
    // Writable again, so paste comes on. Cut and copy go off although the text is still selected,
    // because of the password echo mode.
    EXPECT_EQ(openedEditMenuStates(), QStringLiteral("----yy"));
    action("copyAction")->trigger();
    action("cutAction")->trigger();
    // "river" was there before the field existed. A copy or cut that got through would have left
    // "harbour" here.
    EXPECT_EQ(clipboardText(), QStringLiteral("river"));
    EXPECT_EQ(shown->text(), QStringLiteral("harbour"));
    // The field is a child of the real timeline, so it is removed before the fixture takes the
    // window down.
    delete shown;
}

TEST_F(EditMenuTest, FindFromEveryScreenOfTheWindowFocusesTheSearchWithItsTextSelected) {
    openJournal(2);
    QLineEdit* search = timeline()->searchBar();
    ASSERT_NE(search, nullptr);
    struct Case {
        const char* from;
        QSize window;
        // Brings up the screen to search from. An ASSERT inside returns from the lambda only,
        // which is why the loop looks at HasFatalFailure() after the call.
        std::function<void()> go;
    };
    const Case cases[] = {
        {"the entry editor, typing", QSize(1100, 720), [&] { ASSERT_NE(editEntryText(), nullptr); }},
        {"the cover", QSize(1100, 720),
         [&] {
             // No selected entry means the cover, which has no entry editor; the pager takes the
             // focus instead.
             model().selectEntry(std::nullopt);
             pumpEvents(6);
             activate();
             ASSERT_NE(shownPager(), nullptr);
             shownPager()->setFocus(Qt::OtherFocusReason);
             pumpEvents();
         }},
        {"the entry editor of a collapsed window", QSize(360, 640),
         [&] {
             ASSERT_NE(editEntryText(), nullptr);
             auto* split = qobject_cast<SplitViewController*>(shownPager()->window()->findChild<SplitViewController*>());
             ASSERT_NE(split, nullptr);
             // These two are preconditions: if the list were visible beside the page, Find would
             // not have to bring it back and the case would show nothing.
             ASSERT_TRUE(split->isCollapsed());
             ASSERT_FALSE(search->isVisible()) << "the list shows beside the page in a collapsed window";
         }},
        {"the metadata editor", QSize(1100, 720),
         [&] {
             ASSERT_NE(editEntryText(), nullptr);
             action("editEntryMetadataAction")->trigger();
             // The sheet is a top-level window of its own, so it is looked for among the
             // application's windows and not below the main one.
             ASSERT_TRUE(waitUntil([] {
                 for (QWidget* top : QApplication::topLevelWidgets())
                     if (qobject_cast<PresentationDialog*>(top) && top->isVisible()) return true;
                 return false;
             })) << "no metadata editor";
             pumpEvents(4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        window->resize(c.window);
        pumpEvents(4);
        // Set anew in each round, since the round ends by clearing it. Find must keep this text
        // and select the whole of it.
        search->setText(QStringLiteral("harbour"));
        selectEntry(0);
        c.go();
        if (HasFatalFailure()) return;
        // Taken after go(), just before the shortcut, so a difference later can only come from the
        // keys. Empty when no entry page shows.
        const QString before = shownPage() ? shownPage()->contentTextView()->toPlainText() : QString();
        // Ctrl+F typed where the focus is, in the window or its sheet.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        pumpEvents(6);
        EXPECT_TRUE(waitUntil([&] { return search->hasFocus(); })) << "the search field has no keyboard focus";
        EXPECT_TRUE(search->isVisible());
        EXPECT_EQ(search->selectedText(), QStringLiteral("harbour"));
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<PresentationDialog*>(top) && top->isVisible()) << "a sheet stayed open";
        // The comparison is skipped when no entry page is showing, as there is no text the keys
        // could have reached.
        if (EntryContentViewControllerV3* page = shownPage()) {
            EXPECT_EQ(page->contentTextView()->toPlainText(), before) << "the keys reached the entry";
        }
        search->clear();
        window->resize(QSize(1100, 720));
        pumpEvents(4);
    }
}

TEST_F(EditMenuTest, FindIsOffWhileLockedAndBehindAnAlert) {
    openJournal(1);
    selectEntry(0);
    QLineEdit* search = timeline()->searchBar();
    MyTextView* text = editEntryText();
    ASSERT_NE(text, nullptr);
    settle();
    // The baseline: with an entry open and its editor focused Find is on, so the checks below see
    // it change.
    EXPECT_TRUE(action("findAction")->isEnabled());

    VCManager::setAppLocked(true);
    settle();
    EXPECT_FALSE(action("findAction")->isEnabled());
    // Focus goes to the editor despite the lock, so the shortcut is delivered where it could do
    // harm: opening the search or typing into the entry.
    text->setFocus(Qt::OtherFocusReason);
    const QString before = text->toPlainText();
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    // The second way in: the action is triggered directly, without the shortcut.
    action("findAction")->trigger();
    pumpEvents(4);
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(text->toPlainText(), before) << "Ctrl+F changed the entry";
    VCManager::setAppLocked(false);
    settle();

    // An alert asks something: Find waits for the answer.
    auto* alert = new AlertController(QStringLiteral("Open Link?"), QStringLiteral("This link opens in another program."));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    shownPage()->present(alert, false);
    ASSERT_TRUE(waitForAlert(QStringLiteral("Open Link?")));
    pumpEvents(4);
    settle();
    EXPECT_FALSE(action("findAction")->isEnabled());
    // The key goes to whatever has the focus, or to the alert when nothing has.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : alert, Qt::Key_F, Qt::ControlModifier);
    pumpEvents(4);
    EXPECT_EQ(shownAlert(), alert) << "Find closed an alert";
    EXPECT_FALSE(search->hasFocus());
    // Index 0 is Cancel, the only action added. The test waits for the alert to go so that none is
    // left up for the teardown.
    alert->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return shownAlert() == nullptr; }));
}

}  // namespace
