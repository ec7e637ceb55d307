// The attachment pager and the file viewer, offscreen over real entry folders:
// opening through the "showAttachments" segue, turning with keys and bar
// buttons, each kind of file, the inert HTML attachment against a loopback
// server, and screenshots in light and dark.

#include "EntryPagesTestSupport.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "webmodule/FileViewerWebPage.h"
#include "entrypages/ui/FileWebViewViewController.h"
#include "platform/Paths.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "support/LogMessages.h"

#include <QAction>
#include <QApplication>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

using namespace entrypagestest;
using State = FileWebViewViewController::State;

// The argument is a log size noted earlier, so the result holds just the messages added after that
// moment. With nothing added, mid() starts at the end and gives an empty list.
QStringList logSince(qsizetype from) { return testsupport::logMessages().mid(from); }

// The entry page as far as the pager needs it: it performs "showAttachments"
// and prepares the pager with the selected attachment.
class EntryPageStandIn : public ViewController {
public:
    // An empty selection is kept as it is and reaches prepare() unchanged. The page is built by
    // hand instead of by the storyboard, so it has to set its own storyboard identity.
    EntryPageStandIn(EntryV3::Ptr entry, std::optional<int> selected) : m_entry(std::move(entry)), m_selected(selected) {
        setStoryboardIdentity(EntryPagesStoryboard::kStoryboardName, EntryPagesStoryboard::kEntryContentIdentifier);
    }
    // Stays false until a segue has run and prepare() has accepted the destination, so a refused
    // preparation can be told apart from a segue that never started.
    bool prepared = false;

protected:
    void prepareForSegue(StoryboardSegue& segue, QObject*) override {
        prepared = EntryAttachmentPageViewController::prepare(segue.destination(), *m_entry, m_selected);
    }

private:
    EntryV3::Ptr m_entry;
    std::optional<int> m_selected;
};

struct PagerScreen {
    Window window;
    EntryPageStandIn* page;
    PagerScreen(EntryV3::Ptr entry, std::optional<int> selected, UserInterfaceStyle style = UserInterfaceStyle::Light) {
        // Has to come before performSegue, which needs the registered screens. It runs for each
        // PagerScreen, so registering the same screens again must do no harm.
        EntryPagesStoryboard::registerScreens();
        page = new EntryPageStandIn(std::move(entry), selected);
        // Set before the window is shown, so that the screens are built and first painted in the
        // wanted style.
        window.setOverrideUserInterfaceStyle(style);
        window.setRootViewController(page);
        window.resize(900, 640);
        // Away from the pointer's resting place, so no button shows as hovered.
        window.move(120, 120);
        window.show();
        // Without an active window no widget has the keyboard focus, and press() would fall back
        // to the pager itself instead of the widget a user would be typing into.
        QApplication::setActiveWindow(&window);
        pumpEvents();
    }
    // Gives null when nothing is presented, when the presented controller is not a navigation
    // controller, or when something other than the pager is on top. Tests check it once after
    // opening and rely on it from then on.
    EntryAttachmentPageViewController* pager() const {
        auto* navigation = qobject_cast<NavigationController*>(page->presentedViewController());
        return navigation ? qobject_cast<EntryAttachmentPageViewController*>(navigation->topViewController())
                          : nullptr;
    }
    NavigationController* navigation() const { return qobject_cast<NavigationController*>(page->presentedViewController()); }
    // Call only while the pager is presented, as pager() is used without a null check. An empty
    // page list, in contrast, gives null.
    FileWebViewViewController* shownViewer() const {
        const QList<ViewController*> shown = pager()->viewControllers();
        return shown.isEmpty() ? nullptr : qobject_cast<FileWebViewViewController*>(shown.first());
    }
    // A settled state alone is not enough, as the pager may still be turning. Unsupported counts
    // as settled too, so a file that can't be shown ends the wait at once and the caller then
    // checks which of the two states it got.
    bool waitForShownViewer() const {
        return waitFor([this] {
            FileWebViewViewController* viewer = shownViewer();
            return viewer && !pager()->isTurning() &&
                   (viewer->state() == State::Shown || viewer->state() == State::Unsupported);
        });
    }
    // The key goes to the focused widget, as from a real keyboard, so the shortcuts must work
    // wherever the focus lies. A turn or a dismissal may still be running when this returns, which
    // is why callers wait afterwards.
    void press(int key, Qt::KeyboardModifiers modifiers = {}) const {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : pager();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        pumpEvents();
    }
};

