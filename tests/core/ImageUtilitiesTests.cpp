// Thumbnails and upright images.

#include "core/ImageUtilities.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

QImage filled(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

TEST(ImageUtilities, ThumbnailsFitTwoHundredBothWays) {
    const struct {
        QSize in;
        std::optional<QSize> out;
    } cases[] = {{{400, 100}, QSize(200, 50)},  {{100, 50}, QSize(100, 50)}, {{1000, 3000}, QSize(67, 200)},
                 {{200, 200}, QSize(200, 200)}, {{0, 0}, std::nullopt},      {{5000, 1}, QSize(200, 1)}};
    for (const auto& c : cases) {
        const std::optional<QImage> thumb = ImageUtilities::thumbnail(c.in.isEmpty() ? QImage() : filled(c.in));
        ASSERT_EQ(thumb.has_value(), c.out.has_value()) << c.in.width() << "x" << c.in.height();
        if (thumb) {
            EXPECT_EQ(thumb->size(), *c.out) << c.in.width() << "x" << c.in.height();
        }
    }
    const QImage small = filled({100, 50});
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
    writer.setTransformation(QImageIOHandler::TransformationRotate270);
    EXPECT_TRUE(writer.write(stored));
    return bytes;
}

TEST(ImageUtilities, ExifOrientationIsApplied) {
    const QByteArray jpeg = sidewaysJpeg();
    const std::optional<QImage> upright = ImageUtilities::normalizedOrientation(jpeg);
    ASSERT_TRUE(upright.has_value());
    ASSERT_EQ(upright->size(), QSize(60, 20));
    EXPECT_GT(upright->pixelColor(30, 0).red(), 200);
    EXPECT_LT(upright->pixelColor(30, 19).red(), 80);

    const QString path = testsupport::makeTempDir(QStringLiteral("exif")) + QStringLiteral("/photo.jpg");
    testsupport::writeFile(path, jpeg);
    const std::optional<QImage> thumb = ImageUtilities::thumbnailOfFile(path);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->size(), QSize(60, 20));

    EXPECT_FALSE(ImageUtilities::normalizedOrientation(QByteArray("no image")).has_value());
    EXPECT_FALSE(ImageUtilities::thumbnailOfFile(path + QStringLiteral(".missing")).has_value());
}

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
    EXPECT_EQ(ImageUtilities::jpegData(image, 100), best) << "the highest quality unless given";
    EXPECT_LT(seventy->size(), best->size());
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(*seventy, "JPEG"));
    EXPECT_EQ(decoded.size(), image.size());
    EXPECT_FALSE(ImageUtilities::jpegData(QImage(), 70));
}

}  // namespace
