/*
 * Checks that an entry's plain text reads and saves as decodeUtf8 would have it, however late it
 * is first asked for. One table of bodies drives both parameterised tests: each writes the bytes
 * to an entry folder, loads them through loadPlain and compares with the decoder's answer, which
 * may be no text at all. Separate ids give separate entries, so one can stay unread while another
 * is read. The last test holds isValidUtf8 to the decoder's verdict on those bodies, built
 * sequences and damaged text.
 */
#include "EntryTestSupport.h"

#include "core/StringHelpers.h"

#include <QRandomGenerator>

#include <atomic>
#include <thread>
#include <vector>

using namespace entrytest;

namespace {

struct PlainBody {
    const char* name;
    QByteArray bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlainBody.
void PrintTo(const PlainBody& body, std::ostream* out) { *out << body.name; }

// Gives 11090 bytes: 25 fixed bytes a line plus the digits of 0 to 399 (10 + 180 + 900). Decoded,
// that is 7890 UTF-16 units.
QByteArray longMixedText() {
    QByteArray text;
    for (int i = 0; i < 400; ++i) text += "Line " + QByteArray::number(i) + " gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE8\xA8\x98 \xF0\x9F\x98\x80\n";
    return text;
}

// Every kind of plain text file an entry may hold, as read before text was
// kept as bytes: the decoder's answer is the one expected.
const QList<PlainBody>& plainBodies() {
    // The byte order mark literals are split before "After" because a hex escape takes in all hex
    // digits that follow, and A is one.
    static const QList<PlainBody> bodies = {
        {"ascii", "Rain all day; read by the window."},
        {"empty", ""},
        {"accents and emoji", "Caf\xC3\xA9 \xF0\x9F\x98\x80 na\xC3\xAFve \xE2\x82\xAC"},
        {"han and kana", "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE6\x99\xB4\xE3\x82\x8C"},
        {"long mixed", longMixedText()},
        {"byte order mark", "\xEF\xBB\xBF" "After the mark"},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "After both"},
        {"byte order mark only", "\xEF\xBB\xBF"},
        {"line breaks and nul", "one\r\ntwo\rthree\nfour\0five"},
        {"noncharacters", "\xEF\xBF\xBE \xEF\xBF\xBF \xEF\xB7\x90 \xF4\x8F\xBF\xBF"},
        {"legacy rich marker", "#{RichTextFormat}#\n{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Old \\b rich\\b0  text}"},
        {"legacy marker, damaged rtf", "#{RichTextFormat}#\nno rtf here"},
        {"lone continuation byte", "bad \x80 byte"},
        {"overlong slash", "\xC0\xAF"},
        {"surrogate half", "\xED\xA0\x80"},
        {"past the last code point", "\xF4\x90\x80\x80"},
        {"cut in a character", "cut \xE2\x82"},
        {"latin-1", "caf\xE9"},
    };
    return bodies;
}

QByteArray metadata() { return QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, 1700000000.0}}).toJson(); }

class PlainTextOnFirstUse : public EntryStoreTest, public ::testing::WithParamInterface<PlainBody> {
protected:
    EntryV3::Ptr loadPlain(const QString& id, const QByteArray& bytes) const {
        writeEntry(id, bytes, metadata());
        EntryV3::Ptr e = entry(id);
        // The result goes unchecked because some bodies can't be decoded; callers look at
        // unreadable() instead.
        e->queryData(false, false);
        return e;
    }
    static bool isLegacyRich(const QString& text) { return text.startsWith(EntryV3::richTextMarker); }
};

