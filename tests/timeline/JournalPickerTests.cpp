// The journal picker on real journal folders: its sections, modes, prompts,
// merge, delete, migration and transfer, driven with keys and clicks.

#include "JournalPickerTestSupport.h"

#include "entrystore/GroupActionError.h"
#include "platform/ui/Accessibility.h"
#include "support/LogMessages.h"
#include "timeline/VCEntryDataSource.h"

#include <QProgressBar>
#include <QScopeGuard>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>


using namespace pickertest;

namespace {

const QString kFooter = QStringLiteral(
    "Select a journal to open it. Control-click or secondary click a journal for more advanced options.");

// Sets or clears the immutable flag of a folder; false where the file system or the user cannot.
bool setImmutable(const QString& path, bool on) {
    // O_DIRECTORY makes the open fail for anything that is not a folder. Reading rights are enough
    // here, as the flags are changed through the descriptor and not by writing to the folder.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // The flags are read, changed in one bit and written back, so the folder keeps its other
    // attributes. With flags 0x80000, switching on writes 0x80010 and switching off writes 0x80000
    // again.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // The kernel lets only a privileged process change this flag. For an ordinary user the
        // call fails and the function returns false, which the caller takes as a reason to skip.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

// One fixture runs all the cases, so each round clears both roots, builds its own journals, opens
// the picker, and at the end closes it and restores the cloud account for the next round.
TEST_F(PickerTest, SectionsHeadersFooterRowsAndCounts) {
    struct Case {
        const char* name;
        // False signs the test drive out before the picker opens, which leaves the local root
        // alone.
        bool cloudRoot;
        bool cloudActive;
        QList<std::pair<QString, int>> active;     // journals of the active root, entries
        QList<std::pair<QString, int>> other;      // journals of the other root; -1: no entry folders
        QStringList header0;                       // header of section 0, then of section 1
        // Expected row texts, name and count, in the order shown. An empty section1 goes with a
        // header0 of one entry: the second section is then absent and must give no rows.
        QStringList section0;
        QStringList section1;
    };
    // The two sections treat empty journals differently. "B" with 0 entries is listed in the
    // active root, while "D" with 0 entries is left out of the inactive one, which shows only "C
    // (3)". In the third case neither "E" nor "F" qualifies, so the whole second section is
    // missing.
    const QList<Case> cases = {
        {"no cloud root", false, false, {{"A", 2}, {"B", 0}}, {}, {"Journals on Local Storage"},
         {"A (2)", "B (0)"}, {}},
        {"other root holds entries", true, false, {{"A", 1}}, {{"C", 3}, {"D", 0}},
         {"Journals on Local Storage", "Inactive Journals on Cloud Storage"}, {"A (1)"}, {"C (3)"}},
        {"other root without entry folders", true, false, {{"A", 1}}, {{"E", 0}, {"F", -1}},
         {"Journals on Local Storage"}, {"A (1)"}, {}},
        {"cloud active", true, true, {{"Trips", 4}}, {{"Old", 1}},
         {"Journals on Cloud Storage", "Inactive Journals on Local Storage"}, {"Trips (4)"}, {"Old (1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Journals of the previous round would otherwise turn up as extra rows in this one.
        QDir(groupFolder(local, QString())).removeRecursively();
        QDir(groupFolder(cloud, QString())).removeRecursively();
        if (c.cloudActive) useCloudDefault();
        else useLocalDefault();
        const QString activeRoot = c.cloudActive ? cloud : local;
        const QString otherRoot = c.cloudActive ? local : cloud;
        for (const auto& [name, entries] : c.active) makeJournal(activeRoot, name, entries);
        for (const auto& [name, entries] : c.other) {
            // The marker -1 is raised to 0, so the folder is made without entries; the line after
            // it then adds the loose file that tells "F" from "E".
            makeJournal(otherRoot, name, std::max(entries, 0));
            // A journal folder holding only a file, no entry folder.
            if (entries < 0) testsupport::writeFile(groupFolder(otherRoot, name) + QStringLiteral("/notes.txt"), "x");
        }
        // This has to come before the picker opens, since the sheet decides on its sections from
        // the roots it finds then.
        if (!c.cloudRoot) withoutCloud();

        ASSERT_NE(openPicker(), nullptr);
        // The number of expected headers doubles as the number of expected sections.
        ASSERT_EQ(table()->numberOfSections(), c.header0.size());
        for (int s = 0; s < c.header0.size(); ++s) EXPECT_EQ(header(s), c.header0[s]);
        EXPECT_EQ(picker->titleForFooter(table(), 0), kFooter);
        EXPECT_EQ(rows(0), c.section0);
        EXPECT_EQ(rows(1), c.section1);
        EXPECT_EQ(picker->title(), QStringLiteral("Your Journals"));
        // Counts are the store's estimate; the accessible row carries them.
        for (int i = 0; i < picker->journals.size(); ++i)
            EXPECT_EQ(picker->journalEntryCounts[i], EntryV3::estimateEntryCount(picker->journals[i]));
        // The spoken form has its own singular: 2 gives "(2 entries inside)" and 1 gives "(1 entry
        // inside)". The first active journal of a case is also its first row, so its count belongs
        // to cell (0, 0).
        if (!c.section0.isEmpty()) {
            const int count = c.active.first().second;
            const QString inside = count == 1 ? QStringLiteral("(1 entry inside)")
                                              : QStringLiteral("(%1 entries inside)").arg(count);
            EXPECT_TRUE(cell(0, 0)->accessibleName().contains(inside)) << cell(0, 0)->accessibleName().toStdString();
        }
        EXPECT_FALSE(picker->progressBar()->isVisible());

        pressEscape();
        EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }));
        // Undoes withoutCloud(), which the first case used; without the token the later cases
        // would have no cloud root to show.
        drive->setIdentityToken(QStringLiteral("account-1"));
        EntryV3::resetProcessState();
    }
}

// Marks row 0 as preferred and unmarks it again. The menu item changes its wording with the state,
// and the star, the stored setting and the accessible name have to follow.
TEST_F(PickerTest, PreferredJournalIsMarkedAndUnmarked) {
    makeJournal(local, QStringLiteral("Alpha"), 1);
    makeJournal(local, QStringLiteral("Beta"), 0);
    ASSERT_NE(openPicker(), nullptr);

    chooseFromMenu(0, QStringLiteral("Set as Preferred"));
    AlertController* alert = waitForAlert(QStringLiteral("Preferred Journal set to 'Alpha'"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->message().startsWith(QStringLiteral("Your preferred journal will be the default journal")));
    press(alert, QStringLiteral("OK"));
    EXPECT_EQ(rows(0), (QStringList{QStringLiteral("★ Alpha (1)"), QStringLiteral("Beta (0)")}));
    EXPECT_EQ(EntryV3::preferredDiaryGroup(), QStringLiteral("Alpha"));
    EXPECT_TRUE(cell(0, 0)->accessibleName().startsWith(QStringLiteral("Alpha; (Preferred)")));

    chooseFromMenu(0, QStringLiteral("Unset as Preferred"));
    // No alert is expected after unmarking, so there is nothing to wait for. Pumping events gives
    // an unwanted one the chance to appear before the check.
    pumpEvents(6);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(rows(0), (QStringList{QStringLiteral("Alpha (1)"), QStringLiteral("Beta (0)")}));
    // Unmarking removes the stored key altogether; an empty string left under it would fail here.
    EXPECT_FALSE(UserDefaults::standard().stringValue(QStringLiteral("preferredDiaryGroup")).has_value());
}

// The same actions are offered in three places: the context menu, the accessible actions of the
// row and the sheet behind the info button. A journal in the inactive root gets neither a menu nor
// accessible actions.
TEST_F(PickerTest, RowMenuAccessibleActionsAndInfoSheet) {
    makeJournal(local, QStringLiteral("Alpha"), 2);
    makeJournal(cloud, QStringLiteral("Far"), 1);
    ASSERT_NE(openPicker(), nullptr);

    // Right-click gives the menu of the journal, the inactive row none.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), cell(0, 0)->mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers the event before it returns, so the menu can be checked at once, and the
    // event may live on the stack.
    QApplication::sendEvent(cell(0, 0), &rightClick);
    ASSERT_NE(picker->contextMenu(), nullptr);
    QStringList items;
    for (QAction* action : picker->contextMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{"Open", "Rename...", "Merge into...", "Delete...", "-", "Set as Preferred"}));
    picker->contextMenu()->close();
    pumpEvents();
    QContextMenuEvent onInactive(QContextMenuEvent::Keyboard, QPoint(5, 5), cell(1, 0)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(cell(1, 0), &onInactive);
    // Null also shows that the menu closed just above is no longer held by the picker.
    EXPECT_EQ(picker->contextMenu(), nullptr);

    QStringList custom;
    for (const AccessibilityCustomAction& action : AccessibilityCustomAction::actions(cell(0, 0)))
        custom << action.name();
    EXPECT_EQ(custom, (QStringList{"Rename...", "Merge into...", "Delete...", "Set as Preferred"}));
    EXPECT_TRUE(AccessibilityCustomAction::actions(cell(1, 0)).isEmpty());

    // The info button shows the same actions as a sheet.
    ASSERT_NE(cell(0, 0)->accessoryButton(), nullptr);
    QTest::mouseClick(cell(0, 0)->accessoryButton(), Qt::LeftButton);
    AlertController* info = waitForAlert(QStringLiteral("'Alpha' Journal info"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->message(), QStringLiteral("2 entries inside"));
    press(info, QStringLiteral("Close"));
    EXPECT_TRUE(waitUntil([&] { return !topAlert(); }));
}

TEST_F(PickerTest, ChoosingOpensAJournalAndAnInvalidNameStays) {
    makeJournal(local, QStringLiteral("Alpha"), 1);
    // Written straight to disk, so the name passes no prompt on its way into the list. The picker
    // has to list such a folder even though it cannot open it.
    makeJournal(local, QStringLiteral("bad:name"), 1);
    ASSERT_NE(openPicker(), nullptr);
    ASSERT_EQ(rows(0), (QStringList{QStringLiteral("Alpha (1)"), QStringLiteral("bad:name (1)")}));
    // The first row has the focus when the picker comes up: once it has
    // appeared in the active window, which a loaded machine may take a while to reach.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == cell(0, 0); }));
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 0));

    // A name the store refuses: the picker stays and says why.
    cell(0, 1)->setFocus();
    QTest::keyClick(cell(0, 1), Qt::Key_Return);
    AlertController* error = waitForAlert(QStringLiteral("Error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QStringLiteral("'bad:name' cannot be opened because its name contains characters "
                                               "which are not allowed. Rename it to open it."));
    press(error, QStringLiteral("OK"));
    EXPECT_TRUE(pickerShown());
    // The launch screen has not been told to go on, as the refused name counts neither as a choice
    // nor as leaving.
    EXPECT_EQ(launch->sequences, 0);

    // A single click opens, as the footer says.
    EntryV3::retrieveEntries(QStringLiteral("Alpha"), true);
    // The entries were read just before this click so that the last check means something: after
    // the choice no cached list of "Alpha" may remain.
    QTest::mouseClick(cell(0, 0), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return launch->sequences == 1; }));
    EXPECT_FALSE(pickerShown());
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Alpha"));
    // `stops` goes up when the picker is left without a choice, so opening a journal must not
    // touch it.
    EXPECT_EQ(launch->stops, 0);
    // Its list is read from disk when it opens.
    EXPECT_FALSE(EntryV3::cachedGroupEntries(groupFolder(local, QStringLiteral("Alpha"))).has_value());
}

