/*
 * Checks how attributed text keeps its runs and what its formatting queries and transformations
 * return. A test builds a string from one or more runs, calls the operation and compares runs,
 * attributes or the whole string with the expected value. The helpers withFont and threeRuns
 * supply a plain base and take a lambda that edits it, so a case spells out only what differs.
 * Every string is built inside its own test, so the tests share no mutable state and can run in
 * any order.
 */
#include "RichTextTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The callback runs after the font is set, so it can replace the font as well. An empty one is
// skipped because calling an empty std::function throws std::bad_function_call.
TextAttributes withFont(const QString& face, double size, std::function<void(TextAttributes&)> more = {}) {
    TextAttributes a = fontAttributes(face, size);
    if (more)
        more(a);
    return a;
}

TEST(RichTextModel, RunsStayMergedAndCoverTheText) {
    AttributedString s;
    s.append(QStringLiteral("ab"), withFont(QStringLiteral("Arial"), 12));
    s.append(QStringLiteral("cd"), withFont(QStringLiteral("Arial"), 12));
    // An empty append must leave no zero-length run behind, even though its font differs from the
    // one before.
    s.append(QString(), withFont(QStringLiteral("Georgia"), 12));
    // The two appends have equal attributes, so they form one run at location 0 with length 2 + 2
    // = 4.
    ASSERT_EQ(s.runs().size(), 1);
    EXPECT_EQ(s.runs()[0], (AttributeRun{0, 4, withFont(QStringLiteral("Arial"), 12)}));

    // The arguments are a location and a length: 1 and 2 cover "bc" and split the single run into
    // "a", "bc" and "d".
    s.modifyAttributes(1, 2, [](TextAttributes& a) { a.underlineStyle = 1; });
    ASSERT_EQ(s.runs().size(), 3);
    EXPECT_EQ(s.runs()[1].location, 1);
    EXPECT_EQ(s.runs()[1].length, 2);
    EXPECT_EQ(s.attributesAt(2).underlineStyle, 1);
    EXPECT_FALSE(s.attributesAt(3).underlineStyle);
    // Index 4 is one past the last character and yields empty attributes instead of a failure.
    EXPECT_TRUE(s.attributesAt(4).isEmpty());

    // Undoing the change merges the runs again, so equality holds.
    s.modifyAttributes(-5, 100, [](TextAttributes& a) { a.underlineStyle.reset(); });
    // The range given above starts before the text and ends far beyond it. It acts on the
    // characters it overlaps, here all four, so the string equals one built in a single step.
    EXPECT_EQ(s, AttributedString(QStringLiteral("abcd"), withFont(QStringLiteral("Arial"), 12)));

    EXPECT_EQ(s.substring(1, 2).string(), QStringLiteral("bc"));
    EXPECT_TRUE(AttributedString(QString()).runs().isEmpty());
    EXPECT_NE(AttributedString(QStringLiteral("x")), AttributedString(QStringLiteral("x"), withFont(QStringLiteral("A"), 1)));
}

struct FaceCase {
    const char* face;
    const char* expected;
};

// Bold wins over a slant: Helvetica-BoldOblique and Georgia-BoldItalic both become the bold face
// and lose their slant. The two faces that already begin with "Arial" keep their names, and a face
// with neither style falls back to plain "Arial".
TEST(RichTextModel, ArialNormalisationMapsFacesByName) {
    const FaceCase cases[] = {
        {"Helvetica-BoldOblique", "Arial-BoldMT"},
        {"Georgia-Italic", "Arial-ItalicMT"},
        {"Times-Oblique", "Arial-ItalicMT"},
        {"Georgia-BoldItalic", "Arial-BoldMT"},
        {"ArialMT", "ArialMT"},
        {"Arial-BoldItalicMT", "Arial-BoldItalicMT"},
        {"Courier", "Arial"},
        {"Helvetica", "Arial"},
        {"arial", "Arial"},  // "Arial" is matched with its exact case
        {"LiberationSerif-Bold", "Arial-BoldMT"},
    };
    for (const FaceCase& c : cases) {
        // The input has size 30 and no colour, so 14 and black in the result show that one was
        // replaced and the other filled in.
        const AttributedString in(QStringLiteral("x"), withFont(QString::fromLatin1(c.face), 30));
        const AttributedString out = in.reformatted(14, QColor(Qt::black), true);
        EXPECT_EQ(out.attributesAt(0).font, (FontDescriptor{QString::fromLatin1(c.expected), 14})) << c.face;
        EXPECT_EQ(out.attributesAt(0).foregroundColor, QColor(Qt::black)) << c.face;
    }
}

