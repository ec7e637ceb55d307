/*
 * Carries the application object from launch to teardown. The first instance built takes the
 * shared slot and the platform log sink, and the two launch steps then register it with the watch
 * link and the notification centre. The watch link's callbacks pass straight to the companion
 * server made in the constructor, which reaches lock state, reminders and the open journal through
 * the functions given to it there. Menu rebuilds and reminder runs are queued to the event loop
 * rather than run in the caller, and a new-entry request is parked until it is taken.
 */
#include "shell/ui/AppDelegate.h"

#include "core/Log.h"
#include "core/ThemesV3.h"
#include "entrystore/DataProtection.h"
#include "platform/Analytics.h"
#include "platform/PlatformLog.h"
#include "platform/ui/TypeAhead.h"
#include "platform/ui/Window.h"
#include "shell/AppActivityHeartbeat.h"
#include "shell/LaunchChecks.h"
#include "shell/OpenJournalModel.h"
#include "shell/ReminderScheduler.h"
#include "shell/WatchCompanionServer.h"
#include "shell/ui/AppLifecycleMonitor.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
// Atomic because shared() may be called on another thread while an instance is being made or
// destroyed.
std::atomic<AppDelegate*> sharedInstance{nullptr};
}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    AppDelegate* none = nullptr;
    // Takes the slot only while it is empty, so a second instance leaves both the first one and
    // its log sink in place.
    if (sharedInstance.compare_exchange_strong(none, this))
        PlatformLog::setSink([](const QString& message) { writeLog(message); });
    m_watchCompanionServer = std::make_unique<WatchCompanionServer>(WatchCompanionServer::Seams{
        [] {
            // The function-local static starts at the first call, so the seconds count from then:
            // 1,500,000,000 ns later it returns 1.5. It is elapsed time, not the time of day.
            static const QElapsedTimer started = [] {
                QElapsedTimer timer;
                timer.start();
                return timer;
            }();
            return double(started.nsecsElapsed()) / 1e9;
        },
        [] { return AppLifecycleMonitor::current() && AppLifecycleMonitor::current()->isInBackground(); },
        [] { scheduleNotifications(); }, [] { OpenJournalModel::refreshAfterOutsideChange(); },
        [] { return VCManager::appLocked(); }});
    m_heartbeat.setInterval(kHeartbeatIntervalMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &AppDelegate::updateAppActivityGivenActive);
}

AppDelegate::~AppDelegate() {
    // Each registration is cleared only if it still points here, so a delegate installed later by
    // something else keeps its place.
    if (NotificationCenter::current().delegate() == this) NotificationCenter::current().setDelegate(nullptr);
    if (WatchLink::defaultLink().delegate() == this) WatchLink::defaultLink().setDelegate(nullptr);
    // A failed exchange writes the slot's value into its first argument, hence the copy of this.
    // Only the instance that holds the slot removes the log sink.
    AppDelegate* self = this;
    if (sharedInstance.compare_exchange_strong(self, nullptr)) PlatformLog::setSink({});
}

AppDelegate* AppDelegate::shared() { return sharedInstance.load(); }

void AppDelegate::activationDidComplete(WatchLink::ActivationState state, const std::optional<QString>& error) {
    m_watchCompanionServer->activationDidComplete(state, error);
}

void AppDelegate::didDeactivate() {
    if (!WatchLink::isSupported()) return;
    WatchLink::defaultLink().setDelegate(this);
    WatchLink::defaultLink().activate();
}

void AppDelegate::didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler replyHandler) {
    m_watchCompanionServer->didReceiveMessage(message, std::move(replyHandler));
}

void AppDelegate::didFinishUserInfoTransfer(WatchLink::TransferId id, const std::optional<QString>& error) {
    m_watchCompanionServer->didFinishUserInfoTransfer(id, error);
}