// Goes through the ways out of merge mode in order: Return and Cancel in the question keep the
// mode, the first Escape ends the mode, the second closes the picker. Only then does a second
// picker carry out a merge.
TEST_F(PickerTest, MergeModeCancelEscapeAndMerge) {
    for (const char* name : {"A", "B", "C"}) makeJournal(local, QString::fromLatin1(name), 2);
    ASSERT_NE(openPicker(), nullptr);

    chooseFromMenu(0, QStringLiteral("Merge into..."));
    EXPECT_TRUE(picker->mergeMode());
    EXPECT_EQ(picker->title(), QStringLiteral("Merging 'A'..."));
    EXPECT_EQ(header(0), QStringLiteral("Select Journal to Merge into..."));
    // The source "A" is hidden, so the rows move up: row 0 is now "B" and row 1 is "C". The row
    // numbers used below for choosing a target count in this shortened list.
    EXPECT_EQ(rows(0), (QStringList{QStringLiteral("→ B (2)"), QStringLiteral("→ C (2)")}));
    EXPECT_FALSE(picker->addBarButtonItem()->isEnabled());
    EXPECT_FALSE(picker->settingsBarButtonItem()->isEnabled());
    // This keeps the sheet from being dismissed from outside while a mode is on, so a half-made
    // choice is not lost.
    EXPECT_TRUE(stack->isModalInPresentation());
    EXPECT_EQ(picker->titleForFooter(table(), 0), QString());
    EXPECT_FALSE(picker->contextMenuBridge({0, 0}).has_value());

    // Return in the question cancels, as for deletion: it never merges.
    // Cancel keeps merge mode.
    QTest::keyClick(cell(0, 0), Qt::Key_Return);
    AlertController* question = waitForAlert(QStringLiteral("Merge 'A' into 'B'?"));
    ASSERT_NE(question, nullptr);
    // The focus widget is read next, and it belongs to the active window. Without this step it
    // could still be a row of the picker.
    activate(question);
    QWidget* focused = QApplication::focusWidget();
    // The key goes to whatever has the focus inside the question, or to the question itself if
    // nothing in it has. The cast gives both branches of the conditional the same type.
    QTest::keyClick(focused && question->isAncestorOf(focused) ? focused : static_cast<QWidget*>(question),
                    Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return topAlert() == nullptr; }));
    EXPECT_TRUE(picker->mergeMode());
    // Counted on disk and not in the list, which could look unchanged even after entries had
    // moved.
    EXPECT_EQ(entryIDs(local, QStringLiteral("A")).size(), 2);
    EXPECT_EQ(entryIDs(local, QStringLiteral("B")).size(), 2);
    QTest::keyClick(cell(0, 0), Qt::Key_Return);
    question = waitForAlert(QStringLiteral("Merge 'A' into 'B'?"));
    ASSERT_NE(question, nullptr);
    // Spoken, the button says what it does.
    EXPECT_EQ(spokenDescription(question, QStringLiteral("Merge")),
              QStringLiteral("Moves every entry of 'A' into 'B' and removes the journal 'A'; this cannot be undone"));
    press(question, QStringLiteral("Cancel"));
    EXPECT_TRUE(picker->mergeMode());

    // Escape leaves merge mode and keeps the picker; Escape again closes it.
    activate(picker);
    pressEscape();
    EXPECT_FALSE(picker->mergeMode());
    EXPECT_EQ(picker->title(), QStringLiteral("Your Journals"));
    EXPECT_TRUE(picker->addBarButtonItem()->isEnabled());
    EXPECT_TRUE(pickerShown());
    // Leaving merge mode is not leaving the picker, so the launch screen hears nothing until the
    // second Escape.
    EXPECT_EQ(launch->stops, 0);
    pressEscape();
    EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }));
    EXPECT_EQ(launch->stops, 1);

    // A merge runs and the lists show the target only with all the entries.
    ASSERT_NE(openPicker(), nullptr);
    chooseFromMenu(0, QStringLiteral("Merge into..."));
    QTest::keyClick(cell(0, 1), Qt::Key_Return);
    // press() also takes a null alert and reports it as a failure. Its ASSERTs end only the
    // helper, so the test goes on, and the check of the next alert has to stop it.
    press(waitForAlert(QStringLiteral("Merge 'A' into 'C'?")), QStringLiteral("Merge"));
    AlertController* success = waitForAlert(QStringLiteral("Success"));
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->message(), QStringLiteral("All items in 'A' have now been moved and merged into 'C'."));
    press(success, QStringLiteral("OK"));
    waitForLists();
    EXPECT_FALSE(picker->mergeMode());
    // The 2 entries of "A" join the 2 of "C", which makes 4; "B" keeps its 2 and the row of "A" is
    // gone.
    EXPECT_EQ(rows(0), (QStringList{QStringLiteral("B (2)"), QStringLiteral("C (4)")}));
    EXPECT_EQ(entryIDs(local, QStringLiteral("C")).size(), 4);
}