TEST(AttachmentPager, OpensTheSelectedAttachmentTurnsWithKeysAndButtonsAndCloses) {
    // The order matters: the titles count positions in this list, so the PNG is attachment 1, the
    // text 2 and the PDF 3.
    EntryWithAttachments fixture({{QStringLiteral("harbour.png"), imageBytes(Qt::red, "PNG")},
                                  {QStringLiteral("notes.txt"), "Ferry at nine.\nBring the camera.\n"},
                                  {QStringLiteral("ticket.pdf"), pdfBytes()}});
    const auto before = snapshotOf(fixture.folder());
    // The count covers all live viewers, not just this pager's, so later checks compare against
    // this starting value and not against zero.
    const int webViewsBefore = FileWebViewViewController::liveWebViewCount();

    // The selection counts from zero and the title from one: index 1 opens as "Attachment 2 of 3".
    PagerScreen screen(fixture.entry, 1);
    ASSERT_TRUE(screen.page->performSegue(EntryAttachmentPageViewController::kShowAttachmentsSegue));
    EXPECT_TRUE(screen.page->prepared);
    EntryAttachmentPageViewController* pager = screen.pager();
    ASSERT_NE(pager, nullptr);
    EXPECT_TRUE(qobject_cast<MyNavigationController*>(screen.navigation()));
    EXPECT_EQ(screen.navigation()->modalPresentationStyle(), ViewController::ModalPresentationStyle::FullScreen);
    // The second of three, at once; only its viewer exists.
    EXPECT_EQ(screen.navigation()->navigationBar()->titleText(), QStringLiteral("Attachment 2 of 3"));
    EXPECT_FALSE(pager->isTurning());
    EXPECT_EQ(pager->urls(), EntryAttachmentPageViewController::attachmentUrls(*fixture.entry));
    // The list keeps one slot for each URL, in the same order, and a slot is null until its viewer
    // has been made. Three URLs with the second selected give null, viewer, null.
    const QList<FileWebViewViewController*> viewers = pager->fileViewControllers();
    ASSERT_EQ(viewers.size(), 3);
    EXPECT_EQ(viewers[0], nullptr);
    EXPECT_NE(viewers[1], nullptr);
    EXPECT_EQ(viewers[2], nullptr);
    EXPECT_EQ(FileWebViewViewController::liveWebViewCount(), webViewsBefore + 1);
    ASSERT_TRUE(screen.waitForShownViewer());
    EXPECT_EQ(screen.shownViewer()->state(), State::Shown);
    EXPECT_TRUE(pager->previousAction()->isEnabled());
    EXPECT_TRUE(pager->nextAction()->isEnabled());

    screen.press(Qt::Key_Left);
    ASSERT_TRUE(screen.waitForShownViewer());
    EXPECT_EQ(pager->title(), QStringLiteral("Attachment 1 of 3"));
    EXPECT_EQ(pager->selectedIndex(), 0);
    EXPECT_FALSE(pager->previousAction()->isEnabled());
    // A second Left on the first page must do nothing. Wrapping round would show as a running turn
    // or as the title of attachment 3.
    screen.press(Qt::Key_Left);
    EXPECT_FALSE(pager->isTurning());
    EXPECT_EQ(pager->title(), QStringLiteral("Attachment 1 of 3"));

    // The bar's arrow, clicked with the mouse, twice: to the last page, no wrap.
    for (int i = 0; i < 2; ++i) {
        // The bar makes its buttons anew with each title.
        QWidget* nextButton = screen.navigation()->navigationBar()->rightItemsBar()->widgetForAction(pager->nextAction());
        ASSERT_NE(nextButton, nullptr);
        EXPECT_EQ(nextButton->accessibleName(), QStringLiteral("Next Attachment"));
        QTest::mouseClick(nextButton, Qt::LeftButton);
        // The turn has to end before the next click. The two rounds go from 1 to 2 and from 2 to
        // 3.
        ASSERT_TRUE(screen.waitForShownViewer());
    }
    EXPECT_EQ(pager->title(), QStringLiteral("Attachment 3 of 3"));
    EXPECT_FALSE(pager->nextAction()->isEnabled());
    screen.press(Qt::Key_Right);
    EXPECT_EQ(pager->title(), QStringLiteral("Attachment 3 of 3"));
    EXPECT_EQ(screen.shownViewer()->state(), State::Shown) << "the PDF is shown";

    // Nothing hides the bar; if something did, the edge action brings it back.
    screen.navigation()->setNavigationBarHidden(true);
    // Pulled once with the bar hidden and once with it visible: the action only ever shows the
    // bar, and a toggle would fail the second check.
    pager->edgePull();
    EXPECT_FALSE(screen.navigation()->isNavigationBarHidden());
    pager->edgePull();
    EXPECT_FALSE(screen.navigation()->isNavigationBarHidden());

    screen.press(Qt::Key_Escape);
    // The dismissal may take several turns of the event loop, so it is waited for. From here on
    // the local pager and viewers pointers belong to the closed pager and must not be used.
    ASSERT_TRUE(waitFor([&] { return screen.page->presentedViewController() == nullptr; }));
    pumpEvents();
    EXPECT_TRUE(waitFor([&] { return FileWebViewViewController::liveWebViewCount() == webViewsBefore; }))
        << "the viewers go with the pager";

    // Ctrl+W closes as well.
    ASSERT_TRUE(screen.page->performSegue(EntryAttachmentPageViewController::kShowAttachmentsSegue));
    // Asks the screen again, since this segue has made a new pager.
    ASSERT_NE(screen.pager(), nullptr);
    screen.press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return screen.page->presentedViewController() == nullptr; }));

    // Viewing changed nothing in the entry's folder.
    EXPECT_EQ(snapshotOf(fixture.folder()), before);
}

