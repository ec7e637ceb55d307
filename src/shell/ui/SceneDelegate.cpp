/*
 * Builds the main window on first demand and brings it forward when asked. Activation goes through
 * the same building step, so a message that arrives before the window exists creates it first. The
 * application delegate gets the window and carries out the quick action.
 */
#include "shell/ui/SceneDelegate.h"

#include "core/Log.h"
#include "platform/LaunchFeedback.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/SingleInstance.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/AppLifecycleMonitor.h"
#include "shell/ui/MainMenuBar.h"
#include "shell/ui/ShellStoryboard.h"

#include <QApplication>

SceneDelegate::SceneDelegate(QObject* parent) : QObject(parent) {}

SceneDelegate::~SceneDelegate() {
    // The monitor was built on the window, so it goes first. The window is held by a guarded
    // pointer, which reads null if it was already destroyed, and deleting null does nothing.
    delete m_monitor;
    delete m_window.data();
}

Window* SceneDelegate::connectScene() {
    if (m_window) return m_window;
    m_window = new Window;
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QApplication::applicationDisplayName());
    m_window->setMinimumSize(minimumWindowSize);
    m_window->resize(QSize(1100, 760).expandedTo(minimumWindowSize));
    if (ViewController* root = Storyboard(ShellStoryboard::name).instantiateInitialViewController()) {
        m_window->setRootViewController(root);
    } else {
        print(QStringLiteral("No initial screen is registered; the window stays empty."));
    }
    // The delegate knows the window before the monitor that reports on it is made.
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->setWindow(m_window);
    new MainMenuBar(m_window);
    m_monitor = new AppLifecycleMonitor(m_window);
    return m_window;
}

void SceneDelegate::activateWindow() {
    // What is modal over the window comes up with it: raised alone, the
    // window would hide a notice that still holds the keyboard.
    connectScene()->bringToFront();
}

void SceneDelegate::handleInstanceMessage(const QString& message, const QString& startupId,
                                          const QString& activationToken) {
    const LaunchFeedback::Launch launch{startupId, activationToken};
    // The order matters: the token has to be in place before the window asks to be activated, and
    // the launch is completed only once that has been requested.
    LaunchFeedback::prepareActivation(launch);
    activateWindow();
    LaunchFeedback::complete(launch, m_window ? m_window->windowHandle() : nullptr);
    // Any other message ends with the window raised.
    if (message == SingleInstance::newEntryMessage) {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->performQuickAction(AppDelegate::addEntryActionType);
    }
}