// Runs the prompt for new journals through a table of names, then the rename prompt. Names refused
// by the prompt come back in it for correction, while a name already taken is reported in a
// separate error alert.
TEST_F(PickerTest, AddAndRenamePrompts) {
    makeJournal(local, QStringLiteral("A"), 0);
    makeJournal(local, QStringLiteral("B"), 0);
    // "A" is preferred from the start so that the rename at the end can show that the mark moves
    // along with the journal.
    EntryV3::setPreferredDiaryGroup(QStringLiteral("A"));
    ASSERT_NE(openPicker(), nullptr);

    struct Case {
        const char* name;
        QString typed;
        std::optional<QString> refusal;  // the prompt comes back with this message; none: accepted
        // The name of the row that must flash after an accepted name. It is set exactly where
        // `refusal` is not.
        std::optional<QString> flashed;
    };
    // The cases share one picker and build on each other. " Trips " is trimmed and creates
    // "Trips", which stays in the list, while typing "B" creates nothing and only points to the
    // journal that is already there.
    const QList<Case> adds = {
        {"blanks only", QStringLiteral("   "), QStringLiteral("A journal needs a name."), std::nullopt},
        {"blanks around", QStringLiteral(" Trips "), std::nullopt, QStringLiteral("Trips")},
        {"slash", QStringLiteral("a/b"),
         QStringLiteral("'a/b' contains characters which are not allowed. Try limiting the name to within a-z, "
                        "A-Z, 0-9, dashes, spaces and underscores."),
         std::nullopt},
        {"existing", QStringLiteral("B"), std::nullopt, QStringLiteral("B")},
    };
    for (const Case& c : adds) {
        SCOPED_TRACE(c.name);
        activate(picker);
        picker->addBarButtonItem()->trigger();
        AlertController* prompt = waitForAlert(QStringLiteral("Create New Journal..."));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->message(), QStringLiteral("Type journal name."));
        EXPECT_EQ(prompt->textFields().first()->placeholderText(), QStringLiteral("Journal name"));
        answerPrompt(c.typed);
        if (c.refusal) {
            // The prompt comes back with what was typed, for correction, and says why in plain words.
            AlertController* again = waitForAlert(QStringLiteral("Create New Journal..."));
            ASSERT_NE(again, nullptr);
            // Both prompts have the same title, so comparing pointers is what proves that a new
            // one came up and the old one was not simply found again.
            EXPECT_NE(again, prompt);
            EXPECT_EQ(again->message(), *c.refusal);
            ASSERT_EQ(again->textFields().size(), 1);
            // The text comes back exactly as typed, blanks included, and not in its trimmed form.
            EXPECT_EQ(again->textFields().first()->text(), c.typed);
            press(again, QStringLiteral("Cancel"));
            EXPECT_TRUE(waitUntil([&] { return topAlert() == nullptr; }));
        } else {
            waitForLists();
            EXPECT_EQ(topAlert(), nullptr);
            const int row = rowOf(*c.flashed);
            ASSERT_GE(row, 0);
            EXPECT_TRUE(cell(0, row)->isFlashing());
            EXPECT_TRUE(QDir(groupFolder(local, *c.flashed)).exists());
        }
    }
    // The list is in name order and not in order of creation, and the second "B" has added no row.
    EXPECT_EQ(picker->journals, (QStringList{"A", "B", "Trips"}));

    // Rename to a taken name, then the preferred journal to a new one.
    chooseFromMenu(0, QStringLiteral("Rename..."));
    EXPECT_EQ(waitForAlert()->title(), QStringLiteral("Rename 'A'..."));
    answerPrompt(QStringLiteral("B"));
    AlertController* taken = waitForAlert(QStringLiteral("Error"));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->message(), QStringLiteral("GroupActionError: Diary group can't be renamed to 'B' as it already exists."));
    press(taken, QStringLiteral("OK"));

    // A refused new name comes back in the prompt; correcting it there renames.
    chooseFromMenu(0, QStringLiteral("Rename..."));
    answerPrompt(QStringLiteral("Zo/o"));
    AlertController* again = waitForAlert(QStringLiteral("Rename 'A'..."));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->message().startsWith(QStringLiteral("'Zo/o' contains characters which are not allowed.")))
        << again->message().toStdString();
    ASSERT_EQ(again->textFields().size(), 1);
    QLineEdit* field = again->textFields().first();
    EXPECT_EQ(field->text(), QStringLiteral("Zo/o"));
    // The refusal comes before anything is renamed, so the old folder is still in place.
    EXPECT_TRUE(QDir(groupFolder(local, QStringLiteral("A"))).exists());
    activate(field);
    field->setFocus();
    // The field still holds "Zo/o". Selecting it lets the new text replace it; answerPrompt() does
    // not select, so its typing would be added to the old name.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Zoo "));
    QTest::keyClick(field, Qt::Key_Return);
    pumpEvents();
    waitForLists();
    // "  Zoo " is trimmed to "Zoo", the row moves from first to last place by its new name, and
    // the star goes with it.
    EXPECT_EQ(rows(0), (QStringList{"B (0)", "Trips (0)", "★ Zoo (0)"}));
}