TEST(AttachmentPager, OpenerAndEdgeCases) {
    EntryWithAttachments fixture({{QStringLiteral("one.png"), imageBytes(Qt::red, "PNG")}});
    EntryPagesStoryboard::registerScreens();
    const Storyboard board(EntryPagesStoryboard::kStoryboardName);

    // The preparation needs the pager first in a navigation stack and a selection.
    {
        // The identifier names the navigation controller that wraps the pager, the same shape a
        // segue passes to prepare().
        ViewController* destination = board.instantiateViewController(EntryAttachmentPageViewController::kNavigationIdentifier);
        ASSERT_NE(destination, nullptr);
        // Without a selection the preparation is refused, and the empty URLs and title below show
        // that the refusal left the pager untouched.
        EXPECT_FALSE(EntryAttachmentPageViewController::prepare(destination, *fixture.entry, std::nullopt));
        auto* pager = qobject_cast<EntryAttachmentPageViewController*>(
            qobject_cast<NavigationController*>(destination)->topViewController());
        ASSERT_NE(pager, nullptr);
        EXPECT_TRUE(pager->urls().isEmpty());
        EXPECT_TRUE(pager->title().isEmpty());
        // A plain controller is no navigation stack, so it is refused although index 0 is valid
        // for this entry.
        ViewController other;
        EXPECT_FALSE(EntryAttachmentPageViewController::prepare(&other, *fixture.entry, 0));
        // The destination refused above is accepted now, so an earlier refusal leaves nothing
        // behind that blocks it.
        EXPECT_TRUE(EntryAttachmentPageViewController::prepare(destination, *fixture.entry, 0));
        EXPECT_EQ(pager->title(), QStringLiteral("Attachment 1 of 1"));
        EXPECT_FALSE(pager->previousAction()->isEnabled());
        EXPECT_FALSE(pager->nextAction()->isEnabled());
        // This controller was never presented and has no other owner here, so the test deletes it.
        // The pager pointer is not used after this.
        delete destination;
    }
    // An entry without journal or id has no attachment locations.
    EntryV3 placeless;
    EXPECT_TRUE(EntryAttachmentPageViewController::attachmentUrls(placeless).isEmpty());

    // No URLs, or an index outside them: no page, no title, index 0.
    const struct {
        // A count, used as zero or one URL. The rows cover an empty list, an index one past the
        // end, a negative index and the one valid index.
        int urls;
        int selected;
        QString title;
    } cases[] = {{0, 0, {}}, {1, 1, {}}, {1, -1, {}}, {1, 0, QStringLiteral("Attachment 1 of 1")}};
    for (const auto& c : cases) {
        EntryAttachmentPageViewController pager;
        // The index is set before the URLs, while the list is still empty, so it can't be judged
        // yet. In the last row index 0 must survive until the URL arrives, and in the second row
        // index 1 must be dropped once the list turns out to hold one URL.
        pager.setSelectedIndex(c.selected);
        pager.setUrls(c.urls ? QList<QUrl>{QUrl::fromLocalFile(fixture.pathOf("one.png"))} : QList<QUrl>{});
        pager.loadViewIfNeeded();
        EXPECT_EQ(pager.title(), c.title) << c.urls << " " << c.selected;
        EXPECT_EQ(pager.viewControllers().size(), c.title.isEmpty() ? 0 : 1);
        if (c.title.isEmpty()) { EXPECT_EQ(pager.selectedIndex(), 0); }
    }
}

