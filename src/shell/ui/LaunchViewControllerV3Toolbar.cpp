// The window toolbar, whose delegate and target is the launch screen.

#include "shell/ui/LaunchViewControllerV3.h"

#include "core/SettingsV3.h"
#include "platform/SystemImage.h"
#include "platform/ui/Window.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/MainSplitViewControllerV3.h"
#include "shell/ui/MainToolbar.h"
#include "shell/ui/VCManager.h"

#include <QAction>
#include <QPointer>

namespace {

// One row ties a toolbar identifier to its looks and its handler. The rows are found by
// identifier, so their order has no effect on the toolbar, which follows the identifier lists
// below.
struct ToolbarItem {
    const char* identifier;
    const char* symbol;
    const char* label;
    // The menu command with the same effect, whose keys the tooltip names.
    QKeySequence keys;
    // A member pointer, so the static table can name handlers without a screen; toolbarItem()
    // binds it to this one.
    void (LaunchViewControllerV3::*action)();
};

const ToolbarItem kItems[] = {
    {"add", "plus", "Add Entry", QKeySequence(Qt::CTRL | Qt::Key_N), &LaunchViewControllerV3::tbAddEntry},
    {"share", "square.and.arrow.up", "Export...", QKeySequence(Qt::CTRL | Qt::Key_E), &LaunchViewControllerV3::tbShare},
    {"refresh", "arrow.clockwise", "Refresh", QKeySequence(Qt::CTRL | Qt::Key_R), &LaunchViewControllerV3::tbRefresh},
    {"journals", "books.vertical", "Journals", QKeySequence(), &LaunchViewControllerV3::tbSwitchJournal},
    {"lock", "lock", "Lock App", QKeySequence(Qt::CTRL | Qt::Key_L), &LaunchViewControllerV3::tbLockApp},
    {"settings", "gear", "Settings", QKeySequence(Qt::CTRL | Qt::Key_Comma), &LaunchViewControllerV3::tbSettings},
};

// The split view on screen: the last one met from the key window's root up
// the chain of presented screens.
MainSplitViewControllerV3* shownSplitView() {
    // The walk starts at the launch screen when there is no key window or it has no root.
    ViewController* start = nullptr;
    if (Window* window = Window::keyWindow()) start = window->rootViewController();
    if (!start) start = VCManager::launchViewController();
    MainSplitViewControllerV3* found = nullptr;
    for (ViewController* controller = start; controller; controller = controller->presentedViewController()) {
        // No early exit: a split view presented further up replaces the one found before.
        if (auto* split = qobject_cast<MainSplitViewControllerV3*>(controller)) found = split;
    }
    return found;
}

}  // namespace

// The order here is the order handed to the toolbar. "journals" appears only when several journals
// are allowed; "settings" is allowed but not among the defaults.
QStringList LaunchViewControllerV3::toolbarDefaultItemIdentifiers() {
    QStringList items;
    if (SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal)) items << QStringLiteral("journals");
    items << QStringLiteral("lock") << MainToolbar::flexibleSpaceIdentifier << QStringLiteral("refresh")
          << QStringLiteral("share") << QStringLiteral("add");
    return items;
}

QStringList LaunchViewControllerV3::toolbarAllowedItemIdentifiers() {
    return {QStringLiteral("journals"), QStringLiteral("lock"),  MainToolbar::flexibleSpaceIdentifier,
            QStringLiteral("settings"), QStringLiteral("refresh"), QStringLiteral("share"),
            QStringLiteral("add")};
}

