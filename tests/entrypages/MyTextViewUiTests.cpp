// The text view's links, strikethrough, menu, keys and what it takes from
// pastes and drops, on an entry page over a real entry.

#include "EntryEditorTestSupport.h"

#include "platform/NotificationCenter.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QWheelEvent>

using namespace entrypagetest;

namespace {

// Edits a real entry through its text view and checks the result at up to three levels: the
// attributed string in the editor, the text file on disk, and the entry loaded again after the
// process state is reset. Most link tests go through linkDialog, which selects a range and
// triggers the action, and then fillAndPress, which answers the dialog. Addresses that get opened
// are collected in a list, so a test can count them. Saving runs behind the editor, so tests flush
// or wait for the file before they read it back.
class TextViewTest : public EntryPageTest {
protected:
    void SetUp() override {
        EntryPageTest::SetUp();
        showPage();
    }

    // Opens the link dialog on a range, types into its field and presses a button.
    AlertController* linkDialog(int start, int end) {
        // The action works on the current selection, so that is set first; equal start and end
        // give a bare caret. Which alert comes back depends on the range: insert, modify, remove
        // all, or no selection.
        select(start, end);
        view()->hyperlinkAction()->trigger();
        pumpEvents();
        return presentedAlert();
    }
    // Accepts the result of linkDialog as it is and fails on null. The new text replaces whatever
    // the dialog filled in. A failed ASSERT leaves only this helper, so callers that go on to use
    // the alert check it themselves.
    void fillAndPress(AlertController* alert, const QString& text, const QString& button) {
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1);
        alert->textFields().first()->setText(text);
        press(alert, button);
    }
    // No link reads as an empty string, so tests compare with QString() to say that a character is
    // unlinked.
    QString linkAt(int position) const { return editorString().attributesAt(position).link.value_or(QString()); }
};

TEST_F(TextViewTest, LinkTextsAreCheckedBeforeTheyAreStored) {
    const struct {
        const char* typed;
        const char* stored;  // none: refused and asked again
    } cases[] = {
        {"example.com", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {" https://example.org/ ", "https://example.org/"},
        {"mailto:me@example.org", "mailto:me@example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from an empty text, so a link stored by one case cannot show up in the
        // next.
        view()->clear();
        type(QStringLiteral("see here"));
        const AttributedString before = editorString();
        // Positions 4 to 8 are the word "here" in "see here".
        AlertController* alert = linkDialog(4, 8);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("Insert Hyperlink"));
        fillAndPress(alert, QString::fromUtf8(c.typed), QStringLiteral("Save"));
        if (!c.stored) {
            AlertController* again = presentedAlert();
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->title(), QStringLiteral("Invalid URL. Please try again."));
            // The second dialog keeps the refused text exactly as typed, blanks included, so it
            // can be corrected instead of typed again.
            EXPECT_EQ(again->textFields().first()->text(), QString::fromUtf8(c.typed));
            // Compared both while the second dialog is up and after Cancel, since neither the
            // refusal nor the cancelling may change an attribute.
            EXPECT_EQ(editorString(), before);
            press(again, QStringLiteral("Cancel"));
            EXPECT_EQ(editorString(), before);
        } else {
            EXPECT_EQ(presentedAlert(), nullptr);
            // Position 5 lies in "here" and position 2 in "see", so the link covers the selection
            // and does not spread to the text before it. The address typed with blanks around it
            // is stored without them.
            EXPECT_EQ(linkAt(5), QString::fromUtf8(c.stored));
            EXPECT_EQ(linkAt(2), QString());
            EXPECT_EQ(editorText(), QStringLiteral("see here"));
        }
    }
}

