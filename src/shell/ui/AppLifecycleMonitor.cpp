/*
 * Reduces Qt's application states and the main window's events to four guarded transitions plus
 * one ending. The public inputs and the event filter call the private steps, and each step
 * compares its flag, flips it and then calls the shared delegate, so repeated reports cause no
 * second call. Once m_terminated is set, every step returns early.
 */
#include "shell/ui/AppLifecycleMonitor.h"

#include "shell/ui/AppDelegate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace {
// The QPointer turns null when the monitor is destroyed, so current() never returns a dangling
// pointer. A newer monitor replaces an older one.
QPointer<AppLifecycleMonitor>& currentMonitor() {
    static QPointer<AppLifecycleMonitor> monitor;
    return monitor;
}
}  // namespace

AppLifecycleMonitor::AppLifecycleMonitor(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {
    currentMonitor() = this;
    if (m_window) {
        m_window->installEventFilter(this);
        // Records the starting state so the first event is compared with the truth: a window not
        // yet shown starts as false, and its first Show counts as a change.
        m_windowOnScreen = m_window->isVisible() && !m_window->isMinimized();
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycleMonitor::applicationStateChanged);
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &AppLifecycleMonitor::aboutToQuit);
}

AppLifecycleMonitor::~AppLifecycleMonitor() {
    // The window may be destroyed first; the QPointer is then null and there is no filter left to
    // remove.
    if (m_window) m_window->removeEventFilter(this);
}

AppLifecycleMonitor* AppLifecycleMonitor::current() { return currentMonitor(); }

void AppLifecycleMonitor::applicationStateChanged(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: becomeActive(); break;
    case Qt::ApplicationInactive: resignActive(); break;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        // Both steps check their flags, so Hidden arriving after Inactive skips the first and only
        // enters the background.
        resignActive();
        enterBackground();
        break;
    }
}

void AppLifecycleMonitor::windowOnScreenChanged(bool onScreen) {
    m_windowOnScreen = onScreen;
    if (onScreen) {
        // Coming back on screen only ends the background; becoming active is left to
        // applicationStateChanged().
        enterForeground();
    } else {
        resignActive();
        enterBackground();
    }
}

void AppLifecycleMonitor::aboutToQuit() {
    // Closing the window and Qt's own signal can both arrive. The flag is set before the handler
    // runs, so the second one finds it and leaves.
    if (m_terminated) return;
    m_terminated = true;
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->applicationWillTerminate();
}

bool AppLifecycleMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && !m_terminated) {
        switch (event->type()) {
        case QEvent::Close:
            // Closing the one main window ends Penmoor (also when quitting closes it):
            // the end comes first, so the hiding that follows is no trip to the background.
            aboutToQuit();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: {
            const bool onScreen = m_window->isVisible() && !m_window->isMinimized();
            // Many state changes do not alter visibility: maximising leaves the window visible and
            // not minimised, so true equals true and nothing is sent.
            if (onScreen != m_windowOnScreen) windowOnScreenChanged(onScreen);
            break;
        }
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycleMonitor::becomeActive() {
    if (m_terminated) return;
    // A window still minimised or hidden is not brought back by focus alone.
    if (m_background && m_window && !m_windowOnScreen) return;
    // Does nothing unless in the background, and runs first so that the delegate hears of the
    // foreground before it hears of becoming active.
    enterForeground();
    if (m_active) return;
    m_active = true;
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->applicationDidBecomeActive();
}

void AppLifecycleMonitor::resignActive() {
    if (!m_active || m_terminated) return;
    m_active = false;
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->applicationWillResignActive();
}

void AppLifecycleMonitor::enterBackground() {
    if (m_background || m_terminated) return;
    // Set before the delegate is called, so code it reaches that asks isInBackground() already
    // gets the new answer.
    m_background = true;
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->applicationDidEnterBackground();
}

void AppLifecycleMonitor::enterForeground() {
    if (!m_background || m_terminated) return;
    m_background = false;
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->applicationWillEnterForeground();
}
