#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QString>
#include <QStringList>

#include "platform/SafeFile.h"

#include <optional>

// Image helpers shared by the screens: bounded thumbnails and upright images.
// Plain functions of their arguments, safe on any thread.
class ImageUtilities {
public:
    static constexpr int thumbnailMaxDimension = 200;
    // Any image file by its path: never through a link at the file itself,
    // never a FIFO, at most 1 GiB.
    static constexpr SafeFile::PathRules anyImageFile{0, qint64(1) << 30};

    ImageUtilities() = delete;

    // The image scaled to fit thumbnailMaxDimension both ways (a smaller one
    // keeps its size); none for an empty image.
    static std::optional<QImage> thumbnail(const QImage& image);
    // A thumbnail straight from an image file, decoded at the reduced size and
    // turned upright by its EXIF orientation; none when the file is missing,
    // is not an image, or cannot be reached by the rules (a link, a FIFO, too
    // large: it is then not read at all).
    static std::optional<QImage> thumbnailOfFile(const QString& path,
                                                const SafeFile::PathRules& rules = anyImageFile);

    // Why a thumbnail is or is not there.
    enum class ThumbnailOutcome {
        shown,        // the thumbnail was made
        missing,      // no file yet (a download still to come)
        notAnImage,   // a file of another kind
        undecodable,  // an image file that cannot be decoded (corrupt, empty, too large)
        cancelled,    // the load was superseded before it finished
        unreadable,   // refused unread: a link, FIFO, socket, device or over the size limit
    };
    struct ThumbnailResult {
        std::optional<QImage> image;
        ThumbnailOutcome outcome = ThumbnailOutcome::missing;
    };
    // thumbnailOfFile with the reason when there is none. Reads the file.
    // A file that failed to decode is not decoded again while its size and
    // modification time stay the same: it answers undecodable at once.
    static ThumbnailResult thumbnailOfFileWithOutcome(const QString& path,
                                                      const SafeFile::PathRules& rules = anyImageFile);

    // Whether the file, as it is now (size and modification time), is known
    // not to decode; and to remember that it does not.
    static bool knownUndecodable(const QString& path, qint64 size, qint64 modifiedNs);
    static void rememberUndecodable(const QString& path, qint64 size, qint64 modifiedNs);
    // Image files decoded for thumbnails since the start (tests count them).
    static int thumbnailDecodeCount();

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