TEST(RichTextModel, ReformattedSizesAndColours) {
    EXPECT_TRUE(AttributedString().reformatted(14, QColor(Qt::black), true).isEmpty());

    // Positions used below: "none " starts at 0 and has no font, "big " starts at 5 and "small" at
    // 9.
    AttributedString s;
    s.append(QStringLiteral("none "));
    s.append(QStringLiteral("big "), withFont(QStringLiteral("Georgia"), 30, [](TextAttributes& a) {
                 a.foregroundColor = QColor(Qt::red);
             }));
    s.append(QStringLiteral("small"), withFont(QStringLiteral("Courier"), 9));

    // No size and Arial on: a run without a font gets Arial at the system size.
    const AttributedString arial = s.reformatted(std::nullopt, std::nullopt, true);
    EXPECT_EQ(arial.attributesAt(0).font, (FontDescriptor{QStringLiteral("Arial"), AttributedString::systemFontSize}));
    EXPECT_EQ(arial.attributesAt(5).font, (FontDescriptor{QStringLiteral("Arial"), 30}));
    EXPECT_EQ(arial.attributesAt(5).foregroundColor, QColor(Qt::red));

    // Arial off and no colour: only the sizes change.
    const AttributedString sized = s.reformatted(12, std::nullopt, false);
    // With Arial off, a run without a font does not get one just to carry the size 12.
    EXPECT_FALSE(sized.attributesAt(0).font);
    EXPECT_EQ(sized.attributesAt(5).font, (FontDescriptor{QStringLiteral("Georgia"), 12}));
    EXPECT_EQ(sized.attributesAt(9).font, (FontDescriptor{QStringLiteral("Courier"), 12}));
    EXPECT_EQ(sized.attributesAt(5).foregroundColor, QColor(Qt::red));
    EXPECT_FALSE(sized.attributesAt(0).foregroundColor);

    // A colour covers the whole text, runs without a font included.
    const AttributedString blue = s.reformatted(std::nullopt, QColor(Qt::blue), false);
    for (qsizetype i = 0; i < blue.length(); ++i)
        EXPECT_EQ(blue.attributesAt(i).foregroundColor, QColor(Qt::blue));
}

TEST(RichTextModel, RemovingUnsupportedAttributesKeepsStylesAndLinks) {
    TextAttributes a = withFont(QStringLiteral("Arial"), 14);
    a.underlineStyle = LineStyle::Double;
    a.underlineColor = QColor(Qt::red);
    a.strikethroughStyle = LineStyle::Single;
    a.strikethroughColor = QColor(Qt::green);
    a.backgroundColor = QColor(Qt::yellow);
    a.obliqueness = 0.3f;
    a.shadow = TextShadow{1, 1, 2, QColor(Qt::gray)};
    a.link = QStringLiteral("https://example.com");
    const AttributedString s(QStringLiteral("text"), a);
    EXPECT_TRUE(s.containsUnsupportedAttributes());

    const AttributedString cleaned = s.removingUnsupportedAttributes();
    // Both line styles and the link stay. The line colours, the background, the obliqueness and
    // the shadow are gone.
    TextAttributes expected = withFont(QStringLiteral("Arial"), 14);
    expected.underlineStyle = LineStyle::Double;
    expected.strikethroughStyle = LineStyle::Single;
    expected.link = QStringLiteral("https://example.com");
    EXPECT_EQ(cleaned, AttributedString(QStringLiteral("text"), expected));
    EXPECT_FALSE(cleaned.containsUnsupportedAttributes());
}

// The run count and the rich flag are expected separately, because text with three runs may still
// not be rich. The text is built only when the loop calls make.
struct RichCase {
    const char* name;
    std::function<AttributedString()> make;
    int runs;
    bool rich;
};

// If the callback changes nothing, the three appends have equal attributes and merge into one run.
// A caller that needs three runs must therefore make a real change.
AttributedString threeRuns(std::function<void(TextAttributes&)> middle) {
    AttributedString s;
    const TextAttributes base = withFont(QStringLiteral("Arial"), 14);
    TextAttributes changed = base;
    middle(changed);
    s.append(QStringLiteral("one "), base);
    s.append(QStringLiteral("two"), changed);
    s.append(QStringLiteral(" three"), base);
    return s;
}