TEST_F(TextViewTest, ALinkAloneReachesTheFileWithoutFurtherTyping) {
    type(QStringLiteral("see here"));
    page->flushPendingAutosave();
    // The plain text must be on disk before the link is made, so that the typing has no save left
    // to make and the later one comes from the link.
    ASSERT_TRUE(waitUntil([&] { return fileText() == QStringLiteral("see here"); }, 10000));
    fillAndPress(linkDialog(4, 8), QStringLiteral("https://example.org/"), QStringLiteral("Save"));
    EXPECT_TRUE(view()->document()->isUndoAvailable());
    // There is deliberately no flush here: adding the link has to start the autosave by itself,
    // and flushing would hide it if it did not.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(richFile()).isFile(); }, 10000));
    // Resets what the process holds, so that the entry fetched next shows what was saved and not
    // the object being edited.
    EntryV3::resetProcessState();
    EntryV3::Ptr again = EntryV3::get(kJournal, *entry->entryID(), root);
    ASSERT_TRUE(again->queryData(true, true));
    EXPECT_EQ(again->attributedText()->attributesAt(5).link, QStringLiteral("https://example.org/"));
}

TEST_F(TextViewTest, OneLinkIsModifiedTwoAreRemovedTogether) {
    type(QStringLiteral("one two three"));
    // In "one two three" the first link covers 0 to 3 and the second 8 to 13, which leaves "two"
    // as plain text between them.
    fillAndPress(linkDialog(0, 3), QStringLiteral("https://one.example/"), QStringLiteral("Save"));
    fillAndPress(linkDialog(8, 13), QStringLiteral("https://three.example/"), QStringLiteral("Save"));

    // A selection over text and one link narrows to the link.
    AlertController* modify = linkDialog(0, 6);
    // The range 0 to 6 is "one tw": it holds one link, so the dialog modifies that link instead of
    // making a new one over the whole range.
    ASSERT_NE(modify, nullptr);
    EXPECT_EQ(modify->title(), QStringLiteral("Modify Hyperlink"));
    EXPECT_EQ(modify->textFields().first()->text(), QStringLiteral("https://one.example/"));
    QStringList buttons;
    for (const AlertAction& a : modify->actions()) buttons << a.title();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Open", "Save", "Delete"}));
    // Open also stores the edited address, so both the text and the opened address must show the
    // new one.
    fillAndPress(modify, QStringLiteral("https://uno.example/"), QStringLiteral("Open"));
    EXPECT_EQ(linkAt(1), QStringLiteral("https://uno.example/"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://uno.example/")));
    EXPECT_FALSE(view()->isFirstResponder());

    // This range touches both links. There is no single address to edit, so the dialog asks for
    // confirmation and one answer removes them all.
    AlertController* removeAll = linkDialog(0, 13);
    ASSERT_NE(removeAll, nullptr);
    EXPECT_EQ(removeAll->title(), QStringLiteral("Remove ALL Selected Hyperlinks?"));
    press(removeAll, QStringLiteral("OK"));
    EXPECT_EQ(linkAt(1), QString());
    EXPECT_EQ(linkAt(10), QString());
    // Removing links takes away attributes only; the characters stay.
    EXPECT_EQ(editorText(), QStringLiteral("one two three"));
}

TEST_F(TextViewTest, ACaretInAWordSelectsItAndBlanksGiveNoSelection) {
    type(QStringLiteral("word  next"));
    AlertController* insert = linkDialog(2, 2);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->title(), QStringLiteral("Insert Hyperlink"));
    // The caret at 2 has been widened to the word around it, positions 0 to 4, and the selection
    // is already visible while the dialog is open.
    EXPECT_EQ(view()->textCursor().selectedText(), QStringLiteral("word"));
    press(insert, QStringLiteral("Cancel"));

    AlertController* none = linkDialog(5, 5);  // between the two blanks
    ASSERT_NE(none, nullptr);
    // The blanks are at 4 and 5, so the caret at 5 touches no word on either side and there is
    // nothing to link.
    EXPECT_EQ(none->title(), QStringLiteral("No selection found."));
    press(none, QStringLiteral("OK"));
}

TEST_F(TextViewTest, LinksOpenOnControlClickOrAfterAskingForOtherSchemes) {
    type(QStringLiteral("web ftp"));
    fillAndPress(linkDialog(0, 3), QStringLiteral("https://example.org/"), QStringLiteral("Save"));
    // Calls openLink directly because only the scheme matters here: ftp has to be confirmed first,
    // so the list stays empty until Open is pressed.
    view()->openLink(QUrl(QStringLiteral("ftp://example.org/file")));
    pumpEvents();
    AlertController* ask = presentedAlert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), QStringLiteral("Open Link?"));
    EXPECT_TRUE(opened.isEmpty());
    press(ask, QStringLiteral("Open"));
    ASSERT_EQ(opened.size(), 1);

    // A click on a link while editing only moves the caret; Ctrl+click opens it.
    const QRect where = view()->cursorRect(QTextCursor(view()->document()->findBlock(0)));
    // The caret rectangle at the start of the text is very narrow, so a few pixels to its right
    // fall on the first letters of "web", inside the link.
    const QPoint inLink = where.center() + QPoint(6, 0);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, inLink);
    // The one address counted is still the ftp one from above; the plain click added none.
    EXPECT_EQ(opened.size(), 1);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, inLink);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://example.org/")));
}

