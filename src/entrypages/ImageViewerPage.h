#pragma once

#include "platform/SafeFile.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The image viewer page of the file viewer: a small HTML page per image that
// fits the image into the window and fades it in, and the copy of the image
// beside it, both in the private temporary folder. Copies are reused while the
// image is unchanged and go when no viewer holds them any more; the image
// itself is only read, through the safe reader.
namespace ImageViewerPage {

// Any file by its path: never through a link at the file itself, never a
// FIFO, at most 1 GiB.
inline constexpr SafeFile::PathRules anyFile{0, qint64(1) << 30};

// Whether a file with this extension is shown through the page ("JPG" too).
bool isImageExtension(const QString& extension);

// "IV-" + the SHA-256 of the image's address, as every file of one image is named.
QString baseName(const QUrl& imageUrl);

// Copies the image (unless an up-to-date copy is there), converts HEIC and
// TIFF to JPEG, writes the page and returns its path; none when the image
// cannot be reached by the rules (a link, a FIFO, too large), cannot be
// copied or converted, or is known not to decode. Safe to call off the main
// thread.
std::optional<QString> prepare(const QUrl& imageUrl, const SafeFile::PathRules& rules = anyFile);

// Whether the file can be reached by the rules (a regular file, no link).
bool isReadable(const QUrl& fileUrl, const SafeFile::PathRules& rules);

// While one lives for an image, its copies and page stay; when the last one
// for that image ends, they are removed.
class CopyHold {
public:
    explicit CopyHold(const QUrl& imageUrl);
    ~CopyHold();
    CopyHold(const CopyHold&) = delete;
    CopyHold& operator=(const CopyHold&) = delete;
    const QString& base() const { return m_base; }

private:
    QString m_base;
};

// Removes every copy and page that no CopyHold holds: those a crash left
// behind. Safe to call off the main thread.
void removeUnheldCopies();

// The page showing the image file next to it.
QString html(const QString& imageFileName);

}  // namespace ImageViewerPage