TEST(RichTextModel, RichOrPlainDecision) {
    // The returned lambda outlives this call, so it holds its own copy of the change; a reference
    // to the parameter would dangle.
    const auto single = [](std::function<void(TextAttributes&)> change) {
        return [change] {
            TextAttributes a = withFont(QStringLiteral("Arial"), 14);
            change(a);
            return AttributedString(QStringLiteral("text"), a);
        };
    };
    // An underline or strikethrough style counts as rich by being present, even with the value 0.
    // A writing direction is plain only in the exact form [0] among these cases, so an empty list
    // is rich. Colour alone is not rich.
    const RichCase cases[] = {
        {"one font, nothing else", single([](TextAttributes&) {}), 1, false},
        {"one word in another colour",
         [] { return threeRuns([](TextAttributes& a) { a.foregroundColor = QColor(Qt::red); }); }, 3, false},
        {"one bold word", [] { return threeRuns([](TextAttributes& a) { a.font->faceName = QStringLiteral("Arial-BoldMT"); }); },
         3, true},
        {"italic face", single([](TextAttributes& a) { a.font->faceName = QStringLiteral("Georgia-Italic"); }), 1, true},
        {"oblique face is not rich", single([](TextAttributes& a) { a.font->faceName = QStringLiteral("Helvetica-Oblique"); }),
         1, false},
        {"underline style 0", single([](TextAttributes& a) { a.underlineStyle = 0; }), 1, true},
        {"strikethrough style 0", single([](TextAttributes& a) { a.strikethroughStyle = 0; }), 1, true},
        {"link", single([](TextAttributes& a) { a.link = QStringLiteral("x"); }), 1, true},
        {"writing direction [0]", single([](TextAttributes& a) { a.writingDirection = QList<int>{0}; }), 1, false},
        {"writing direction []", single([](TextAttributes& a) { a.writingDirection = QList<int>{}; }), 1, true},
        {"writing direction [1]", single([](TextAttributes& a) { a.writingDirection = QList<int>{1}; }), 1, true},
        {"writing direction [0, 0]", single([](TextAttributes& a) { a.writingDirection = QList<int>{0, 0}; }), 1, true},
        {"empty text", [] { return AttributedString(); }, 0, false},
    };
    for (const RichCase& c : cases) {
        const RichFormattingScan scan = c.make().containsRichFormatting();
        EXPECT_EQ(scan.runCount, c.runs) << c.name;
        EXPECT_EQ(scan.rich, c.rich) << c.name;
        // Several runs need rich storage even when nothing in them is rich: the coloured word
        // gives 3 runs and rich false, yet the answer is true.
        EXPECT_EQ(scan.needsRichStorage(), c.rich || c.runs >= 2) << c.name;
    }
}

TEST(RichTextModel, UnsupportedAttributes) {
    // The change sits in the middle run, so the check has to look beyond the first run to find it.
    const auto with = [](std::function<void(TextAttributes&)> change) {
        return threeRuns(std::move(change)).containsUnsupportedAttributes();
    };
    EXPECT_FALSE(with([](TextAttributes&) {}));
    // An obliqueness of zero has no effect and is not counted, although the attribute is set.
    EXPECT_FALSE(with([](TextAttributes& a) { a.obliqueness = 0.0f; }));
    EXPECT_TRUE(with([](TextAttributes& a) { a.obliqueness = 0.2f; }));
    EXPECT_TRUE(with([](TextAttributes& a) { a.backgroundColor = QColor(Qt::yellow); }));
    // A default shadow counts, so for shadows presence alone decides, unlike for obliqueness.
    EXPECT_TRUE(with([](TextAttributes& a) { a.shadow = TextShadow{}; }));
    // A line colour alone is not reported here, although removal dropped it in the test above. The
    // check and the removal do not go by the same set of attributes.
    EXPECT_FALSE(with([](TextAttributes& a) { a.underlineColor = QColor(Qt::red); }));
}

TEST(RichTextModel, UniformFontSizeAndColour) {
    // The reference is the first size found. Runs without a font before it are passed over, but
    // one after it counts as a difference: none, 17, 17 is uniform, while 17, none is not.
    AttributedString leadingNoFont;
    leadingNoFont.append(QStringLiteral("a"));
    leadingNoFont.append(QStringLiteral("b"), withFont(QStringLiteral("Arial"), 17));
    leadingNoFont.append(QStringLiteral("c"), withFont(QStringLiteral("Georgia"), 17));
    UniformFontSize size = leadingNoFont.usesUniformFontSize();
    EXPECT_EQ(size.reference, 17.0);
    EXPECT_FALSE(size.differs);

    AttributedString trailingNoFont;
    trailingNoFont.append(QStringLiteral("a"), withFont(QStringLiteral("Arial"), 17));
    trailingNoFont.append(QStringLiteral("b"));
    size = trailingNoFont.usesUniformFontSize();
    EXPECT_EQ(size.reference, 17.0);
    EXPECT_TRUE(size.differs);

    EXPECT_TRUE(threeRuns([](TextAttributes& a) { a.font->pointSize = 15; }).usesUniformFontSize().differs);
    // Empty text has no size to report, so the reference stays unset.
    EXPECT_FALSE(AttributedString().usesUniformFontSize().reference);

    const auto colored = [](std::initializer_list<std::optional<QColor>> colors) {
        AttributedString s;
        int i = 0;
        for (const auto& c : colors) {
            // The running number as face name keeps neighbours of equal colour apart; red, red
            // would otherwise merge and never be compared.
            TextAttributes a = withFont(QString::number(i++), 12);  // distinct runs
            a.foregroundColor = c;
            s.append(QStringLiteral("x"), a);
        }
        return s.usesUniformColor();
    };
    // Colour follows the same rule as size: a leading run without one is skipped, a later one
    // differs.
    UniformColor color = colored({std::nullopt, QColor(Qt::red), QColor(Qt::red)});
    EXPECT_EQ(color.reference, QColor(Qt::red));
    EXPECT_FALSE(color.differs);
    EXPECT_TRUE(colored({QColor(Qt::red), std::nullopt}).differs);
    EXPECT_TRUE(colored({QColor(Qt::red), QColor(Qt::blue)}).differs);
}

}  // namespace
