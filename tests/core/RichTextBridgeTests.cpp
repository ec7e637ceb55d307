/*
 * Checks the bridge between AttributedString and QTextDocument in both directions. Most tests
 * write a text into a document with setContent, then either read it back with attributedString and
 * compare, or look at the Qt formats directly. One test edits the document through a cursor in
 * between, as a user would. A palette colour can be passed to both directions; it has to be the
 * same one for the text to come back equal, because text in that colour is stored without it.
 */
#include "RichTextTestUtil.h"

#include "core/richtext/TextDocumentBridge.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// The callback runs last, so it can override the defaults, and it may dereference the font because
// one is already set.
TextAttributes arial(std::function<void(TextAttributes&)> more = {}) {
    TextAttributes a = fontAttributes(QStringLiteral("Arial"), 17);
    a.foregroundColor = QColor(Qt::black);
    if (more)
        more(a);
    return a;
}

// No palette colour is given in either direction, so here every text colour has to be held by the
// document itself.
AttributedString throughDocument(const AttributedString& text) {
    QTextDocument document;
    TextDocumentBridge::setContent(document, text);
    return TextDocumentBridge::attributedString(document);
}

TEST(RichTextBridge, UnchangedDocumentGivesBackAnEqualText) {
    AttributedString every;
    every.append(QStringLiteral("Plain "), arial());
    every.append(QStringLiteral("bold "), arial([](TextAttributes& a) { a.font->faceName = QStringLiteral("Arial-BoldMT"); }));
    every.append(QStringLiteral("oblique "), fontAttributes(QStringLiteral("Helvetica-Oblique"), 9.5));
    // QTextCharFormat has no double underline and no separate strike-out colour, so this run
    // checks that such values survive although Qt cannot express them directly.
    every.append(QStringLiteral("lines "), arial([](TextAttributes& a) {
                     a.underlineStyle = LineStyle::Double;
                     a.underlineColor = QColor(Qt::red);
                     a.strikethroughStyle = LineStyle::Single;
                     a.strikethroughColor = QColor(Qt::blue);
                 }));
    // An explicit zero is not the same as an attribute left alone, and must come back as it went
    // in.
    every.append(QStringLiteral("zero "), arial([](TextAttributes& a) {
                     a.underlineStyle = 0;
                     a.strikethroughStyle = 0;
                 }));
    every.append(QStringLiteral("odd "), arial([](TextAttributes& a) {
                     a.backgroundColor = QColor(Qt::yellow);
                     a.obliqueness = 0.2f;
                     a.shadow = TextShadow{1, 2, 3, QColor(Qt::gray)};
                     a.writingDirection = QList<int>{1};
                 }));
    every.append(QStringLiteral("link\n"), arial([](TextAttributes& a) { a.link = QStringLiteral("https://example.com"); }));
    // An empty paragraph: its alignment has no character to sit on except the newline, and must
    // not be lost.
    every.append(QStringLiteral("\n"), arial([](TextAttributes& a) { a.alignment = ParagraphAlignment::Right; }));
    // The emoji takes two UTF-16 units and U+2028 is a line break within a paragraph, which must
    // not turn into a newline. The empty attributes check that the bridge adds no font or colour
    // of its own.
    every.append(QStringLiteral("emoji \U0001F600 and\u2028break"), TextAttributes{});

    // Besides the mixed text, these cover the edges: no text at all, and a final newline, which
    // must be neither dropped nor doubled.
    const AttributedString cases[] = {
        AttributedString(),
        AttributedString(QStringLiteral("one run"), arial()),
        AttributedString(QStringLiteral("ends with a mark\n"), arial()),
        every,
        *attributedStringFromRTFData(readFixture(QStringLiteral("cocoa-entry.rtf"))),
        *attributedStringFromRTFData(readFixture(QStringLiteral("libreoffice-entry.rtf"))),
    };
    for (const AttributedString& text : cases)
        EXPECT_EQ(throughDocument(text), text);
}