TEST_F(TextViewTest, StrikethroughTogglesBackToAnEqualTextAndClearsItsColourEverywhere) {
    type(QStringLiteral("strike this text"));
    // The whole attributed string is kept, so that switching strikethrough on and off again can be
    // compared over the full text and not just at one character.
    const AttributedString before = editorString();
    select(7, 11);
    view()->strikethroughAction()->trigger();
    EXPECT_EQ(editorString().attributesAt(8).strikethroughStyle, 1);
    EXPECT_FALSE(editorString().attributesAt(2).strikethroughStyle.has_value());
    view()->toggleStrikethrough();
    EXPECT_EQ(editorString(), before);

    // Half struck through: all goes; then a second toggle strikes everything.
    select(0, 6);
    view()->toggleStrikethrough();
    // The first toggle struck 0 to 6, so in the range 3 to 11 only 3 to 5 are struck. A mixed
    // range is cleared, which leaves 0 to 2 struck; the next toggle finds nothing struck in the
    // range and strikes all of it.
    select(3, 11);
    view()->toggleStrikethrough();
    for (int i = 3; i < 11; ++i) EXPECT_FALSE(editorString().attributesAt(i).strikethroughStyle.value_or(0)) << i;
    EXPECT_EQ(editorString().attributesAt(1).strikethroughStyle, 1);  // outside the selection
    view()->toggleStrikethrough();
    for (int i = 3; i < 11; ++i) EXPECT_EQ(editorString().attributesAt(i).strikethroughStyle, 1) << i;

    // A colour of the line goes from the whole text, even with nothing selected.
    QTextCursor cursor(view()->document());
    cursor.setPosition(12);
    cursor.setPosition(16, QTextCursor::KeepAnchor);
    QTextCharFormat coloured;
    coloured.setProperty(TextDocumentBridge::StrikethroughColorProperty, QColor(Qt::red));
    cursor.mergeCharFormat(coloured);
    // Proves that the colour is really in the text first; without this the last check would pass
    // even if the colour had never been set.
    ASSERT_TRUE(editorString().attributesAt(13).strikethroughColor.has_value());
    // A bare caret in another word: the colour on 12 to 16 has to go although no selection touches
    // it.
    select(1, 1);
    view()->toggleStrikethrough();
    EXPECT_FALSE(editorString().attributesAt(13).strikethroughColor.has_value());
}

