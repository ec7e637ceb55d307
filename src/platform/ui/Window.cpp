#include "platform/ui/Window.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/PresentationStack.h"
#include "platform/ui/ViewController.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QHash>
#include <QMenuBar>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Windows, most recently activated or shown last. Main thread only.
QList<QPointer<Window>>& windowOrder() {
    static QList<QPointer<Window>> order;
    return order;
}

void moveToFront(Window* window) {
    QList<QPointer<Window>>& order = windowOrder();
    order.removeAll(QPointer<Window>(window));
    order.removeAll(QPointer<Window>());
    order.append(window);
}

Window::BlockedCloseHandler& blockedCloseHandler() {
    static Window::BlockedCloseHandler handler;
    return handler;
}

// A sheet or alert blocks the window (the window system then drops its
// input), yet the window manager's close of the window, a click on its menu
// bar and keys typed at it still reach the program: seen here, before Qt
// drops them.
class BlockedWindowRoads : public QAbstractNativeEventFilter {
public:
    static void installOnce() {
        static BlockedWindowRoads* roads = [] {
            auto* filter = new BlockedWindowRoads;
            qApp->installNativeEventFilter(filter);
            return filter;
        }();
        (void)roads;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (client->format != 32 || client->type != atom("WM_PROTOCOLS") ||
                client->data.data32[0] != atom("WM_DELETE_WINDOW"))
                return false;
            Window* window = blockedWindow(client->window);
            if (!window) return false;
            QPointer<Window> target(window);
            QMetaObject::invokeMethod(qApp, [target] { if (target) Window::closeWhileBlocked(target); },
                                      Qt::QueuedConnection);
            return true;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            // The keyboard left with a blocked window (no window manager, or
            // one that has not yet given it to the sheet or dialog just
            // shown): its keys are the one in front's, where Ctrl+L, Alt+F
            // and Ctrl+Q are seen, not dropped. That one takes the keyboard,
            // then gets the key itself, once it is on the screen.
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            QWidget* modal = QApplication::activeModalWidget();
            QWidget* blocked = blockedTopLevel(key->event, modal);
            if (!blocked) return false;
            // What takes the key is what is seen.
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                if (auto* window = qobject_cast<Window*>(blocked)) window->raiseWindowsOver();
                else modal->raise();
            }
            if (!connection() || !modal->testAttribute(Qt::WA_WState_Created)) return false;
            xcb_key_press_event_t handedOn = *key;
            handedOn.response_type = event->response_type & 0x7f;
            handedOn.child = XCB_NONE;
            handOn(modal, handedOn);
            return true;
        }
        case XCB_BUTTON_PRESS: {
            auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            if (press->detail != 1) return false;
            return openMenuAt(press->event, press->event_x, press->event_y);
        }
        case XCB_GE_GENERIC: {
            // Qt takes the pointer through XInput 2: its button press.
            auto* generic = reinterpret_cast<XiDeviceEvent*>(event);
            if (generic->extension != inputExtension() || generic->eventType != kXiButtonPress || generic->detail != 1)
                return false;
            return openMenuAt(generic->event, qreal(generic->eventX) / 65536.0, qreal(generic->eventY) / 65536.0);
        }
        default:
            return false;
        }
    }

