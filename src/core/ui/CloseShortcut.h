#pragma once

#include <QString>

#include <functional>

class QAction;
class ViewController;

// Escape and Ctrl+W on a screen shown in a stack of its own: the shortcut
// belongs to the stack (or the screen without one), so it works wherever the
// focus is in that stack; a screen pushed on top that has its own Close on
// Escape closes instead. Returns the action, owned by the screen.
QAction* addCloseShortcut(ViewController* screen, const QString& text, const QString& objectName,
                          std::function<void()> close);