TEST_F(TextViewTest, ContextMenuOffersFormatsAndTheLinkForASelection) {
    type(QStringLiteral("menu"));
    auto titles = [this] {
        // Each call gives a new menu that the caller has to delete, so the titles are copied out
        // before that.
        QMenu* menu = view()->makeContextMenu(QPoint(5, 5));
        QStringList result;
        for (QAction* a : menu->actions()) result << a->text();
        delete menu;
        return result;
    };
    // A bare caret at the end of the word. The menu leaves the link entry out here, although
    // triggering the link action at a caret inside a word would select that word.
    select(4, 4);
    QStringList plain = titles();
    for (const char* t : {"Bold", "Italic", "Underline", "Strikethrough"}) EXPECT_TRUE(plain.contains(t)) << t;
    EXPECT_FALSE(plain.contains(QStringLiteral("Hyperlink...")));
    select(0, 4);
    EXPECT_TRUE(titles().contains(QStringLiteral("Hyperlink...")));
    EXPECT_EQ(view()->boldAction()->shortcut(), QKeySequence(QKeySequence::Bold));
    EXPECT_EQ(view()->hyperlinkAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
}

TEST_F(TextViewTest, SizeCommandsAndControlWheelLeaveTheTextAlone) {
    type(QStringLiteral("size"));
    const AttributedString before = editorString();
    const QFont font = view()->font();
    QTest::keyClick(view(), Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(view(), Qt::Key_Minus, Qt::ControlModifier);
    // An angle delta of 120 is one notch of an ordinary wheel. The event goes to the viewport, the
    // widget that receives wheel events in a scroll area.
    QWheelEvent wheel(QPointF(10, 10), view()->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view()->viewport(), &wheel);
    // Neither the attributes, which would be saved with the entry, nor the font of the widget may
    // change.
    EXPECT_EQ(editorString(), before);
    EXPECT_EQ(view()->font(), font);
}

TEST_F(TextViewTest, ImagesAreNeverDroppedAndReadOnlyRefusesAllDrops) {
    const QString image = testsupport::makeTempDir(QStringLiteral("img")) + QStringLiteral("/photo.png");
    // A real image on disk, so the file case is a drop of an existing picture and not of a dead
    // path.
    QImage(4, 4, QImage::Format_RGB32).save(image);
    const struct {
        const char* name;
        std::function<QMimeData*()> make;
        bool accepted;
    } cases[] = {
        {"text", [] { auto* d = new QMimeData; d->setText(QStringLiteral("words")); return d; }, true},
        {"image data", [] { auto* d = new QMimeData; d->setImageData(QImage(2, 2, QImage::Format_RGB32)); return d; }, false},
        {"image file", [image] { auto* d = new QMimeData; d->setUrls({QUrl::fromLocalFile(image)}); return d; }, false},
    };
    for (const bool readOnly : {false, true}) {
        view()->setReadOnly(readOnly);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (readOnly ? " read-only" : ""));
            // The drag event only points to the data and does not own it, so the data has to
            // outlive the event; each round makes its own.
            std::unique_ptr<QMimeData> data(c.make());
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view()->viewport(), &enter);
            // Of the six combinations only plain text on an editable view is accepted.
            EXPECT_EQ(enter.isAccepted(), c.accepted && !readOnly);
        }
    }
}

TEST_F(TextViewTest, FocusPostsTheNotificationButNotForMenusAndWindows) {
    QObject observer;
    int posts = 0;
    NotificationCenter::current().addObserver(QStringLiteral("ZRPNEntryPageNavBarStateUpdate"), &observer,
                                              [&posts] { ++posts; });
    const struct {
        Qt::FocusReason reason;
        bool posts;
    } cases[] = {{Qt::MouseFocusReason, true}, {Qt::TabFocusReason, true}, {Qt::OtherFocusReason, true},
                 {Qt::PopupFocusReason, false}, {Qt::ActiveWindowFocusReason, false}};
    for (const auto& c : cases) {
        posts = 0;
        // Focus events are sent by hand so that each one carries exactly the reason under test,
        // which moving the real focus would not guarantee.
        QFocusEvent in(QEvent::FocusIn, c.reason);
        QCoreApplication::sendEvent(view(), &in);
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QCoreApplication::sendEvent(view(), &out);
        // Focus in and focus out each post once, hence 2. A popup opening or the window changing
        // its active state is no change of editing, so those reasons post nothing.
        EXPECT_EQ(posts, c.posts ? 2 : 0) << c.reason;
    }
    posts = 0;
    // With this switched off the view must refuse to take the keyboard, and the refused request
    // must not post either.
    view()->firstResponderAllowed = false;
    view()->clearFocus();
    EXPECT_FALSE(view()->becomeFirstResponder());
    EXPECT_EQ(posts, 0);
}

}  // namespace

