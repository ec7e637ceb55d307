/*
 * Ends a launcher's startup feedback by sending a text message to the X11 root window, split over
 * client message events. The launch data is read from the environment, and may also come from
 * another process that passed it on. On Wayland the token is put back into the environment
 * instead, where Qt looks for it.
 */
#include "platform/LaunchFeedback.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

namespace LaunchFeedback {

namespace {

// Creates the atom if the server has none of that name. The reply is allocated by xcb and must be
// freed; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootWindow(xcb_connection_t* connection, QWindow* window) {
    // The handle is checked first because winId() would create a native window for one that has
    // none.
    if (window && window->handle()) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, xcb_window_t(window->winId())), nullptr),
            &std::free);
        if (tree) return tree->root;
    }
    // Without a usable window, the root of the first screen is taken.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

Launch fromEnvironment() {
    return {qEnvironmentVariable("DESKTOP_STARTUP_ID"), qEnvironmentVariable("XDG_ACTIVATION_TOKEN")};
}

void prepareActivation(const Launch& launch) {
    // Qt's Wayland plugin activates with this token once, then drops it.
    if (!launch.activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", launch.activationToken.toUtf8());
}

QByteArray removeMessage(const QString& startupId) {
    const QByteArray id = startupId.toUtf8();
    // An empty ID, or one with a space, quote or backslash, needs quotes: a "b becomes "a \"b".
    bool quote = id.isEmpty();
    for (const char c : id)
        if (c == ' ' || c == '"' || c == '\\') quote = true;
    if (!quote) return QByteArrayLiteral("remove: ID=") + id;
    QByteArray quoted;
    for (const char c : id) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return QByteArrayLiteral("remove: ID=\"") + quoted + '"';
}

bool complete(const Launch& launch, QWindow* window) {
    if (launch.startupId.isEmpty()) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    const xcb_window_t root = rootWindow(connection, window);
    if (root == XCB_WINDOW_NONE) return false;

    // The message goes out in pieces of 20 bytes, the first of the type
    // _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, ended by a zero byte.
    const QByteArray message = removeMessage(launch.startupId) + '\0';
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    event.type = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // An ID of 30 plain bytes makes 11 + 30 + 1 = 42 bytes, so three events carry 20, 20 and 2.
    for (qsizetype sent = 0; sent < message.size(); sent += 20) {
        // Cleared for each piece, so a short last one is not followed by bytes of the piece
        // before.
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.constData() + sent, size_t(qMin<qsizetype>(20, message.size() - sent)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
        event.type = more;
    }
    // xcb buffers requests; without the flush the events could stay unsent. True means sent, not
    // that a launcher took note.
    xcb_flush(connection);
    return true;
}

}  // namespace LaunchFeedback
