/*
 * Answers whether a screen reader runs and whether animations are off, and passes announcements
 * and screen changes to Qt's accessibility layer. Both answers come from one shared State, which
 * D-Bus replies and change signals fill in later from the event loop, so a query returns what is
 * known at that moment. The first query starts the asking, and a test override takes precedence
 * over the desktop's value. Changes to the screen reader answer go through one function that
 * compares old and new before telling the watchers. Posts are recorded first and then spoken or
 * sent as events, so the record fills even when no reader is active.
 */
#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPair>
#include <QVariantMap>
#include <QTimer>
#include <QWidget>

namespace {

constexpr qsizetype kMaxPosts = 100;

// The desktop's answers and the overrides are kept apart, so clearing an override brings back the
// latest desktop value, including changes that arrived while it was set.
struct State {
    std::optional<bool> screenReaderOverride;
    std::optional<bool> reduceMotionOverride;
    bool animationsDisabled = false;
    bool portalAsked = false;
    bool screenReaderEnabled = false;
    bool screenReaderAsked = false;
    QList<QPair<QPointer<QObject>, std::function<void(bool)>>> screenReaderWatchers;
    QList<Accessibility::Post> posts;
};

State& state() {
    static State s;
    return s;
}

// Drops from the front once the limit is passed: the 101st post removes the first, leaving 100
// with the newest last.
void record(Accessibility::PostKind kind, const QString& text, QObject* target) {
    auto& posts = state().posts;
    posts.append({kind, text, target});
    if (posts.size() > kMaxPosts) posts.remove(0, posts.size() - kMaxPosts);
}

// The portal wraps the value once more in older versions of its Read call.
bool animationsOff(const QVariant& value) {
    // Unwraps as many layers as there are: a variant holding a variant holding false ends as
    // false, so the result is true. A value that is not a bool counts as animations being on.
    QVariant v = value;
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.typeId() == QMetaType::Bool && !v.toBool();
}

class PortalListener : public QObject {
    Q_OBJECT
public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
            state().animationsDisabled = animationsOff(value.variant());
    }
};

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");

void askPortalOnce() {
    State& s = state();
    // Without an application object nothing is marked as asked, so a later call tries again. Once
    // the flag is set there is no second try, even when the session bus turns out to be
    // unconnected.
    if (s.portalAsked || !qApp) return;
    s.portalAsked = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* listener = new PortalListener;
    // The application owns the listener, and the listener owns the pending call below, so both end
    // with the application.
    listener->setParent(qApp);
    // Subscribed before the value is read, so that a change made while the Read call is under way
    // is not missed.
    bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                       QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        // An error or the 2 second timeout leaves the last known value in place, which is false at
        // the start.
        if (!reply.isError()) state().animationsDisabled = animationsOff(reply.value().variant());
        w->deleteLater();
    });
}

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kA11yStatus = QStringLiteral("org.a11y.Status");
const QString kScreenReaderEnabled = QStringLiteral("ScreenReaderEnabled");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

bool screenReaderRunning() {
    const State& s = state();
    return s.screenReaderOverride.value_or(s.screenReaderEnabled);
}

// The caller takes `before` ahead of its change to the state, since the answer combines two
// fields. With an override of true, the desktop going from false to true gives true both times,
// and nobody is told.
void tellScreenReaderWatchers(bool before) {
    const bool now = screenReaderRunning();
    if (now == before) return;
    auto& watchers = state().screenReaderWatchers;
    watchers.removeIf([](const auto& watcher) { return !watcher.first; });
    // A watcher may add another while being told.
    const auto current = watchers;
    // The context is checked again here because an earlier callback in this loop may have
    // destroyed it; the copied QPointer is then null.
    for (const auto& [context, changed] : current)
        if (context && changed) changed(now);
}

void setScreenReaderEnabled(bool enabled) {
    const bool before = screenReaderRunning();
    state().screenReaderEnabled = enabled;
    tellScreenReaderWatchers(before);
}

// Anything but a bool true, such as an invalid or differently typed value, reads as no screen
// reader.
bool trueValue(const QVariant& value) {
    QVariant v = value;
    while (v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v.typeId() == QMetaType::Bool && v.toBool();
}

void readScreenReaderEnabled(QObject* listener);

class ScreenReaderListener : public QObject {
    Q_OBJECT
public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
        // This signal belongs to the general properties interface and carries the name of the
        // interface whose properties changed, so others must be filtered out.
        if (interface != kA11yStatus) return;
        if (changed.contains(kScreenReaderEnabled)) {
            setScreenReaderEnabled(trueValue(changed.value(kScreenReaderEnabled)));
        } else if (invalidated.contains(kScreenReaderEnabled)) {
            // An invalidated property is announced by name without its value, so the value has to
            // be fetched.
            readScreenReaderEnabled(this);
        }
    }
};

void readScreenReaderEnabled(QObject* listener) {
    QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kPropertiesInterface,
                                                       QStringLiteral("Get"));
    call << kA11yStatus << kScreenReaderEnabled;
    // Starting the accessibility bus for this question alone is pointless: a
    // screen reader runs only with it, and its arrival is watched.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        // Unlike the animation reply, an error here sets the answer to false: a bus that cannot be
        // reached means no reader.
        setScreenReaderEnabled(!reply.isError() && trueValue(reply.value().variant()));
        w->deleteLater();
    });
}

