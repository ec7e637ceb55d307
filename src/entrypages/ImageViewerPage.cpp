#include "entrypages/ImageViewerPage.h"

#include "core/Hashing.h"
#include "core/Log.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Chromium decodes neither of these, so the page shows a JPEG made from them.
bool needsConversion(const QString& extension) {
    return extension == QLatin1String("heic") || extension == QLatin1String("tiff");
}

bool isCopyOf(const QFileInfo& copy, const QFileInfo& source) {
    return copy.exists() && copy.size() == source.size() &&
           copy.lastModified() == source.lastModified();
}

// The copy carries the source's modification time, so a replaced source shows.
bool stampWithTimeOf(const QString& path, const QFileInfo& source) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           file.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
}

bool copyFile(const QString& from, const QString& to, const QFileInfo& source) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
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
    return out.commit() && stampWithTimeOf(to, source);
}

bool convertToJpeg(const QString& from, const QString& to, const QFileInfo& source) {
    QImageReader reader(from);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(kOwnerOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(70);
    return writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image) &&
           out.commit() && stampWithTimeOf(to, source);
}

bool writePage(const QString& path, const QByteArray& content) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return true;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(kOwnerOnly);
    return out.write(content) == content.size() && out.commit();
}

}  // namespace

namespace ImageViewerPage {

bool isImageExtension(const QString& extension) {
    static const QStringList kImageExtensions{
        QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("svg"),  QStringLiteral("tiff"),
        QStringLiteral("heic")};
    return kImageExtensions.contains(extension.toLower());
}

QString baseName(const QUrl& imageUrl) {
    return QStringLiteral("IV-") + hexString(sha256(imageUrl.toString(QUrl::FullyEncoded).toUtf8()));
}

std::optional<QString> prepare(const QUrl& imageUrl) {
    if (!imageUrl.isLocalFile()) return std::nullopt;
    const QString sourcePath = imageUrl.toLocalFile();
    const QFileInfo source(sourcePath);
    if (!source.isFile()) return std::nullopt;
    const QString extension = source.suffix().toLower();
    const QString folder = Paths::temporaryDirectory() + QLatin1Char('/');
    const QString base = folder + baseName(imageUrl);
    const QString copyPath = base + QLatin1Char('.') + extension;

    bool fresh = false;
    if (isCopyOf(QFileInfo(copyPath), source)) {
        print(QStringLiteral("FileWV: Reusing existing tmp image copy for image viewer."));
    } else {
        print(QStringLiteral("FileWV: Creating new tmp image copy for image viewer."));
        if (!copyFile(sourcePath, copyPath, source)) return std::nullopt;
        fresh = true;
    }

    QString shownExtension = extension;
    if (needsConversion(extension)) {
        const QString converted = base + QStringLiteral(".jpg");
        const QFileInfo convertedInfo(converted);
        if (fresh || !convertedInfo.exists() || convertedInfo.lastModified() != source.lastModified()) {
            print(QStringLiteral("Converting %1 to jpeg for image viewer.").arg(extension));
            if (!convertToJpeg(copyPath, converted, source)) return std::nullopt;
        }
        shownExtension = QStringLiteral("jpg");
    }

    const QString imageFileName = baseName(imageUrl) + QLatin1Char('.') + shownExtension;
    const QString pagePath = base + QStringLiteral(".html");
    if (!writePage(pagePath, html(imageFileName).toUtf8())) return std::nullopt;
    return pagePath;
}

QString html(const QString& imageFileName) {
    const QString source = QString::fromLatin1(QUrl::toPercentEncoding(imageFileName));
    return QStringLiteral(
               "<!DOCTYPE html>\n"
               "<html><head><meta charset=\"utf-8\"><style>\n"
               "html, body { height: 100%; width: 100%; margin: 0; }\n"
               ".container { margin: 0 auto; height: 100%; text-align: center; }\n"
               ".container img { max-width: 100%; max-height: 100%; opacity: 0; transition: opacity 0.5s; }\n"
               "</style></head>\n"
               "<body><div class=\"container\"><img id=\"IMG\" src=\"%1\" alt=\"Attachment\" "
               "onload=\"document.getElementById('IMG').style.opacity = 1;\"></div></body></html>\n")
        .arg(source);
}

}  // namespace ImageViewerPage
