#pragma once

// Small helpers for the screen tests: running the event loop and readable
// failure messages for Qt strings.

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <ostream>

// Lets queued calls and deferred deletions run.
inline void pumpEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
