/*
 * Prepares local images for display in a web view by keeping a copy, a JPEG where needed and an
 * HTML page in the temporary folder, under one base name per image address. prepare() opens the
 * source under the path rules, refreshes whatever is out of date and writes the page last.
 * Modification times stamped on the copies tell later calls whether they still match the source.
 * CopyHold counts, shared behind one mutex, decide when the files may go, so a viewer needs its
 * hold before it calls prepare() and for as long as it shows the page.
 */
#include "entrypages/ImageViewerPage.h"

#include "core/Hashing.h"
#include "core/ImageUtilities.h"
#include "core/Log.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <mutex>

namespace {

// Set on each new file before its content is written, so the content is not exposed to other users
// meanwhile.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Chromium decodes neither of these, so the page shows a JPEG made from them.
bool needsConversion(const QString& extension) {
    return extension == QLatin1String("heic") || extension == QLatin1String("tiff");
}

QDateTime modifiedTimeOf(const SafeFile::OpenedFile& source) {
    // Nanoseconds are cut to the milliseconds QDateTime holds. Stamping and comparing both go
    // through here, so the two values are cut alike.
    return QDateTime::fromMSecsSinceEpoch(source.modifiedNs / 1000000, Qt::UTC);
}

bool isCopyOf(const QFileInfo& copy, const SafeFile::OpenedFile& source) {
    // Size and time must both match. A link is turned down because exists() and size() would
    // describe its target.
    return copy.exists() && !copy.isSymLink() && copy.size() == source.size &&
           copy.lastModified() == modifiedTimeOf(source);
}

// The copy carries the source's modification time, so a replaced source shows.
bool stampWithTimeOf(const QString& path, const SafeFile::OpenedFile& source) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           file.setFileTime(modifiedTimeOf(source), QFileDevice::FileModificationTime);
}

// From the source already opened by the rules: what is read is what was checked.
bool copyFile(SafeFile::OpenedFile& source, const QString& to) {
    QFile in;
    // DontCloseHandle leaves the descriptor open when this QFile ends, as it belongs to the opened
    // source.
    if (!in.open(source.descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
    // QSaveFile writes to a temporary file and replaces the target only at commit(), so an early
    // return leaves an earlier copy whole.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(kOwnerOnly);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0) return false;
        if (read == 0) break;
        if (out.write(buffer.constData(), read) != read) return false;
    }
    // The stamp has to follow commit(), which puts the new file in place.
    return out.commit() && stampWithTimeOf(to, source);
}

bool convertToJpeg(const QString& from, const QString& to, const SafeFile::OpenedFile& source) {
    QImageReader reader(from);
    // Applies the orientation stored in the picture's metadata to the pixels, since only the
    // pixels are handed on to the JPEG writer.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(kOwnerOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(70);
    // JPEG has no transparency, so an image with an alpha channel is first converted to an opaque
    // format.
    return writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image) &&
           out.commit() && stampWithTimeOf(to, source);
}

bool writePage(const QString& path, const QByteArray& content) {
    QFile existing(path);
    // A page with the same bytes is left alone; a missing, unreadable or different one is written
    // anew.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return true;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(kOwnerOnly);
    return out.write(content) == content.size() && out.commit();
}

// How many holds each image's copies have, by their base name.
struct CopyHolds {
    std::mutex mutex;
    QHash<QString, int> counts;
};

CopyHolds& copyHolds() {
    // Allocated once and not deleted, so a CopyHold that ends while the program shuts down still
    // finds the mutex and the counts.
    static CopyHolds* holds = new CopyHolds;
    return *holds;
}