// Deletes a plain journal with the Delete key, then "Default", which adds an info alert
// afterwards, and last one whose deletion the file system blocks. That case needs special rights,
// so it comes at the end, where skipping it loses none of the others.
TEST_F(PickerTest, DeleteKeyAskFirstDefaultInfoAndFailure) {
    makeJournal(local, QStringLiteral("Default"), 1);
    makeJournal(local, QStringLiteral("Notes"), 2);
    makeJournal(local, QStringLiteral("Stuck"), 1);
    ASSERT_NE(openPicker(), nullptr);

    // The question, its count read as a person reads it ("1 entry", "2 entries").
    const auto askedToDelete = [&](const QString& name, const QString& count) {
        // The lambda returns a value, which rules out ASSERT inside it. It therefore checks the
        // message only if there is an alert and leaves the null check to the caller.
        AlertController* question = waitForAlert(QStringLiteral("Delete '%1' and its %2?").arg(name, count));
        if (question)
            EXPECT_EQ(question->message(),
                      QStringLiteral("Are you sure you want to delete this journal, including deleting all %1 in "
                                     "it?\n\nThis cannot be undone and also deletes them across all your synced "
                                     "devices.")
                          .arg(count));
        return question;
    };
    cell(0, 1)->setFocus();
    QTest::keyClick(cell(0, 1), Qt::Key_Delete);
    AlertController* question = askedToDelete(QStringLiteral("Notes"), QStringLiteral("2 entries"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(spokenDescription(question, QStringLiteral("Delete")),
              QStringLiteral("Deletes the journal 'Notes' and its 2 entries; this cannot be undone"));
    press(question, QStringLiteral("Delete"));
    waitForLists();
    // The rows are polled because the list is read again after the deletion, and the old rows may
    // stand for a moment.
    EXPECT_TRUE(waitUntil([&] { return rows(0) == QStringList{"Default (1)", "Stuck (1)"}; }));
    EXPECT_FALSE(QDir(groupFolder(local, QStringLiteral("Notes"))).exists());
    EXPECT_EQ(topAlert(), nullptr);

    chooseFromMenu(0, QStringLiteral("Delete..."));
    AlertController* one = askedToDelete(QStringLiteral("Default"), QStringLiteral("1 entry"));
    ASSERT_NE(one, nullptr);
    press(one, QStringLiteral("Delete"));
    AlertController* info = waitForAlert(QStringLiteral("'Default' journal info"));
    ASSERT_NE(info, nullptr);
    press(info, QStringLiteral("OK"));
    waitForLists();
    EXPECT_EQ(rows(0), (QStringList{"Stuck (1)"}));

    // A deletion the file system refuses is reported and loses nothing.
    const QString base = local + QStringLiteral("/Penmoor");
    // An immutable folder lets no name directly inside it be removed or renamed, even by root, but
    // the flag does not reach into its subfolders.
    if (!setImmutable(base, true)) GTEST_SKIP() << "the file system cannot make a folder immutable here";
    chooseFromMenu(0, QStringLiteral("Delete..."));
    press(waitForAlert(QStringLiteral("Delete 'Stuck' and its 1 entry?")), QStringLiteral("Delete"));
    AlertController* error = waitForAlert(QStringLiteral("Error"));
    // Cleared before the ASSERT below, which may leave the test. A folder that stayed immutable
    // could not be removed in the clean-up.
    setImmutable(base, false);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message().startsWith(
        QStringLiteral("GroupActionError: Diary group 'Stuck' cannot be deleted due to an external error")));
    press(error, QStringLiteral("OK"));
    waitForLists();
    EXPECT_EQ(rows(0), (QStringList{"Stuck (1)"}));
    // The entries lie deeper than the flag reaches, so this shows that the failed deletion did not
    // take them away first.
    EXPECT_EQ(entryIDs(local, QStringLiteral("Stuck")).size(), 1);
}

// Stops the counting on its worker thread to look at the picker in between: names without numbers,
// a running progress bar and keys that still work.
TEST_F(PickerTest, CountingHeldNamesShowAndWindowTakesInput) {
    for (const char* name : {"A", "B", "C"}) makeJournal(local, QString::fromLatin1(name), 3);
    // The hook must be in place before the picker opens, as counting starts with it. The `false`
    // in the next call is needed too: openPicker() would otherwise wait for counts that cannot
    // finish.
    const auto gate = holdCounting();
    ASSERT_NE(openPicker({}, false), nullptr);
    // held() turns true once the worker has reached the gate, so from here on the counting is
    // under way and cannot end by itself.
    ASSERT_TRUE(waitUntil([&] { return gate->held() && table()->numberOfRows(0) == 3; }));
    pumpEvents();
    EXPECT_EQ(rows(0), (QStringList{"A (…)", "B (…)", "C (…)"}));
    EXPECT_TRUE(picker->isCounting());
    EXPECT_TRUE(picker->progressBar()->isVisible());

    // The window answers keys meanwhile, and a deletion waits for its count.
    cell(0, 0)->setFocus();
    QTest::keyClick(cell(0, 0), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 1));
    QTest::keyClick(cell(0, 1), Qt::Key_Delete);
    pumpEvents(6);
    EXPECT_EQ(topAlert(), nullptr);

    // The Delete key pressed on "B" was remembered. With the gate open the count arrives, and the
    // question can name the 3 entries.
    gate->open();
    AlertController* question = waitForAlert(QStringLiteral("Delete 'B' and its 3 entries?"));
    ASSERT_NE(question, nullptr);
    press(question, QStringLiteral("Cancel"));
    waitForLists();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picker->journalEntryCounts[i], EntryV3::estimateEntryCount(picker->journals[i]));
    EXPECT_EQ(rows(0), (QStringList{"A (3)", "B (3)", "C (3)"}));
    EXPECT_FALSE(picker->progressBar()->isVisible());
}

