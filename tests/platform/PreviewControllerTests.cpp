// The in-app preview: what each kind of file is shown as, judged by content.

#include "UiTestHelpers.h"
#include "platform/ui/PreviewController.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

struct OneFile : PreviewControllerDataSource {
    QUrl url;
    int asked = 0;
    int numberOfPreviewItems(PreviewController*) override { return 1; }
    QUrl previewItemAt(PreviewController*, int) override {
        ++asked;
        return url;
    }
};

QByteArray pngBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name from which it could be taken.
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdfBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Page"));
    // Ending the painter makes the writer finish the document; the bytes must not be returned
    // before that, or the end of the PDF would be missing.
    painter.end();
    return bytes;
}

TEST(PreviewController, ShowsEachFileByItsContent) {
    const QString folder = testsupport::makeTempDir();
    // Ten bytes over the limit, with the two bytes of one character on either side of it. A plain
    // cut would leave kTextLimit - 1 letters and half a character.
    QByteArray longText(PreviewController::kTextLimit + 10, 'a');
    longText[PreviewController::kTextLimit - 1] = '\xc3';  // a two-byte character cut at the limit
    longText[PreviewController::kTextLimit] = '\xa9';
    // The names mislead or say little on purpose, as with a PNG called photo.dat. The binary entry
    // gives its length of 11 because it begins with a NUL byte, at which a plain C string would
    // end and leave the array empty.
    const struct {
        const char* name;
        QByteArray bytes;
        PreviewController::ContentKind kind;
    } cases[] = {
        {"photo.dat", pngBytes(), PreviewController::ContentKind::Image},
        {"scan.pdf", pdfBytes(), PreviewController::ContentKind::Pdf},
        {"notes", "Ferry at nine. Caf\xc3\xa9.\n", PreviewController::ContentKind::Text},
        {"long.txt", longText, PreviewController::ContentKind::Text},
        {"blob.bin", QByteArray("\x00\x01\x02\x03garbage", 11), PreviewController::ContentKind::Unavailable},
        {"missing.txt", QByteArray(), PreviewController::ContentKind::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        // Empty bytes stand for a file that is not there: nothing is written, and the preview gets
        // a path that leads nowhere.
        if (!c.bytes.isEmpty()) testsupport::writeFile(path, c.bytes);
        OneFile source;
        source.url = QUrl::fromLocalFile(path);
        PreviewController preview;
        preview.setDataSource(&source);
        // Index 3 is out of range for a source with one item; after reloadData() the preview has
        // to be back at 0.
        preview.setCurrentPreviewItemIndex(3);
        preview.reloadData();
        EXPECT_EQ(preview.currentPreviewItemIndex(), 0);
        EXPECT_EQ(preview.contentKind(), c.kind);
        ASSERT_NE(preview.contentView(), nullptr);
        EXPECT_FALSE(preview.contentView()->accessibleName().isEmpty());
        switch (c.kind) {
        case PreviewController::ContentKind::Pdf:
            EXPECT_NE(qobject_cast<QPdfView*>(preview.contentView()), nullptr);
            break;
        case PreviewController::ContentKind::Text: {
            auto* text = qobject_cast<QPlainTextEdit*>(preview.contentView());
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->isReadOnly());
            if (c.bytes.size() > PreviewController::kTextLimit) {
                // The half character at the cut is dropped, not shown: one place fewer than the
                // limit, and no U+FFFD, the sign that decoding puts in place of broken bytes.
                EXPECT_EQ(text->toPlainText().size(), PreviewController::kTextLimit - 1);
                EXPECT_FALSE(text->toPlainText().contains(QChar(0xFFFD)));
            } else {
                EXPECT_EQ(text->toPlainText(), QString::fromUtf8(c.bytes));
            }
            break;
        }
        case PreviewController::ContentKind::Unavailable: {
            const QList<QLabel*> labels = preview.contentView()->findChildren<QLabel*>();
            QStringList texts;
            for (QLabel* label : labels) texts << label->text();
            EXPECT_TRUE(texts.contains(QStringLiteral("No preview available")));
            // The labels are joined because the file's name may stand in any of them, alone or
            // within a longer text.
            EXPECT_TRUE(texts.join('\n').contains(QString::fromLatin1(c.name)));
            break;
        }
        // An image is checked only by its kind, its view and its accessible name, all compared
        // above.
        default: break;
        }
    }
}

}  // namespace