// Text in the view's own colour is drawn through the palette, so a new
// palette recolours it without an edit; other colours stay in the document.
TEST(RichTextBridge, TextInThePaletteColourCarriesNoColourOfItsOwn) {
    const QColor white(255, 255, 255);
    AttributedString text;
    text.append(QStringLiteral("White "), arial([&](TextAttributes& a) { a.foregroundColor = white; }));
    // The newline is part of the red run, so the paragraph mark is red while the text after it is
    // white again.
    text.append(QStringLiteral("red\n"), arial([](TextAttributes& a) { a.foregroundColor = QColor(Qt::red); }));
    text.append(QStringLiteral("white"), arial([&](TextAttributes& a) { a.foregroundColor = white; }));
    QTextDocument document;
    TextDocumentBridge::setContent(document, text, white);
    EXPECT_FALSE(document.begin().begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_FALSE(document.begin().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    // The mark that ends the first paragraph is kept in the character format of the block after
    // it, so its red is found on the last block.
    EXPECT_EQ(document.lastBlock().charFormat().foreground().color(), QColor(Qt::red)) << "the red paragraph mark";
    EXPECT_EQ(TextDocumentBridge::attributedString(document, white), text);
    // Read in another theme, the same document gives that theme's colour.
    const QColor black(0, 0, 0);
    // "White " is six characters long, so offset 0 lies in the palette-coloured run and takes the
    // new black, while offset 6 is the "r" of "red" and stays red.
    const AttributedString dark = TextDocumentBridge::attributedString(document, black);
    EXPECT_EQ(dark.attributesAt(0).foregroundColor, std::optional<QColor>(black));
    EXPECT_EQ(dark.attributesAt(6).foregroundColor, std::optional<QColor>(QColor(Qt::red)));
    // Without a palette colour nothing is added.
    EXPECT_FALSE(TextDocumentBridge::attributedString(document).attributesAt(0).foregroundColor.has_value());
    // The conversions of a single format follow the same rule as whole documents: the palette
    // colour is left out on the way in and filled in on the way back.
    const QTextCharFormat format = TextDocumentBridge::charFormat(text.attributesAt(0), white);
    EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(TextDocumentBridge::attributes(format, white), text.attributesAt(0));
}

TEST(RichTextBridge, DocumentShowsTheFormatting) {
    AttributedString text;
    text.append(QStringLiteral("bold"), arial([](TextAttributes& a) {
                    a.font->faceName = QStringLiteral("Arial-BoldMT");
                    // Alignment is an attribute of text runs here but of the whole block in Qt, so
                    // both runs of this one paragraph carry the same value.
                    a.alignment = ParagraphAlignment::Center;
                }));
    text.append(QStringLiteral("link"), arial([](TextAttributes& a) {
                    a.link = QStringLiteral("https://example.com");
                    a.strikethroughStyle = 1;
                    a.alignment = ParagraphAlignment::Center;
                }));
    QTextDocument document;
    TextDocumentBridge::setContent(document, text);
    const QTextBlock block = document.firstBlock();
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The two runs differ in format, so the block holds them as separate fragments: first "bold",
    // then "link".
    QTextBlock::iterator it = block.begin();
    const QTextCharFormat bold = it.fragment().charFormat();
    // The face name is split up for Qt: "Arial-BoldMT" becomes the family "Arial" and a bold
    // weight.
    EXPECT_EQ(bold.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_EQ(bold.fontWeight(), QFont::Bold);
    EXPECT_EQ(bold.fontPointSize(), 17.0);
    ++it;
    const QTextCharFormat link = it.fragment().charFormat();
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.com"));
    EXPECT_TRUE(link.fontStrikeOut());
}

TEST(RichTextBridge, EditsInTheDocumentComeBackAsAttributes) {
    QTextDocument document;
    TextDocumentBridge::setContent(document, AttributedString(QStringLiteral("one two three"), arial()));
    QTextCursor cursor(&document);
    // Positions 4 to 7 select "two" in "one two three".
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    // Holds only the four properties set here, so merging it leaves the family, size and colour of
    // the selected text as they were.
    QTextCharFormat change;
    change.setFontWeight(QFont::Bold);
    change.setFontItalic(true);
    change.setFontUnderline(true);
    change.setFontStrikeOut(true);
    cursor.mergeCharFormat(change);
    // Moves to the end of the 13 characters and drops the selection, so the next insert does not
    // replace "two".
    cursor.setPosition(13);
    cursor.insertText(QStringLiteral("!"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("new"));
    QTextImageFormat image;
    image.setName(QStringLiteral("pasted.png"));
    cursor.insertImage(image);

    const AttributedString text = TextDocumentBridge::attributedString(document);
    // The image takes up a position in the document but must leave no character in the text.
    EXPECT_EQ(text.string(), QStringLiteral("one two three!\nnew"));
    const TextAttributes two = text.attributesAt(5);
    EXPECT_EQ(two.font, (FontDescriptor{QStringLiteral("Arial-BoldItalicMT"), 17}));
    EXPECT_EQ(two.underlineStyle, LineStyle::Single);
    EXPECT_EQ(two.strikethroughStyle, LineStyle::Single);
    // Typed text takes on the formatting around it: 13 is the "!", 14 the newline, and 15 the "n"
    // of "new".
    EXPECT_EQ(text.attributesAt(13), arial());
    EXPECT_EQ(text.attributesAt(15), arial());
    EXPECT_TRUE(text.containsRichFormatting().rich);

    // Taking the bold off again gives the plain face back.
    cursor.setPosition(4);
    // The same positions still cover "two", because the later inserts all came after it.
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    QTextCharFormat undo;
    undo.setFontWeight(QFont::Normal);
    undo.setFontItalic(false);
    undo.setFontUnderline(false);
    undo.setFontStrikeOut(false);
    cursor.mergeCharFormat(undo);
    const AttributedString plain = TextDocumentBridge::attributedString(document);
    EXPECT_EQ(plain.attributesAt(5).font, (FontDescriptor{QStringLiteral("Arial"), 17}));
    // The undo stored an explicit "off" in the document, and this must read back as no line style.
    EXPECT_FALSE(plain.attributesAt(5).underlineStyle);
    EXPECT_FALSE(plain.attributesAt(5).strikethroughStyle);
}

}  // namespace
