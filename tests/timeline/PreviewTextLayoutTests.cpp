// A row's preview is laid out without a QTextDocument; its lines must break,
// sit and draw exactly where a document of the same rich text puts them, for
// the texts diaries hold.

#include "core/richtext/TextDocumentBridge.h"
#include "platform/ColorEmoji.h"
#include "timeline/ui/PreviewTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The number of lines a row shows. The layout is expected to begin one line more than this, so a
// long text gives four entries in lines(), and the fourth one's start is where the shown text
// ends.
constexpr int kShown = 3;

TextAttributes withFont(const QString& face, double size = 14) {
    TextAttributes a;
    a.font = FontDescriptor{face, size};
    return a;
}

// What a row shows of a text: one size, the label colour, Arial faces.
AttributedString asPreview(const AttributedString& text) {
    return text.reformatted(12.75, QColor(20, 20, 20), true);
}

// One line of a laid-out document in the terms the preview's lines are compared in: start counts
// characters from the beginning of the whole text, not of the paragraph, and both rectangles are
// in document coordinates.
struct DocumentLine {
    qsizetype start = 0;
    qsizetype length = 0;
    QRectF rect;
    QRectF naturalRect;
};

std::vector<DocumentLine> documentLines(const QTextDocument& document) {
    std::vector<DocumentLine> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A QTextLine knows only its own block, so its start needs the block's position and
            // its rectangles the block's origin. In "One.\n\nTwo" the blocks start at 0, 5 and 6,
            // and without the position each of their first lines would claim to start at 0.
            lines.push_back({block.position() + line.textStart(), line.textLength(), line.rect().translated(origin),
                             line.naturalTextRect().translated(origin)});
        }
    }
    return lines;
}

// The shown lines drawn into a picture, as the row clips them.
QImage drawn(double width, double shown, const std::function<void(QPainter&, const QRectF&)>& draw) {
    QImage image(int(width) + 20, int(shown) + 20, QImage::Format_ARGB32_Premultiplied);
    // A QImage starts with uninitialised memory. Without the fill the pixels outside the clip
    // would differ at random and the comparison of two pictures would mean nothing.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(7, 5);
    const QRectF clip(0, 0, width, shown);
    // Set after the translation, so the clip moves with it: a width of 320 is painted from x = 7
    // to 327 in a picture 340 wide, which leaves a white margin on every side.
    painter.setClipRect(clip);
    painter.setPen(Qt::black);
    draw(painter, clip);
    return image;
}