// Every file of one image: the copy, its converted form and the page.
void removeCopiesOf(const QString& base) {
    QDir folder(Paths::temporaryDirectory());
    // The dot after the base keeps the pattern to this image's files. QDir::System also lists
    // broken links.
    for (const QString& name : folder.entryList({base + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
}

}  // namespace

namespace ImageViewerPage {

CopyHold::CopyHold(const QUrl& imageUrl) : m_base(baseName(imageUrl)) {
    CopyHolds& holds = copyHolds();
    std::lock_guard lock(holds.mutex);
    // A first hold starts from 0, the value QHash gives a new key.
    ++holds.counts[m_base];
}

CopyHold::~CopyHold() {
    CopyHolds& holds = copyHolds();
    std::lock_guard lock(holds.mutex);
    // With two holds the first to end leaves 1 and returns; the second reaches 0 and deletes. The
    // mutex stays locked through the deletion, so a new hold on the same image waits and its files
    // are not removed after it begins.
    if (--holds.counts[m_base] > 0) return;
    // The key itself must go, because removeUnheldCopies() looks for its presence and not at the
    // count.
    holds.counts.remove(m_base);
    removeCopiesOf(m_base);
}

void removeUnheldCopies() {
    CopyHolds& holds = copyHolds();
    std::lock_guard lock(holds.mutex);
    QDir folder(Paths::temporaryDirectory());
    for (const QString& name :
         folder.entryList({QStringLiteral("IV-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        // The base has no dot, so the part before the first one is the key: "IV-ab12.jpg" is
        // looked up as "IV-ab12".
        if (holds.counts.contains(name.section(QLatin1Char('.'), 0, 0))) continue;
        folder.remove(name);
    }
}

bool isReadable(const QUrl& fileUrl, const SafeFile::PathRules& rules) {
    return fileUrl.isLocalFile() && SafeFile::open(fileUrl.toLocalFile(), rules).ok();
}

bool isImageExtension(const QString& extension) {
    static const QStringList kImageExtensions{
        QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("svg"),  QStringLiteral("tiff"),
        QStringLiteral("heic")};
    return kImageExtensions.contains(extension.toLower());
}

QString baseName(const QUrl& imageUrl) {
    // The name depends on the address alone, so a changed image keeps its name and its old files
    // are replaced.
    return QStringLiteral("IV-") + hexString(sha256(imageUrl.toString(QUrl::FullyEncoded).toUtf8()));
}

std::optional<QString> prepare(const QUrl& imageUrl, const SafeFile::PathRules& rules) {
    if (!imageUrl.isLocalFile()) return std::nullopt;
    const QString sourcePath = imageUrl.toLocalFile();
    SafeFile::OpenedFile source = SafeFile::open(sourcePath, rules);
    if (!source.ok()) {
        // A missing image gives none without a log line; other failures are reported.
        if (source.status != SafeFile::Status::missing)
            print(QStringLiteral("FileWV: image ") + source.readAll(rules.limit).problem(rules.limit) +
                  QStringLiteral("; it was not read."));
        return std::nullopt;
    }
    // A picture that failed before, unchanged since, fails again: not once more.
    if (ImageUtilities::knownUndecodable(sourcePath, source.size, source.modifiedNs)) return std::nullopt;
    // Lower case serves both the copy's name and the conversion test, so "scan.TIFF" is copied to
    // a name ending in ".tiff" and converted.
    const QString extension = QFileInfo(sourcePath).suffix().toLower();
    const QString folder = Paths::temporaryDirectory() + QLatin1Char('/');
    const QString base = folder + baseName(imageUrl);
    const QString copyPath = base + QLatin1Char('.') + extension;

    // Set when the copy was just rewritten, which forces a new JPEG even if the old one carries
    // the right time.
    bool fresh = false;
    if (isCopyOf(QFileInfo(copyPath), source)) {
        print(QStringLiteral("FileWV: Reusing existing tmp image copy for image viewer."));
    } else {
        print(QStringLiteral("FileWV: Creating new tmp image copy for image viewer."));
        if (!copyFile(source, copyPath)) return std::nullopt;
        fresh = true;
    }

    QString shownExtension = extension;
    if (needsConversion(extension)) {
        const QString converted = base + QStringLiteral(".jpg");
        const QFileInfo convertedInfo(converted);
        // Only the time is compared, as a JPEG's size says nothing about the source's.
        if (fresh || !convertedInfo.exists() || convertedInfo.lastModified() != modifiedTimeOf(source)) {
            print(QStringLiteral("Converting %1 to jpeg for image viewer.").arg(extension));
            // Decodes the copy, not the original path, so the picture read is the one that was
            // opened under the rules.
            if (!convertToJpeg(copyPath, converted, source)) {
                // Stored with size and time, so a changed picture is tried again.
                ImageUtilities::rememberUndecodable(sourcePath, source.size, source.modifiedNs);
                return std::nullopt;
            }
        }
        shownExtension = QStringLiteral("jpg");
    }

    // The name goes in without its folder, because the page lies beside the image.
    const QString imageFileName = baseName(imageUrl) + QLatin1Char('.') + shownExtension;
    const QString pagePath = base + QStringLiteral(".html");
    if (!writePage(pagePath, html(imageFileName).toUtf8())) return std::nullopt;
    return pagePath;
}

QString html(const QString& imageFileName) {
    const QString source = QString::fromLatin1(QUrl::toPercentEncoding(imageFileName));
    // Only %1 has a digit after its percent sign, so arg() leaves the CSS percentages as they are.
    return QStringLiteral(
               "<!DOCTYPE html>\n"
               // The title names the document to a screen reader.
               "<html><head><meta charset=\"utf-8\"><title>Image Attachment</title><style>\n"
               "html, body { height: 100%; width: 100%; margin: 0; }\n"
               ".container { margin: 0 auto; height: 100%; text-align: center; }\n"
               ".container img { max-width: 100%; max-height: 100%; opacity: 0; transition: opacity 0.5s; }\n"
               "</style></head>\n"
               "<body><div class=\"container\"><img id=\"IMG\" src=\"%1\" alt=\"Attachment\" "
               "onload=\"document.getElementById('IMG').style.opacity = 1;\"></div></body></html>\n")
        .arg(source);
}

}  // namespace ImageViewerPage
