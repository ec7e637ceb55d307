// Attachments that are no plain picture or document — a link out of the
// diary, a link to a folder, a FIFO, a socket, a file over the size limit, a
// picture that fails to decode — through every road that reads attachments:
// the strip's thumbnails, the timeline's thumbnails, the viewer and a drag.
// Nothing outside is read, no thread waits, a failing picture is decoded
// once; and the viewer's copies in the cache go with their viewer.

#include "EntryEditorTestSupport.h"
#include "EntryPagesTestSupport.h"
#include "core/ImageUtilities.h"
#include "entrypages/ImageViewerPage.h"
#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryAttachmentStripView.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "entrypages/ui/FileWebViewViewController.h"
#include "platform/Paths.h"
#include "platform/ui/Window.h"
#include "timeline/ui/TimelineThumbnailCache.h"

#include <QDirIterator>
#include <QMimeData>
#include <QSignalSpy>
#include <QWebEngineView>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using entrypagestest::imageBytes;
using Display = EntryAttachmentImageCollectionViewCell::Display;
using ViewerState = FileWebViewViewController::State;

// Runs the work on a thread of its own and fails, rather than hangs, when it
// does not end: a FIFO opened the blocking way never returns.
bool endsInTime(const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

bool makeFifoAt(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// A Unix socket bound at the path by its name inside the folder (socket
// paths are short), closed again: the socket file stays.
bool makeSocketAt(const QString& path) {
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(QFileInfo(path).path())) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    QDir::setCurrent(previous);
    return bound;
}

bool makeSparseFile(const QString& path, qint64 size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

// A large PNG whose header reads well and whose image data is damaged: the
// size is known at once, the decoding fails only after work.
QByteArray brokenPng() {
    QByteArray bytes = imageBytes(QColor(200, 80, 40), "PNG", QSize(1600, 1200));
    const qsizetype data = bytes.indexOf("IDAT");
    for (qsizetype i = data + 40; i < data + 80 && i < bytes.size() - 12; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

// Every file below the folder whose bytes hold the marker.
QStringList filesHolding(const QString& folder, const QByteArray& marker) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink()) continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file.size() < (qint64(64) << 20) &&
            file.readAll().contains(marker))
            found << path;
    }
    return found;
}

class AttachmentKinds : public entrypagetest::EntryPageTest {
public:
    void SetUp() override {
        EntryPageTest::SetUp();
        EntryPagesStoryboard::registerScreens();
        window->resize(900, 760);
        outsideFolder = testsupport::makeTempDir(QStringLiteral("outside"));
        outsideText = outsideFolder + QStringLiteral("/hostname");
        testsupport::writeFile(outsideText, kOutsideMarker + QByteArray("\n"));
        outsidePicture = outsideFolder + QStringLiteral("/private.png");
        outsidePictureBytes = imageBytes(QColor(12, 200, 99), "PNG", QSize(90, 70));
        testsupport::writeFile(outsidePicture, outsidePictureBytes);
    }

    QString pathOf(const QString& name) const { return folder() + QLatin1Char('/') + name; }

    static inline const QByteArray kOutsideMarker = "OUTSIDE-THE-DIARY-5f2c";
    QString outsideFolder;
    QString outsideText;
    QString outsidePicture;
    QByteArray outsidePictureBytes;
};

