#pragma once

#include <functional>

class QWidget;

// Screens taken out of every reach for a while, such as those a lock screen
// covers. A sealed screen is disabled, so no key, shortcut or click reaches
// it, and assistive technology sees it and everything in it only as hidden,
// disabled and empty: no text, no children, no actions. Interfaces handed out
// before the seal stop answering, so a client that kept one learns nothing.
//
// The owner of the rule (the lock service) says which screens are sealed; the
// presentation stacks ask it whenever their screens change, and the owner
// calls apply() when its own state changes. Main thread.
class SealedScreens {
public:
    // Whether a screen of a presentation stack (a window's or a sheet's) is sealed now.
    using Rule = std::function<bool(QWidget* screen)>;

    SealedScreens() = delete;

    // Replaces the rule (none: nothing is sealed) and applies it everywhere.
    static void setRule(Rule rule);
    // Applies the rule to the screens of every presentation stack.
    static void apply();
    // Seals a whole window apart from the rule (a dialog hidden beneath a
    // screen that covers its window), or lifts that seal.
    static void sealWindow(QWidget* window, bool sealed);
    // The widget, or a screen or window it sits in, is sealed.
    static bool isSealed(const QWidget* widget);
};
