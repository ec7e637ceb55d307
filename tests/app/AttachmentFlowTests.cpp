// An image added to an entry through the add sheet and the file dialog is
// stored in the entry's folder and shown in the strip.

#include "AppFlowSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>

namespace {

using namespace appflow;

class AttachmentPasswordHashItem : public AppFlow {};

TEST_F(AttachmentPasswordHashItem, AnImageFromTheFileDialogIsStoredAndShownInTheStrip) {
    // A photo somewhere in the person's files.
    const QString photo = testsupport::makeTempDir(QStringLiteral("pictures")) + QStringLiteral("/harbour.png");
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(photo));

    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(QStringLiteral("The harbour at dusk"));

    click(QStringLiteral("Add Attachment"));
    click(QStringLiteral("Files"));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleWidgets<QFileDialog>().value(0)) != nullptr; }))
        << "no file dialog";
    // Answered as a person does: the file's path typed, then Open.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, photo);
    QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(waitUntil([&] { return open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);

    // Stored in the entry's folder, byte for byte.
    const auto storedCopy = [&] {
        const QStringList folders = entryFolders(QStringLiteral("Default"));
        if (folders.size() != 1) return QString();
        for (const QString& file : QDir(folders.first()).entryList({QStringLiteral("*.png")}, QDir::Files))
            return folders.first() + QLatin1Char('/') + file;
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !storedCopy().isEmpty(); }, 10000)) << "the image never reached the entry";
    EXPECT_EQ(testsupport::readFile(storedCopy()), testsupport::readFile(photo));
    // Shown in the strip.
    EXPECT_NE(waitForVisible(QStringLiteral("Image Attachment")), nullptr) << "the strip shows no image";
    screenshots(QStringLiteral("attachment-added"));
}

}  // namespace