private:
    // The wire form of an XInput 2 device event, as xcb hands it over (its
    // full sequence number moved behind the first 32 bytes).
    struct XiDeviceEvent {
        uint8_t responseType;
        uint8_t extension;
        uint16_t sequence;
        uint32_t length;
        uint16_t eventType;
        uint16_t deviceId;
        uint32_t time;
        uint32_t detail;
        uint32_t root;
        uint32_t event;
        uint32_t child;
        uint32_t fullSequence;
        int32_t rootX;  // 16.16 fixed point
        int32_t rootY;
        int32_t eventX;
        int32_t eventY;
    };
    static constexpr uint16_t kXiButtonPress = 4;

    static xcb_connection_t* connection() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }

    static uint8_t inputExtension() {
        static const uint8_t opcode = [] {
            xcb_connection_t* c = connection();
            if (!c) return uint8_t(0);
            const char name[] = "XInputExtension";
            std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
                xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(std::strlen(name)), name), nullptr),
                &std::free);
            return reply && reply->present ? reply->major_opcode : uint8_t(0);
        }();
        return opcode;
    }

    // A click on the menu bar of a blocked window opens that menu.
    static bool openMenuAt(xcb_window_t id, qreal x, qreal y) {
        Window* window = blockedWindow(id);
        QMenuBar* bar = window ? qobject_cast<QMenuBar*>(window->menuWidget()) : nullptr;
        if (!bar || !bar->isVisible()) return false;
        const qreal ratio = window->devicePixelRatio();
        const QPoint inBar = bar->mapFrom(window, QPoint(qRound(x / ratio), qRound(y / ratio)));
        QAction* action = bar->rect().contains(inBar) ? bar->actionAt(inBar) : nullptr;
        if (!action) return false;
        QPointer<QMenuBar> guard(bar);
        QMetaObject::invokeMethod(
            bar, [guard, action] { if (guard) guard->setActiveAction(action); }, Qt::QueuedConnection);
        return true;
    }

    static xcb_atom_t atom(const char* name) {
        static QHash<QByteArray, xcb_atom_t> known;
        const auto found = known.constFind(name);
        if (found != known.constEnd()) return *found;
        xcb_connection_t* c = connection();
        if (!c) return XCB_ATOM_NONE;
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        known.insert(name, value);
        return value;
    }

    // Keys for the window in front, in the order typed, until it shows.
    struct HeldKeys {
        QPointer<QWidget> to;
        std::vector<xcb_key_press_event_t> keys;
        QTimer* watch = nullptr;
    };
    static HeldKeys& held() {
        static HeldKeys keys;
        return keys;
    }

    static bool onScreen(QWidget* window) {
        return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
    }

    // A window just shown is not on the screen until the window manager
    // maps it, and cannot take the keyboard before: its keys wait that long
    // (a few seconds at most, then go as they would have).
    static void handOn(QWidget* modal, const xcb_key_press_event_t& key) {
        HeldKeys& keys = held();
        if (keys.to != modal) sendHeld();
        keys.to = modal;
        keys.keys.push_back(key);
        if (onScreen(modal) && keys.keys.size() == 1) {
            sendHeld();
            return;
        }
        if (!keys.watch) {
            keys.watch = new QTimer(qApp);
            keys.watch->setInterval(10);
            QObject::connect(keys.watch, &QTimer::timeout, qApp, [] {
                HeldKeys& waiting = held();
                const bool givenUp = waiting.watch->property("startedAt").toLongLong() + 3000 <
                                     QDateTime::currentMSecsSinceEpoch();
                if (onScreen(waiting.to) || !waiting.to || !waiting.to->isVisible() || givenUp) sendHeld();
            });
        }
        if (!keys.watch->isActive()) {
            keys.watch->setProperty("startedAt", QDateTime::currentMSecsSinceEpoch());
            keys.watch->start();
        }
    }

    static void sendHeld() {
        HeldKeys& keys = held();
        if (keys.watch) keys.watch->stop();
        std::vector<xcb_key_press_event_t> sending;
        sending.swap(keys.keys);
        xcb_connection_t* c = connection();
        if (!c || sending.empty()) return;
        // Gone meanwhile (the lock hid it, say): each key goes where it was typed.
        QWidget* to = keys.to && keys.to->isVisible() && keys.to->testAttribute(Qt::WA_WState_Created) ? keys.to.data()
                                                                                                        : nullptr;
        if (to) xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(to->internalWinId()), XCB_CURRENT_TIME);
        for (xcb_key_press_event_t key : sending) {
            if (to) key.event = xcb_window_t(to->internalWinId());
            xcb_send_event(c, false, key.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
        }
        xcb_flush(c);
    }

    // The program's top-level window with this id while the modal window
    // blocks it: the windows it is over, or every other for a modal of the
    // whole program.
    static QWidget* blockedTopLevel(xcb_window_t id, QWidget* modal) {
        if (!modal) return nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == modal || !top->testAttribute(Qt::WA_WState_Created) || top->internalWinId() != WId(id))
                continue;
            if (modal->windowModality() == Qt::ApplicationModal) {
                for (QWidget* over = top->parentWidget(); over; over = over->window()->parentWidget())
                    if (over->window() == modal) return nullptr;
                return top;
            }
            for (QWidget* below = modal->parentWidget(); below; below = below->window()->parentWidget())
                if (below->window() == top) return top;
            return nullptr;
        }
        return nullptr;
    }

    // The program's window with this id while a sheet or alert blocks it.
    static Window* blockedWindow(xcb_window_t id) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return nullptr;
        for (const QPointer<Window>& window : windowOrder())
            if (window && window != modal && window->internalWinId() == WId(id)) return window;
        return nullptr;
    }
};

}  // namespace

