// Thumbnails and upright images.

#include "core/ImageUtilities.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// A plain white image for the tests in which only size and outcome count, not the picture.
QImage filled(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The longer side is brought down to 200 and the other follows in proportion: 1000x3000 is scaled
// by 200/3000, so the width of 66.7 rounds to 67. For 5000x1 the height would come to 0.04, and it
// must stay at 1 or the thumbnail would be an empty image. Images already inside the square keep
// their size.
TEST(ImageUtilities, ThumbnailsFitTwoHundredBothWays) {
    const struct {
        QSize in;
        std::optional<QSize> out;
    } cases[] = {{{400, 100}, QSize(200, 50)},  {{100, 50}, QSize(100, 50)}, {{1000, 3000}, QSize(67, 200)},
                 {{200, 200}, QSize(200, 200)}, {{0, 0}, std::nullopt},      {{5000, 1}, QSize(200, 1)}};
    for (const auto& c : cases) {
        // An empty size stands for a null image, which must give no thumbnail.
        const std::optional<QImage> thumb = ImageUtilities::thumbnail(c.in.isEmpty() ? QImage() : filled(c.in));
        ASSERT_EQ(thumb.has_value(), c.out.has_value()) << c.in.width() << "x" << c.in.height();
        if (thumb) {
            EXPECT_EQ(thumb->size(), *c.out) << c.in.width() << "x" << c.in.height();
        }
    }
    const QImage small = filled({100, 50});
    // Copies of a QImage that share their pixels have the same cache key, so equal keys show that
    // the image was handed back without scaling or copying.
    EXPECT_EQ(ImageUtilities::thumbnail(small)->cacheKey(), small.cacheKey()) << "a fitting image is not copied";
}

// A JPEG whose pixels are stored lying on their side, with the EXIF
// orientation that stands them up: 60 wide, 20 high once upright; the
// upright top edge is red.
QByteArray sidewaysJpeg() {
    QImage stored(20, 60, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 60; ++y)
        for (int x = 17; x < 20; ++x) stored.setPixelColor(x, y, Qt::red);  // right edge when stored
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // For JPEG this only writes the orientation tag and leaves the pixels as stored. Turning by
    // 270 degrees clockwise brings the right edge to the top, so the red columns 17 to 19 become
    // the top three rows.
    writer.setTransformation(QImageIOHandler::TransformationRotate270);
    EXPECT_TRUE(writer.write(stored));
    return bytes;
}

TEST(ImageUtilities, ExifOrientationIsApplied) {
    const QByteArray jpeg = sidewaysJpeg();
    const std::optional<QImage> upright = ImageUtilities::normalizedOrientation(jpeg);
    ASSERT_TRUE(upright.has_value());
    ASSERT_EQ(upright->size(), QSize(60, 20));
    // JPEG is lossy, so the colours are held to wide bounds: row 0 must be clearly red, and row
    // 19, at the blue bottom, must have little red.
    EXPECT_GT(upright->pixelColor(30, 0).red(), 200);
    EXPECT_LT(upright->pixelColor(30, 19).red(), 80);

    const QString path = testsupport::makeTempDir(QStringLiteral("exif")) + QStringLiteral("/photo.jpg");
    testsupport::writeFile(path, jpeg);
    const std::optional<QImage> thumb = ImageUtilities::thumbnailOfFile(path);
    ASSERT_TRUE(thumb.has_value());
    // At 60x20 the image already fits, so no scaling hides the turn: a reader that ignored the
    // orientation would give 20x60.
    EXPECT_EQ(thumb->size(), QSize(60, 20));

    EXPECT_FALSE(ImageUtilities::normalizedOrientation(QByteArray("no image")).has_value());
    EXPECT_FALSE(ImageUtilities::thumbnailOfFile(path + QStringLiteral(".missing")).has_value());
}

// One red corner on an oblong image tells the six cases apart by size and place. Turning 4x2 by 90
// degrees clockwise gives 2x4 and moves the top-left pixel to the top right, (1,0); turning by 270
// moves it to the bottom left, (0,3).
TEST(ImageUtilities, StoredOrientationTurnsTheImageUpright) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixelColor(0, 0, Qt::red);  // the top-left corner
    const struct {
        QImageIOHandler::Transformations orientation;
        QSize size;
        QPoint redAt;
    } cases[] = {
        {QImageIOHandler::TransformationNone, {4, 2}, {0, 0}},
        {QImageIOHandler::TransformationMirror, {4, 2}, {3, 0}},
        {QImageIOHandler::TransformationFlip, {4, 2}, {0, 1}},
        {QImageIOHandler::TransformationRotate180, {4, 2}, {3, 1}},
        {QImageIOHandler::TransformationRotate90, {2, 4}, {1, 0}},
        {QImageIOHandler::TransformationRotate270, {2, 4}, {0, 3}},
    };
    for (const auto& c : cases) {
        const QImage upright = ImageUtilities::normalizedOrientation(image, c.orientation);
        EXPECT_EQ(upright.size(), c.size) << int(c.orientation);
        EXPECT_EQ(upright.pixelColor(c.redAt), QColor(Qt::red)) << int(c.orientation);
    }
    // With nothing to turn, the image comes back sharing its pixels, not as a copy.
    EXPECT_EQ(ImageUtilities::normalizedOrientation(image, QImageIOHandler::TransformationNone).cacheKey(),
              image.cacheKey());
}

