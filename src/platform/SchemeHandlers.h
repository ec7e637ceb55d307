#pragma once

#include <QString>

#include <functional>

class QObject;

// Which URL schemes the desktop has a program for, by
// "xdg-mime query default x-scheme-handler/<scheme>".
namespace SchemeHandlers {

// Asked once per scheme and run (at most 1 s, on the calling thread); the
// answer does not change while the program runs. Main thread.
bool hasHandler(const QString& scheme);

// Asked anew without waiting: the answer comes on the main thread while
// context lives; a query that has not answered within limitMs (when one is
// given) counts as no program. Main thread.
void askHandler(const QString& scheme, QObject* context, std::function<void(bool found)> answer, int limitMs = -1);

}  // namespace SchemeHandlers