bool AppDelegate::willFinishLaunching() {
    performLaunchChecks(QCoreApplication::applicationVersion(), applicationBuildNumber());
    if (WatchLink::isSupported()) {
        // The delegate is set before activate(), so the activation's result has somewhere to go.
        WatchLink::defaultLink().setDelegate(this);
        WatchLink::defaultLink().activate();
    }
    // A mismatch is only logged and launching goes on. It means another instance was constructed
    // first and still holds the slot.
    if (shared() != this) print(QStringLiteral("Something is very wrong, App Delegate mismatched!"));
    return true;
}

bool AppDelegate::didFinishLaunching() {
    Analytics::configure();
    NotificationCenter& center = NotificationCenter::current();
    center.setDelegate(this);
    center.setNotificationCategories(
        {NotificationCategory{QStringLiteral("ADD_ENTRY"),
                              {NotificationAction{QStringLiteral("ADD_ENTRY_ACTION"), QStringLiteral("Create New Entry"),
                                                  NotificationAction::Option::foreground}},
                              {},
                              NotificationCategory::Option::customDismissAction}});
    // Restarts the series each time the program opens, as the last reminder promises.
    center.start();
    scheduleNotifications();
    cleanupLogs();
    updateDataProtection(std::nullopt);
    startHeartbeatIfNeeded();
    return true;
}

void AppDelegate::startHeartbeatIfNeeded() {
    // QTimer::start() on a running timer begins the interval anew: called 20 s into a 30 s wait,
    // it would put the beat off to 50 s.
    if (!m_heartbeat.isActive()) m_heartbeat.start();
}

void AppDelegate::stopHeartbeat() { m_heartbeat.stop(); }

void AppDelegate::updateAppActivityGivenActive() {
    appActivityHeartbeat(m_darkModeState, &ThemesV3::shouldUseDarkMode, [] {
        VCManager::applyAppearanceToNavigationControllers(false);
    });
}

void AppDelegate::setNeedsMenuRebuild() {
    // exchange() returns the old value: the first request reads false and queues a run, and later
    // ones read true and leave. Three quick requests therefore give one rebuild.
    if (m_menuRebuildQueued.exchange(true)) return;
    QMetaObject::invokeMethod(this, &AppDelegate::runMenuRebuild, Qt::QueuedConnection);
}

void AppDelegate::runMenuRebuild() {
    // Cleared before the handler runs, so a request made during the rebuild queues another run
    // instead of being lost.
    m_menuRebuildQueued = false;
    if (m_menuRebuildHandler) {
        // The copy keeps the function alive if the handler itself calls setMenuRebuildHandler()
        // while it runs.
        const auto handler = m_menuRebuildHandler;
        handler();
    }
}

void AppDelegate::setMenuRebuildHandler(std::function<void()> handler) { m_menuRebuildHandler = std::move(handler); }

void AppDelegate::setPendingNewEntryMetadata(std::optional<QVariantMap> metadata) {
    // Typing may start before the journal has opened again for the entry;
    // behind the passcode screen the keys are the passcode's.
    if (metadata && !VCManager::appLocked()) TypeAhead::hold();
    m_pendingNewEntryMetadata = std::move(metadata);
}

std::optional<QVariantMap> AppDelegate::takePendingNewEntryMetadata() {
    // Moving out of an optional leaves it engaged, so exchange() is what empties it and keeps one
    // request from being taken twice.
    return std::exchange(m_pendingNewEntryMetadata, std::nullopt);
}

void AppDelegate::scheduleNotifications(std::function<void(bool)> completion) {
    print(QStringLiteral("Attempting to schedule notifications..."), true);
    // This is static and has no delegate to rely on, so the call is queued on the application
    // object, which must already exist.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion = std::move(completion)] { ReminderScheduler::run(completion); },
        Qt::QueuedConnection);
}

void AppDelegate::didReceiveNotificationResponse(const NotificationResponse& response,
                                                 std::function<void()> completionHandler) {
    if (response.actionIdentifier == addEntryActionType) {
        // Parked before reopenJournal(), which may announce the request at once to a timeline that
        // then takes it.
        setPendingNewEntryMetadata(QVariantMap{{QStringLiteral("dateSecFrom1970"), now()}});
        print(QStringLiteral("Notification initiated create entry action"));
        reopenJournal();
    }
    if (completionHandler) completionHandler();
}