// Holds a migration at its first step, tries to close things around it, then lets it finish and
// checks that the journal has changed sections.
TEST_F(PickerTest, MigrationKeepsItsAlertAndMovesTheJournal) {
    makeJournal(local, QStringLiteral("Here"), 1);
    makeJournal(cloud, QStringLiteral("Away"), 2);
    ASSERT_NE(openPicker(), nullptr);
    ASSERT_EQ(rows(1), (QStringList{"Away (2)"}));

    // Set before the journal is chosen, because the migration could otherwise be over before
    // anyone looks at its alert.
    const auto hold = holdMigrations();
    QTest::keyClick(cell(1, 0), Qt::Key_Return);
    AlertController* inactive = waitForAlert(QStringLiteral("Inactive Journal"));
    ASSERT_NE(inactive, nullptr);
    QStringList buttons;
    for (QPushButton* b : inactive->buttons()) buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{"Migrate Journal to Local Storage", "Change App Data Access Location...", "Cancel"}));
    press(inactive, QStringLiteral("Migrate Journal to Local Storage"));
    AlertController* progress = waitForAlert(QStringLiteral("Migrating..."));
    ASSERT_NE(progress, nullptr);
    // The alert alone does not prove that the work has begun. Waiting for the worker to reach the
    // gate puts the checks below in the middle of the migration.
    ASSERT_TRUE(waitUntil([&] { return hold->held(); }));

    // Neither Escape, nor the alert's or the window's close button end it.
    EXPECT_TRUE(progress->buttons().isEmpty());
    QTest::keyClick(progress, Qt::Key_Escape);
    progress->window()->close();
    window->close();
    pumpEvents();
    // The same alert object must still be on top; a closed and reopened one would not pass.
    EXPECT_EQ(topAlert(), progress);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(table()->isEnabled());
    EXPECT_TRUE(picker->progressBar()->isVisible());

    hold->open();
    EXPECT_TRUE(waitUntil([&] { return !topAlert() && !picker->isBusy(); }));
    waitForLists();
    // A finished migration closes its alert and adds no message of success, unlike a merge.
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(header(0), QStringLiteral("Journals on Local Storage"));
    EXPECT_EQ(rows(0), (QStringList{"Away (2)", "Here (1)"}));
    // "Away" was the only journal in the cloud root, so the inactive section disappears with it.
    EXPECT_EQ(table()->numberOfSections(), 1);
}

