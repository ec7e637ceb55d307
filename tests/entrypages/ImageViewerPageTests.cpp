// The image viewer page and its copies: made once, reused while the image is
// unchanged, refreshed when it is replaced, one page per image, converted
// where the web view cannot decode the format, all private.

#include "EntryPagesTestSupport.h"
#include "entrypages/ImageViewerPage.h"
#include "platform/Paths.h"
#include "support/LogMessages.h"

#include <QImageReader>
#include <QStandardPaths>

namespace {

using namespace entrypagestest;

// Qt reports the current user's rights as a separate group of bits beside owner, group and other.
// The mask drops that group, so the rights can be compared exactly with owner flags alone.
const QFileDevice::Permissions kOwnerGroupOther(0x7077);

// The argument is the log's size noted before a step, so the result holds only the messages that
// step added, and is empty if it added none.
QStringList logSince(qsizetype from) { return testsupport::logMessages().mid(from); }

// The extension comes without its dot and must match in full apart from case: "jpg " with a
// trailing blank is refused, and so are the near names "tif" and "svgz".
TEST(ImageViewerPage, ImageTypesAreTheNineExtensionsInAnyCase) {
    for (const char* yes : {"jpeg", "jpg", "JPG", "png", "gif", "webp", "bmp", "svg", "tiff", "HEIC"})
        EXPECT_TRUE(ImageViewerPage::isImageExtension(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "pdf", "txt", "tif", "jpg ", "html", "svgz"})
        EXPECT_FALSE(ImageViewerPage::isImageExtension(QString::fromLatin1(no))) << no;
}

// One image goes through three calls: the first makes the copy, the second reuses it, and the
// third, after the file is replaced, makes it again under the same name.
TEST(ImageViewerPage, CopyIsMadeOnceReusedAndRefreshedWhenTheImageIsReplaced) {
    EntryWithAttachments fixture({{QStringLiteral("harbour.png"), imageBytes(Qt::red, "PNG")}});
    const QString image = fixture.pathOf(QStringLiteral("harbour.png"));
    const QUrl url = QUrl::fromLocalFile(image);
    const QString folder = Paths::temporaryDirectory();
    const QString key = ImageViewerPage::baseName(url);
    // "IV-" is 3 characters, and a SHA-256 digest of 32 bytes is 64 in hex.
    EXPECT_EQ(key.size(), 3 + 64);
    // The name depends on the image's URL and not on its content, which is why a replaced image
    // keeps its page and needs a check for change.
    EXPECT_EQ(key, QStringLiteral("IV-") + QString::fromLatin1(QCryptographicHash::hash(
                                               url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256)
                                                                  .toHex()));

    qsizetype mark = testsupport::logMessages().size();
    const std::optional<QString> page = ImageViewerPage::prepare(url);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, folder + QLatin1Char('/') + key + QStringLiteral(".html"));
    EXPECT_TRUE(logSince(mark).contains(QStringLiteral("FileWV: Creating new tmp image copy for image viewer.")));
    EXPECT_EQ(imageViewerFiles(folder), (QStringList{key + ".html", key + ".png"}));
    EXPECT_EQ(testsupport::readFile(folder + "/" + key + ".png"), testsupport::readFile(image));
    // The page names its copy without a folder, so the two files must stay side by side.
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(*page)).contains("src=\"" + key + ".png\""));

    mark = testsupport::logMessages().size();
    ASSERT_TRUE(ImageViewerPage::prepare(url).has_value());
    EXPECT_TRUE(logSince(mark).contains(QStringLiteral("FileWV: Reusing existing tmp image copy for image viewer.")));
    // Reuse adds no files: there is still one page and one copy.
    EXPECT_EQ(imageViewerFiles(folder).size(), 2);

    // Replaced at the same place: a new copy, not the old picture forever.
    const QByteArray replacement = imageBytes(Qt::blue, "PNG", QSize(640, 480));
    testsupport::writeFile(image, replacement);
    {
        // Both writes can fall within one tick of the file system's clock, so the time is moved 5
        // seconds ahead to make the change certain to show. The file is opened because setFileTime
        // needs an open file, and read-only so that its content stays.
        QFile touched(image);
        ASSERT_TRUE(touched.open(QIODevice::ReadOnly));
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    mark = testsupport::logMessages().size();
    ASSERT_TRUE(ImageViewerPage::prepare(url).has_value());
    EXPECT_TRUE(logSince(mark).contains(QStringLiteral("FileWV: Creating new tmp image copy for image viewer.")));
    EXPECT_EQ(testsupport::readFile(folder + "/" + key + ".png"), replacement);
    // The copy carries the image's own modification time. As that lies 5 seconds ahead, a copy
    // stamped with the time of copying would not match.
    EXPECT_EQ(QFileInfo(folder + "/" + key + ".png").lastModified(), QFileInfo(image).lastModified());

    // Private: the folder is the owner's, and so is every file in it.
    EXPECT_EQ(QFileInfo(folder).permissions() & kOwnerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
    // The files allow the owner to read and write and nobody else anything; unlike the folder,
    // they have no execute bit.
    for (const QString& name : imageViewerFiles(folder))
        EXPECT_EQ(QFileInfo(folder + "/" + name).permissions() & kOwnerGroupOther,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << name.toStdString();
    // In the private cache, not the shared temporary folder.
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/"));
}

// The two images sit in one entry and differ in format, so each page can be told by the extension
// of the copy it names.
TEST(ImageViewerPage, EachImageHasItsOwnPage) {
    EntryWithAttachments fixture({{QStringLiteral("a.png"), imageBytes(Qt::red, "PNG")},
                                  {QStringLiteral("b.gif"), imageBytes(Qt::blue, "GIF")}});
    const std::optional<QString> first = ImageViewerPage::prepare(QUrl::fromLocalFile(fixture.pathOf("a.png")));
    const std::optional<QString> second = ImageViewerPage::prepare(QUrl::fromLocalFile(fixture.pathOf("b.gif")));
    // Both must hold a path before they are dereferenced below.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Preparing the second did not change what the first page shows.
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(*first)).contains(".png\""));
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(*second)).contains(".gif\""));
}