namespace {

// The caret at a link's last character: the next typed text is plain, on
// screen and in the file; inside the link typing still extends it.
TEST_F(TextViewTest, TextTypedAfterALinkIsPlain) {
    // "see here today" has 14 characters and the link covers 4 to 8. Six presses of Left from the
    // end put the caret at 8, just behind the link, so "s" stays plain and the link still ends at
    // 8. Eight presses put it at 6, inside, so "x" joins the link and its end moves to 9. The
    // value -1 picks the shorter text, where End already stands at 8.
    const struct {
        const char* name;
        int leftPresses;    // from the end of "see here today"
        const char* typed;
        QString expected;   // the text afterwards
        int linkEnd;        // where the link ends afterwards
    } cases[] = {
        {"at the end of the text", -1, "!", QStringLiteral("see here!"), 8},
        {"before a blank", 6, "s", QStringLiteral("see heres today"), 8},
        {"inside the link", 8, "x", QStringLiteral("see hexre today"), 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view()->clear();
        type(c.leftPresses < 0 ? QStringLiteral("see here") : QStringLiteral("see here today"));
        fillAndPress(linkDialog(4, 8), QStringLiteral("https://example.org/"), QStringLiteral("Save"));
        view()->becomeFirstResponder();
        // The link stays selected after the dialog; the keys move the caret as a person does.
        QTest::keyClick(view(), Qt::Key_End);
        // The maximum turns the -1 of the first case into no presses.
        for (int i = 0; i < std::max(0, c.leftPresses); ++i) QTest::keyClick(view(), Qt::Key_Left);
        QTest::keyClicks(view(), QString::fromUtf8(c.typed));
        ASSERT_EQ(editorText(), c.expected);
        EXPECT_EQ(linkAt(4), QStringLiteral("https://example.org/"));
        // The two checks meet at the edge: linkEnd - 1 is the last linked character and linkEnd
        // the first plain one.
        EXPECT_EQ(linkAt(c.linkEnd - 1), QStringLiteral("https://example.org/"));
        EXPECT_EQ(linkAt(c.linkEnd), QString()) << "the link grew over the typed text";
        page->flushPendingAutosave();
        // The file must hold the final text before the process state is reset, or the entry loaded
        // next could still be the one from before the typing.
        ASSERT_TRUE(waitUntil([&] { return fileText() == c.expected; }, 10000)) << fileText().toStdString();
        EntryV3::resetProcessState();
        EntryV3::Ptr again = EntryV3::get(kJournal, *entry->entryID(), root);
        ASSERT_TRUE(again->queryData(true, true));
        EXPECT_EQ(again->attributedText()->attributesAt(c.linkEnd - 1).link, QStringLiteral("https://example.org/"));
        EXPECT_EQ(again->attributedText()->attributesAt(c.linkEnd).link, std::nullopt)
            << "the saved link grew over the typed text";
    }
}

// Reading is the text without the keyboard: a plain click on a link opens it
// and leaves the page reading; a click beside it starts editing.
TEST_F(TextViewTest, APlainClickOpensALinkWhileReading) {
    type(QStringLiteral("web page"));
    fillAndPress(linkDialog(0, 3), QStringLiteral("https://example.org/"), QStringLiteral("Save"));
    // The window is active again once the dialog has gone, as on a desktop.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // Puts the page into reading; the check on the focus below makes sure that the click really
    // starts from there.
    page->dismissKeyboard();
    pumpEvents();
    ASSERT_FALSE(view()->hasFocus());
    const QRect first = view()->cursorRect(QTextCursor(view()->document()->findBlock(0)));
    const QPoint inLink = first.center() + QPoint(6, 0);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, inLink);
    pumpEvents();
    ASSERT_EQ(opened.size(), 1) << "a click on the link while reading did not open it";
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.org/")));
    EXPECT_FALSE(view()->hasFocus()) << "opening the link started editing";
    // After opening the link the page holds the focus, so its keys go on working without the text
    // being edited.
    EXPECT_TRUE(page->hasFocus()) << "the keyboard did not go back to the page";

    // Beside the link a click starts editing; there a plain click on the link only moves the caret.
    QTextCursor end(view()->document());
    // The end of "web page" lies well past the link, which covers only 0 to 3.
    end.movePosition(QTextCursor::End);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, view()->cursorRect(end).center());
    pumpEvents();
    EXPECT_TRUE(view()->hasFocus());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, inLink);
    // Still the one address from the first click: the same plain click that opened the link while
    // reading does not open it while editing.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(view()->hasFocus());
}

