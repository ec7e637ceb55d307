// What word processors write and read of our RTF: the associated character
// properties of East Asian and complex-script text, the soft hyphen and face
// names. The fixtures are RTF as LibreOffice writes it.
#include "RichTextTestUtil.h"

#include "core/richtext/RtfReader.h"
#include "core/richtext/RtfWriter.h"

#include <gtest/gtest.h>

namespace {

// One stretch of text with a single font. The text must end in a null character, as
// QString::fromUtf16 is called without a length, and the face is read as Latin-1.
struct Run {
    const char16_t* text;
    const char* face;
    double size;
};

// Joins the parts in order into one string, with the font as the single attribute of each part. It
// serves both for expected results and as input for the writer.
AttributedString runs(std::initializer_list<Run> parts) {
    AttributedString s;
    for (const Run& r : parts)
        s.append(QString::fromUtf16(r.text), fontAttributes(QString::fromLatin1(r.face), r.size));
    return s;
}

struct ReadCase {
    const char* name;
    const char* rtf;
    AttributedString expected;
};

TEST(RichTextWordProcessor, ReadsAssociatedPropertiesForTheirKindOfText) {
    // In the LibreOffice case the comma and space after the East Asian text, and the mark and line
    // end after the Hebrew, stay in the run before them. The expected result therefore has three
    // runs, with no change of font at the punctuation.
    const ReadCase cases[] = {
        {"East Asian and right-to-left runs",
         R"({\rtf1\ansi\deff0{\fonttbl\f0 Times;}\f0\fs24 a{\dbch\afs40\ab \u28450?}{\rtlch\afs36\ai \u1513?}})",
         runs({{u"a", "Times", 12}, {u"\u6f22", "Times-Bold", 20}, {u"\u05e9", "Times-Italic", 18}})},
        {"one run of LibreOffice holding every kind of text",
         R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman\fprq2\fcharset0 Liberation Serif;}{\f1\fnil\fprq2\fcharset0 Noto Sans CJK SC;})"
         R"({\f2\fnil\fprq2\fcharset0 Noto Sans Hebrew;}})"
         R"(\pard\plain \rtlch\af2\afs36\ai \ltrch\loch\f0\fs24\b\dbch\af1\afs40\ab )"
         R"(Hi \u28450\'3f\u23383\'3f, \u1513\'3f\u1500\'3f \u1493\'3f!\par})",
         runs({{u"Hi ", "LiberationSerif-Bold", 12},
               {u"\u6f22\u5b57, ", "NotoSansCJKSC-Bold", 20},
               {u"\u05e9\u05dc \u05d5!\n", "NotoSansHebrew-BoldItalic", 18}})},
        {"emoji take the East Asian size",
         R"({\rtf1\ansi{\fonttbl\f0\fswiss Arial;}\f0\fs24\dbch\afs48 ok \uc0\u-10179 \u-8704 })",
         runs({{u"ok ", "Arial", 12}, {u"\U0001F600", "Arial", 24}})},
        {"associated values after \\loch, \\hich and \\ltrch change nothing",
         R"({\rtf1\ansi{\fonttbl\f0 Arial;}\f0\fs24\loch\afs60\hich\ab\ltrch\ai \u28450?a})",
         runs({{u"\u6f22a", "Arial", 12}})},
        {"without associated values every kind of text takes the plain ones",
         R"({\rtf1\ansi{\fonttbl\f0 Arial;}\f0\fs30\b \u28450?\u1513?a})", runs({{u"\u6f22\u05e9a", "Arial-BoldMT", 15}})},
        {"a group ends its associated values, \\plain clears them",
         R"({\rtf1\ansi{\fonttbl\f0 Arial;}\f0\fs24{\dbch\afs40 \u28450?}\u28450?\dbch\afs40\plain\f0 \u28450?})",
         runs({{u"\u6f22", "Arial", 20}, {u"\u6f22\u6f22", "Arial", 12}})},
        {"\\ab0 and \\ai0 switch off what the plain controls switch on",
         R"({\rtf1\ansi{\fonttbl\f0 Arial;}\f0\fs24\b\i\rtlch\ab0\ai0 \u1513?a})",
         runs({{u"\u05e9", "Arial", 12}, {u"a", "Arial-BoldItalicMT", 12}})},
    };
    for (const ReadCase& c : cases) {
        const std::optional<AttributedString> read = RtfReader::read(QByteArray(c.rtf));
        // The test stops here when nothing was read, because the next line dereferences the
        // optional.
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

// Checks the written controls as text and then reads the RTF back. Both checks are needed: a
// writer and a reader that agreed on wrong controls would pass the round trip alone.
TEST(RichTextWordProcessor, WritesAssociatedPropertiesBesideThePlainOnes) {
    struct WriteCase {
        const char* name;
        const char16_t* text;
        const char* face;
        double size;
        // The closing space ends the control sequence, so an extra control after the last one
        // listed makes the match fail.
        const char* expectedControls;  // as LibreOffice reads them
        // Null where there is nothing to rule out: the mixed text needs \rtlch and \dbch at once.
        const char* absentControls;
    };
    const WriteCase cases[] = {
        {"Hebrew", u"\u05e9\u05dc\u05d5\u05dd", "Arial-BoldMT", 18, R"(\plain\rtlch\af0\afs36\ab\ltrch\f0\fs36\b )",
         "\\dbch"},
        {"Arabic", u"\u0633\u0644\u0627\u0645", "Arial-ItalicMT", 11, R"(\rtlch\af0\afs22\ai\ltrch\f0\fs22\i )",
         "\\dbch"},
        {"Chinese", u"\u6f22\u5b57", "Arial-BoldItalicMT", 20, R"(\f0\fs40\b\i\dbch\af0\afs40\ab\ai\loch )",
         "\\rtlch"},
        {"emoji", u"\U0001F600", "Arial", 14, R"(\plain\f0\fs28\dbch\af0\afs28\loch )", "\\rtlch"},
        {"mixed", u"a \u6f22 \u05e9", "Arial", 14, R"(\plain\rtlch\af0\afs28\ltrch\f0\fs28\dbch\af0\afs28\loch )",
         nullptr},
        {"Latin only", u"caf\u00e9 \u2014 \u00a9", "Arial-BoldMT", 14, R"(\plain\f0\fs28\b )", "\\afs"},
    };
    for (const WriteCase& c : cases) {
        const AttributedString text = runs({{c.text, c.face, c.size}});
        const QByteArray rtf = RtfWriter::write(text);
        EXPECT_TRUE(rtf.contains(c.expectedControls)) << c.name << "\n" << rtf.toStdString();
        if (c.absentControls) {
            EXPECT_FALSE(rtf.contains(c.absentControls)) << c.name << "\n" << rtf.toStdString();
        }
        const std::optional<AttributedString> back = RtfReader::read(rtf);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(*back, text) << c.name;
    }
}

TEST(RichTextWordProcessor, SoftHyphenBothWays) {
    const QString soft = QString::fromUtf16(u"soft\u00adhyphen");
    // The byte 0xAD is the soft hyphen in code page 1252, so the last case must give the same
    // character as the control symbol in the others.
    const char* readCases[] = {
        R"({\rtf1\ansi soft\-hyphen})",
        // LibreOffice
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Liberation Serif;}}\pard\plain \rtlch \ltrch\loch\f0 soft\-hyphen\par})",
        // earlier versions of our writer: the code page byte
        R"({\rtf1\ansi\ansicpg1252\deff0\uc0 soft\'adhyphen})",
    };
    for (const char* rtf : readCases) {
        const std::optional<AttributedString> read = RtfReader::read(QByteArray(rtf));
        ASSERT_TRUE(read) << rtf;
        // The \par of the second case adds a line end that is not part of the comparison. remove()
        // changes its string in place, so it works on a copy.
        EXPECT_EQ(QString(read->string()).remove(QLatin1Char('\n')), soft) << rtf;
    }
    const AttributedString text(soft, fontAttributes(QStringLiteral("Arial"), 14));
    const QByteArray rtf = RtfWriter::write(text);
    EXPECT_TRUE(rtf.contains("soft\\-hyphen")) << rtf.toStdString();
    // An optional without a value is unequal to text, so a failed read shows here without a
    // separate check.
    EXPECT_EQ(RtfReader::read(rtf), text);
}

