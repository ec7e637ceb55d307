#pragma once

// Small helpers for the screen tests: running the event loop and readable
// failure messages for Qt strings.

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Lets queued calls and deferred deletions run.
inline void pumpEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop until the condition holds or the time is up; the time
// is generous, for a machine loaded with other work.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