// What a load gives, whether the text is read whole, only its start, or by
// many threads at once: the decoder's text in every case.
TEST_P(PlainTextOnFirstUse, ReadsBackWhatTheDecoderGives) {
    const PlainBody& body = GetParam();
    const std::optional<QString> expected = decodeUtf8(body.bytes);

    const EntryV3::Ptr e = loadPlain(QStringLiteral("ENTRY"), body.bytes);
    if (!expected) {
        EXPECT_TRUE(e->unreadable());
        EXPECT_FALSE(e->available());
        EXPECT_EQ(e->_plainText(), std::nullopt);
        return;
    }
    if (isLegacyRich(*expected)) {
        // Kept as rich text, as before: the rich reading is the text.
        const EntryV3::Ptr other = loadPlain(QStringLiteral("OTHER"), body.bytes);
        EXPECT_EQ(e->_plainText(), std::nullopt);
        EXPECT_EQ(e->plainText(), other->plainText());
        return;
    }
    EXPECT_TRUE(e->available());
    EXPECT_EQ(e->usesAttributedTextStorage(), std::optional<bool>(false));
    // Asked before the whole text is read, and counted in UTF-16 units as QString::left does: 5
    // stops just before the emoji of the accents case, and 100000 exceeds the longest body, so the
    // whole text must come back.
    for (const qsizetype length : {0, 1, 2, 5, 13, 200, 100000})
        EXPECT_EQ(e->_plainTextStart(length), expected->left(length)) << length;
    EXPECT_EQ(e->_plainText(), expected);
    EXPECT_EQ(e->plainText(), expected);
    EXPECT_EQ(e->attributedText().value_or(AttributedString()).string(), *expected);
    // Once read, the start still comes from the same text.
    EXPECT_EQ(e->_plainTextStart(7), expected->left(7));

    // A fresh entry is needed, since the text of e has been read by now; eight threads race for
    // the first read, four asking for the whole text and four for its first 9 units.
    const EntryV3::Ptr shared = loadPlain(QStringLiteral("SHARED"), body.bytes);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            const bool same = t % 2 ? shared->_plainText() == expected : shared->_plainTextStart(9) == expected->left(9);
            if (!same) ++wrong;
        });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(shared->isContentEquals(*e));
}

// Saving an entry whose text was never read writes what saving it after
// reading writes.
TEST_P(PlainTextOnFirstUse, SaveOfANeverReadEntryWritesWhatAReadOneWrites) {
    const PlainBody& body = GetParam();
    const std::optional<QString> expected = decodeUtf8(body.bytes);
    if (!expected) GTEST_SKIP() << "an unreadable entry is never saved";

    const EntryV3::Ptr unread = loadPlain(QStringLiteral("UNREAD"), body.bytes);
    const EntryV3::Ptr read = loadPlain(QStringLiteral("READ"), body.bytes);
    if (read->unreadable()) GTEST_SKIP() << "an unreadable entry is never saved";
    // Only this entry's text is read before the saves; UNREAD goes to save straight from its load.
    ASSERT_TRUE(read->plainText());
    ASSERT_TRUE(unread->save(false, false));
    ASSERT_TRUE(read->save(false, false));
    const QString name =
        isLegacyRich(*expected) ? EntryV3::attributedTextFileName : EntryV3::plainTextFileName;
    const QByteArray written = testsupport::readFile(file(QStringLiteral("UNREAD"), name));
    EXPECT_EQ(written, testsupport::readFile(file(QStringLiteral("READ"), name)));
    if (!isLegacyRich(*expected)) { EXPECT_EQ(written, expected->toUtf8()); }
}

INSTANTIATE_TEST_SUITE_P(Bodies, PlainTextOnFirstUse, ::testing::ValuesIn(plainBodies()), caseName<PlainBody>);

// A load keeps text as bytes only when the decoder would have decoded them:
// the check agrees with it on every sequence, and on random damage to them.
TEST(Utf8Check, AgreesWithTheDecoder) {
    QList<QByteArray> inputs;
    for (const PlainBody& body : plainBodies()) inputs.append(body.bytes);
    // 256 leads, 11 second bytes and 4 endings make 11264 inputs. The second bytes sit on both
    // sides of the limits UTF-8 sets after certain leads: after E0 at least A0, after F4 at most
    // 8F.
    for (int lead = 0; lead < 256; ++lead)
        for (const int second : {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF})
            for (const QByteArray& rest : {QByteArray(), QByteArray("\x80"), QByteArray("\x80\x80"), QByteArray("\xBF\xBF")})
                inputs.append(QByteArray(1, char(lead)) + char(second) + rest + "tail");
    const QByteArray sample = longMixedText().left(300);
    QRandomGenerator random(11);
    for (int round = 0; round < 3000; ++round) {
        QByteArray changed = sample;
        for (int edits = 1 + random.bounded(3); edits > 0; --edits)
            changed[random.bounded(int(changed.size()))] = char(random.bounded(256));
        // bounded excludes its limit, so the + 1 lets the full 300 bytes through as well as cuts
        // down to nothing.
        inputs.append(changed.left(random.bounded(int(changed.size()) + 1)));
    }
    int valid = 0;
    for (const QByteArray& input : std::as_const(inputs)) {
        ASSERT_EQ(isValidUtf8(input), decodeUtf8(input).has_value()) << input.toHex(' ').toStdString();
        valid += isValidUtf8(input);
    }
    // Agreement would mean little if all inputs got one answer. The 128 ASCII leads with 3 ASCII
    // second bytes and no rest already make 384 valid inputs, and at least one input must be
    // refused.
    EXPECT_GT(valid, 100);
    EXPECT_LT(valid, inputs.size());
}

}  // namespace