TEST(RichTextWordProcessor, FaceNamesOtherProgramsMapAndWeReadBack) {
    struct FaceCase {
        const char* face;
        const char* writtenName;  // in the font table
        // Held with the space that ends the controls, so a lone space stands for no traits at all.
        const char* traits;       // the controls after \fsN
    };
    const FaceCase cases[] = {
        {"Arial", "Arial", " "},
        {"Arial-BoldMT", "Arial", "\\b "},
        {"Arial-ItalicMT", "Arial", "\\i "},
        {"Arial-BoldItalicMT", "Arial", "\\b\\i "},
        {"Helvetica-Bold", "Helvetica", "\\b "},
        {"Helvetica-BoldOblique", "Helvetica", "\\b\\i "},
        {"Times-Italic", "Times", "\\i "},
        {"TimesNewRomanPS-BoldMT", "Times New Roman", "\\b "},
        {"Georgia-BoldItalic", "Georgia", "\\b\\i "},
        {"LiberationSerif-Bold", "LiberationSerif", "\\b "},
        {"Menlo-Bold", "Menlo", "\\b "},
        // No family gives these faces back with \b and \i: the face name stays.
        {"TimesNewRomanPSMT", "TimesNewRomanPSMT", " "},
        {"Arial-Black", "Arial-Black", "\\b "},
        {"Helvetica-Light", "Helvetica-Light", " "},
    };
    for (const FaceCase& c : cases) {
        const AttributedString text(QStringLiteral("x"), fontAttributes(QString::fromLatin1(c.face), 12));
        const QByteArray rtf = RtfWriter::write(text);
        EXPECT_TRUE(rtf.contains(QByteArray("{\\fonttbl\\f0\\fnil\\fcharset0 ") + c.writtenName + ";}"))
            << c.face << "\n" << rtf.toStdString();
        // Nothing but the listed traits may stand between the size and the letter: Arial-BoldMT at
        // 12 must give \f0\fs24\b x, and Arial must give \f0\fs24 x.
        EXPECT_TRUE(rtf.contains(QByteArray("\\f0\\fs24") + c.traits + "x")) << c.face << "\n" << rtf.toStdString();
        EXPECT_EQ(RtfReader::read(rtf), text) << c.face;
    }

    // PostScript names, as Cocoa and our earlier versions wrote them, and
    // family names as LibreOffice writes them, read to the same faces.
    const ReadCase reads[] = {
        {"PostScript names",
         R"({\rtf1\ansi{\fonttbl\f0\fswiss\fcharset0 Helvetica;\f1\fswiss\fcharset0 Helvetica-Bold;})"
         R"(\f0\fs24 a\f1\b b\f0\b0\i c})",
         runs({{u"a", "Helvetica", 12}, {u"b", "Helvetica-Bold", 12}, {u"c", "Helvetica-Oblique", 12}})},
        {"LibreOffice family names",
         R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman\fprq2\fcharset0 Liberation Serif;}{\f1\fswiss\fprq2\fcharset0 Arial;}})"
         R"(\pard\plain \rtlch \ltrch\loch\f0\fs24 a{\b\ab\rtlch \ltrch\loch\f1 b}{\i\ai\rtlch \ltrch\loch\f1 c}\par})",
         runs({{u"a", "Liberation Serif", 12}, {u"b", "Arial-BoldMT", 12}, {u"c", "Arial-ItalicMT", 12},
               {u"\n", "Liberation Serif", 12}})},
    };
    // In the first case Helvetica-Bold together with \b is still Helvetica-Bold. In the second the
    // inner groups end before \par, which brings back font 0 in plain style, so the line end is a
    // fourth run in Liberation Serif.
    for (const ReadCase& c : reads) {
        const std::optional<AttributedString> read = RtfReader::read(QByteArray(c.rtf));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

}  // namespace
