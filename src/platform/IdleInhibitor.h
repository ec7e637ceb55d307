#pragma once

#include <QString>

// Keeps the desktop from blanking the screen or going idle while long work
// that the user watches runs (an export): org.freedesktop.ScreenSaver's
// Inhibit and UnInhibit on the session bus. Holds are counted; the first
// inhibits and the last releases. Without the service (or a session bus) the
// holds still count and one log line says so. Main thread; never waits on
// the bus.
namespace IdleInhibitor {

void acquire(const QString& reason);
void release();
// The holds taken and not released.
int holdCount();

}  // namespace IdleInhibitor
