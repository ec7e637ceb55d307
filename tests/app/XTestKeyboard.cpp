/*
 * Sends synthetic keys and clicks to an X server through XTest and steers windows by their id.
 * open() makes the connection, the other member functions reach it through m_display, and the
 * destructor closes it. play() works through timed steps, which typing() can build from a text;
 * the window functions either change a window themselves or send a message asking its client or
 * the window manager to do so. Those requests end in XSync, so the server has handled them on
 * return, but the program addressed may still have to react.
 */
#include "XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace appflow {

namespace {

Display* display(void* handle) { return static_cast<Display*>(handle); }

}  // namespace

// Every failure after the connection is made closes it again before returning; `whyNot` may be
// null.
std::unique_ptr<XTestKeyboard> XTestKeyboard::open(std::string* whyNot) {
    Display* opened = XOpenDisplay(nullptr);
    if (!opened) {
        if (whyNot) *whyNot = "no X server on $DISPLAY";
        return nullptr;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(opened, &event, &error, &major, &minor)) {
        XCloseDisplay(opened);
        if (whyNot) *whyNot = "the X server has no XTest extension";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot call it. From here the object owns
    // the connection.
    return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(opened));
}

XTestKeyboard::~XTestKeyboard() { XCloseDisplay(display(m_display)); }

// Times grow from `startMs` by `gapMs`: "abc" with 100 and 50 gives steps at 100, 150 and 200 ms.
// An empty text gives no steps.
std::vector<XTestKeyboard::Step> XTestKeyboard::typing(const std::string& text, int startMs, int gapMs) {
    std::vector<Step> steps;
    int at = startMs;
    for (char c : text) {
        steps.push_back(Step{Step::Kind::key, c, 0, 0, at});
        at += gapMs;
    }
    return steps;
}

namespace {

// A client message of 32-bit data about `window`, sent to `to` as a window manager or a taskbar sends it.
void sendClientMessage(Display* d, Window window, const char* type, long first, Window to, long mask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, type, False);
    // Format 32 makes Xlib read the data as longs, hence data.l below; the entries not set stay 0
    // from the initialiser.
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, to, False, mask, &event);
    XSync(d, False);
}

}  // namespace

// With an empty event mask X delivers the message to the client that created the window. It is
// only a request: the window may still be there on return.
void XTestKeyboard::askToClose(unsigned long window) {
    Display* d = display(m_display);
    sendClientMessage(d, Window(window), "WM_PROTOCOLS", long(XInternAtom(d, "WM_DELETE_WINDOW", False)),
                      Window(window), NoEventMask);
}

// The window must be viewable, or the server answers with a BadMatch error.
void XTestKeyboard::focus(unsigned long window) {
    Display* d = display(m_display);
    XSetInputFocus(d, Window(window), RevertToParent, CurrentTime);
    XSync(d, False);
}

namespace {

// ICCCM's WM_STATE values.
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

void setWmState(Display* d, Window window, long state) {
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    // Format 32 property data is an array of C longs even where a long has 64 bits. The second
    // element is the icon window, here none.
    const long data[2] = {state, long(None)};
    XChangeProperty(d, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
}

}  // namespace

// The state is written before the unmap, so a client that reads WM_STATE on its UnmapNotify
// already finds Iconic.
void XTestKeyboard::iconify(unsigned long window) {
    Display* d = display(m_display);
    setWmState(d, Window(window), kIconicState);
    XUnmapWindow(d, Window(window));
    XSync(d, False);
}

void XTestKeyboard::restore(unsigned long window) {
    Display* d = display(m_display);
    XMapWindow(d, Window(window));
    setWmState(d, Window(window), kNormalState);
    XSync(d, False);
}

// XIconifyWindow only sends a message to the root window; a window manager has to be running to
// act on it, and does so in its own time.
void XTestKeyboard::askToMinimise(unsigned long window) {
    Display* d = display(m_display);
    XIconifyWindow(d, Window(window), DefaultScreen(d));
    XSync(d, False);
}

void XTestKeyboard::askToActivate(unsigned long window) {
    Display* d = display(m_display);
    // Source 2: from a pager or taskbar, the person's choice.
    sendClientMessage(d, Window(window), "_NET_ACTIVE_WINDOW", 2, DefaultRootWindow(d),
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

// Looks at the root's direct children only, skips those not viewable, and compares the whole title
// exactly.
std::vector<unsigned long> XTestKeyboard::windowsTitled(const std::string& title) {
    Display* d = display(m_display);
    std::vector<unsigned long> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name) found.push_back(children[i]);
            XFree(name);
        }
    }
    // Xlib allocated the list, and leaves it null when there are no children. The ids copied into
    // `found` stay usable.
    if (children) XFree(children);
    return found;
}

unsigned long XTestKeyboard::topmostWindow() {
    Display* d = display(m_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    // The root's children come bottom first.
    unsigned long top = 0;
    // `i` runs one above the index, so the unsigned counter ends at 0 without wrapping and an
    // empty list is never entered. With children A, B, C and C an override-redirect window such as
    // a menu, the result is B.
    for (unsigned int i = count; i > 0 && top == 0; --i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, children[i - 1], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect)
            top = children[i - 1];
    }
    if (children) XFree(children);
    return top;
}

// Step times count from one common start, so a late step does not delay the rest: after steps at 0
// and 50 ms, one at 100 still goes out at 100. Steps should be in time order, as one whose time
// has passed is sent at once.
bool XTestKeyboard::play(const std::vector<Step>& steps) {
    Display* d = display(m_display);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
    const auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(step.atMs));
        if (step.kind == Step::Kind::click || step.kind == Step::Kind::rightClick
            || step.kind == Step::Kind::wheelDown) {
            // X's button 5 is the wheel turned towards the person.
            const unsigned int button = step.kind == Step::Kind::click ? 1
                : step.kind == Step::Kind::rightClick ? 3 : 5;
            // XTest buttons act wherever the pointer is, so it has to move first; -1 means the
            // screen it is on now.
            XTestFakeMotionEvent(d, -1, step.x, step.y, CurrentTime);
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
            // Xlib buffers requests; without the flush this step could wait in the buffer through
            // the next sleep.
            XFlush(d);
            continue;
        }
        // Printable ASCII keysyms are the characters' own codes.
        KeySym sym = KeySym(static_cast<unsigned char>(step.character));
        // These control codes differ from the keysyms of their keys: kReturn is 0x0D, XK_Return is
        // 0xFF0D.
        switch (step.character) {
        case kEscape: sym = XK_Escape; break;
        case kReturn: sym = XK_Return; break;
        case kUp: sym = XK_Up; break;
        case kDelete: sym = XK_Delete; break;
        default: break;
        }
        const KeyCode code = XKeysymToKeycode(d, sym);
        // Stops at once; the steps before this one have already been sent.
        if (code == 0) return false;
        // Compares with what the key gives unmodified: the key for 'A' gives 'a', so Shift is
        // needed, while for 'a' or Return it is not.
        const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        const KeyCode held = step.kind == Step::Kind::chord ? control : step.kind == Step::Kind::altChord ? alt : 0;
        // Modifiers go down before the key and come up after it in reverse order; one left down
        // would change the steps that follow.
        if (held) XTestFakeKeyEvent(d, held, True, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        if (held) XTestFakeKeyEvent(d, held, False, CurrentTime);
        XFlush(d);
    }
    XSync(d, False);
    return true;
}

}  // namespace appflow
