#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The image viewer page of the file viewer: a small HTML page per image that
// fits the image into the window and fades it in, and the copy of the image
// beside it, both in the private temporary folder. Copies are kept and reused
// while the image is unchanged; the image itself is only read.
namespace ImageViewerPage {

// Whether a file with this extension is shown through the page ("JPG" too).
bool isImageExtension(const QString& extension);

// "IV-" + the SHA-256 of the image's address, as every file of one image is named.
QString baseName(const QUrl& imageUrl);

// Copies the image (unless an up-to-date copy is there), converts HEIC and
// TIFF to JPEG, writes the page and returns its path; none when the image
// cannot be copied or converted. Safe to call off the main thread.
std::optional<QString> prepare(const QUrl& imageUrl);

// The page showing the image file next to it.
QString html(const QString& imageFileName);

}  // namespace ImageViewerPage
