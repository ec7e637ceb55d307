#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QString>
#include <QStringList>

#include <optional>

// Image helpers shared by the screens: bounded thumbnails and upright images.
// Plain functions of their arguments, safe on any thread.
class ImageUtilities {
public:
    static constexpr int thumbnailMaxDimension = 200;

    ImageUtilities() = delete;

    // The image scaled to fit thumbnailMaxDimension both ways (a smaller one
    // keeps its size); none for an empty image.
    static std::optional<QImage> thumbnail(const QImage& image);
    // A thumbnail straight from an image file, decoded at the reduced size and
    // turned upright by its EXIF orientation; none when the file is missing
    // or is not an image.
    static std::optional<QImage> thumbnailOfFile(const QString& path);

    // Why a thumbnail is or is not there.
    enum class ThumbnailOutcome {
        shown,        // the thumbnail was made
        missing,      // no file yet (a download still to come)
        notAnImage,   // a file of another kind
        undecodable,  // an image file that cannot be decoded (corrupt, empty, too large)
        cancelled,    // the load was superseded before it finished
    };
    struct ThumbnailResult {
        std::optional<QImage> image;
        ThumbnailOutcome outcome = ThumbnailOutcome::missing;
    };
    // thumbnailOfFile with the reason when there is none. Reads the file.
    static ThumbnailResult thumbnailOfFileWithOutcome(const QString& path);

    // The lowercase extensions shown as images.
    static const QStringList imageExtensions;
    // True when the name's extension (any case) is one of imageExtensions.
    static bool hasImageExtension(const QString& fileName);
    // True when the name says image or the content is one QImageReader knows.
    // Reads the file's first bytes.
    static bool isImageFile(const QString& path);

    // The image with the stored orientation applied; an upright image is
    // returned as it is (sharing its data).
    static QImage normalizedOrientation(const QImage& image, QImageIOHandler::Transformations orientation);
    // Decodes image bytes upright (EXIF orientation applied); none when they
    // are not an image.
    static std::optional<QImage> normalizedOrientation(const QByteArray& encoded);

    // The image as JPEG at a quality from 0 to 100 (the highest unless given);
    // none when it cannot be encoded.
    static std::optional<QByteArray> jpegData(const QImage& image, int quality = 100);
};