TEST(FileViewer, ShowsEachKindOfFileOrSaysItCannot) {
    // The files vary the name as well as the content: one has no extension, one has it in
    // capitals. The byte arrays with control bytes get explicit lengths, as a leading zero byte
    // would otherwise end the array at once. The HEIC literal is split because the "f" after \x18
    // would be read as another hex digit; its 20 bytes are 4, 15 and the closing zero.
    EntryWithAttachments fixture({{QStringLiteral("ticket.pdf"), pdfBytes()},
                                  {QStringLiteral("notes.txt"), "Ferry at nine.\n"},
                                  {QStringLiteral("packing list"), "socks\nmap\n"},
                                  {QStringLiteral("BEACH.JPG"), imageBytes(Qt::yellow, "JPEG")},
                                  {QStringLiteral("phone.heic"), QByteArray("\0\0\0\x18" "ftypheic broken", 20)},
                                  {QStringLiteral("photos.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(4000, '\x7f')}});
    const auto before = snapshotOf(fixture.folder());
    const QString temporary = Paths::temporaryDirectory();
    const QString downloads = FileViewerWebPage::sharedProfile()->downloadPath();
    const QStringList downloadedBefore = QDir(downloads).entryList(QDir::Files);
    // The way a file is loaded and its outcome are separate. The zip is loaded directly and still
    // ends as Unsupported, while the HEIC file ends there with neither flag set.
    const struct {
        const char* name;
        State state;
        bool direct;      // loaded as it is, logged as unidentified
        bool imagePage;   // shown through an "IV-" page
    } cases[] = {
        {"ticket.pdf", State::Shown, true, false},       {"notes.txt", State::Shown, true, false},
        {"packing list", State::Shown, true, false},     {"BEACH.JPG", State::Shown, false, true},
        {"phone.heic", State::Unsupported, false, false}, {"photos.zip", State::Unsupported, true, false},
    };

    Window window;
    window.resize(700, 500);
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken while the previous viewer is still in the window. Files may vanish when it is
        // replaced, so the check below asks only that no new name appears.
        const QStringList copiesBefore = imageViewerFiles(temporary);
        const qsizetype mark = testsupport::logMessages().size();
        auto* viewer = new FileWebViewViewController;
        const QUrl url = QUrl::fromLocalFile(fixture.pathOf(QString::fromLatin1(c.name)));
        viewer->setRequestUrl(url);
        viewer->setTransparent(false);
        window.setRootViewController(viewer);
        // Either final state ends the wait, so a wrong outcome fails at the comparison below and
        // not as a timeout.
        ASSERT_TRUE(waitFor([&] { return viewer->state() == State::Shown || viewer->state() == State::Unsupported; }));
        QTest::qWait(300);  // a late download or failure would show here
        EXPECT_EQ(viewer->state(), c.state);
        // The web view and the unsupported view exclude each other: in each final state exactly
        // one of them is visible.
        EXPECT_EQ(viewer->webView()->isVisible(), c.state == State::Shown);
        EXPECT_EQ(viewer->unsupportedView()->isVisible(), c.state == State::Unsupported);
        // The list is searched for a whole message, not for part of one, so the wording must match
        // exactly.
        EXPECT_EQ(logSince(mark).contains(QStringLiteral("FileWV: Loading unidentified file.")), c.direct);
        if (c.direct) {
            EXPECT_EQ(viewer->loadedUrl(), url);
            // No IV- file is made for it (the previous viewer's go with that viewer).
            for (const QString& name : imageViewerFiles(temporary))
                EXPECT_TRUE(copiesBefore.contains(name)) << name.toStdString();
        }
        // For an image the loaded URL is that of a generated page, not of the attachment, so
        // BEACH.JPG ends up under a name from "IV-" to ".html".
        if (c.imagePage) {
            EXPECT_TRUE(viewer->loadedUrl().fileName().startsWith(QStringLiteral("IV-")));
            EXPECT_TRUE(viewer->loadedUrl().fileName().endsWith(QStringLiteral(".html")));
            EXPECT_TRUE(logSince(mark).contains(QStringLiteral("FileWV load complete.")));
        }
        if (c.state == State::Unsupported) {
            EXPECT_EQ(viewer->unsupportedView()->accessibleName(), QStringLiteral("This attachment can't be shown."));
            EXPECT_EQ(viewer->unsupportedView()->accessibleDescription(), QString::fromLatin1(c.name));
        }
    }
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), downloadedBefore) << "nothing downloaded";
    EXPECT_EQ(snapshotOf(fixture.folder()), before);

    // No file at all: the viewer stays empty.
    auto* empty = new FileWebViewViewController;
    window.setRootViewController(empty);
    pumpEvents();
    EXPECT_EQ(empty->state(), State::Empty);
    EXPECT_FALSE(empty->webView()->isVisible());
}

TEST(FileViewer, HtmlAttachmentCannotNavigateRunScriptOrReachTheNetwork) {
    QTcpServer server;
    // No port is given, so the system picks a free one. The base address can only be built after
    // this, when the port is known.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so the loop empties the queue;
        // otherwise the count could come out too low. The socket is captured by value because the
        // variable ends with each round.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] { received += socket->readAll(); });
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    // Each way out has its own path, so a request that gets through names its source in the
    // received bytes. The link covers the whole page, so a click anywhere in it hits the link. The
    // second argument is the same address with "ws:" for "http:", made on a copy because replace()
    // changes the string in place.
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head>\n"
        "<meta http-equiv=\"refresh\" content=\"0; url=%1/refresh\">\n"
        "<link rel=\"stylesheet\" href=\"%1/style.css\">\n"
        "</head><body style=\"margin:0\">\n"
        "<a href=\"%1/link\" style=\"position:fixed;left:0;top:0;right:0;bottom:0;z-index:9;display:block\">"
        "Open the harbour map</a>\n"
        "<img src=\"%1/pixel.png\">\n"
        "<iframe src=\"%1/frame\"></iframe>\n"
        "<iframe src=\"file:///etc/hostname\"></iframe>\n"
        "<script>fetch('%1/fetch'); new WebSocket('%2/socket'); location.href = '%1/script';</script>\n"
        "</body></html>\n")
        .arg(base, QString(base).replace(QStringLiteral("http:"), QStringLiteral("ws:")));
    // The image page is the one page with script on; an image in it runs none of its own.
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\">"
        "<script>fetch('%1/svg-script')</script>"
        "<image href=\"%1/svg-image.png\" width=\"10\" height=\"10\"/>"
        "<rect x=\"20\" y=\"20\" width=\"160\" height=\"80\" fill=\"teal\"/></svg>")
        .arg(base);
    EntryWithAttachments fixture({{QStringLiteral("map.html"), html.toUtf8()}, {QStringLiteral("badge.svg"), svg.toUtf8()}});
    const QUrl url = QUrl::fromLocalFile(fixture.pathOf(QStringLiteral("map.html")));

    Window window;
    window.resize(700, 500);
    auto* viewer = new FileWebViewViewController;
    viewer->setRequestUrl(url);
    window.setRootViewController(viewer);
    window.show();
    QApplication::setActiveWindow(&window);
    const qsizetype mark = testsupport::logMessages().size();
    ASSERT_TRUE(waitFor([&] { return viewer->state() == State::Shown; }));
    QTest::qWait(1500);  // time for the refresh, the frames and the requests

    // The web engine view draws its page in an inner widget, its focus proxy, and mouse events
    // must go there to reach the page.
    QWidget* surface = viewer->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    QTest::qWait(1000);
    EXPECT_EQ(viewer->state(), State::Shown);
    // Read now, because the next root controller replaces this viewer. It is compared with the
    // attachment's URL further down.
    const QUrl htmlPageUrl = qobject_cast<QWebEngineView*>(viewer->webView())->url();

    auto* imageViewer = new FileWebViewViewController;
    imageViewer->setRequestUrl(QUrl::fromLocalFile(fixture.pathOf(QStringLiteral("badge.svg"))));
    window.setRootViewController(imageViewer);
    ASSERT_TRUE(waitFor([&] { return imageViewer->state() == State::Shown; }));
    EXPECT_TRUE(imageViewer->loadedUrl().fileName().startsWith(QStringLiteral("IV-")));
    QTest::qWait(1000);

    // A request of our own reaching the server shows it was listening all along.
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(control.waitForConnected(5000));
    control.write("CONTROL\n");
    control.flush();
    // Waiting runs the event loop, which the server needs to accept the connection and read from
    // it.
    ASSERT_TRUE(waitFor([&] { return received.contains("CONTROL"); }));
    // The one connection is the control's own. A page that merely connected, without sending
    // anything, would already raise the count to two.
    EXPECT_EQ(connections, 1) << received.toStdString();
    // Fetches, images, frames and the WebSocket handshake would all begin with GET, whereas the
    // control line does not contain it.
    EXPECT_FALSE(received.contains("GET"));
    EXPECT_EQ(htmlPageUrl.adjusted(QUrl::RemoveFragment), url);
    const QStringList messages = logSince(mark);
    // The refusal must be logged, but without the address it was aimed at.
    EXPECT_TRUE(messages.contains(QStringLiteral("FileWV: navigation refused.")));
    for (const QString& message : messages) EXPECT_FALSE(message.contains(QStringLiteral("127.0.0.1"))) << message.toStdString();
}

