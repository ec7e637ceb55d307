// Emoji laid out in the colour face: which text counts as emoji, and that
// the layer changes only what is drawn, never the document.

#include "platform/ColorEmoji.h"
#include "platform/EmojiTestHelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using EmojiRun = ColorEmoji::Run;

struct RunsCase {
    const char* name;
    QString text;
    QList<EmojiRun> runs;
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

class ColorEmojiRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(ColorEmojiRuns, FindsWhatShowsAsEmoji) {
    const RunsCase& c = GetParam();
    const QList<EmojiRun> found = ColorEmoji::runs(c.text);
    ASSERT_EQ(found.size(), c.runs.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].start, c.runs[i].start) << "run " << i;
        EXPECT_EQ(found[i].length, c.runs[i].length) << "run " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColorEmojiRuns,
    ::testing::Values(RunsCase{"PlainWords", QStringLiteral("Dinner with Sam"), {}},
                      RunsCase{"FaceAmongWords", QStringLiteral("Hi 😀!"), {{3, 2}}},
                      RunsCase{"TwoFacesTogether", QStringLiteral("😀😎"), {{0, 4}}},
                      RunsCase{"FacesApart", QStringLiteral("a😀b😀"), {{1, 2}, {4, 2}}},
                      RunsCase{"SunAskedForAsEmoji", QStringLiteral("Sunny ☀️ day"), {{6, 2}}},
                      RunsCase{"SunWithoutTheSelector", QStringLiteral("☀ plain"), {}},
                      RunsCase{"WatchAskedForAsText", QStringLiteral("⌚\uFE0E now"), {}},
                      RunsCase{"CopyrightSign", QStringLiteral("© 2026"), {}},
                      RunsCase{"CopyrightAsEmoji", QStringLiteral("©️"), {{0, 2}}},
                      RunsCase{"Keycap", QStringLiteral("1️⃣ first"), {{0, 3}}},
                      RunsCase{"DigitsStayDigits", QStringLiteral("12:30"), {}},
                      RunsCase{"Flag", QStringLiteral("🇩🇪"), {{0, 4}}},
                      RunsCase{"SkinTone", QStringLiteral("👍🏽"), {{0, 4}}},
                      RunsCase{"Family", QStringLiteral("👨‍👩‍👧"), {{0, 8}}},
                      RunsCase{"JoinedWithASign", QStringLiteral("🏃‍♀️ go"), {{0, 5}}},
                      RunsCase{"WeatherSymbols", QStringLiteral("⚡☔"), {{0, 2}}},
                      RunsCase{"ChineseText", QStringLiteral("中文 text"), {}},
                      RunsCase{"JoinerInsideAWord", QStringLiteral("क्\u200Dष"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The layer draws emoji in colour and leaves the document as it was: same
// text and formats, no change reported, not modified, nothing to undo.
TEST(ColorEmoji, AppliedToADocumentChangesOnlyWhatIsDrawn) {
    QTextDocument document;
    document.setPlainText(QStringLiteral("Picnic ☀️ 😀\nand words"));
    document.setModified(false);
    document.clearUndoRedoStacks();
    document.documentLayout()->documentSize();
    const QString html = document.toHtml();
    QSignalSpy change(&document, &QTextDocument::contentsChange);
    QSignalSpy changed(&document, &QTextDocument::contentsChanged);

    ColorEmoji::applyToBlocks(document);
    // The sun (its U+FE0F, which the colour face lacks, is drawn empty by the text face).
    EXPECT_EQ(facesAt(document, 7, 1), QStringList{ColorEmoji::fontFamily()});
    EXPECT_EQ(facesAt(document, 10, 2), QStringList{ColorEmoji::fontFamily()});
    EXPECT_FALSE(facesAt(document, 0, 6).contains(ColorEmoji::fontFamily()));
    EXPECT_EQ(document.toHtml(), html);
    EXPECT_FALSE(document.isModified());
    EXPECT_FALSE(document.isUndoAvailable());
    EXPECT_TRUE(change.isEmpty());
    EXPECT_TRUE(changed.isEmpty());

    // The next real edit reports just itself.
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("!"));
    ASSERT_EQ(change.size(), 1);
    EXPECT_EQ(change.first().at(1).toInt(), 0);
    EXPECT_EQ(change.first().at(2).toInt(), 1);
}

// Followed, the document keeps its emoji in colour through typing, new
// paragraphs, deletions and undo, with one change reported per edit.
TEST(ColorEmoji, AFollowedDocumentKeepsUpWithItsEdits) {
    QTextDocument document;
    document.setPlainText(QStringLiteral("start 😀"));
    ColorEmoji::follow(&document);
    ColorEmoji::follow(&document);  // once is enough
    EXPECT_EQ(facesAt(document, 6, 2), QStringList{ColorEmoji::fontFamily()});

    QSignalSpy change(&document, &QTextDocument::contentsChange);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" then 🌈"));
    EXPECT_EQ(change.size(), 1);
    EXPECT_EQ(facesAt(document, 14, 2), QStringList{ColorEmoji::fontFamily()});

    cursor.insertBlock();
    cursor.insertText(QStringLiteral("new ☔ line"));
    const QTextBlock second = document.lastBlock();
    EXPECT_EQ(facesAt(document, second.position() + 4, 1), QStringList{ColorEmoji::fontFamily()});
    EXPECT_FALSE(facesAt(document, second.position(), 3).contains(ColorEmoji::fontFamily()));

    // The first emoji deleted: its place holds a word now, drawn as text.
    QTextCursor first(&document);
    first.setPosition(6);
    first.setPosition(8, QTextCursor::KeepAnchor);
    first.insertText(QStringLiteral("word"));
    EXPECT_FALSE(facesAt(document, 6, 4).contains(ColorEmoji::fontFamily()));
    EXPECT_EQ(facesAt(document, 16, 2), QStringList{ColorEmoji::fontFamily()});

    document.undo();
    EXPECT_EQ(document.firstBlock().text(), QStringLiteral("start 😀 then 🌈"));
    EXPECT_EQ(facesAt(document, 6, 2), QStringList{ColorEmoji::fontFamily()});
}

}  // namespace
