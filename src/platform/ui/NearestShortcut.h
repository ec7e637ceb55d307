#pragma once

#include <QObject>

class QAction;
class QKeySequence;

// A key two actions in reach both hold (Escape for a screen's own Close and
// for the stack or sheet around it) runs the one nearest the keyboard focus:
// the innermost screen's, as a person expects. Qt alone runs neither.
// Main thread.
class NearestShortcut : public QObject {
    Q_OBJECT
public:
    // Once for the program; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    using QObject::QObject;
    // The enabled action holding `key` on the focus widget or the nearest of
    // its parents, or null.
    static QAction* nearestTo(const QKeySequence& key);
};
