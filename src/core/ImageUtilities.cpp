#include "core/ImageUtilities.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <algorithm>

namespace {

QSize boundedSize(const QSize& size) {
    const double factor = std::min({double(ImageUtilities::thumbnailMaxDimension) / size.width(),
                                    double(ImageUtilities::thumbnailMaxDimension) / size.height(), 1.0});
    return QSize(std::max(1, qRound(size.width() * factor)), std::max(1, qRound(size.height() * factor)));
}

}  // namespace

std::optional<QImage> ImageUtilities::thumbnail(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    const QSize target = boundedSize(image.size());
    if (target == image.size()) return image;
    QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return std::nullopt;
    return scaled;
}

std::optional<QImage> ImageUtilities::thumbnailOfFile(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Large files are decoded at the small size (JPEG does this cheaply).
    if (size.isValid() && !size.isEmpty()) reader.setScaledSize(boundedSize(size));
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return thumbnail(image);
}

const QStringList ImageUtilities::imageExtensions = {
    QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("webp"),
    QStringLiteral("bmp"),  QStringLiteral("svg"), QStringLiteral("tiff"), QStringLiteral("heic"),
};

bool ImageUtilities::hasImageExtension(const QString& fileName) {
    return imageExtensions.contains(QFileInfo(fileName).suffix().toLower());
}

bool ImageUtilities::isImageFile(const QString& path) {
    return hasImageExtension(path) || !QImageReader::imageFormat(path).isEmpty();
}

ImageUtilities::ThumbnailResult ImageUtilities::thumbnailOfFileWithOutcome(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {std::nullopt, ThumbnailOutcome::missing};
    if (!info.isFile() || !isImageFile(path)) return {std::nullopt, ThumbnailOutcome::notAnImage};
    std::optional<QImage> image = thumbnailOfFile(path);
    if (image) return {std::move(image), ThumbnailOutcome::shown};
    // Gone between the look and the read: still to come, not broken.
    if (!QFileInfo::exists(path)) return {std::nullopt, ThumbnailOutcome::missing};
    return {std::nullopt, ThumbnailOutcome::undecodable};
}

QImage ImageUtilities::normalizedOrientation(const QImage& image, QImageIOHandler::Transformations orientation) {
    if (orientation == QImageIOHandler::TransformationNone || image.isNull()) return image;
    QImage upright = image;
    const bool mirror = orientation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = orientation.testFlag(QImageIOHandler::TransformationFlip);
    if (mirror || flip) upright = upright.mirrored(mirror, flip);
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        upright = upright.transformed(QTransform().rotate(90));
    return upright;
}

std::optional<QImage> ImageUtilities::normalizedOrientation(const QByteArray& encoded) {
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

std::optional<QByteArray> ImageUtilities::jpegData(const QImage& image, int quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return bytes;
}
