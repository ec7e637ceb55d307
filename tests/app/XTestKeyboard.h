#pragma once

// A keyboard and a mouse on the X display of $DISPLAY, driven through the X
// server's XTest extension: the program gets the same key and button events
// a person's typing and clicking give it.

#include <memory>
#include <string>
#include <vector>

namespace appflow {

class XTestKeyboard {
public:
    static constexpr char kEscape = '\x1b';
    static constexpr char kReturn = '\r';
    static constexpr char kUp = '\x1e';
    static constexpr char kDelete = '\x7f';

    // One step: a click (left or right button) or a wheel notch at a point of the screen, or a key (with Control
    // held for a chord, Alt for an Alt chord); sent `atMs` after the first step.
    struct Step {
        enum class Kind { key, chord, altChord, click, rightClick, wheelDown } kind = Kind::key;
        char character = 0;  // printable ASCII: the key that types it, Shift when it needs Shift; or kEscape, kReturn, kUp, kDelete
        int x = 0, y = 0;    // click, rightClick, wheelDown (one notch of the wheel there)
        int atMs = 0;
    };

    // Null, with the reason, when $DISPLAY has no X server or it lacks XTest.
    static std::unique_ptr<XTestKeyboard> open(std::string* whyNot);
    ~XTestKeyboard();

    // Sends the steps on their times (blocking; for a thread of its own);
    // false when a character has no key in the display's keymap.
    bool play(const std::vector<Step>& steps);

    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void askToClose(unsigned long window);
    // Gives the window the keyboard, as a window manager does on a click.
    void focus(unsigned long window);
    // Minimises the window and brings it back as a window manager does: its
    // WM_STATE says Iconic (then Normal) and it is unmapped (then mapped).
    void iconify(unsigned long window);
    void restore(unsigned long window);
    // The same through a window manager that runs: asked as a taskbar asks it.
    void askToMinimise(unsigned long window);
    void askToActivate(unsigned long window);
    // The top-level windows on show whose title is `title`, of any client.
    std::vector<unsigned long> windowsTitled(const std::string& title);
    // The top-level window on show that is highest in the X server's
    // stacking order, the one a person sees in front; 0 when none shows.
    unsigned long topmostWindow();

    // Steps typing `text` one key every `gapMs`, the first at `startMs`.
    static std::vector<Step> typing(const std::string& text, int startMs, int gapMs);

private:
    explicit XTestKeyboard(void* display) : m_display(display) {}
    void* m_display;
};

}  // namespace appflow
