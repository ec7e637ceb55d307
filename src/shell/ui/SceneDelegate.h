#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class AppLifecycleMonitor;
class Window;

// Sets up Penmoor's one main window: its root is the initial screen of
// "MainV3" (the launch screen), and a life-cycle monitor reports the window's
// and the application's changes to the application delegate. A second start
// of the program raises this window instead of opening another. Main thread.
class SceneDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr QSize minimumWindowSize{360, 640};

    explicit SceneDelegate(QObject* parent = nullptr);
    ~SceneDelegate() override;

    // Makes the window (once; later calls return it) without showing it.
    Window* connectScene();
    Window* window() const { return m_window; }
    AppLifecycleMonitor* monitor() const { return m_monitor; }

    // Shows the window, restores it when minimised, raises and activates it.
    void activateWindow();
    // A message of a later start: "activate", or "new-entry" (activate, then
    // the new-entry quick action). The window comes forward with that start's
    // activation token and ends the desktop's busy feedback of its launch ID.
    void handleInstanceMessage(const QString& message, const QString& startupId = QString(),
                               const QString& activationToken = QString());

private:
    QPointer<Window> m_window;
    AppLifecycleMonitor* m_monitor = nullptr;
};
