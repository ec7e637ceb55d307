#pragma once

#include "platform/NotificationCenter.h"
#include "platform/WatchLink.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class WatchCompanionServer;

// The application delegate: the one instance main() makes, reached through
// shared(). Runs the launch checks and the launch completion, keeps the 30 s
// activity heartbeat, parks a new-entry request from outside until the
// timeline takes it, and passes menu-bar rebuild requests to the menu bar.
// Main thread, except where a member says otherwise.
class AppDelegate : public QObject, public NotificationCenterDelegate, public WatchLink::Delegate {
    Q_OBJECT
public:
    static constexpr int kHeartbeatIntervalMs = 30000;

    // The first one made becomes shared(); it also sends the platform
    // layers' log lines to the diagnostics log.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The instance, none before main() made it and after it is gone. Any thread.
    static AppDelegate* shared();

    // Before the window exists: how did the previous run end, the banner,
    // this run marked active, the watch link activated. Always true.
    bool willFinishLaunching();
    // After: analytics, notifications, log trimming, file protection, the
    // heartbeat. Always true.
    bool didFinishLaunching();

    // The heartbeat timer runs while the application is active. Starting it
    // when it runs does nothing, so there is never a second one.
    bool isHeartbeatRunning() const { return m_heartbeat.isActive(); }
    void startHeartbeatIfNeeded();
    void stopHeartbeat();
    const QTimer& heartbeatTimer() const { return m_heartbeat; }
    // One beat (the timer's target; becoming active also runs it at once).
    Q_INVOKABLE virtual void updateAppActivityGivenActive();
    // The dark-mode decision the heartbeat last applied; none before the first
    // beat outside safe mode.
    std::optional<bool> darkModeState() const { return m_darkModeState; }

    // Asks for the menu bar to be rebuilt: one queued call to the handler for
    // any number of requests made before it runs. Any thread.
    void setNeedsMenuRebuild();
    // Installed by the menu bar; none turns the requests into nothing.
    void setMenuRebuildHandler(std::function<void()> handler);

    // The menu commands. Each checks its condition when it runs; while locked
    // only the settings (which then say why not) and the lock do anything.
    void kbOpenSettings();
    void kbNewEntry();
    void kbDelEntry();
    void kbFullRefresh();
    void kbRefreshSelected();
    void kbLockApp();
    // The loaded journal is set and is the current journal.
    static bool isCurrentJournalLoaded();
    // A new entry in the loaded journal, selected; nothing under a filter or
    // when another journal is current. Also the toolbar's "Add Entry".
    static void createAndSelectEntry();
    // Locks, then shows the passcode screen (or unlocks at once without a
    // passcode). Also the toolbar's "Lock App".
    static void lockApp();

    // A new entry asked for from outside, waiting for the timeline.
    const std::optional<QVariantMap>& pendingNewEntryMetadata() const { return m_pendingNewEntryMetadata; }
    void setPendingNewEntryMetadata(std::optional<QVariantMap> metadata);
    // Returns the parked request and clears it.
    std::optional<QVariantMap> takePendingNewEntryMetadata();

    Window* window() const { return m_window; }
    void setWindow(Window* window) { m_window = window; }

    // Logs, then runs the reminder scheduler on a later turn of the event
    // loop; the completion follows on the main thread. Any thread.
    static void scheduleNotifications(std::function<void(bool)> completion = {});

    // Reminder actions: "Create New Entry" parks a new-entry request and
    // reopens the journal; other answers only complete.
    void didReceiveNotificationResponse(const NotificationResponse& response,
                                        std::function<void()> completionHandler) override;

    // The quick action ("ADD_ENTRY_ACTION": `penmoor --new-entry`, the
    // desktop action "New Entry"). True when the type was handled.
    static const QString addEntryActionType;
    bool performQuickAction(const QString& type);
    // Hands a parked request on. With a journal open, the screens over it
    // close and its timeline takes the request (newEntryRequestParked).
    // Otherwise the screens over the launch screen close and the launch
    // sequence opens a journal, whose timeline takes it. While locked nothing
    // moves: the request waits for the unlock.
    void reopenJournal();

    // The application's life cycle, as the window's monitor reports it.
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // The watch link's calls, answered by the watch companion server; a link
    // that stops serving is activated again at once.
    void activationDidComplete(WatchLink::ActivationState state, const std::optional<QString>& error) override;
    void didDeactivate() override;
    void didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler replyHandler) override;
    void didFinishUserInfoTransfer(WatchLink::TransferId id, const std::optional<QString>& error) override;
    WatchCompanionServer& watchCompanionServer() const { return *m_watchCompanionServer; }

    // The time a parked request carries, in seconds since 1970 (tests set a clock).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    double now() const;

signals:
    // A request waits and a journal is open: its timeline makes the entry.
    void newEntryRequestParked();

private:
    void runMenuRebuild();

    QTimer m_heartbeat;
    std::optional<bool> m_darkModeState;
    std::optional<QVariantMap> m_pendingNewEntryMetadata;
    QPointer<Window> m_window;
    std::function<void()> m_menuRebuildHandler;
    std::atomic<bool> m_menuRebuildQueued{false};
    std::function<double()> m_clock;
    std::unique_ptr<WatchCompanionServer> m_watchCompanionServer;
};
