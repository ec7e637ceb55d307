// Pictures of an export at the size a page shows, made before the documents.
#include "PdfRenderingTestSupport.h"

#include "exportimport/ExportImageTags.h"
#include "exportimport/ExportPictures.h"
#include "platform/BackgroundThread.h"

#include <QImageReader>

namespace pdfrendering {

using namespace exporttest;
using Kind = ExportPictures::Picture::Kind;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

class ExportPicturesTest : public ExportTest {};

TEST_F(ExportPicturesTest, EachPictureAtPageSizeOrNamed) {
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        Kind kind;
        QSize size = {};  // of the scaled copy
        QString reason = {};
    };
    const Case cases[] = {
        {"a small photo shows as it is", QStringLiteral("small.png"), encoded(filled(300, 200, Qt::red), "PNG"), Kind::original},
        {"a large photo is decoded small", QStringLiteral("wide.jpg"), jpegPicture(4460, 1000), Kind::scaled, QSize(2230, 500)},
        {"a tall one fits the page's height", QStringLiteral("tall.png"), encoded(filled(1000, 5932, Qt::blue), "PNG"),
         Kind::scaled, QSize(500, 2966)},
        {"a kind the web view cannot show is converted", QStringLiteral("scan.tif"),
         encoded(filled(40, 30, QColor(255, 0, 0, 128)), "TIFF"), Kind::scaled, QSize(40, 30)},
        {"a huge picture that cannot decode small is named", QStringLiteral("huge.png"), blankPng(20000, 20000),
         Kind::reference, {}, QStringLiteral("it is too large (20000 x 20000 pixels) to be scaled")},
        {"a broken picture is named", QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnothing more"),
         Kind::reference},
        {"a file that is no picture is left to the page", QStringLiteral("notes.pdf"), QByteArray("%PDF-1.4\n"),
         Kind::original},
    };
    QList<Attachment> attachments;
    for (const Case& c : cases) attachments.append({c.file, c.bytes});
    const EntryV3::Ptr entry = loaded(QStringLiteral("ENTRY_P"), dated(kJanuary15), "Hello", attachments);
    const QString folder = testsupport::makeTempDir(QStringLiteral("pictures"));

    ExportPictures pictures(folder);
    pictures.prepare({entry});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportPictures::Picture picture = pictures.picture(*entry, c.file);
        EXPECT_EQ(picture.kind, c.kind) << picture.reason.toStdString();
        if (c.kind == Kind::scaled) {
            EXPECT_TRUE(picture.path.startsWith(folder + QLatin1Char('/')));
            QImageReader reader(picture.path);
            EXPECT_EQ(reader.format(), QByteArray("jpeg"));
            EXPECT_EQ(reader.size(), c.size);
        }
        if (!c.reason.isEmpty()) { EXPECT_EQ(picture.reason, c.reason); }
    }
    // Scaled copies go into the folder and nowhere else; the entry's files stay.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);

    // In the document: the copy by its path, the original by its name, a left-out picture by its name.
    const QString tags = ExportImageTags::tags(*entry, ExportImageTags::Reference::fileName, &pictures);
    EXPECT_TRUE(tags.contains(QStringLiteral("src=\"small.png\"")));
    EXPECT_TRUE(tags.contains(QStringLiteral("src=\"") + ExportImageTags::encodedSource(pictures.picture(*entry, QStringLiteral("wide.jpg")).path)));
    EXPECT_TRUE(tags.contains(QStringLiteral("<p class='image-reference'>[huge.png]</p>")));
    EXPECT_FALSE(tags.contains(QStringLiteral("src=\"huge.png\"")));
    EXPECT_EQ(pictures.leftOut().size(), 2);
}

// A picture still being scaled when its time is up is named and the export goes on.
TEST_F(ExportPicturesTest, PictureOutOfTimeIsNamed) {
    const EntryV3::Ptr entry = loaded(QStringLiteral("ENTRY_SLOW"), dated(kJanuary15), "Hello",
                                      {{QStringLiteral("big.png"), blankPng(5000, 5000)}});
    const QString folder = testsupport::makeTempDir(QStringLiteral("slow"));
    ExportPictures pictures(folder, 1);
    pictures.prepare({entry});
    const ExportPictures::Picture picture = pictures.picture(*entry, QStringLiteral("big.png"));
    EXPECT_EQ(picture.kind, Kind::reference);
    EXPECT_EQ(picture.reason, QStringLiteral("it took too long to be scaled"));
    // The program's end waits for it: the image readers it uses would go
    // from under it.
    BackgroundThread::finishBeforeExit();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << "still scaling as the program ended";
}

}  // namespace pdfrendering
