// The frames Penmoor and its renderer program exchange: what one side writes
// the other reads back whole, however the bytes arrive, and bytes that are no
// frame are told as such, never taken as one.
#include "webmodule/RendererFrames.h"

#include <QCborArray>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The length is given apart from the body, so a test can announce more bytes than follow. It goes
// first as four big-endian bytes: 3 becomes 00 00 00 03.
QByteArray lengthThen(quint32 length, const QByteArray& body) {
    QByteArray frame(4, '\0');
    qToBigEndian(length, frame.data());
    return frame + body;
}

// The announced length is the body's own, so a refusal of such a frame must come from what the
// body holds.
QByteArray framed(const QByteArray& body) { return lengthThen(quint32(body.size()), body); }

struct RoundTrip {
    const char* name;
    QCborMap message;
};

// QImage leaves new pixels uninitialised, hence the fill.
QImage largestPicture() {
    QImage picture(RendererFrames::kMaxPictureSide, RendererFrames::kMaxPictureSide, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture;
}

// The test compares whole maps, so the picture's scaling inside pictureValue has already happened
// on the side it compares with. U+20AC is one QChar but three bytes in CBOR's UTF-8, so that line
// takes three times kMaxLogLine bytes.
const RoundTrip kRoundTrips[] = {
    {"Empty", QCborMap{}},
    {"Request", QCborMap{{QStringLiteral("op"), QStringLiteral("load")},
                         {QStringLiteral("page"), 7},
                         {QStringLiteral("url"), QStringLiteral("file:///tmp/ä%20page.html")}}},
    // The largest messages there are: a log line of three-byte characters, and
    // a picture of the largest side (sent scaled down to fit a frame).
    {"LongestLogLine", QCborMap{{QStringLiteral("ev"), QStringLiteral("log")},
                                {QStringLiteral("line"), QString(RendererFrames::kMaxLogLine, QChar(0x20ac))}}},
    {"LargestPicture", QCborMap{{QStringLiteral("ev"), QStringLiteral("picture")},
                                {QStringLiteral("picture"), RendererFrames::pictureValue(largestPicture())}}},
    {"Nested", QCborMap{{QStringLiteral("value"), QCborArray{1, 2.5, QCborMap{{QStringLiteral("a"), true}}}}}},
};

class RendererFramesRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RendererFramesRoundTrip, ReadsBackWhatWasWrittenWholeOrInPieces) {
    const QCborMap sent = GetParam().message;
    // Two frames back to back: a piece can hold the end of one and the start of the next, and
    // taking the first must leave the second's bytes in place.
    const QByteArray bytes = RendererFrames::encode(sent) + RendererFrames::encode(sent);
    // All at once, then in pieces that cut the length and the body anywhere.
    for (const qsizetype piece : {bytes.size(), qsizetype(1), qsizetype(3), qsizetype(4093)}) {
        // A new reader for each piece size, so no bytes are carried from one run into the next.
        RendererFrames frames;
        QList<QCborMap> read;
        // mid() stops at the end of the bytes, so the last piece may be shorter than the others.
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            frames.append(bytes.mid(at, piece));
            QCborMap message;
            // Declared outside the loop because the value that ended it is checked afterwards.
            RendererFrames::Next next;
            while ((next = frames.next(&message)) == RendererFrames::Next::frame) read << message;
            // The loop also stops on garbage. Checking after each piece shows that a frame still
            // incomplete is waited for, not refused.
            ASSERT_EQ(next, RendererFrames::Next::none) << "in pieces of " << piece;
        }
        // Must be an ASSERT: the two lookups below need both messages to be there.
        ASSERT_EQ(read.size(), 2) << "in pieces of " << piece;
        EXPECT_EQ(read[0], sent);
        EXPECT_EQ(read[1], sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, RendererFramesRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

struct Unreadable {
    const char* name;
    QByteArray bytes;
};

// The first two must be refused on their length alone, since waiting for the announced body would
// give none instead of garbage. The others have a true length and a bad body: chopped(2) leaves
// "lo" where the text's header still promises four bytes, the array and the text are valid CBOR
// but no map, and the last has one byte after a complete map.
const Unreadable kUnreadable[] = {
    {"LongerThanAnyFrame", lengthThen(RendererFrames::kMaxFrameBytes + 1, "x")},
    {"LengthOfFourGigabytes", lengthThen(0xffffffffu, {})},
    {"NotCbor", framed("\xff\xff\xff")},
    {"CborCutShort", framed(QCborMap{{QStringLiteral("op"), QStringLiteral("load")}}.toCborValue().toCbor().chopped(2))},
    {"AnArray", framed(QCborArray{1, 2}.toCborValue().toCbor())},
    {"AText", framed(QCborValue(QStringLiteral("open")).toCbor())},
    {"EmptyBody", framed({})},
    {"AMapThenMore", framed(QCborMap{{QStringLiteral("op"), 1}}.toCborValue().toCbor() + QByteArray(1, '\0'))},
};

class RendererFramesUnreadable : public ::testing::TestWithParam<Unreadable> {};

TEST_P(RendererFramesUnreadable, AreToldAsGarbageWithoutTakingAFrame) {
    RendererFrames frames;
    frames.append(GetParam().bytes);
    // Filled beforehand, so that a write by next() would show even though it reports garbage.
    QCborMap message{{QStringLiteral("untouched"), true}};
    EXPECT_EQ(frames.next(&message), RendererFrames::Next::garbage);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(message, (QCborMap{{QStringLiteral("untouched"), true}}));
}

INSTANTIATE_TEST_SUITE_P(Bytes, RendererFramesUnreadable, ::testing::ValuesIn(kUnreadable),
                         [](const ::testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

TEST(RendererFramesLayout, APageLayoutComesBackAsItWentAndNonsenseIsRefused) {
    // The two differ in orientation and units, and in having a standard page size or a custom one.
    const QPageLayout layouts[] = {
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 12, 10, 14), QPageLayout::Millimeter),
        QPageLayout(QPageSize(QSizeF(400, 300), QPageSize::Point), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                    QPageLayout::Point),
    };
    for (const QPageLayout& layout : layouts) {
        const std::optional<QPageLayout> back = RendererFrames::layoutOf(RendererFrames::layoutValue(layout));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(back->isEquivalentTo(layout));
        // isEquivalentTo compares sizes and margins across units. This also requires the same
        // numbers, 10, 12, 10 and 14 for the A4 page, in the layout's own unit.
        EXPECT_EQ(back->margins(), layout.margins());
    }
    const QCborMap a4 = RendererFrames::layoutValue(layouts[0]);
    // Changes one key in a copy of a good layout, so a refusal can only be due to that key.
    const auto with = [&](const QString& key, const QCborValue& value) {
        QCborMap changed = a4;
        changed.insert(key, value);
        return changed;
    };
    // Not a map at all, then enum numbers out of range, sizes of zero or far too large, and
    // margins that are three instead of four, negative or text.
    const QCborValue nonsense[] = {
        QCborValue(42),
        with(QStringLiteral("size"), 100000),
        with(QStringLiteral("orientation"), 9),
        with(QStringLiteral("units"), -1),
        with(QStringLiteral("width"), 0),
        with(QStringLiteral("height"), 1e12),
        with(QStringLiteral("margins"), QCborArray{1, 2, 3}),
        with(QStringLiteral("margins"), QCborArray{1, 2, 3, -4}),
        with(QStringLiteral("margins"), QCborArray{1, 2, 3, QStringLiteral("4")}),
    };
    for (const QCborValue& value : nonsense)
        EXPECT_FALSE(RendererFrames::layoutOf(value).has_value()) << value.toDiagnosticNotation().toStdString();
}

TEST(RendererFramesPicture, APictureComesBackAsItWentAndNonsenseIsRefused) {
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(QColor(200, 120, 40));
    // One odd pixel off the diagonal: swapped axes or shifted rows would go unnoticed in a plain
    // fill.
    picture.setPixelColor(3, 4, Qt::blue);
    const std::optional<QImage> back = RendererFrames::pictureOf(RendererFrames::pictureValue(picture));
    ASSERT_TRUE(back.has_value());
    // The picture comes back as RGB32. Its pixels are all opaque, so the conversion loses no
    // colour.
    EXPECT_EQ(*back, picture.convertToFormat(QImage::Format_RGB32));

    const QCborMap good = RendererFrames::pictureValue(picture);
    const auto with = [&](const QString& key, const QCborValue& value) {
        QCborMap changed = good;
        changed.insert(key, value);
        return changed;
    };
    // At four bytes a pixel, 30 by 20 takes 2400 bytes. A width of 31 would need 2480, and the
    // last case is one byte short at 2399. The text under "pixels" is refused for its type, as it
    // is no byte string.
    const QCborValue nonsense[] = {
        QCborValue(QStringLiteral("picture")),
        with(QStringLiteral("width"), 31),
        with(QStringLiteral("height"), 0),
        with(QStringLiteral("width"), RendererFrames::kMaxPictureSide + 1),
        with(QStringLiteral("pixels"), QStringLiteral("pixels")),
        with(QStringLiteral("pixels"), QByteArray(30 * 20 * 4 - 1, '\0')),
    };
    // These cases have no names, so a failure prints the value that was wrongly accepted.
    for (const QCborValue& value : nonsense)
        EXPECT_FALSE(RendererFrames::pictureOf(value).has_value()) << value.toDiagnosticNotation().toStdString();
}

}  // namespace
