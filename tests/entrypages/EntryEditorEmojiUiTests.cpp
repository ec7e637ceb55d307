// Emoji in the entry's text draw in colour, in the editor and in the
// read-only page, and nothing of that reaches the entry's files or counts as
// an edit.

#include "EntryEditorTestSupport.h"
#include "platform/EmojiTestHelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

using namespace entrypagetest;

namespace {

// Emoji are entered or loaded here, then checked in the layout through facesAt, in the painted
// pixels through colourfulPixels, and in the files on disk. The colour face belongs to drawing
// alone, so its name must not turn up in the document's character formats or in the saved RTF.
// Positions are UTF-16 units, as QString counts them: 😀 takes two.
const QString kColourFace = QStringLiteral("Noto Color Emoji");

// As an emoji picker or input method hands over what was chosen.
void commit(QWidget* editor, const QString& text) {
    // The text arrives as one commit, so both halves of a surrogate pair go in together; type()
    // sends separate key clicks and is used for the plain words.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(editor, &event);
    pumpEvents();
}

TEST_F(EntryPageTest, TypedEmojiDrawInColourAndTheFileHoldsJustWhatWasTyped) {
    showPage();
    type(QStringLiteral("Sunny "));
    commit(view(), QStringLiteral("☀️"));
    type(QStringLiteral(" with Sam "));
    commit(view(), QStringLiteral("😀"));
    const QString typed = QStringLiteral("Sunny ☀️ with Sam 😀");
    ASSERT_EQ(editorText(), typed);

    QTextDocument& document = *view()->document();
    // The sun stands at 6, after "Sunny ", and the face at 18. The sun is asked for one unit,
    // without the variation selector behind it; the face needs both halves of its pair.
    const int sun = int(typed.indexOf(QStringLiteral("☀️")));
    const int face = int(typed.indexOf(QStringLiteral("😀")));
    EXPECT_EQ(facesAt(document, sun, 1), QStringList{kColourFace});
    EXPECT_EQ(facesAt(document, face, 2), QStringList{kColourFace});
    EXPECT_FALSE(facesAt(document, 0, 5).contains(kColourFace)) << "the words stay in the text face";
    EXPECT_GT(colourfulPixels(view()->viewport()->grab().toImage()), 40) << "no emoji in colour on screen";

    // The document's own formats never name the colour face.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().fontFamilies().toStringList().contains(kColourFace));

    page->flushPendingAutosave();
    EXPECT_TRUE(waitUntil([&] { return testsupport::readFile(plainFile()) == typed.toUtf8(); }, 10000))
        << "the file is not byte for byte what was typed: " << testsupport::readFile(plainFile()).toStdString();
    EXPECT_FALSE(QFileInfo(richFile()).exists()) << "emoji alone made the text rich";
}

TEST_F(EntryPageTest, ABoldWordNextToAnEmojiSavesNoTraceOfTheColourFace) {
    showPage();
    type(QStringLiteral("plain bold "));
    commit(view(), QStringLiteral("🌈"));
    // From 6 to 10 is the word "bold"; the space at 10 and the emoji from 11 stay out of it. Bold
    // makes the entry save as RTF, where a font name could be written.
    select(6, 10);
    QTest::keyClick(view(), Qt::Key_B, Qt::ControlModifier);
    page->flushPendingAutosave();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(richFile()).isFile(); }, 10000));
    const QByteArray rtf = testsupport::readFile(richFile());
    EXPECT_FALSE(rtf.contains("Noto")) << rtf.toStdString();
    const std::optional<AttributedString> saved = attributedStringFromRTFData(rtf);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->string(), QStringLiteral("plain bold 🌈"));
    EXPECT_EQ(facesAt(*view()->document(), 11, 2), QStringList{kColourFace});
}

// Opening an entry whose text holds emoji, editable or as the read-only
// preview, and a theme change while it shows: no edit, no save.
TEST_F(EntryPageTest, ShowingEmojiIsNoEdit) {
    const QString text = QStringLiteral("Picnic ☀️ by the lake 😀\nSecond line 🇩🇪 👨‍👩‍👧");
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        // The test framework has already run SetUp, so each pass first takes down what stands and
        // begins with a new entry and window.
        TearDown();
        SetUp();
        testsupport::writeFile(plainFile(), text.toUtf8());
        ASSERT_TRUE(entry->queryData(true, true));
        const QDateTime written = QFileInfo(plainFile()).lastModified();
        const int saves = logCount(QStringLiteral("Autosave success"));
        showPage(readOnly);
        QTextDocument& document = *view()->document();
        // Attached after showPage has loaded the text, so that filling the document is not counted
        // as a change.
        QSignalSpy changes(&document, &QTextDocument::contentsChanged);
        ASSERT_EQ(editorText(), text);
        EXPECT_EQ(facesAt(document, int(text.indexOf(QStringLiteral("😀"))), 2), QStringList{kColourFace});
        // The flag is two regional indicators of two units, so 4; the family below is three people
        // and two joiners, 3 × 2 + 2 = 8.
        EXPECT_EQ(facesAt(document, int(text.indexOf(QStringLiteral("🇩🇪"))), 4), QStringList{kColourFace});
        EXPECT_EQ(facesAt(document, int(text.indexOf(QStringLiteral("👨‍👩‍👧"))), 8), QStringList{kColourFace});
        EXPECT_TRUE(changes.isEmpty()) << "showing the text changed the document " << changes.size() << " times";

        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
        pumpEvents();
        EXPECT_EQ(facesAt(document, int(text.indexOf(QStringLiteral("☀️"))), 1), QStringList{kColourFace});
        EXPECT_GT(colourfulPixels(view()->viewport()->grab().toImage()), 40);

        EXPECT_FALSE(page->autosaveTimer()->isActive());
        EXPECT_FALSE(entry->hasModifications());
        // Leaves time for a delayed save to run. The file's time is compared as well as its bytes,
        // because saving identical text would change only the time.
        QTest::qWait(1300);
        EXPECT_EQ(logCount(QStringLiteral("Autosave success")), saves);
        EXPECT_EQ(QFileInfo(plainFile()).lastModified(), written);
        EXPECT_EQ(testsupport::readFile(plainFile()), text.toUtf8());
    }
}

}  // namespace
