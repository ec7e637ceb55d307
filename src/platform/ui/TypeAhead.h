#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWindow>

// Keys typed while a new text field is on its way wait for it, however soon
// they come: from hold() until release() every key of the program's windows
// is kept, in order, shortcuts included (a shortcut must not run ahead of the
// keys typed before it). release() gives them to the windows again as the
// window system does, so each goes where the keyboard is by then and a
// shortcut among them runs in its turn; a hold that one of them starts keeps
// the rest. A hold that nothing releases gives its keys back after
// kGiveBackMs. Main thread.
class TypeAhead : public QObject {
    Q_OBJECT
public:
    static constexpr int kGiveBackMs = 5000;

    // Keys from now on wait; a hold already on runs on from now.
    static void hold();
    // The keys kept go out on the next turn of the event loop, after what
    // this turn set up (the keyboard given to a field).
    static void release();
    static bool holding();
    // Keys kept and not yet given back.
    static int heldCount();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Key {
        QPointer<QWindow> window;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        ushort count;
    };

    TypeAhead();
    static TypeAhead& instance();
    void giveBack();

    QList<Key> m_held;
    QTimer m_giveBackTimer;
    bool m_holding = false;
    bool m_releaseQueued = false;
    bool m_replaying = false;
};
