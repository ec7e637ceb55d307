// An image added to an entry through the add sheet and the file dialog is
// stored in the entry's folder, shown in the strip and as the row's thumbnail;
// opened, its viewer says it is loading until the picture shows.

#include "AppFlowSupport.h"

#include "platform/Paths.h"
#include "timeline/ui/EntryRowDelegate.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>

namespace {

using namespace appflow;

class AttachmentFlowTest : public AppFlow {};

// Whether the picture has a patch of the colour (a thumbnail, scaled and
// rounded, keeps its colour inside).
bool showsColour(const QImage& picture, QColor colour) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                    std::abs(seen.blue() - colour.blue()) <=
                12)
                ++matching;
        }
    return matching >= 100;
}

TEST_F(AttachmentFlowTest, AnImageFromTheFileDialogIsStoredAndShownInTheStrip) {
    // A photo somewhere in the person's files.
    const QString photo = testsupport::makeTempDir(QStringLiteral("pictures")) + QStringLiteral("/harbour.png");
    QImage picture(640, 480, QImage::Format_RGB32);
    const QColor harbourBlue(30, 120, 200);
    picture.fill(harbourBlue);
    ASSERT_TRUE(picture.save(photo));

    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(QStringLiteral("The harbour at dusk"));

    ASSERT_NO_FATAL_FAILURE(attachFileThroughDialog(photo));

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

    // And as the thumbnail of the entry's row in the timeline beside it.
    TimelineViewControllerV3* shown = timeline();
    ASSERT_NE(shown, nullptr) << "no timeline beside the entry";
    auto* rows = qobject_cast<EntryRowDelegate*>(shown->rowDelegate());
    ASSERT_NE(rows, nullptr);
    QAbstractItemView* list = shown->tableView();
    EXPECT_TRUE(waitUntil([&] {
        list->viewport()->update();
        const EntryTableViewCellV3* cell = rows->cellForRow(0);
        return cell && !cell->previewImage().isNull();
    })) << "the row has no thumbnail";
    const QRect row = list->visualRect(list->model()->index(0, 0));
    EXPECT_TRUE(showsColour(list->viewport()->grab(row).toImage(), harbourBlue)) << "the row's picture shows no thumbnail";
}

}  // namespace

namespace {

TEST_F(AttachmentFlowTest, ImageViewerCopiesACrashLeftGoAtTheNextStart) {
    // A byte-identical copy of a photo and its page, as a run that ended
    // without closing its viewer leaves them in the cache.
    const QString temporary = Paths::temporaryDirectory();
    const QStringList left{QStringLiteral("IV-5e1f00aa.jpg"), QStringLiteral("IV-5e1f00aa.html")};
    for (const QString& name : left) testsupport::writeFile(temporary + QLatin1Char('/') + name, "left by a crash");

    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return QDir(temporary).entryList({QStringLiteral("IV-*")}, QDir::Files).isEmpty();
    })) << QDir(temporary).entryList({QStringLiteral("IV-*")}, QDir::Files).join(QLatin1Char(' ')).toStdString();
}

}  // namespace

namespace {

TEST_F(AttachmentFlowTest, TheViewerSaysItIsLoadingUntilThePictureShows) {
    ASSERT_NO_FATAL_FAILURE(
        startWithAPictureAttached(QStringLiteral("lighthouse.png"), QColor(200, 60, 40), QStringLiteral("The lighthouse")));

    // The first viewer of the process: the web engine starts behind it.
    click(QStringLiteral("Image Attachment"));
    FileWebViewViewController* viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (viewer = visibleWidgets<FileWebViewViewController>().value(0)) != nullptr; }))
        << "no viewer opened";
    ASSERT_EQ(viewer->state(), FileWebViewViewController::State::Loading);
    QLabel* loading = visibleNamed<QLabel>(QStringLiteral("Loading…"));
    ASSERT_NE(loading, nullptr) << "the viewer shows nothing while it loads";
    EXPECT_TRUE(viewer->isAncestorOf(loading));
    EXPECT_EQ(loading->text(), QStringLiteral("Loading…"));
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/app");
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(windowPicture().save(dir + QStringLiteral("/attachment-viewer-loading.png")));

    ASSERT_NE(waitForShownViewer(), nullptr) << "the picture never showed";
    EXPECT_FALSE(loading->isVisible()) << "\"Loading…\" stays over the shown picture";
    EXPECT_EQ(visibleNamed<QLabel>(QStringLiteral("Loading…")), nullptr);
    EXPECT_TRUE(viewer->webView() && viewer->webView()->isVisible());
}

}  // namespace