Window::Window(QWidget* parent) : QMainWindow(parent) {
    m_stack = new PresentationStack(this);
    setCentralWidget(m_stack);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) BlockedWindowRoads::installOnce();
}

void Window::setBlockedCloseHandler(BlockedCloseHandler handler) { blockedCloseHandler() = std::move(handler); }

bool Window::closeWhileBlocked(Window* window) {
    if (!window || !blockedCloseHandler()) return false;
    const BlockedCloseHandler handler = blockedCloseHandler();
    handler(window);
    return true;
}

Window::~Window() { windowOrder().removeAll(QPointer<Window>(this)); }

void Window::setRootViewController(ViewController* controller) {
    if (controller == m_root) return;
    ViewController* old = m_root;
    const bool onScreen = isVisible();
    if (onScreen) {
        if (old) old->beginAppearanceTransition(false, false);
        if (controller) controller->beginAppearanceTransition(true, false);
    }
    m_root = controller;
    if (controller) {
        controller->loadViewIfNeeded();
        m_stack->insertWidget(0, controller);
        m_stack->setCurrentWidget(controller);
    }
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
    }
    if (onScreen) {
        if (old) old->endAppearanceTransition();
        if (controller) controller->endAppearanceTransition();
    }
    if (old && old->deletesOnRemoval()) old->deleteLater();
}

void Window::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    if (style == m_overrideStyle) return;
    m_overrideStyle = style;
    InterfaceStyle::applyPalette(this, style);
    // Screens whose colours did not change may still have changed traits.
    QList<QPointer<ViewController>> screens;
    for (ViewController* vc : findChildren<ViewController*>()) screens.append(vc);
    for (const QPointer<ViewController>& vc : screens)
        if (vc) vc->updateTraitsIfNeeded();
}

Window* Window::of(const QWidget* widget) {
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
        if (auto* window = qobject_cast<Window*>(w)) return window;
    return nullptr;
}

Window* Window::keyWindow() {
    if (Window* active = of(QApplication::activeWindow())) return active;
    const QList<QPointer<Window>>& order = windowOrder();
    for (auto it = order.crbegin(); it != order.crend(); ++it)
        if (*it && (*it)->isVisible()) return *it;
    return nullptr;
}

void Window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;
    moveToFront(this);
    if (m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (event->spontaneous()) return;
    if (m_root) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
}

void Window::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    moveToFront(this);
    // Activated over what is modal on it (no window manager keeps that in
    // front): it comes up again.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && of(modal) == this) raiseWindowsOver();
}

void Window::bringToFront() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    raiseWindowsOver();
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* front = modal && modal != this && of(modal) == this ? modal : this;
    front->activateWindow();
}

