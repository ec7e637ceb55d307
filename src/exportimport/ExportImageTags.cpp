/*
 * Turns the attachment names of an entry into image tags for an export page. Each name passes the
 * checks for a plain file of the entry first, then takes the first form that fits: the prepared
 * picture, embedded JPEG data, or a reference to the file itself. A failed check drops that
 * attachment alone, and a failed conversion falls back to the plain reference, so one bad file
 * never stops the rest. Nothing is kept between calls.
 */
#include "exportimport/ExportImageTags.h"

#include "core/ImageUtilities.h"
#include "core/Log.h"
#include "entrystore/PathComponent.h"
#include "exportimport/ExportPictures.h"
#include "exportimport/HtmlTemplate.h"

#include <QFileInfo>
#include <QPainter>
#include <QUrl>

namespace {

constexpr int kExportJpegQuality = 70;

// JPEG has no transparency; a page is white.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    // The copy takes over the pixel ratio so that both images have the same logical size. With a
    // ratio of 2 on the source alone, the painter would draw it at half size into the top left
    // corner.
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

}  // namespace

QString ExportImageTags::tag(const QString& source) {
    return QStringLiteral("<img class='image' src=\"") + source + QStringLiteral("\" alt='image'>\n");
}

QString ExportImageTags::encodedSource(const QString& nameOrPath) {
    // What a URL query leaves as it is, besides letters, digits and -._~.
    static const QByteArray kept = QByteArrayLiteral("!$&'()*+,;=:@/?");
    // The percent sign is not among the kept characters, so one that is part of a name is encoded
    // too and cannot be read as an escape. "a b&c.png" becomes "a%20b&c.png" here and
    // "a%20b&amp;c.png" after the next step.
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(nameOrPath, kept));
    encoded.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    return encoded;
}

// Goes by what follows the last dot and never opens the file: "a.HEIC" counts, "a.heic.png" does
// not.
bool ExportImageTags::needsConversion(const QString& fileName) {
    const QString extension = QFileInfo(fileName).suffix().toLower();
    return extension == QLatin1String("heic") || extension == QLatin1String("heif") ||
           extension == QLatin1String("tif") || extension == QLatin1String("tiff");
}

// Reading, decoding and encoding each may fail, and any failure gives none. The whole picture is
// held in memory, and its base64 text is a third longer than the JPEG.
std::optional<QString> ExportImageTags::jpegDataAddress(const EntryV3& entry, const QString& name) {
    const std::optional<QByteArray> bytes = entry.loadAttachment(name);
    if (!bytes) return std::nullopt;
    const std::optional<QImage> image = ImageUtilities::normalizedOrientation(*bytes);
    if (!image) return std::nullopt;
    const std::optional<QByteArray> jpeg = ImageUtilities::jpegData(onWhite(*image), kExportJpegQuality);
    if (!jpeg) return std::nullopt;
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
}

QString ExportImageTags::referenceTag(const QString& name) {
    return QStringLiteral("<p class='image-reference'>[") + HtmlTemplate::escaped(name) + QStringLiteral("]</p>\n");
}

QString ExportImageTags::tags(const EntryV3& entry, Reference reference, const ExportPictures* pictures) {
    if (reference == Reference::absolutePath && (!entry.entryGroup() || !entry.entryID())) return {};
    QString out;
    for (const QString& name : entry.attachmentNames()) {
        if (!PathComponent::isSafe(name)) {
            print(QStringLiteral("Export: attachment name \"") + name + QStringLiteral("\" is not a file name; left out."));
            continue;
        }
        const std::optional<QString> path = entry.getUrlForAttachment(name);
        if (!path) {
            // The store hands out no link, FIFO or oversized file either.
            print(QStringLiteral("Export: attachment ") + name +
                  QStringLiteral(" has no place on disk or is no plain file of the entry; left out."));
            continue;
        }
        // A link could point anywhere on the disk; the page must show only the entry's own files.
        if (QFileInfo(*path).isSymLink()) {
            print(QStringLiteral("Export: attachment ") + *path + QStringLiteral(" is a link; left out."));
            continue;
        }
        // Scaled and left-out pictures are settled here. The kind original falls through to the
        // code below, which treats the attachment as if no pictures had been given.
        if (pictures) {
            const ExportPictures::Picture picture = pictures->picture(entry, name);
            if (picture.kind == ExportPictures::Picture::Kind::scaled) {
                out += tag(encodedSource(picture.path));
                continue;
            }
            if (picture.kind == ExportPictures::Picture::Kind::reference) {
                out += referenceTag(name);
                continue;
            }
        }
        // A HEIC or TIFF name that prepare() handled comes back as scaled or reference, so with
        // pictures this conversion is reached just for those it did not meet.
        if (needsConversion(name)) {
            if (const std::optional<QString> address = jpegDataAddress(entry, name)) {
                out += tag(*address);
                continue;
            }
            print(QStringLiteral("Export: attachment ") + *path +
                  QStringLiteral(" could not be converted to JPEG; it is referenced as it is."));
        }
        out += tag(encodedSource(reference == Reference::fileName ? name : *path));
    }
    return out;
}
