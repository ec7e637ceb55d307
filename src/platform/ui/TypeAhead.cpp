#include "TypeAhead.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

// Qt's own entry for a key as the window system reports it (the one its test
// library drives): shortcuts first, then the window's keyboard focus, at once.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text, bool autoRepeat, ushort count);

TypeAhead::TypeAhead() {
    m_giveBackTimer.setSingleShot(true);
    m_giveBackTimer.setInterval(kGiveBackMs);
    connect(&m_giveBackTimer, &QTimer::timeout, this, &TypeAhead::giveBack);
}

TypeAhead& TypeAhead::instance() {
    static TypeAhead typeAhead;
    static const bool installed = [] {
        QCoreApplication::instance()->installEventFilter(&typeAhead);
        return true;
    }();
    (void)installed;
    return typeAhead;
}

void TypeAhead::hold() {
    if (!QCoreApplication::instance()) return;
    TypeAhead& self = instance();
    self.m_holding = true;
    self.m_giveBackTimer.start();
}

void TypeAhead::release() {
    if (!QCoreApplication::instance()) return;
    TypeAhead& self = instance();
    if (!self.m_holding || self.m_releaseQueued) return;
    self.m_releaseQueued = true;
    QMetaObject::invokeMethod(&self, &TypeAhead::giveBack, Qt::QueuedConnection);
}

bool TypeAhead::holding() { return QCoreApplication::instance() && instance().m_holding; }

int TypeAhead::heldCount() { return QCoreApplication::instance() ? int(instance().m_held.size()) : 0; }

void TypeAhead::giveBack() {
    m_releaseQueued = false;
    m_holding = false;
    m_giveBackTimer.stop();
    // A shortcut given back may start a new hold: the keys after it wait again.
    while (!m_held.isEmpty() && !m_holding) {
        const Key key = m_held.takeFirst();
        if (!key.window) continue;
        m_replaying = true;
        qt_handleKeyEvent(key.window, key.type, key.key, key.modifiers, key.text, key.autoRepeat, key.count);
        m_replaying = false;
    }
}

bool TypeAhead::eventFilter(QObject* receiver, QEvent* event) {
    if (!m_holding || m_replaying) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken as overridden: the key comes as a key press, is kept, and its
        // shortcut runs when it is given back.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!event->spontaneous()) return false;
        QWindow* window = qobject_cast<QWindow*>(receiver);
        if (!window && receiver->isWidgetType()) window = static_cast<QWidget*>(receiver)->window()->windowHandle();
        if (!window) window = QGuiApplication::focusWindow();
        if (!window) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        m_held.append(Key{window, event->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                          ushort(key->count())});
        return true;
    }
    default:
        return false;
    }
}