TEST_F(AttachmentKinds, NothingOutsideIsReadNoThreadWaitsAndAFailingPictureIsDecodedOnce) {
    const struct Case {
        const char* name;
        std::function<bool(const AttachmentKinds&, const QString&)> make;
        Display strip;   // what its strip cell shows
        bool listed;     // an attachment at all (a folder is not)
        bool readable;   // handed out and read (only the damaged picture)
    } cases[] = {
        {"outside.png", [](const AttachmentKinds& t, const QString& p) { return QFile::link(t.outsidePicture, p); },
         Display::unreadable, true, false},
        {"notes.txt", [](const AttachmentKinds& t, const QString& p) { return QFile::link(t.outsideText, p); },
         Display::unreadable, true, false},
        {"album.png", [](const AttachmentKinds& t, const QString& p) { return QFile::link(t.outsideFolder, p); },
         Display::unbound, false, false},
        {"pipe.png", [](const AttachmentKinds&, const QString& p) { return makeFifoAt(p); }, Display::unreadable, true,
         false},
        {"socket.png", [](const AttachmentKinds&, const QString& p) { return makeSocketAt(p); }, Display::unreadable,
         true, false},
        {"huge.png",
         [](const AttachmentKinds&, const QString& p) { return makeSparseFile(p, EntryV3::maxAttachmentFileSize + 1); },
         Display::unreadable, true, false},
        {"broken.png",
         [](const AttachmentKinds&, const QString& p) {
             testsupport::writeFile(p, brokenPng());
             return true;
         },
         Display::failed, true, true},
    };
    for (const Case& c : cases) ASSERT_TRUE(c.make(*this, pathOf(QString::fromLatin1(c.name)))) << c.name;
    entry->refreshAttachmentList();
    ASSERT_TRUE(entry->save(false, true));
    QStringList expectedNames;
    for (const Case& c : cases)
        if (c.listed) expectedNames << QString::fromLatin1(c.name);
    std::sort(expectedNames.begin(), expectedNames.end());
    ASSERT_EQ(entry->attachmentNames(), expectedNames);

    const int decodesBefore = ImageUtilities::thumbnailDecodeCount();

    // The store hands out only the damaged picture, and reads nothing else.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        std::optional<QString> location;
        std::optional<QByteArray> bytes;
        ASSERT_TRUE(endsInTime([&] {
            location = entry->getUrlForAttachment(name);
            bytes = entry->loadAttachment(name);
        }));
        EXPECT_EQ(location.has_value(), c.readable);
        EXPECT_EQ(bytes.has_value(), c.readable);
    }

    // The strip: every cell settles, the refused ones as unreadable.
    showPage();
    EntryAttachmentStripView* strip = page->attachmentsCollectionView();
    ASSERT_EQ(strip->attachmentCount(), expectedNames.size());
    const auto settled = [&] {
        for (int i = 0; i < expectedNames.size(); ++i) {
            const Display shown = strip->imageCell(i) ? strip->imageCell(i)->display() : Display::loading;
            if (shown == Display::loading || shown == Display::waiting) return false;
        }
        return true;
    };
    ASSERT_TRUE(entrypagestest::waitFor(settled));
    for (const Case& c : cases) {
        if (!c.listed) continue;
        SCOPED_TRACE(c.name);
        EntryAttachmentImageCollectionViewCell* cell =
            strip->imageCell(int(expectedNames.indexOf(QString::fromLatin1(c.name))));
        EXPECT_EQ(cell->display(), c.strip);
        EXPECT_TRUE(cell->imageView()->image().isNull()) << "nothing shows in place of the file";
        if (c.strip == Display::unreadable) {
            EXPECT_EQ(cell->accessibleName(), EntryAttachmentImageCollectionViewCell::unreadableLabel);
        }
    }
    const QString shots = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(shots));
    for (const auto& [style, suffix] : {std::pair{UserInterfaceStyle::Light, "light"}, std::pair{UserInterfaceStyle::Dark, "dark"}}) {
        window->setOverrideUserInterfaceStyle(style);
        pumpEvents();
        const QString shot = QStringLiteral("%1/attachment-strip-unreadable-%2.png").arg(shots, QString::fromLatin1(suffix));
        ASSERT_TRUE(window->grab().save(shot)) << shot.toStdString();
    }

    // Shown again and again (the strip reloads on every change): the damaged
    // picture is not decoded again while it stays the same.
    for (int round = 0; round < 3; ++round) {
        page->reloadAttachments();
        pumpEvents();
        ASSERT_TRUE(entrypagestest::waitFor(settled));
    }

    // A drag carries none of the refused files.
    for (const Case& c : cases) {
        if (!c.listed) continue;
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(page->attachmentDragData(int(expectedNames.indexOf(QString::fromLatin1(c.name)))));
        EXPECT_EQ(data != nullptr, c.readable);
    }

    // The timeline's thumbnails, even when handed the path itself (a file
    // swapped after the look): every load ends, none shows.
    TimelineThumbnailCache& rows = TimelineThumbnailCache::shared();
    rows.clear();
    QSignalSpy finished(&rows, &TimelineThumbnailCache::finished);
    for (const Case& c : cases) rows.request(pathOf(QString::fromLatin1(c.name)));
    ASSERT_TRUE(endsInTime([&] { rows.waitForLoads(); })) << "a thumbnail thread waits on a file";
    ASSERT_TRUE(entrypagestest::waitFor([&] { return finished.size() == int(std::size(cases)); }));
    for (const QList<QVariant>& arguments : finished) EXPECT_FALSE(arguments.at(1).toBool()) << arguments.at(0).toString().toStdString();

    // The viewer: one page per strip item, each saying it cannot be shown.
    const QList<QUrl> urls = EntryAttachmentPageViewController::attachmentUrls(*entry);
    ASSERT_EQ(urls.size(), expectedNames.size()) << "the pages match the strip";
    Window viewerWindow;
    viewerWindow.resize(700, 500);
    viewerWindow.show();
    for (const QUrl& url : urls) {
        SCOPED_TRACE(url.fileName().toStdString());
        auto* viewer = new FileWebViewViewController;
        viewer->setRequestUrl(url);
        viewer->setReadRules(EntryV3::attachmentReadRules);
        viewerWindow.setRootViewController(viewer);
        ASSERT_TRUE(entrypagestest::waitFor(
            [&] { return viewer->state() == ViewerState::Shown || viewer->state() == ViewerState::Unsupported; }));
        EXPECT_EQ(viewer->state(), ViewerState::Unsupported);
        EXPECT_TRUE(viewer->unsupportedView()->isVisible());
        EXPECT_FALSE(viewer->webView()->isVisible());
    }
    viewerWindow.setRootViewController(nullptr);
    pumpEvents();

    EXPECT_EQ(ImageUtilities::thumbnailDecodeCount() - decodesBefore, 1) << "the damaged picture, once";
    // Nothing of the outside files reached the cache; the outside files are as they were.
    EXPECT_EQ(filesHolding(Paths::cacheDirectory(), kOutsideMarker), QStringList());
    EXPECT_EQ(filesHolding(Paths::cacheDirectory(), outsidePictureBytes), QStringList());
    EXPECT_EQ(testsupport::readFile(outsideText), kOutsideMarker + QByteArray("\n"));

    // Removing a link removes the link, never what it names.
    EXPECT_TRUE(entry->deleteAttachment(QStringLiteral("outside.png")));
    EXPECT_FALSE(QFileInfo(pathOf(QStringLiteral("outside.png"))).isSymLink());
    EXPECT_EQ(testsupport::readFile(outsidePicture), outsidePictureBytes);
}