// Each case goes through a QTextDocument and through PreviewTextLayout from the same preview
// string. The numbers are compared first, line by line, so that a wrong break is named before the
// pictures merely differ.
TEST(PreviewTextLayout, LinesAndPixelsAsADocumentOfTheSameText) {
    const QString prose = QStringLiteral("The ferry was late again, so I sat on the wall and watched the gulls. ").repeated(4);
    AttributedString rich;
    rich.append(QStringLiteral("Bold start "), withFont(QStringLiteral("Helvetica-Bold"), 24));
    rich.append(QStringLiteral("then italic words "), withFont(QStringLiteral("Times-Italic")));
    TextAttributes underlined = withFont(QStringLiteral("Arial"));
    underlined.underlineStyle = LineStyle::Single;
    underlined.backgroundColor = QColor(255, 240, 120);
    rich.append(QStringLiteral("underlined on yellow "), underlined);
    TextAttributes struck = withFont(QStringLiteral("Arial"));
    struck.strikethroughStyle = LineStyle::Single;
    struck.link = QStringLiteral("https://example.org/");
    rich.append(QStringLiteral("struck link "), struck);
    rich.append(prose, TextAttributes{});

    // Alignment belongs to the attributes of a piece of text, so each piece ends in a newline to
    // make it a paragraph of its own.
    AttributedString aligned;
    for (const auto alignment : {ParagraphAlignment::Center, ParagraphAlignment::Right, ParagraphAlignment::Justified,
                                 ParagraphAlignment::Natural}) {
        TextAttributes a;
        a.alignment = alignment;
        aligned.append(QStringLiteral("A paragraph of its own alignment, long enough to wrap once or twice here.\n"),
                       a);
    }

    struct Case {
        const char* what;
        AttributedString text;
        double width;
    } cases[] = {
        {"prose", AttributedString(prose), 320},
        {"narrow letters", AttributedString(QStringLiteral("il ").repeated(300)), 320},
        {"wide letters", AttributedString(QStringLiteral("WM ").repeated(200)), 320},
        {"long words broken anywhere", AttributedString(QStringLiteral("extraordinarily").repeated(20)), 150},
        {"emoji", AttributedString(QStringLiteral("Sunny \u2600\uFE0F walk \U0001F600 with \U0001F44D\U0001F3FD "
                                                  "friends \U0001F468\u200D\U0001F469\u200D\U0001F467 ")
                                       .repeated(5)),
         260},
        {"right to left", AttributedString(QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, "
                                                          "\u0645\u0631\u062D\u0628\u0627 and English ")
                                               .repeated(10)),
         240},
        {"paragraphs and empty lines", AttributedString(QStringLiteral("One.\n\nTwo, after a blank line.\n\tTabbed.\nFour")),
         300},
        {"rich formats", rich, 300},
        {"aligned paragraphs", aligned, 280},
        {"empty", AttributedString(), 300},
        // The narrowest a row's preview gets.
        {"no room", AttributedString(prose), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AttributedString preview = asPreview(c.text);
        QTextDocument document;
        // A document has a margin of its own by default, which would shift its lines and leave
        // them less room than the preview's layout gives them.
        document.setDocumentMargin(0);
        document.setUndoRedoEnabled(false);
        // The content has to be in the document before the emoji step, which works on the blocks
        // it finds there. The lines are read only after the width is set, since the width decides
        // where they break.
        TextDocumentBridge::setContent(document, preview);
        ColorEmoji::applyToBlocks(document);
        document.setTextWidth(c.width);
        const std::vector<DocumentLine> expected = documentLines(document);

        const PreviewTextLayout layout(preview, c.width, kShown);
        EXPECT_EQ(layout.text(), preview.string());
        const auto lines = layout.lines();
        // Laid out until a line beyond the shown ones is begun, and no further.
        ASSERT_EQ(lines.size(), std::min<size_t>(expected.size(), kShown + 1));
        EXPECT_EQ(layout.lineCount(), int(lines.size()));
        // With more than three lines the shown text ends where the fourth begins; with three or
        // fewer it is the whole preview.
        EXPECT_EQ(layout.shownLength(), expected.size() > kShown ? expected[kShown].start : preview.length());
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].start, expected[i].start);
            EXPECT_EQ(lines[i].length, expected[i].length);
            EXPECT_EQ(lines[i].rect, expected[i].rect);
            EXPECT_EQ(lines[i].naturalRect, expected[i].naturalRect);
        }

        double bottom = 0;
        // Each pass overwrites the value, so the bottom of the last shown line remains, or 0 when
        // the document has no lines.
        for (size_t i = 0; i < std::min<size_t>(expected.size(), kShown); ++i) bottom = expected[i].rect.bottom();
        EXPECT_EQ(layout.linesBottom(kShown), bottom);
        // Keeps the clip at least one unit high, even if no line gave it a height.
        const double shown = std::max(1.0, bottom);
        const QImage fromDocument = drawn(c.width, shown, [&](QPainter& painter, const QRectF& clip) {
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = clip;
            document.documentLayout()->draw(&painter, context);
        });
        const QImage fromLayout = drawn(c.width, shown, [&](QPainter& painter, const QRectF& clip) {
            layout.draw(&painter, QPointF(0, 0), clip);
        });
        // Compares size and pixels at once. EXPECT_TRUE is enough, as a printed QImage would say
        // nothing useful about where the pictures differ.
        EXPECT_TRUE(fromLayout == fromDocument);
    }
}

// A layout made at 400 and then narrowed to 150 has to equal one made at 150 from the start.
// Breaks kept from the wider layout would show as another number of lines or as other starts.
TEST(PreviewTextLayout, AnotherWidthBreaksTheLinesAnew) {
    const AttributedString preview =
        asPreview(AttributedString(QStringLiteral("Rain all morning, then sun over the hills. ").repeated(6)));
    PreviewTextLayout layout(preview, 400, kShown);
    layout.setWidth(150);
    const PreviewTextLayout fresh(preview, 150, kShown);
    const auto moved = layout.lines();
    const auto expected = fresh.lines();
    // Stops here on a difference, since the loop reads both lists by one index.
    ASSERT_EQ(moved.size(), expected.size());
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(moved[i].start, expected[i].start);
        EXPECT_EQ(moved[i].rect, expected[i].rect);
    }
}

}  // namespace