// Tab walks through a page that is being read without ever editing its text;
// while editing Tab types a tab and Ctrl+Tab or Ctrl+Shift+Tab leave the text.
TEST_F(TextViewTest, TabMovesFocusWhileReadingAndTypesATabWhileEditing) {
    // A second place for the focus to go, so Tab has somewhere to move outside the page. The
    // window owns it and deletes it.
    auto* before = new QLineEdit(window.get());
    before->setAccessibleName(QStringLiteral("Before"));
    before->show();
    type(QStringLiteral("one"));
    page->flushPendingAutosave();
    // With the text saved, no autosave is pending, so a running timer after the loop can only mean
    // that a key changed the text.
    ASSERT_TRUE(waitUntil([&] { return fileText() == QStringLiteral("one"); }, 10000));
    page->dismissKeyboard();
    pumpEvents();
    // Goes forward, back and forward again, so the text is approached from both sides. Each key is
    // sent to whichever widget has the focus at that moment.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Tab}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // A back tab from a keyboard arrives with Shift held, so it is sent that way.
        QTest::keyClick(focus, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        pumpEvents();
        EXPECT_FALSE(view()->hasFocus()) << "Tab started editing the text";
    }
    EXPECT_EQ(editorText(), QStringLiteral("one"));
    EXPECT_FALSE(page->autosaveTimer()->isActive()) << "a key changed the text while reading";

    page->toggleTextEditing();
    ASSERT_TRUE(view()->hasFocus());
    // End puts the caret behind "one", so the tab typed next is the last character.
    QTest::keyClick(view(), Qt::Key_End);
    QTest::keyClick(view(), Qt::Key_Tab);
    EXPECT_EQ(editorText(), QStringLiteral("one\t"));
    EXPECT_TRUE(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_FALSE(view()->hasFocus()) << "Ctrl+Tab did not leave the text";
    // Editing has to start again, since Ctrl+Tab has just taken the focus out of the text.
    page->toggleTextEditing();
    ASSERT_TRUE(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(view()->hasFocus()) << "Ctrl+Shift+Tab did not leave the text";
    // Still the single tab typed on purpose: the two key combinations that leave the text add
    // nothing to it.
    EXPECT_EQ(editorText(), QStringLiteral("one\t"));
    // Tab alone does not leave the text while editing, so the tooltip has to name the keys that
    // do.
    EXPECT_TRUE(view()->toolTip().contains(QStringLiteral("Ctrl+Tab"))) << view()->toolTip().toStdString();
}

}  // namespace