// One file of one of the two entries is left as a placeholder, which is enough to refuse the whole
// journal. Both roots must show the same counts as before, with nothing moved in part.
TEST_F(PickerTest, MigrationOfAJournalNotDownloadedFailsAndKeepsBothLists) {
    makeJournal(local, QStringLiteral("Here"), 1);
    makeJournal(cloud, QStringLiteral("Away"), 2);
    const QString id = entryIDs(cloud, QStringLiteral("Away")).first();
    ASSERT_TRUE(drive->leavePlaceholder(groupFolder(cloud, QStringLiteral("Away")) + QLatin1Char('/') + id +
                                        QStringLiteral("/Diary_TEXT.txt")));
    ASSERT_NE(openPicker(), nullptr);
    QTest::keyClick(cell(1, 0), Qt::Key_Return);
    press(waitForAlert(QStringLiteral("Inactive Journal")), QStringLiteral("Migrate Journal to Local Storage"));
    AlertController* error = waitForAlert(QStringLiteral("Migration Error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message().contains(QStringLiteral("is not fully downloaded"))) << error->message().toStdString();
    press(error, QStringLiteral("OK"));
    waitForLists();
    EXPECT_EQ(rows(0), (QStringList{"Here (1)"}));
    EXPECT_EQ(rows(1), (QStringList{"Away (2)"}));
}

// Sends the same entry through four pickers: left with Escape, moved, missing at the moment of
// choice, and without a journal. Each must close and run the callback once, and the open model is
// reloaded from that callback.
TEST_F(PickerTest, TransferModeHidesTheJournalMovesTheEntryAndCallsBackOnce) {
    makeJournal(local, QStringLiteral("From"), 2);
    makeJournal(local, QStringLiteral("To"), 0);
    makeJournal(local, QStringLiteral("Zed"), 0);
    makeJournal(cloud, QStringLiteral("Far"), 1);
    const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(QStringLiteral("From"), true);
    ASSERT_EQ(entries.size(), 2);
    const EntryV3::Ptr moving = entries.first();
    const QStringList textsBefore = entryTexts(local, QStringLiteral("From"));

    // "From" is open in the model, as under the timeline that starts a transfer.
    VCEntryDataSource& model = VCEntryDataSource::shared();
    EntryV3::setCurrentDiaryGroup(QStringLiteral("From"));
    bool loaded = false;
    model.loadEntries(true, [&] { loaded = true; });
    // The load answers later, so the test waits for its callback and for the query to end before
    // it relies on the list.
    ASSERT_TRUE(waitUntil([&] { return loaded && !model.isQueryingData(); }));
    ASSERT_EQ(model.entries().size(), 2);

    int callbacks = 0;
    bool reloaded = false;
    auto transferTo = [&](JournalPickerTableViewControllerV3* p, EntryV3::Ptr entry) {
        // openPicker() runs this between making the sheet and showing it. The entry and the
        // callback are set before the mode is switched on, so the picker has both when it appears.
        p->transferEntryReference = std::move(entry);
        // As the timeline does: reload the open journal without forcing.
        p->transferCompletionCallback = [&] {
            ++callbacks;
            model.loadEntries(false, [&] { reloaded = true; });
        };
        p->setTransferMode(true);
    };

    // Escape: nothing moves, the callback runs once.
    ASSERT_NE(openPicker([&](auto* p) { transferTo(p, moving); }), nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("Transferring Entry..."));
    EXPECT_EQ(header(0), QStringLiteral("Select Journal to Transfer into..."));
    // "From" is missing because the entry already lies there, so row 0 is "To". The cloud journal
    // "Far" is not offered either: only journals of the active root can be targets.
    EXPECT_EQ(rows(0), (QStringList{"→ To (0)", "→ Zed (0)"}));
    EXPECT_EQ(table()->numberOfSections(), 1);
    EXPECT_TRUE(picker->navigationItem()->rightBarButtonItems().isEmpty());
    pressEscape();
    EXPECT_TRUE(waitUntil([&] { return callbacks == 1; }));
    // Waiting for a count of 1 would miss a second call that comes a little later, so events are
    // pumped once more before the count is checked again.
    pumpEvents(6);
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(pickerShown());
    EXPECT_EQ(entryIDs(local, QStringLiteral("From")).size(), 2);

    // Choosing "To" moves the entry folder there and closes the picker.
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    // Reset only after the earlier reload has finished; a late one would set `reloaded` again and
    // let the next wait pass too soon.
    callbacks = 0;
    reloaded = false;
    ASSERT_NE(openPicker([&](auto* p) { transferTo(p, moving); }), nullptr);
    QTest::mouseClick(cell(0, 0), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return callbacks == 1; }));
    EXPECT_FALSE(pickerShown());
    EXPECT_EQ(entryIDs(local, QStringLiteral("From")).size(), 1);
    QStringList textsAfter = entryTexts(local, QStringLiteral("From")) + entryTexts(local, QStringLiteral("To"));
    // The texts now come from two journals, one after the other, so they are sorted before the
    // comparison with the list taken at the start.
    textsAfter.sort();
    EXPECT_EQ(entryTexts(local, QStringLiteral("To")).size(), 1);
    EXPECT_EQ(textsAfter, textsBefore);
    EXPECT_EQ(moving->entryGroup(), QStringLiteral("To"));
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    // The reload was not forced, yet the model must notice that the entry has gone and drop from 2
    // entries to 1.
    ASSERT_EQ(model.entries().size(), 1);
    EXPECT_NE(model.entries().first(), moving);

    // The entry gone missing between showing and choosing: the picker still
    // closes and calls back, without moving anything.
    callbacks = 0;
    reloaded = false;
    ASSERT_NE(openPicker([&](auto* p) { transferTo(p, moving); }), nullptr);
    // Swaps in a blank entry while the picker is already showing, so the choice meets an entry it
    // cannot move.
    picker->transferEntryReference = std::make_shared<EntryV3>();
    QTest::keyClick(cell(0, 0), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return callbacks == 1 && !pickerShown(); }));
    EXPECT_EQ(moving->entryGroup(), QStringLiteral("To"));

    // An entry without a journal: the picker closes as soon as it shows.
    EXPECT_TRUE(waitUntil([&] { return reloaded; }));
    callbacks = 0;
    reloaded = false;
    const EntryV3::Ptr homeless = EntryV3::get(QStringLiteral("a/b"), QStringLiteral("x"));
    ASSERT_FALSE(homeless->entryGroup().has_value());
    // The result is not checked, because the picker may have closed and been destroyed by the time
    // openPicker() returns; `picker` is a QPointer and is then null.
    openPicker([&](auto* p) { transferTo(p, homeless); });
    EXPECT_TRUE(waitUntil([&] { return callbacks == 1 && !pickerShown(); }));
    EXPECT_TRUE(waitUntil([&] { return reloaded && !model.isLoadingData(); }));
    // The model is shared by the whole process, so its entries are dropped here and do not carry
    // over into the next test.
    model.unloadEntries();
    pumpEvents();
}

