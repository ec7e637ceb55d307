/*
 * Checks the RTF output in two ways: by reading it back and by searching it for exact byte
 * sequences. The first test writes each text of a table, makes sure that the bytes are plain ASCII
 * and compares what RtfReader returns with the input, so a failure can lie in the writer or the
 * reader. The second writes one fixed text and pins down the header, the tables, the escapes and
 * the field syntax, which a round trip alone would not notice. Both build their input from the
 * arial helper, whose lambda changes single attributes.
 */
#include "RichTextTestUtil.h"

#include "core/richtext/RtfReader.h"
#include "core/richtext/RtfWriter.h"

#include <gtest/gtest.h>

namespace {

// The callback runs last, so it can replace the font and the black colour as well as add
// attributes.
TextAttributes arial(std::function<void(TextAttributes&)> more = {}) {
    TextAttributes a = fontAttributes(QStringLiteral("Arial"), 14);
    a.foregroundColor = QColor(Qt::black);
    if (more)
        more(a);
    return a;
}

// There is no expected value, because the input itself is what must come back.
struct RoundTripCase {
    const char* name;
    std::function<AttributedString()> make;
};

// Neighbouring parts with equal attributes merge into one run, so the list does not always match
// the runs one to one.
AttributedString pieces(std::initializer_list<std::pair<QString, TextAttributes>> parts) {
    AttributedString s;
    for (const auto& [text, attributes] : parts)
        s.append(text, attributes);
    return s;
}

TEST(RichTextRtfWriter, WhatItWritesReadsBackEqual) {
    const RoundTripCase cases[] = {
        {"empty", [] { return AttributedString(); }},
        {"plain text with every kind of character",
         [] {
             // Characters beyond ASCII must be escaped to pass the 7-bit check below, and braces
             // and backslash because they are RTF syntax. The bare carriage return and the control
             // character must come back as themselves, not as paragraph ends.
             return AttributedString(QStringLiteral("Caf\u00e9 \u20ac \u0416 \u3042 \U0001F600\U0001F44D\U0001F3FD "
                                                    "{braces} back\\slash\ttab\u2028line\r\x01 end\n"),
                                     arial());
         }},
        {"faces, sizes and colours",
         [] {
             // The part without a colour follows a red one and must not inherit it. The last part
             // uses Helvetica 12, the font the reader assumes when none is named, so it must come
             // back the same whether or not it is written out.
             return pieces({{QStringLiteral("bold "), arial([](TextAttributes& a) { a.font->faceName = QStringLiteral("Arial-BoldMT"); })},
                            {QStringLiteral("italic "), arial([](TextAttributes& a) { a.font->faceName = QStringLiteral("Arial-ItalicMT"); })},
                            {QStringLiteral("big red "), arial([](TextAttributes& a) {
                                 // \fs counts half-points, so 30.5 is written as 61. A size such
                                 // as 30.25 would not fit in a whole number of them.
                                 a.font->pointSize = 30.5;
                                 a.foregroundColor = QColor(200, 10, 20);
                             })},
                            {QStringLiteral("no colour "), fontAttributes(QStringLiteral("Georgia"), 9)},
                            {QStringLiteral("default face"), fontAttributes(QStringLiteral("Helvetica"), 12)}});
         }},
        {"lines, colours of lines, background, obliqueness, shadow",
         [] {
             // Each letter has another style or feature than the one before, so the output must
             // also switch off what the previous letter turned on.
             return pieces({{QStringLiteral("a"), arial([](TextAttributes& a) {
                                 a.underlineStyle = LineStyle::Double;
                                 a.underlineColor = QColor(Qt::red);
                             })},
                            {QStringLiteral("b"), arial([](TextAttributes& a) { a.underlineStyle = LineStyle::Thick | LineStyle::PatternDashDot; })},
                            {QStringLiteral("c"), arial([](TextAttributes& a) { a.underlineStyle = 0x4003; })},
                            {QStringLiteral("d"), arial([](TextAttributes& a) {
                                 a.strikethroughStyle = LineStyle::Single;
                                 a.strikethroughColor = QColor(Qt::blue);
                             })},
                            {QStringLiteral("e"), arial([](TextAttributes& a) { a.strikethroughStyle = LineStyle::Double; })},
                            {QStringLiteral("f"), arial([](TextAttributes& a) { a.strikethroughStyle = 0x202; })},
                            {QStringLiteral("g"), arial([](TextAttributes& a) { a.backgroundColor = QColor(Qt::yellow); })},
                            {QStringLiteral("h"), arial([](TextAttributes& a) { a.obliqueness = 0.25f; })},
                            {QStringLiteral("i"), arial([](TextAttributes& a) { a.shadow = TextShadow{2, -1.5, 3, QColor(Qt::gray)}; })},
                            {QStringLiteral("j"), arial([](TextAttributes& a) { a.shadow = TextShadow{1, 1, 0, std::nullopt}; })}});
         }},
        {"links, also across paragraphs and next to each other",
         [] {
             // "this" and "that" touch but have different targets, so they must not fuse into one
             // link. The first address contains braces, which must not be taken for groups.
             return pieces({{QStringLiteral("see "), arial()},
                            {QStringLiteral("this"), arial([](TextAttributes& a) { a.link = QStringLiteral("https://example.com/a?b=1&c={2}"); })},
                            {QStringLiteral("that"), arial([](TextAttributes& a) { a.link = QStringLiteral("mailto:someone@example.com"); })},
                            {QStringLiteral("two\nlines"), arial([](TextAttributes& a) {
                                 // This target has a blank and a letter beyond ASCII, and its text
                                 // crosses a paragraph end, so the newline has to keep the link
                                 // too.
                                 a.link = QStringLiteral("#anchor \u00e9");
                                 a.underlineStyle = 1;
                             })},
                            {QStringLiteral(" after"), arial()}});
         }},
        {"paragraph alignment",
         [] {
             // RTF sets alignment for a whole paragraph, so each change in this list comes right
             // after a newline. The part without alignment must not take over the right alignment
             // before it, and its second newline is an empty paragraph.
             return pieces({{QStringLiteral("centred\n"), arial([](TextAttributes& a) { a.alignment = ParagraphAlignment::Center; })},
                            {QStringLiteral("right\n"), arial([](TextAttributes& a) { a.alignment = ParagraphAlignment::Right; })},
                            {QStringLiteral("none\n\n"), arial()},
                            {QStringLiteral("natural\n"), arial([](TextAttributes& a) { a.alignment = ParagraphAlignment::Natural; })},
                            {QStringLiteral("left "), arial([](TextAttributes& a) { a.alignment = ParagraphAlignment::Left; })},
                            {QStringLiteral("link"), arial([](TextAttributes& a) {
                                 a.alignment = ParagraphAlignment::Left;
                                 a.link = QStringLiteral("https://x.org");
                             })},
                            {QStringLiteral("\n"), arial([](TextAttributes& a) {
                                 // This newline has the same attributes as "link" and merges with
                                 // it. The same target then goes on in a justified paragraph, so
                                 // the link has to survive a change of alignment.
                                 a.alignment = ParagraphAlignment::Left;
                                 a.link = QStringLiteral("https://x.org");
                             })},
                            {QStringLiteral("justified"), arial([](TextAttributes& a) {
                                 a.alignment = ParagraphAlignment::Justified;
                                 a.link = QStringLiteral("https://x.org");
                             })}});
         }},
    };
    for (const RoundTripCase& c : cases) {
        const AttributedString text = c.make();
        const QByteArray rtf = RtfWriter::write(text);
        // The cast is needed where char is signed: a byte such as 0xE9 would be negative there and
        // pass as less than 0x80.
        for (const char b : rtf)
            ASSERT_LT(static_cast<unsigned char>(b), 0x80) << c.name;
        const std::optional<AttributedString> back = RtfReader::read(rtf);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(*back, text) << c.name << "\n" << rtf.toStdString();
    }
}

TEST(RichTextRtfWriter, WritesCocoaStyleRtf) {
    AttributedString text;
    text.append(QStringLiteral("Caf\u00e9 "), arial());
    text.append(QStringLiteral("bold"), arial([](TextAttributes& a) { a.font->faceName = QStringLiteral("Arial-BoldMT"); }));
    text.append(QStringLiteral(" \U0001F600\n"), arial());
    text.append(QStringLiteral("link"), arial([](TextAttributes& a) {
                    a.link = QStringLiteral("https://example.com/\"q\"");
                    a.underlineStyle = LineStyle::Single;
                }));
    const QByteArray rtf = text.rtfData();

    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
    EXPECT_TRUE(rtf.contains("\\uc0"));
    // The bold face goes out as its family with \b, which word processors map onto a font.
    EXPECT_TRUE(rtf.contains("{\\fonttbl\\f0\\fnil\\fcharset0 Arial;}"));
    // The empty first entry stands for the automatic colour, so black is number 1 and the text
    // refers to it as \cf1.
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red0\\green0\\blue0;}"));
    EXPECT_TRUE(rtf.contains("\\f0\\fs28\\cf1 Caf\\'e9 "));
    // A run that differs only in face, size, weight, slant or colour names what changes.
    EXPECT_TRUE(rtf.contains("\\f0\\fs28\\cf1 Caf\\'e9 \\b bold\\plain\\f0\\fs28\\dbch\\af0\\afs28\\loch\\cf1  \\u-10179 "));
    EXPECT_TRUE(rtf.contains("\\u-10179 \\u-8704 "));      // signed 16-bit surrogate halves
    EXPECT_TRUE(rtf.contains("\\par\n"));
    // The address stands between quotes, so a quote inside it would end it early and is written as
    // %22.
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/%22q%22\"}}{\\fldrslt "));
    EXPECT_TRUE(rtf.endsWith("}\n"));

    int depth = 0;
    for (const char c : QByteArray(rtf).replace("\\{", "").replace("\\}", "")) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    // The conversion from Latin-1 loses nothing here, because the output is ASCII.
    EXPECT_EQ(text.rtfString(), QString::fromLatin1(rtf));
}

}  // namespace