TEST(ImageUtilities, JpegQualityIsTheCallersChoice) {
    // Noise, so the quality shows in the size.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 4 % 256));
    const std::optional<QByteArray> best = ImageUtilities::jpegData(image);
    const std::optional<QByteArray> seventy = ImageUtilities::jpegData(image, 70);
    ASSERT_TRUE(best && seventy);
    // Equal bytes show that leaving the quality out means 100.
    EXPECT_EQ(ImageUtilities::jpegData(image, 100), best) << "the highest quality unless given";
    EXPECT_LT(seventy->size(), best->size());
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(*seventy, "JPEG"));
    EXPECT_EQ(decoded.size(), image.size());
    // A null image has nothing to encode and gives no data.
    EXPECT_FALSE(ImageUtilities::jpegData(QImage(), 70));
}

}  // namespace

namespace {

// A PNG whose header reads well and whose image data is damaged.
QByteArray damagedPng() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    image.save(&buffer, "PNG");
    // The header stands before the first IDAT chunk and stays whole, so the size can still be
    // read. The 40 bytes changed start 40 past the tag, inside the compressed pixels, and XOR with
    // a value other than zero alters every one of them.
    const qsizetype data = bytes.indexOf("IDAT");
    for (qsizetype i = data + 40; i < data + 80; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

// A failure is remembered for as long as the file looks the same, so a broken picture costs one
// decode and not one at every look.
TEST(ImageUtilities, AFailedThumbnailIsNotDecodedAgainUntilTheFileChanges) {
    const QString dir = testsupport::makeTempDir(QStringLiteral("thumbs"));
    const QString path = dir + QStringLiteral("/broken.png");
    testsupport::writeFile(path, damagedPng());
    // Sets a fixed modification time, so that the steps don't depend on the clock or on how finely
    // the file system keeps time.
    const auto setTime = [&](qint64 seconds) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
    };
    setTime(1700000000);

    // The steps share one file and the remembered failure, so their order matters: each starts
    // from what the one before it left.
    const struct {
        const char* step;
        std::function<void()> before;
        ImageUtilities::ThumbnailOutcome outcome;
        int decodes;
    } steps[] = {
        {"first look", {}, ImageUtilities::ThumbnailOutcome::undecodable, 1},
        {"again, unchanged", {}, ImageUtilities::ThumbnailOutcome::undecodable, 0},
        {"and again", {}, ImageUtilities::ThumbnailOutcome::undecodable, 0},
        {"touched", [&] { setTime(1700000100); }, ImageUtilities::ThumbnailOutcome::undecodable, 1},
        {"unchanged since", {}, ImageUtilities::ThumbnailOutcome::undecodable, 0},
        {"mended, same time",
         [&] {
             // The small whole picture differs from the damaged one in content and length, but not
             // in time once the time is set back. A memory that went by the time alone would go on
             // reporting the old failure.
             testsupport::writeFile(path, [] {
                 QByteArray bytes;
                 QBuffer buffer(&bytes);
                 buffer.open(QIODevice::WriteOnly);
                 filled(QSize(30, 20)).save(&buffer, "PNG");
                 return bytes;
             }());
             setTime(1700000100);
         },
         ImageUtilities::ThumbnailOutcome::shown, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.before) s.before();
        // The counter keeps running from step to step, so only its growth during a step is
        // compared.
        const int before = ImageUtilities::thumbnailDecodeCount();
        const ImageUtilities::ThumbnailResult result = ImageUtilities::thumbnailOfFileWithOutcome(path);
        EXPECT_EQ(result.outcome, s.outcome);
        EXPECT_EQ(ImageUtilities::thumbnailDecodeCount() - before, s.decodes);
    }
}

TEST(ImageUtilities, AThumbnailIsNeverReadThroughALinkOrFromAFifo) {
    const QString dir = testsupport::makeTempDir(QStringLiteral("thumbs"));
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    filled(QSize(40, 30)).save(&buffer, "PNG");
    testsupport::writeFile(dir + QStringLiteral("/real.png"), picture);
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/real.png"), dir + QStringLiteral("/link.png")));
    // Opening a pipe for reading waits until someone writes, and nobody does here, so a plain open
    // would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe.png")).constData(), 0600), 0);
    QDir().mkpath(dir + QStringLiteral("/real/folder"));
    testsupport::writeFile(dir + QStringLiteral("/real/folder/inside.png"), picture);
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/real"), dir + QStringLiteral("/linked")));

    using Outcome = ImageUtilities::ThumbnailOutcome;
    // The first number of the rules says how many folders above the file are checked for links,
    // the second is the size limit in bytes. With 2, both "linked" and "folder" are checked and
    // the link is found; with 1, only "folder" is checked and "linked" is followed. The file
    // itself may not be a link even under the plain rules.
    const struct {
        const char* name;
        SafeFile::PathRules rules;
        Outcome outcome;
    } cases[] = {
        {"real.png", ImageUtilities::anyImageFile, Outcome::shown},
        {"link.png", ImageUtilities::anyImageFile, Outcome::unreadable},
        {"pipe.png", ImageUtilities::anyImageFile, Outcome::unreadable},
        {"missing.png", ImageUtilities::anyImageFile, Outcome::missing},
        {"real.png", {0, 10}, Outcome::unreadable},  // over the limit
        {"real", ImageUtilities::anyImageFile, Outcome::notAnImage},
        {"real/folder/inside.png", {2, qint64(1) << 20}, Outcome::shown},
        {"linked/folder/inside.png", {2, qint64(1) << 20}, Outcome::unreadable},  // a linked folder is checked
        {"linked/folder/inside.png", {1, qint64(1) << 20}, Outcome::shown},       // and one not checked is followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageUtilities::thumbnailOfFileWithOutcome(dir + QLatin1Char('/') + QLatin1String(c.name), c.rules).outcome,
                  c.outcome);
    }
}

}  // namespace