// The cloud folder goes while the picker shows: choosing a journal tells why
// nothing moves and what to do, not the store's inner error.
TEST_F(PickerTest, TransferWithTheFolderGoneMeanwhileIsRefusedAndTold) {
    useCloudDefault();
    makeJournal(cloud, QStringLiteral("From"), 1);
    makeJournal(cloud, QStringLiteral("To"), 0);
    const EntryV3::Ptr moving = EntryV3::retrieveEntries(QStringLiteral("From"), true, cloud).first();
    int callbacks = 0;
    ASSERT_NE(openPicker([&](auto* p) {
                  p->transferEntryReference = moving;
                  p->transferCompletionCallback = [&] { ++callbacks; };
                  p->setTransferMode(true);
              }),
              nullptr);
    const QString away = cloud + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(cloud, away));
    // Puts the folder back however the test ends, also when an ASSERT leaves it early. The guard
    // is declared after `away`, so it runs while that string still exists.
    const auto back = qScopeGuard([&] { QDir().rename(away, cloud); });
    QTest::keyClick(cell(0, 0), Qt::Key_Return);
    AlertController* refused = waitForAlert(QStringLiteral("Entry Not Moved"));
    ASSERT_NE(refused, nullptr) << "nothing told";
    // waitForAlert() returns whatever alert is on top when its time runs out, so a result that is
    // not null does not yet prove the title.
    EXPECT_EQ(refused->title(), QStringLiteral("Entry Not Moved")) << refused->message().toStdString();
    EXPECT_TRUE(refused->message().contains(QStringLiteral("once the folder is back"))) << refused->message().toStdString();
    EXPECT_FALSE(refused->message().contains(QStringLiteral("GroupActionError"))) << refused->message().toStdString();
    press(refused, QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil([&] { return callbacks == 1 && !pickerShown(); }));
    // Read under the moved folder's name, since the cloud path does not exist until the guard
    // runs.
    EXPECT_EQ(entryIDs(away, QStringLiteral("From")).size(), 1);
    EXPECT_TRUE(entryIDs(away, QStringLiteral("To")).isEmpty());
}