// ---- The viewer's copies in the cache

class ViewerCopies : public ::testing::Test {
public:
    void SetUp() override {
        temporary = Paths::temporaryDirectory();
        for (const QString& name : entrypagestest::imageViewerFiles(temporary)) QFile::remove(temporary + "/" + name);
    }
    QString temporary;
};

TEST_F(ViewerCopies, GoWhenTheirViewerClosesAndNoneOutlivesTheAttachment) {
    const QByteArray picture = imageBytes(QColor(30, 60, 200), "PNG");
    entrypagestest::EntryWithAttachments fixture({{QStringLiteral("harbour.png"), picture},
                                                  {QStringLiteral("ferry.png"), imageBytes(Qt::red, "PNG")}});
    const QList<QUrl> urls = EntryAttachmentPageViewController::attachmentUrls(*fixture.entry);
    ASSERT_EQ(urls.size(), 2);

    Window window;
    window.resize(700, 500);
    window.show();
    const auto show = [&](const QUrl& url) {
        auto* viewer = new FileWebViewViewController;
        viewer->setRequestUrl(url);
        viewer->setReadRules(EntryV3::attachmentReadRules);
        window.setRootViewController(viewer);
        EXPECT_TRUE(entrypagestest::waitFor([&] { return viewer->state() == ViewerState::Shown; }));
        return viewer;
    };
    const QString harbour = ImageViewerPage::baseName(urls.at(0));
    const QString ferry = ImageViewerPage::baseName(urls.at(1));
    const auto copiesOf = [&](const QString& base) {
        return QDir(temporary).entryList({base + QStringLiteral(".*")}, QDir::Files);
    };

    // Two viewers of one picture share its copy; it goes with the last of them.
    FileWebViewViewController* first = show(urls.at(0));
    ASSERT_EQ(copiesOf(harbour), (QStringList{harbour + ".html", harbour + ".png"}));
    EXPECT_EQ(testsupport::readFile(temporary + "/" + harbour + ".png"), picture);
    Window otherWindow;
    otherWindow.resize(500, 400);
    otherWindow.show();
    auto* second = new FileWebViewViewController;
    second->setRequestUrl(urls.at(0));
    second->setReadRules(EntryV3::attachmentReadRules);
    otherWindow.setRootViewController(second);
    ASSERT_TRUE(entrypagestest::waitFor([&] { return second->state() == ViewerState::Shown; }));
    QPointer<FileWebViewViewController> firstGone(first);
    show(urls.at(1));  // the first viewer closes
    pumpEvents();
    EXPECT_TRUE(firstGone.isNull());
    EXPECT_EQ(copiesOf(harbour).size(), 2) << "the second viewer still shows it";
    EXPECT_EQ(copiesOf(ferry).size(), 2);
    otherWindow.setRootViewController(nullptr);
    pumpEvents();
    EXPECT_EQ(copiesOf(harbour), QStringList());

    // The attachment deleted while its viewer shows: no copy stays once it closes.
    ASSERT_TRUE(fixture.entry->deleteAttachment(QStringLiteral("ferry.png")));
    window.setRootViewController(nullptr);
    pumpEvents();
    EXPECT_EQ(entrypagestest::imageViewerFiles(temporary), QStringList());
}

TEST_F(ViewerCopies, ThoseACrashLeftGoAtTheNextStartAndHeldOnesStay) {
    const QUrl held = QUrl::fromLocalFile(QStringLiteral("/nowhere/held.png"));
    const QString heldBase = ImageViewerPage::baseName(held);
    const QStringList left{QStringLiteral("IV-0123abcd.png"), QStringLiteral("IV-0123abcd.html"),
                           QStringLiteral("IV-77.jpg")};
    for (const QString& name : left) testsupport::writeFile(temporary + "/" + name, "left by a crash");
    testsupport::writeFile(temporary + "/" + heldBase + ".png", "shown now");
    testsupport::writeFile(temporary + "/other.txt", "not a viewer copy");
    {
        ImageViewerPage::CopyHold hold(held);
        ImageViewerPage::removeUnheldCopies();
        EXPECT_EQ(entrypagestest::imageViewerFiles(temporary), QStringList{heldBase + ".png"});
        EXPECT_TRUE(QFileInfo::exists(temporary + "/other.txt"));
    }
    EXPECT_EQ(entrypagestest::imageViewerFiles(temporary), QStringList()) << "the last hold took its copies";
    QFile::remove(temporary + "/other.txt");
}

}  // namespace