void Window::raiseWindowsOver() {
    // Each window over the one it belongs to: a prompt over its sheet, the sheet over this window.
    const auto depth = [](const QWidget* top) {
        int windows = 0;
        for (const QWidget* w = top->parentWidget(); w; w = w->window()->parentWidget()) ++windows;
        return windows;
    };
    QList<QWidget*> over;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != this && top->isVisible() && top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip &&
            of(top) == this)
            over.append(top);
    std::stable_sort(over.begin(), over.end(), [&](QWidget* a, QWidget* b) { return depth(a) < depth(b); });
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && over.removeAll(modal) > 0) over.append(modal);
    for (QWidget* top : std::as_const(over)) top->raise();
}

void Window::addCloseGuard(QObject* context, CloseGuard guard) {
    m_closeGuards.append(Guard{context, std::move(guard)});
}

void Window::removeCloseGuard(QObject* context) {
    m_closeGuards.removeIf([context](const Guard& g) { return !g.context || g.context == context; });
}

namespace {

Window::CloseNotice& closeNotice() {
    static Window::CloseNotice notice;
    return notice;
}

const QString kCloseAnywayTitle = QStringLiteral("Close Anyway?");
const QString kWordsKeptTitle = QStringLiteral("Words Kept");

}  // namespace

void Window::setCloseNotice(CloseNotice notice) { closeNotice() = std::move(notice); }

QStringList Window::closeReasons(std::optional<QString>* notice) {
    m_closeGuards.removeIf([](const Guard& g) { return !g.context; });
    QStringList reasons;
    const QList<Guard> guards = m_closeGuards;
    for (const Guard& g : guards)
        if (g.context)
            if (const std::optional<QString> reason = g.guard()) reasons << *reason;
    // After the guards: their last saves may leave words waiting.
    *notice = closeNotice() ? closeNotice()() : std::nullopt;
    return reasons;
}

void Window::closeEvent(QCloseEvent* event) {
    if (m_closingAnyway) {
        m_closingAnyway = false;
        QMainWindow::closeEvent(event);
        return;
    }
    std::optional<QString> notice;
    const QStringList reasons = closeReasons(&notice);
    ViewController* top = m_root;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if ((reasons.isEmpty() && !notice) || !top) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // Asked once at a time: a second close while the question shows waits for it.
    if (top->property("penmoorCloseQuestion").toBool()) return;
    const bool loses = !reasons.isEmpty();
    QStringList told = reasons;
    if (notice) told << *notice;
    auto* alert = new AlertController(loses ? kCloseAnywayTitle : kWordsKeptTitle, told.join(QStringLiteral("\n\n")));
    alert->setProperty("penmoorCloseQuestion", true);
    m_closeQuestion = alert;
    QPointer<Window> window(this);
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    alert->addAction(AlertAction(loses ? QStringLiteral("Close Anyway") : QStringLiteral("Close"),
                                 loses ? AlertAction::Style::Destructive : AlertAction::Style::Default,
                                 [window](const AlertAction&) {
                                     if (!window) return;
                                     window->m_closingAnyway = true;
                                     window->close();
                                 }));
    top->present(alert, true);
}

void Window::reviewCloseQuestion() {
    auto* alert = qobject_cast<AlertController*>(m_closeQuestion.data());
    if (!alert || !alert->isVisible()) return;
    std::optional<QString> notice;
    QStringList told = closeReasons(&notice);
    if (notice) told << *notice;
    // Nothing would be lost now, and nothing is kept away from its folder:
    // the question goes, and the close the person asked for goes on.
    if (told.isEmpty()) {
        QPointer<Window> window(this);
        alert->dismiss(true, [window] {
            if (!window) return;
            window->m_closingAnyway = true;
            window->close();
        });
        return;
    }
    alert->setMessage(told.join(QStringLiteral("\n\n")));
}

void Window::reviewCloseQuestions() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(top)) window->reviewCloseQuestion();
}
