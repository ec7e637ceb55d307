// The first web view a window gets (a picture opened in the viewer, the
// preview of a PDF export or a print in the settings) leaves that window as
// it was: the same X window, where the person put it, maximised when it was.
// On a private X display as on a person's desktop (the web engine composing
// as it does there), with a window manager (openbox) and without one; keys
// and clicks from the X server.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "exportimport/ui/ExportTableViewController.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"

#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace {
namespace staysput {

using namespace appflow;
using Step = XTestKeyboard::Step;

enum class Placing { asOpened, moved, maximised };
enum class Road { picture, pdfExport, print, zipExport };

struct StaysPut {
    const char* name;
    bool windowManager;
    Placing placing;
    Road road;
};

const StaysPut kStaysPut[] = {
    {"MovedWindowOpensAPicture", true, Placing::moved, Road::picture},
    {"MaximisedWindowOpensAPicture", true, Placing::maximised, Road::picture},
    {"BareWindowOpensAPicture", false, Placing::asOpened, Road::picture},
    {"SettingsSheetStartsAPdfExport", false, Placing::asOpened, Road::pdfExport},
    {"SettingsSheetStartsAPrint", false, Placing::asOpened, Road::print},
    {"SettingsSheetStartsAZipExport", false, Placing::asOpened, Road::zipExport},
    {"SettingsSheetOverAMovedWindowStartsAPdfExport", true, Placing::moved, Road::pdfExport},
};

void PrintTo(const StaysPut& c, std::ostream* os) { *os << c.name; }

const StaysPut* caseNamed(const QString& name) {
    for (const StaysPut& c : kStaysPut)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// A reply of the X server, freed as xcb asks.
template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// The X server as the program's own connection sees it.
xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t xRoot() { return xcb_setup_roots_iterator(xcb_get_setup(xConnection())).data->root; }

xcb_atom_t xAtom(const char* name) {
    const XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(xConnection(), xcb_intern_atom(xConnection(), 0, uint16_t(strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QList<xcb_atom_t> xAtoms(xcb_window_t window, const char* property) {
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xConnection(),
                               xcb_get_property(xConnection(), 0, window, xAtom(property), XCB_ATOM_ANY, 0, 64),
                               nullptr),
        &std::free);
    QList<xcb_atom_t> atoms;
    if (!reply || reply->format != 32) return atoms;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) atoms.append(values[i]);
    return atoms;
}

bool windowManagerRuns() { return !xAtoms(xRoot(), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }

// What the X server shows of a window: its rectangle on the screen and that
// of the window-manager frame around it (the window itself without one).
struct XPlace {
    bool exists = false;
    bool viewable = false;
    QRect client;
    QRect frame;
    bool operator==(const XPlace&) const = default;
};

std::ostream& operator<<(std::ostream& os, const XPlace& p) {
    const auto rect = [](const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    return os << (p.exists ? "" : "gone ") << (p.viewable ? "shown " : "unmapped ") << "at "
              << rect(p.client).toStdString() << " in a frame at " << rect(p.frame).toStdString();
}

QRect xRectOnScreen(xcb_window_t window) {
    xcb_connection_t* c = xConnection();
    const XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    const XReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, xRoot(), 0, 0), nullptr), &std::free);
    if (!geometry || !origin) return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

XPlace xPlace(xcb_window_t window) {
    xcb_connection_t* c = xConnection();
    XPlace place;
    const XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    if (!attributes) return place;
    place.exists = true;
    place.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    place.client = xRectOnScreen(window);
    // The frame: the window's ancestor right below the root.
    xcb_window_t top = window;
    for (;;) {
        const XReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
        top = tree->parent;
    }
    place.frame = xRectOnScreen(top);
    return place;
}

bool xMaximised(xcb_window_t window) {
    const QList<xcb_atom_t> state = xAtoms(window, "_NET_WM_STATE");
    return state.contains(xAtom("_NET_WM_STATE_MAXIMIZED_VERT")) && state.contains(xAtom("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// A request to the window manager about a window, as a pager or the
// window's title bar sends it.
void askWindowManager(xcb_window_t window, const char* message, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = xAtom(message);
    for (size_t i = 0; i < data.size(); ++i) event.data.data32[i] = data[i];
    xcb_send_event(xConnection(), 0, xRoot(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(xConnection());
}

// The top-left corner a person dragged the window's frame to.
constexpr QPoint kMovedTo(40, 10);

class StaysPutChildPhase : public XChildPhase {
protected:
    // A click at the middle of the widget, as the X server gives it.
    void clickOn(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        play({Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}});
    }
    // The window where the case puts it, settled; true when it got there.
    bool place(const StaysPut& c) {
        const auto window = xcb_window_t(this->window->winId());
        if (c.windowManager &&
            !waitUntil([&] { return xPlace(window).viewable && xPlace(window).frame != xPlace(window).client; }, 30000))
            return false;
        switch (c.placing) {
        case Placing::asOpened: break;
        case Placing::moved:
            // Position only (bits 8 and 9), north-west gravity, from a pager (2).
            askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                             {(2u << 12) | (1u << 8) | (1u << 9) | 1u, uint32_t(kMovedTo.x()), uint32_t(kMovedTo.y()), 0, 0});
            if (!waitUntil([&] { return xPlace(window).frame.topLeft() == kMovedTo; }, 30000)) return false;
            break;
        case Placing::maximised:
            // Add (1) both directions, from a pager (2).
            askWindowManager(window, "_NET_WM_STATE",
                             {1, xAtom("_NET_WM_STATE_MAXIMIZED_VERT"), xAtom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0});
            if (!waitUntil([&] { return xMaximised(window) && this->window->isMaximized(); }, 30000)) return false;
            break;
        }
        return settled(window);
    }
    // The window shown and holding still (the window manager done with it).
    static bool settled(xcb_window_t window) {
        XPlace last = xPlace(window);
        int still = 0;
        return waitUntil([&] {
            const XPlace now = xPlace(window);
            still = now.viewable && now == last ? still + 1 : 0;
            last = now;
            return still >= 5;
        }, 30000);
    }
    // The keyboard with the window, as a window manager gives it on a click
    // (where one runs, through it).
    void keysTo(QWidget* top) {
        if (windowManagerRuns())
            askWindowManager(xcb_window_t(top->winId()), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
        else
            keyboard->focus(top->winId());
        ASSERT_TRUE(waitUntil([&] { return top->isActiveWindow(); })) << "the window never took the keyboard";
    }
    // Clicks the button of the visible alert with this title.
    void clickAlertButton(const QString& title, const QString& button) {
        QPushButton* found = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (AlertController* alert : visibleWidgets<AlertController>())
                if (alert->title() == title)
                    for (QPushButton* b : alert->buttons())
                        if (b->accessibleName() == button && b->isVisible()) found = b;
            return found != nullptr;
        }, 30000)) << "no " << button.toStdString() << " in an alert " << title.toStdString();
        // A window manager places a new alert a moment after it shows: a
        // click before that lands where the button is not.
        ASSERT_TRUE(settled(xcb_window_t(found->window()->winId()))) << "the alert never held still";
        pumpEvents();
        clickOn(found);
    }
};

TEST_F(StaysPutChildPhase, FirstWebView) {
    const StaysPut* c = caseNamed(qEnvironmentVariable("PENMOOR_STAYS_PUT"));
    ASSERT_NE(c, nullptr);
    if (c->windowManager) {
        ASSERT_TRUE(waitUntil(windowManagerRuns, 30000)) << "the window manager never came up";
    } else {
        ASSERT_FALSE(windowManagerRuns());
    }
    const QString photo = savedPicture(QStringLiteral("harbour.png"), QColor(200, 60, 40));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(place(*c)) << "the window never settled where the case puts it";
    ASSERT_NO_FATAL_FAILURE(keysTo(window));

    // The window the web view comes into: the main window or the settings sheet.
    QWidget* holder = window;
    if (c->road == Road::picture) {
        ASSERT_NE(startNewEntry(), nullptr);
        type(QStringLiteral("The harbour at dawn"));
        ASSERT_NO_FATAL_FAILURE(attachFileThroughDialog(photo));
        ASSERT_TRUE(waitUntil([] { return visibleNamed(QStringLiteral("Image Attachment")) != nullptr; }, 30000));
    } else {
        // Ctrl+E on the cover: the settings at Export Data.
        play({Step{Step::Kind::chord, 'e', 0, 0, 0}});
        ExportTableViewController* options = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (options = visibleWidgets<ExportTableViewController>().value(0)) != nullptr; },
                              30000))
            << "Ctrl+E opened no export options";
        holder = options->window();
        ASSERT_NE(holder, window) << "the export options are not in a sheet";
        ASSERT_TRUE(waitUntil([&] { return options->dataChecked(); }, 30000));
    }
    const auto mainId = xcb_window_t(window->winId());
    const auto holderId = xcb_window_t(holder->winId());
    ASSERT_TRUE(settled(holderId)) << "the web view's window never held still";
    const XPlace mainBefore = xPlace(mainId);
    const XPlace holderBefore = xPlace(holderId);
    const bool maximisedBefore = xMaximised(mainId);
    ASSERT_EQ(maximisedBefore, c->placing == Placing::maximised);

    QPointer<QWidget> webView;
    switch (c->road) {
    case Road::picture: {
        clickOn(visibleNamed(QStringLiteral("Image Attachment")));
        FileWebViewViewController* viewer = waitForShownViewer();
        ASSERT_NE(viewer, nullptr) << "the picture never showed in the viewer";
        webView = viewer->webView();
        break;
    }
    case Road::pdfExport:
    case Road::print:
    case Road::zipExport: {
        auto* options = visibleWidgets<ExportTableViewController>().value(0);
        ASSERT_NE(options, nullptr);
        const QString option = c->road == Road::zipExport ? ExportTableViewController::ZIP_EX
                               : c->road == Road::print   ? ExportTableViewController::PDF_PT
                                                          : ExportTableViewController::PDF_EX;
        TableViewCell* row = options->optionCell(option);
        ASSERT_NE(row, nullptr);
        clickOn(row);
        ASSERT_TRUE(waitUntil([&] { return options->exportButton()->isEnabled(); }, 30000));
        ASSERT_NO_FATAL_FAILURE(keysTo(holder));
        play({Step{Step::Kind::chord, XTestKeyboard::kReturn, 0, 0, 0}});
        ASSERT_NO_FATAL_FAILURE(clickAlertButton(QStringLiteral("Start export?"), QStringLiteral("Start")));
        if (c->road == Road::zipExport) {
            ZipExportViewController* zip = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                zip = visibleWidgets<ZipExportViewController>().value(0);
                return zip && zip->manageExportButton()->isVisible();
            }, 60000)) << "the ZIP export never ended";
        } else {
            // The pages print in the renderer program; the preview of them is
            // shown while they do, which for a short journal can be over
            // before a look on a busy machine sees it.
            ASSERT_TRUE(waitUntil([&] {
                PdfExportViewController* pdf = visibleWidgets<PdfExportViewController>().value(0);
                if (!pdf) return false;
                if (pdf->renderingWebView() && pdf->renderingWebView()->isVisible()) webView = pdf->renderingWebView();
                return webView != nullptr || pdf->exportEnded();
            }, 120000)) << "the export neither showed its pages nor ended";
        }
        break;
    }
    }
    if (c->road == Road::picture) ASSERT_TRUE(webView);
    if (webView) ASSERT_EQ(webView->window(), holder) << "the view is not in the window looked at";
    pumpEvents(6);
    EXPECT_EQ(xcb_window_t(window->winId()), mainId) << "the main window was made anew";
    EXPECT_EQ(xcb_window_t(holder->winId()), holderId) << "the web view's window was made anew";
    // A window shown anew is placed by the window manager a moment later.
    XPlace mainAfter, holderAfter;
    waitUntil([&] {
        mainAfter = xPlace(xcb_window_t(window->winId()));
        holderAfter = xPlace(xcb_window_t(holder->winId()));
        return mainAfter != mainBefore || holderAfter != holderBefore;
    }, 3000);
    EXPECT_EQ(mainAfter, mainBefore) << "the main window moved";
    EXPECT_EQ(holderAfter, holderBefore) << "the web view's window moved";
    EXPECT_EQ(xMaximised(xcb_window_t(window->winId())), maximisedBefore);
    EXPECT_EQ(window->isMaximized(), maximisedBefore);
    // The screen as a person sees it now.
    QDir().mkpath(QStringLiteral(PENMOOR_TEST_OUTPUT_DIR));
    window->screen()->grabWindow(0).save(QStringLiteral(PENMOOR_TEST_OUTPUT_DIR "/stays-put-%1.png").arg(QLatin1String(c->name)));
    std::cout << "figures: " << c->name << ": window 0x" << std::hex << mainId << " -> 0x" << window->winId() << std::dec << ", "
              << mainBefore << " -> " << mainAfter << (maximisedBefore ? ", maximised" : "") << " -> "
              << (xMaximised(xcb_window_t(window->winId())) ? "maximised" : "not maximised") << "; holder 0x"
              << std::hex << holderId << " -> 0x" << holder->winId() << std::dec << ", " << holderBefore << " -> "
              << holderAfter << std::endl;
}

class StaysPutFlowTest : public ::testing::TestWithParam<StaysPut> {};

TEST_P(StaysPutFlowTest, WhenItsFirstWebViewComes) {
    const StaysPut& c = GetParam();
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    if (c.windowManager) {
        ASSERT_TRUE(display.startWindowManager(&whyNot)) << whyNot;
    }
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("window stays put"), display.name());
    environment.insert(QStringLiteral("PENMOOR_STAYS_PUT"), QString::fromLatin1(c.name));
    // As on a person's desktop: the web engine composes as it does there.
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    const std::unique_ptr<QProcess> child = startChildTest(environment, QStringLiteral("StaysPutChildPhase.FirstWebView"));
    for (const QByteArray& line : expectChildPassed(*child, 240000).split('\n'))
        if (line.startsWith("figures: ")) std::cout << line.toStdString() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Cases, StaysPutFlowTest, ::testing::ValuesIn(kStaysPut),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace staysput
}  // namespace
