/*
 * Loads entries whose text is stored as RTF and checks that they report, return and save the same
 * thing whenever that text is first read. Each body of one shared table is written to disk, loaded
 * as an entry and compared with what RtfReader gives for the same bytes, so the table carries no
 * expected values. The table also feeds the check that the reader's scan and RtfCompleteness
 * agree, along with cut and randomly edited documents.
 */
#include "EntryTestSupport.h"

#include "core/richtext/RtfReader.h"
#include "entrystore/RtfCompleteness.h"

#include <QRandomGenerator>

#include <atomic>
#include <thread>
#include <vector>

using namespace entrytest;

namespace {

struct RtfBody {
    const char* name;
    QByteArray rtf;
};

// GoogleTest finds this overload through the argument's namespace and shows the name; without it a
// failing parameter would be printed as raw memory.
void PrintTo(const RtfBody& body, std::ostream* out) { *out << body.name; }

// The outer {\rtf1 group counts as the first level, so only depth - 1 braces are added: depth 3
// gives {\rtf1\ansi {{deep}}}. The table uses this to stand exactly at maxGroupDepth and one past
// it.
QByteArray nestedGroups(int depth) {
    return "{\\rtf1\\ansi " + QByteArray(depth - 1, '{') + "deep" + QByteArray(depth - 1, '}') + "}";
}

const QList<RtfBody>& rtfBodies() {
    static const QList<RtfBody> bodies = {
        {"plain", "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0\\fs28 Hello \\b bold\\b0  world}"},
        {"paragraphs", "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\qc centred\\par\\ql left\\par}"},
        {"cut", "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Half a sen"},
        {"cut in a control", "{\\rtf1\\ansi Half\\"},
        {"not rtf", "Just some words, no RTF at all."},
        {"empty file", ""},
        {"header only", "{\\rtf"},
        {"unbalanced close", "{\\rtf1\\ansi closed} trailing }}} {\\b more}"},
        {"unbalanced open", "{\\rtf1\\ansi {\\b open {\\i deeper"},
        {"nested at the limit", nestedGroups(RtfReader::maxGroupDepth)},
        {"nested too deep", nestedGroups(RtfReader::maxGroupDepth + 1)},
        {"binary data with braces", "{\\rtf1\\ansi before {\\*\\blipuid \\bin6 {{{}}{ after}"},
        {"binary data past the end", "{\\rtf1\\ansi x\\bin99999 {{{"},
        {"escaped braces", "{\\rtf1\\ansi \\{not a group\\} \\\\ done}"},
        {"unicode escapes", "{\\rtf1\\ansi\\uc1 caf\\u233? \\u-10179?\\u-8704? \\'e9\\'80}"},
        {"byte-order mark and blanks", "\xEF\xBB\xBF \r\n{\\rtf1\\ansi marked}"},
        {"utf-8 bytes", "{\\rtf1\\ansi gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80}"},
    };
    return bodies;
}

class RichTextOnFirstUse : public EntryStoreTest, public ::testing::WithParamInterface<RtfBody> {
protected:
    static QByteArray metadata() {
        return QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, 1700000000.0}}).toJson();
    }
    EntryV3::Ptr loadRich(const QString& id, const QByteArray& rtf) const {
        writeEntry(id, rtf, metadata(), EntryV3::attributedTextFileName);
        EntryV3::Ptr e = entry(id);
        // The load must succeed for unreadable bodies as well; they are told apart by
        // unreadable(), not by this result. EXPECT rather than ASSERT, because ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(e->queryData(false, false));
        return e;
    }
};

// What a load of the body gives, whether the text is read at once or never
// before the state is looked at: the reader's own answer in every case.
TEST_P(RichTextOnFirstUse, LoadGivesWhatTheReaderGives) {
    const RtfBody& body = GetParam();
    const std::optional<AttributedString> expected = RtfReader::read(body.rtf);

    const EntryV3::Ptr e = loadRich(QStringLiteral("ENTRY"), body.rtf);
    EXPECT_EQ(e->unreadable(), !expected.has_value());
    EXPECT_EQ(e->available(), expected.has_value());
    EXPECT_EQ(e->missing(), !expected.has_value());
    EXPECT_EQ(e->hasTruncatedText(), expected.has_value() && !RtfCompleteness::isComplete(body.rtf));
    EXPECT_EQ(e->usesAttributedTextStorage(), expected ? std::optional<bool>(true) : std::nullopt);
    // No plain form is held for an RTF entry, though plainText() below still answers, with the
    // string of the attributed text.
    EXPECT_EQ(e->_plainText(), std::nullopt);
    EXPECT_EQ(e->_attributedText(), expected);
    if (!expected) return;
    EXPECT_EQ(e->plainText(), expected->string());

    // A second entry whose first reader asks for the wide form.
    const EntryV3::Ptr other = loadRich(QStringLiteral("OTHER"), body.rtf);
    const EntryV3::Dictionary wide = other->dictionaryRepresentation(true);
    // A body with no RTF form compares as two empty strings: a missing dictionary value reads as
    // an empty QString, the same as value_or gives.
    EXPECT_EQ(wide.value(EntryV3::Key::attributedText).toString(), expected->rtfString().value_or(QString()));
    EXPECT_TRUE(e->isContentEquals(*other));
}