// The new action belongs to the given parent. The flexible space has no row in the table, so it
// gets null like an unknown identifier.
QAction* LaunchViewControllerV3::toolbarItem(const QString& identifier, QObject* parent) {
    for (const ToolbarItem& item : kItems) {
        if (identifier != QLatin1String(item.identifier)) continue;
        const QString label = QString::fromLatin1(item.label);
        auto* action = new QAction(SystemImage::named(QString::fromLatin1(item.symbol)), label, parent);
        action->setObjectName(identifier + QStringLiteral("ToolbarItem"));
        // "lock" yields "Lock App (Ctrl+L)" where the platform writes keys that way; "journals"
        // has no keys and shows just its label.
        action->setToolTip(item.keys.isEmpty()
                               ? label
                               : QStringLiteral("%1 (%2)").arg(label, item.keys.toString(QKeySequence::NativeText)));
        // Read once, when the action is made; this method does not follow a passcode set or
        // removed later.
        if (identifier == QLatin1String("lock")) action->setEnabled(VCManager::passcodeMayBeSet());
        QPointer<LaunchViewControllerV3> self(this);
        const auto run = item.action;
        connect(action, &QAction::triggered, this, [self, run] {
            if (self) (self.data()->*run)();
        });
        return action;
    }
    return nullptr;
}

// Called at each appearance that passes the crash prompt, so the toolbar is replaced, not added
// to, and takes up the current settings and lock state.
void LaunchViewControllerV3::installMainToolbar() {
    auto* window = qobject_cast<Window*>(this->window());
    if (!window) return;
    if (auto* old = window->findChild<MainToolbar*>(QStringLiteral("mainViewToolbar"))) {
        window->removeToolBar(old);
        // deleteLater() leaves the old toolbar a child of the window until the event loop runs.
        // Without its name, a lookup of "mainViewToolbar" in the meantime cannot find the dying
        // one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    if (SettingsV3::boolValue(SettingsV3::Key::prefersMacNativeToolbar)) {
        QPointer<LaunchViewControllerV3> self(this);
        auto* toolbar = new MainToolbar(
            [self](const QString& identifier, QObject* parent) -> QAction* {
                // The toolbar belongs to the window and may outlive this screen; it then gets no
                // item instead of a call on a deleted object.
                return self ? self->toolbarItem(identifier, parent) : nullptr;
            },
            toolbarAllowedItemIdentifiers(), window);
        // These two match the handlers below that do not check the lock themselves; the other four
        // return at once while locked.
        toolbar->setItemsUsableWhileLocked({QStringLiteral("settings"), QStringLiteral("lock")});
        toolbar->setItemIdentifiers(toolbarDefaultItemIdentifiers());
        toolbar->setLocked(VCManager::appLocked());
        window->addToolBar(Qt::TopToolBarArea, toolbar);
    }
    VCManager::setTitleBarToolbarVisible(false, this);
}

void LaunchViewControllerV3::tbAddEntry() {
    if (VCManager::appLocked()) return;
    AppDelegate::createAndSelectEntry();
}

// Export goes through the pager's own share action. With no split view, no pager or no such
// action, the click does nothing.
void LaunchViewControllerV3::tbShare() {
    if (VCManager::appLocked()) return;
    MainSplitViewControllerV3* split = shownSplitView();
    ViewController* pager = split ? split->entryPager() : nullptr;
    if (!pager) return;
    // Only a direct child counts, so an action of the same name deeper in the pager is not taken.
    // The handler is called by name, so renaming it or changing its parameter breaks this at run
    // time, not at compile time.
    if (auto* share = pager->findChild<QAction*>(QStringLiteral("shareBarButtonItem"), Qt::FindDirectChildrenOnly))
        QMetaObject::invokeMethod(pager, "handleBarButtonItem", Q_ARG(QAction*, share));
}

void LaunchViewControllerV3::tbRefresh() {
    if (VCManager::appLocked()) return;
    // Unlike the launch sequence this passes no completion, so no move to the timeline follows.
    OpenJournalModel::loadEntries(true);
}

void LaunchViewControllerV3::tbSwitchJournal() {
    if (VCManager::appLocked()) return;
    ViewController* launch = VCManager::launchViewController();
    if (!launch) return;
    // The journal is closed in the completion of the dismissal, and the picker is asked for in the
    // callback of the closing, so the three steps keep that order.
    launch->dismiss(true, [] { VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.showJournalPicker(); }); });
}

void LaunchViewControllerV3::tbLockApp() { AppDelegate::lockApp(); }

void LaunchViewControllerV3::tbSettings() { VCManager::openSettings(); }
