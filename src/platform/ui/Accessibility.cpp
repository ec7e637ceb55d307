#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QWidget>

namespace {

constexpr qsizetype kMaxPosts = 100;

struct State {
    std::optional<bool> screenReaderOverride;
    std::optional<bool> reduceMotionOverride;
    bool animationsDisabled = false;
    bool portalAsked = false;
    QList<Accessibility::Post> posts;
};

State& state() {
    static State s;
    return s;
}

void record(Accessibility::PostKind kind, const QString& text, QObject* target) {
    auto& posts = state().posts;
    posts.append({kind, text, target});
    if (posts.size() > kMaxPosts) posts.remove(0, posts.size() - kMaxPosts);
}

// The portal wraps the value once more in older versions of its Read call.
bool animationsOff(const QVariant& value) {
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
    if (s.portalAsked || !qApp) return;
    s.portalAsked = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* listener = new PortalListener;
    listener->setParent(qApp);
    bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                       QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError()) state().animationsDisabled = animationsOff(reply.value().variant());
        w->deleteLater();
    });
}

// Qt 6.4 has no announcement event. A window keeps one invisible, unfocusable
// child whose name is the text to say; its name change and an alert tell the
// reader without moving focus or touching the names of real controls.
QWidget* announcer() {
    QWidget* window = QApplication::activeWindow();
    if (!window) return nullptr;
    const QString name = QStringLiteral("accessibilityAnnouncer");
    auto* widget = window->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (!widget) {
        widget = new QWidget(window);
        widget->setObjectName(name);
        widget->setFocusPolicy(Qt::NoFocus);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setGeometry(0, 0, 1, 1);
        widget->lower();
        widget->show();
    }
    return widget;
}

void speak(const QString& text) {
    if (!QAccessible::isActive()) return;
    QWidget* widget = announcer();
    if (!widget) return;
    widget->setAccessibleName(text);
    QAccessibleEvent changed(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace

bool Accessibility::isScreenReaderRunning() {
    if (state().screenReaderOverride) return *state().screenReaderOverride;
    return QAccessible::isActive();
}

bool Accessibility::isReduceMotionEnabled() {
    if (state().reduceMotionOverride) return *state().reduceMotionOverride;
    askPortalOnce();
    return state().animationsDisabled;
}

void Accessibility::announce(const QString& text) {
    record(PostKind::Announcement, text, nullptr);
    speak(text);
}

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

void Accessibility::setScreenReaderRunningOverride(std::optional<bool> running) {
    state().screenReaderOverride = running;
}

void Accessibility::setReduceMotionOverride(std::optional<bool> reduce) { state().reduceMotionOverride = reduce; }

#include "Accessibility.moc"