// Fills a picker by hand without showing it, to test only how the rows are counted. With "Two" and
// "Three" nothing matches the entry's journal and both count; with "One" added there are 3
// journals, one is hidden, and 2 rows remain.
TEST_F(PickerTest, TransferModeWithTheJournalMissingShowsEveryJournal) {
    makeJournal(local, QStringLiteral("One"), 1);
    makeJournal(local, QStringLiteral("Two"), 0);
    const EntryV3::Ptr entry = EntryV3::retrieveEntries(QStringLiteral("One"), true).first();
    auto* p = new JournalPickerTableViewControllerV3;
    p->transferEntryReference = entry;
    p->setTransferMode(true);
    p->journals = {QStringLiteral("Two"), QStringLiteral("Three")};
    p->journalEntryCounts = {0, 0};
    EXPECT_EQ(p->numberOfRows(p->tableView(), 0), 2);
    p->journals.prepend(QStringLiteral("One"));
    // The counts belong to the journals by index, so both lists must grow at the same place.
    p->journalEntryCounts.prepend(1);
    EXPECT_EQ(p->numberOfRows(p->tableView(), 0), 2);
    // Nothing presents or owns this picker, so the test deletes it.
    delete p;
}

// Checks the names and tips of the bar buttons, then the ways to leave: Ctrl+W, the sheet's close
// button, and the same button while a merge is being set up. `stops` counts the exits that went
// through.
TEST_F(PickerTest, KeysButtonsAndAccessibleNames) {
    makeJournal(local, QStringLiteral("A"), 0);
    ASSERT_NE(openPicker(), nullptr);
    auto* bar = qobject_cast<NavigationController*>(stack.data())->navigationBar();
    QStringList names;
    // Read from left to right, so the expected list also fixes the order of the buttons.
    for (QToolBar* side : {bar->leftItemsBar(), bar->rightItemsBar()})
        for (QAction* action : side->actions())
            if (auto* button = qobject_cast<QToolButton*>(side->widgetForAction(action)))
                names << button->accessibleName() + QLatin1Char('|') + (button->toolTip().isEmpty() ? "-" : "tip");
    EXPECT_EQ(names, (QStringList{"Cancel|tip", "Settings|tip", "Create New Journal|tip"}));

    // Settings go through the shell; these tests run without the settings
    // screens, which the shell notes in the log.
    QTest::mouseClick(qobject_cast<QToolButton*>(bar->rightItemsBar()->widgetForAction(picker->settingsBarButtonItem())),
                      Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] {
        return testsupport::logMessages().contains(
            QStringLiteral("Settings screens are missing from this build (\"SettingsMainVC\")"));
    }));
    EXPECT_TRUE(pickerShown());
    activate(picker);

    // Ctrl+W closes like Escape and stops the launch screen's loading.
    QTest::keyClick(cell(0, 0), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !pickerShown() && launch->stops == 1; }));

    // The sheet's close button is the same "left without a choice".
    ASSERT_NE(openPicker(), nullptr);
    picker->window()->close();
    EXPECT_TRUE(waitUntil([&] { return !pickerShown() && launch->stops == 2; }));

    // ... and is refused while a mode is on.
    makeJournal(local, QStringLiteral("B"), 0);
    // The second journal made just before gives the merge a target; "A" alone would leave the list
    // empty.
    ASSERT_NE(openPicker(), nullptr);
    chooseFromMenu(0, QStringLiteral("Merge into..."));
    picker->window()->close();
    pumpEvents();
    EXPECT_TRUE(pickerShown());
    // Still 2: a refused close must not tell the launch screen that the picker was left.
    EXPECT_EQ(launch->stops, 2);
}