// Saving an entry whose text was never read writes what saving it after
// reading writes: the reader's text in the writer's bytes.
TEST_P(RichTextOnFirstUse, SaveOfANeverReadEntryWritesWhatAReadOneWrites) {
    const RtfBody& body = GetParam();
    const std::optional<AttributedString> expected = RtfReader::read(body.rtf);
    if (!expected) GTEST_SKIP() << "an unreadable entry is never saved";

    const EntryV3::Ptr unread = loadRich(QStringLiteral("UNREAD"), body.rtf);
    const EntryV3::Ptr read = loadRich(QStringLiteral("READ"), body.rtf);
    ASSERT_TRUE(read->attributedText());
    ASSERT_TRUE(unread->save(false, false));
    ASSERT_TRUE(read->save(false, false));
    const QByteArray written = testsupport::readFile(file(QStringLiteral("UNREAD"), EntryV3::attributedTextFileName));
    // Compared with the writer's output, not with body.rtf: a body cut short, such as the one
    // ending in "Half a sen", is not expected back byte for byte.
    EXPECT_EQ(written, expected->rtfData());
    EXPECT_EQ(written, testsupport::readFile(file(QStringLiteral("READ"), EntryV3::attributedTextFileName)));
}

INSTANTIATE_TEST_SUITE_P(Bodies, RichTextOnFirstUse, ::testing::ValuesIn(rtfBodies()),
                         caseName<RtfBody>);

// A load takes "cut short" from the reader's scan: it must say so exactly
// when the completeness check does, for every document the reader reads.
TEST(RtfScan, CompleteExactlyWhenTheCompletenessCheckSaysSo) {
    // \bin4 and \bin00003 turn the braces after them into data: of the last five closing braces
    // three belong to \bin00003, one ends its group and one ends the document.
    const QByteArray document =
        "\xEF\xBB\xBF {\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Arial;}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\f0\\fs28 caf\\u233? \\'e9 \\{braces\\} {\\b bold {\\i both}} \\bin4 {}{}"
        "{\\*\\unknown \\bin-2 x} \\par end\\-word\\uc2\\u8364?? \\binx {\\bin00003 }}}}}";
    QList<QByteArray> inputs;
    for (const RtfBody& body : rtfBodies()) inputs.append(body.rtf);
    for (qsizetype cut = 0; cut <= document.size(); ++cut) inputs.append(document.left(cut));
    const QByteArray pieces[] = {"{", "}", "\\", "\\bin2 ", "\\bin99 ", "\\-", "\\bin-", " "};
    QRandomGenerator random(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray changed = document;
        // One to three pieces go in, at any position from the very front to the very end; the cut
        // that follows may drop some of them again.
        for (int edits = 1 + random.bounded(3); edits > 0; --edits)
            changed.insert(random.bounded(int(changed.size()) + 1), pieces[random.bounded(int(std::size(pieces)))]);
        inputs.append(changed.left(random.bounded(int(changed.size()) + 1)));
    }
    int readable = 0;
    for (const QByteArray& input : std::as_const(inputs)) {
        const RtfReader::Scan scan = RtfReader::scan(input);
        ASSERT_EQ(scan.readable, RtfReader::read(input).has_value()) << input.toStdString();
        if (!scan.readable) continue;
        ++readable;
        ASSERT_EQ(scan.complete, RtfCompleteness::isComplete(input)) << input.toStdString();
    }
    // Without this the loop could pass by skipping nearly everything: more than half of the inputs
    // must reach the second comparison.
    EXPECT_GT(readable, inputs.size() / 2);
}

// The first reads come from several threads at once: each gets the whole text.
TEST_F(EntryStoreTest, FirstReadsOfRichTextFromManyThreadsAllGetTheText) {
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}";
    for (int i = 0; i < 2000; ++i) rtf += "\\b word" + QByteArray::number(i) + "\\b0  plain \\u233?\\par ";
    rtf += "}";
    const std::optional<AttributedString> expected = RtfReader::read(rtf);
    ASSERT_TRUE(expected);
    // Only the first read of an entry is of interest, so each round needs an entry that was never
    // read before.
    for (int round = 0; round < 5; ++round) {
        const QString id = QStringLiteral("ENTRY_%1").arg(round);
        writeEntry(id, rtf, QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, 1700000000.0}}).toJson(),
                   EntryV3::attributedTextFileName);
        const EntryV3::Ptr e = entry(id);
        ASSERT_TRUE(e->queryData(false, false));
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 8; ++t) {
            // t is captured by value because the loop goes on changing it. Odd threads ask for the
            // plain string and even ones for the attributed text, so both ways in race on one
            // entry.
            readers.emplace_back([&, t] {
                const bool same = t % 2 ? e->plainText() == expected->string() : e->_attributedText() == expected;
                if (!same) ++wrong;
            });
        }
        // Joined before the count is read and before e and wrong, which the threads hold by
        // reference, go out of scope.
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(wrong.load(), 0) << "round " << round;
    }
}

}  // namespace