// Whether a converted page can be shown depends on the image plugins Qt finds, so the expectation
// is asked of Qt and not fixed. The log line is expected either way, as it is checked before rows
// without a page are left.
TEST(ImageViewerPage, FormatsTheWebViewCannotDecodeAreConverted) {
    const bool tiffReadable = QImageReader::supportedImageFormats().contains("tiff");
    const bool heicReadable = QImageReader::supportedImageFormats().contains("heic");
    const struct {
        const char* name;
        // Empty bytes mean that no file is written. The HEIC row gives its length, 32, because it
        // begins with zero bytes and would otherwise be read as an empty string.
        QByteArray bytes;
        bool shown;
        const char* log;
    } cases[] = {
        {"scan.tiff", imageBytes(Qt::darkGreen, "TIFF"), tiffReadable, "Converting tiff to jpeg for image viewer."},
        {"phone.heic", QByteArray("\0\0\0\x18" "ftypheic not really an image", 32), heicReadable,
         "Converting heic to jpeg for image viewer."},
        {"gone.png", QByteArray(), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text file only gives the entry an attachment, and the image under test is written
        // beside it by hand. "gone.png" is never written, which tests a path without a file.
        EntryWithAttachments fixture({{QStringLiteral("keep.txt"), "x"}});
        const QString path = fixture.pathOf(QString::fromLatin1(c.name));
        if (!c.bytes.isEmpty()) testsupport::writeFile(path, c.bytes);
        const QUrl url = QUrl::fromLocalFile(path);
        const qsizetype mark = testsupport::logMessages().size();
        const std::optional<QString> page = ImageViewerPage::prepare(url);
        EXPECT_EQ(page.has_value(), c.shown);
        if (c.log) { EXPECT_TRUE(logSince(mark).contains(QString::fromLatin1(c.log))); }
        if (!page) continue;
        // The copy's name still comes from the original image's URL; only the extension changes to
        // that of the new format.
        const QString jpeg = Paths::temporaryDirectory() + "/" + ImageViewerPage::baseName(url) + ".jpg";
        EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(*page)).contains(".jpg\""));
        EXPECT_EQ(QImageReader(jpeg).format(), "jpeg");
        // A second view finds the converted copy.
        const qsizetype again = testsupport::logMessages().size();
        ASSERT_TRUE(ImageViewerPage::prepare(url).has_value());
        // No new conversion message means that the finished JPEG was used again.
        EXPECT_FALSE(logSince(again).contains(QString::fromLatin1(c.log)));
    }
}

}  // namespace
