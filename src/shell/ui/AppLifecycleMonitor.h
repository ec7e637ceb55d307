#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Turns what Qt reports about the application and its main window into the
// application delegate's life-cycle handlers, each once per transition and in
// order: becoming inactive before entering the background, entering the
// foreground before becoming active.
//
//   state becomes Qt::ApplicationActive            -> becoming active
//   state leaves Qt::ApplicationActive             -> becoming inactive
//   window minimised or hidden, or the state
//   becomes ApplicationHidden / ApplicationSuspended -> entering the background
//   window shown or restored again                 -> entering the foreground
//   QCoreApplication::aboutToQuit, or the window
//   closed                                         -> terminating
//
// The handlers run on AppDelegate::shared(); with none, events are dropped.
// Main thread.
class AppLifecycleMonitor : public QObject {
    Q_OBJECT
public:
    // Watches the application and the window (which may be none).
    explicit AppLifecycleMonitor(QWidget* window, QObject* parent = nullptr);
    ~AppLifecycleMonitor() override;

    // The monitor of the main window; none before one is made.
    static AppLifecycleMonitor* current();

    bool isActive() const { return m_active; }
    bool isInBackground() const { return m_background; }

    // The inputs, also for driving the monitor directly.
    void applicationStateChanged(Qt::ApplicationState state);
    void windowOnScreenChanged(bool onScreen);
    void aboutToQuit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();

    QPointer<QWidget> m_window;
    bool m_active = false;
    bool m_background = false;
    bool m_windowOnScreen = false;
    bool m_terminated = false;
};