TEST(AttachmentPager, ScreenshotsInLightAndDark) {
    EntryWithAttachments fixture({{QStringLiteral("harbour.png"), imageBytes(QColor(40, 110, 170), "PNG", QSize(600, 400))},
                                  {QStringLiteral("notes.txt"),
                                   "Ferry at nine.\nBring the camera and the blue scarf. 🌊⛵\n"},
                                  {QStringLiteral("photos.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(4000, 'z')}});
    // An existing folder counts as success for mkpath, so repeated runs work and write over the
    // earlier pictures.
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        UserInterfaceStyle style;
        const char* suffix;
    } styles[] = {{UserInterfaceStyle::Light, "light"}, {UserInterfaceStyle::Dark, "dark"}};
    // The names follow the order of the fixture's files, since the same index picks the name and
    // counts the page turns.
    const char* pages[] = {"image", "text", "unsupported"};
    for (const auto& s : styles) {
        // A new screen for each style, closed at the end of the round, so each series starts at
        // the first attachment.
        PagerScreen screen(fixture.entry, 0, s.style);
        ASSERT_TRUE(screen.page->performSegue(EntryAttachmentPageViewController::kShowAttachmentsSegue));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(screen.waitForShownViewer()) << pages[i];
            QTest::qWait(900);  // the image fades in over half a second
            const QString path = QStringLiteral("%1/attachment-pager-%2-%3.png").arg(dir, QString::fromLatin1(pages[i]),
                                                                                  QString::fromLatin1(s.suffix));
            ASSERT_TRUE(screen.window.grab().save(path)) << path.toStdString();
            // No turn after the third page, which is the last. The wait at the top of the next
            // round lets the turn finish before the picture is taken.
            if (i < 2) screen.pager()->turnToNextPage();
        }
    }
}

}  // namespace