// Asked once; the answer then follows the desktop's change signal, and the
// accessibility bus coming and going.
void askScreenReaderOnce() {
    State& s = state();
    if (s.screenReaderAsked || !qApp) return;
    s.screenReaderAsked = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* listener = new ScreenReaderListener;
    listener->setParent(qApp);
    // The signal and the service watcher are set up before the first read, so a change during that
    // read still arrives.
    bus.connect(kA11yService, kA11yPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), listener,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    auto* services = new QDBusServiceWatcher(kA11yService, bus,
                                             QDBusServiceWatcher::WatchForRegistration |
                                                 QDBusServiceWatcher::WatchForUnregistration,
                                             listener);
    // A newly arrived bus may already have a reader enabled, so it is asked afresh. When it
    // leaves, no signal can correct the old answer, so it is set to false directly.
    QObject::connect(services, &QDBusServiceWatcher::serviceRegistered, listener,
                     [listener] { readScreenReaderEnabled(listener); });
    QObject::connect(services, &QDBusServiceWatcher::serviceUnregistered, listener,
                     [] { setScreenReaderEnabled(false); });
    readScreenReaderEnabled(listener);
}

// Long enough for a reader to read the announcer's name after the event.
constexpr int kAnnouncementSpokenMs = 3000;

// Qt 6.4 has no announcement event. Each announcement is an invisible,
// unfocusable child of the window whose name is the text to say; its name
// change and an alert tell the reader without moving focus or touching the
// names of real controls. The bridge's event names only the object, so a
// reader asks the name later: each text keeps a node of its own, or one said
// right after another would be read in its place.
void speak(const QString& text) {
    // With no active accessibility client or no active window the text is dropped, not queued; the
    // callers have already recorded it.
    if (!QAccessible::isActive()) return;
    QWidget* window = QApplication::activeWindow();
    if (!window) return;
    auto* widget = new QWidget(window);
    widget->setObjectName(QStringLiteral("accessibilityAnnouncer"));
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setGeometry(0, 0, 1, 1);
    // Put beneath its siblings, so that the shown 1 by 1 widget does not cover a real control in
    // the window's corner.
    widget->lower();
    widget->show();
    // Tells the reader of the name change itself.
    widget->setAccessibleName(text);
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // Once said, the words leave the tree: a reader walking it later must
    // not find an old "Try again in 1 second" there.
    QTimer::singleShot(kAnnouncementSpokenMs, widget, &QObject::deleteLater);
}

}  // namespace

bool Accessibility::isScreenReaderRunning() {
    askScreenReaderOnce();
    return screenReaderRunning();
}

// The callback is not run with the current answer; a caller that needs it asks
// isScreenReaderRunning(). Entries whose context is gone stay in the list until the next change
// removes them.
void Accessibility::watchScreenReader(QObject* context, std::function<void(bool)> changed) {
    askScreenReaderOnce();
    state().screenReaderWatchers.append({QPointer<QObject>(context), std::move(changed)});
}

bool Accessibility::isReduceMotionEnabled() {
    // A set override returns before the portal is asked, so no D-Bus call is made. Without one,
    // the first call normally returns false, because the reply is handled later by the event loop.
    if (state().reduceMotionOverride) return *state().reduceMotionOverride;
    askPortalOnce();
    return state().animationsDisabled;
}

void Accessibility::announce(const QString& text) {
    record(PostKind::Announcement, text, nullptr);
    speak(text);
}

// A null target is recorded but sends no event. Otherwise a focus event is reported to the reader;
// keyboard focus itself is not moved here.
void Accessibility::postScreenChanged(QObject* target) {
    record(PostKind::ScreenChanged, {}, target);
    if (!QAccessible::isActive() || !target) return;
    QAccessibleEvent event(target, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void Accessibility::postScreenChanged(const QString& text) {
    record(PostKind::ScreenChanged, text, nullptr);
    speak(text);
}

// Reports that the target's children were rearranged, which unlike the screen change does not
// report a new focus.
void Accessibility::postLayoutChanged(QObject* target) {
    record(PostKind::LayoutChanged, {}, target);
    if (!QAccessible::isActive() || !target) return;
    QAccessibleEvent event(target, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void Accessibility::postLayoutChanged(const QString& text) {
    record(PostKind::LayoutChanged, text, nullptr);
    speak(text);
}

QList<Accessibility::Post> Accessibility::posts() { return state().posts; }

void Accessibility::clearPosts() { state().posts.clear(); }

// Watchers hear of an override as they would of a real change. If the desktop says true, setting
// false tells them false, and clearing it tells them true again.
void Accessibility::setScreenReaderRunningOverride(std::optional<bool> running) {
    const bool before = screenReaderRunning();
    state().screenReaderOverride = running;
    tellScreenReaderWatchers(before);
}

void Accessibility::setReduceMotionOverride(std::optional<bool> reduce) { state().reduceMotionOverride = reduce; }

#include "Accessibility.moc"
