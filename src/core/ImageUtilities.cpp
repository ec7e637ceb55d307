/*
 * Turns picture files and encoded bytes into small upright images, and reports why when a file
 * gives none. A file goes from SafeFile::open through the table of known failures and a content
 * check to decodeThumbnail, all on one descriptor. A failed decode is entered in that table, so
 * the same path with the same size and time is turned away before it is read again. The table has
 * a mutex and the decode counter is atomic, as both are shared by all threads.
 */
#include "core/ImageUtilities.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One factor for both sides keeps the proportions, and the 1.0 stops small images from growing:
// 800 by 400 gets 0.25 and becomes 200 by 100. A thin side may round to zero, so 1000 by 2 is
// raised to 200 by 1. Callers pass only sizes with both sides above zero.
QSize boundedSize(const QSize& size) {
    const double factor = std::min({double(ImageUtilities::thumbnailMaxDimension) / size.width(),
                                    double(ImageUtilities::thumbnailMaxDimension) / size.height(), 1.0});
    return QSize(std::max(1, qRound(size.width() * factor)), std::max(1, qRound(size.height() * factor)));
}

std::atomic<int> g_thumbnailDecodes{0};

// Files that failed to decode, by path, with the size and time they had then.
struct UndecodableFiles {
    struct Seen {
        qint64 size = 0;
        qint64 modifiedNs = 0;
    };
    std::mutex mutex;
    QHash<QString, Seen> files;
};

UndecodableFiles& undecodableFiles() {
    // Never freed, so a thread still decoding while the program exits does not meet a destroyed
    // table.
    static UndecodableFiles* files = new UndecodableFiles;
    return *files;
}

// Far more broken pictures than a diary holds; past it the memory starts over.
constexpr qsizetype kMostRememberedUndecodable = 4096;

// Decodes the open file at the reduced size.
std::optional<QImage> decodeThumbnail(SafeFile::OpenedFile& opened, const QString& path, QSize* fullSize = nullptr) {
    QFile file;
    if (!file.open(opened.descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QImageReader reader(&file, QImageReader::imageFormat(&file));
    // The format by content; the name's extension only when the content says nothing.
    if (reader.format().isEmpty()) reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    // This is the stored size, before the EXIF turn. The limit is the same both ways, so a 4000 by
    // 3000 photo scaled to 200 by 150 still fits once turned to 150 by 200. When the format gives
    // no size up front, the image is decoded whole and shrunk by thumbnail() at the end.
    const QSize size = reader.size();
    if (fullSize) *fullSize = size;
    // Large files are decoded at the small size (JPEG does this cheaply).
    if (size.isValid() && !size.isEmpty()) reader.setScaledSize(boundedSize(size));
    // Counted before the read, so failed attempts are included.
    g_thumbnailDecodes.fetch_add(1, std::memory_order_relaxed);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return ImageUtilities::thumbnail(image);
}

}  // namespace

int ImageUtilities::thumbnailDecodeCount() { return g_thumbnailDecodes.load(std::memory_order_relaxed); }

bool ImageUtilities::knownUndecodable(const QString& path, qint64 size, qint64 modifiedNs) {
    UndecodableFiles& known = undecodableFiles();
    std::lock_guard lock(known.mutex);
    const auto found = known.files.constFind(path);
    return found != known.files.cend() && found->size == size && found->modifiedNs == modifiedNs;
}

void ImageUtilities::rememberUndecodable(const QString& path, qint64 size, qint64 modifiedNs) {
    UndecodableFiles& known = undecodableFiles();
    std::lock_guard lock(known.mutex);
    // When full, the whole table is emptied, which costs at most one more failed decode per file.
    // A path already in it only has its entry replaced, so it does not trigger this.
    if (known.files.size() >= kMostRememberedUndecodable && !known.files.contains(path)) known.files.clear();
    known.files.insert(path, {size, modifiedNs});
}

std::optional<QImage> ImageUtilities::thumbnail(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    const QSize target = boundedSize(image.size());
    if (target == image.size()) return image;
    QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return std::nullopt;
    return scaled;
}

std::optional<QImage> ImageUtilities::thumbnailOfFile(const QString& path, const SafeFile::PathRules& rules) {
    return thumbnailOfFileWithOutcome(path, rules).image;
}

const QStringList ImageUtilities::imageExtensions = {
    QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("webp"),
    QStringLiteral("bmp"),  QStringLiteral("svg"), QStringLiteral("tiff"), QStringLiteral("heic"),
};

bool ImageUtilities::hasImageExtension(const QString& fileName) {
    return imageExtensions.contains(QFileInfo(fileName).suffix().toLower());
}

bool ImageUtilities::isImageFile(const QString& path) {
    // The name is tried first, so "a.png" counts as an image without being opened, even when it
    // does not exist.
    return hasImageExtension(path) || !QImageReader::imageFormat(path).isEmpty();
}

ImageUtilities::ThumbnailResult ImageUtilities::thumbnailOfFileWithOutcome(const QString& path,
                                                                           const SafeFile::PathRules& rules) {
    // Everything below reads through this one descriptor: what stands at the
    // path later is never looked at.
    SafeFile::OpenedFile opened = SafeFile::open(path, rules);
    switch (opened.status) {
    case SafeFile::Status::ok:
        break;
    case SafeFile::Status::missing:
        return {std::nullopt, ThumbnailOutcome::missing};
    case SafeFile::Status::notRegular:
        // A folder is simply no picture; a FIFO, socket or device is refused.
        if (struct stat st {}; ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return {std::nullopt, ThumbnailOutcome::notAnImage};
        return {std::nullopt, ThumbnailOutcome::unreadable};
    default:
        return {std::nullopt, ThumbnailOutcome::unreadable};
    }
    if (knownUndecodable(path, opened.size, opened.modifiedNs)) return {std::nullopt, ThumbnailOutcome::undecodable};
    {
        // Probing through this QFile can move the offset that the descriptor shares with the later
        // decode, hence the seek back to the start. DontCloseHandle keeps the descriptor open for
        // that decode.
        QFile file;
        if (!file.open(opened.descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return {std::nullopt, ThumbnailOutcome::unreadable};
        // Only a file with neither an image name nor image content is notAnImage. Garbage named
        // "x.png" goes on to the decoder and ends as undecodable.
        if (!hasImageExtension(path) && QImageReader::imageFormat(&file).isEmpty())
            return {std::nullopt, ThumbnailOutcome::notAnImage};
    }
    ::lseek(opened.descriptor, 0, SEEK_SET);
    std::optional<QImage> image = decodeThumbnail(opened, path);
    if (image) return {std::move(image), ThumbnailOutcome::shown};
    rememberUndecodable(path, opened.size, opened.modifiedNs);
    return {std::nullopt, ThumbnailOutcome::undecodable};
}

QImage ImageUtilities::normalizedOrientation(const QImage& image, QImageIOHandler::Transformations orientation) {
    if (orientation == QImageIOHandler::TransformationNone || image.isNull()) return image;
    QImage upright = image;
    // The flags combine: a half turn is mirror plus flip, and 270 degrees is both plus Rotate90.
    // Mirroring has to come before the turn, as the reverse order gives a different picture when
    // only one of the two is set.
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
    // Qt reads -1 as "default quality", so negative values are raised to 0.
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return bytes;
}
