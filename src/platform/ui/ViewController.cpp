#include "platform/ui/ViewController.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/PresentationStack.h"
#include "platform/ui/SealedScreens.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <memory>

// How a presented controller is shown: in its own sheet window, or on the
// presentation stack of a window, covering the screen that was on top there.
struct ViewController::Presentation {
    QPointer<PresentationDialog> dialog;
    QPointer<PresentationStack> stack;
    QPointer<ViewController> covered;
    bool coveredWasAppeared = false;
    // The sheets and other windows a screen covering its whole window hides
    // while it shows, in the order they come back (the one in front last).
    QList<QPointer<QWidget>> hiddenWindows;
    // Sets aside the dialogs that open while the screen covers its window.
    std::unique_ptr<QObject> latecomers;
};

namespace {

// Menus, completions and the entry previews beside them are of the moment:
// a screen covering everything closes them rather than leaving them over it.
void closeMomentaryWindows() {
    for (int left = 16; left > 0; --left) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    QToolTip::hideText();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowType() == Qt::ToolTip) top->close();
}

// Set on a window while a screen covering its window keeps it hidden: that screen.
constexpr const char* kSetAsideByProperty = "penmoorSetAsideBy";

void setAside(QWidget* window, ViewController* by) {
    window->setProperty(kSetAsideByProperty, QVariant::fromValue<QObject*>(by));
}

// Shows a window set aside again, unless it was closed meanwhile: a sheet
// dismissed, a dialog whose own window went.
bool bringBack(QWidget* window) {
    if (!window) return false;
    window->setProperty(kSetAsideByProperty, QVariant());
    // A window manager that minimised it with its window while it was set
    // aside would, shown so again, minimise that window with it once more.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (auto* sheet = qobject_cast<PresentationDialog*>(window)) {
        ViewController* presented = sheet->presentedViewController();
        if (!presented || !presented->presentingViewController()) return false;
        sheet->show();
        sheet->fitToPresenterWindow();
        sheet->raise();
        return true;
    }
    SealedScreens::sealWindow(window, false);
    if (QWidget* over = window->parentWidget(); over && !over->window()->isVisible()) return false;
    window->show();
    window->raise();
    return true;
}

// How many windows a window is over (a dialog over a sheet over the window: 2).
int windowsBelow(const QWidget* window) {
    int below = 0;
    for (const QWidget* w = window->parentWidget(); w; w = w->window()->parentWidget()) ++below;
    return below;
}

// The windows the screen covering `window` hides, in the order they come back:
// windows beside it, then the sheets and dialogs modal over it, lower ones
// first. Not the window's alerts the covering screen went beneath (`kept`),
// nor menus and tips.
QList<QWidget*> windowsToSetAside(const Window* window, const QList<ViewController*>& kept) {
    QList<QWidget*> hidden;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || qobject_cast<Window*>(top)) continue;
        const Window* of = Window::of(top);
        if (of && of != window) continue;
        if (top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip) continue;
        auto* sheet = qobject_cast<PresentationDialog*>(top);
        if (sheet && (!of || kept.contains(sheet->presentedViewController()))) continue;
        hidden.append(top);
    }
    std::stable_sort(hidden.begin(), hidden.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->isModal(), windowsBelow(a)) < std::pair(b->isModal(), windowsBelow(b));
    });
    return hidden;
}

// A dialog over the covered window that opens while a screen covers
// everything, a file dialog asked for just before the lock say, is set aside
// with the others at once: never on the screen over the cover, it comes back
// with them. Menus, tips, alerts and the dialogs of the screen in front show.
class LatecomerWindows : public QObject {
public:
    LatecomerWindows(ViewController* cover, Window* window, std::function<void(QWidget*)> setAside)
        : m_cover(cover), m_window(window), m_setAside(std::move(setAside)) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* top = static_cast<QWidget*>(watched);
        if (!top->isWindow() || qobject_cast<Window*>(top) || qobject_cast<PresentationDialog*>(top)) return false;
        if (top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip) return false;
        if (!m_cover || !m_window || !coveredBy(top)) return false;
        // Shown by Qt already, it is kept off the screen until it is hidden properly.
        top->setAttribute(Qt::WA_DontShowOnScreen, true);
        m_setAside(top);
        QPointer<QWidget> guard(top);
        QMetaObject::invokeMethod(
            top,
            [guard] {
                if (!guard) return;
                SealedScreens::sealWindow(guard, true);
                guard->hide();
                guard->setAttribute(Qt::WA_DontShowOnScreen, false);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // Opened over what the cover hides: a window set aside, or the covered
    // window outside the screen now in front (the cover, or what it presents).
    bool coveredBy(const QWidget* top) const {
        const QWidget* parent = top->parentWidget();
        const QWidget* front = m_window->presentationStack() ? m_window->presentationStack()->currentWidget() : nullptr;
        for (const QWidget* w = parent; w; w = w->parentWidget()) {
            if (w->property(kSetAsideByProperty).value<QObject*>() == m_cover.data()) return true;
            if (w == front) return false;
            if (w == m_window) return true;
        }
        return false;
    }

    QPointer<ViewController> m_cover;
    QPointer<Window> m_window;
    std::function<void(QWidget*)> m_setAside;
};

// The sheets a widget is shown in, lowest first, and the window they belong to.
QList<PresentationDialog*> sheetsAround(const QWidget* widget, QWidget** window) {
    QList<PresentationDialog*> sheets;
    QWidget* top = widget->window();
    while (auto* sheet = qobject_cast<PresentationDialog*>(top)) {
        sheets.prepend(sheet);
        if (!sheet->presenterWindow()) break;
        top = sheet->presenterWindow()->window();
    }
    *window = top;
    return sheets;
}

}  // namespace

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

ViewController::~ViewController() {
    // Screens presented over this one go with it, and those waiting to be.
    if (m_presentedViewController) dismissChainAbove(false, {});
    for (const WaitingPresentation& waiting : std::as_const(m_waitingPresentations)) {
        if (!waiting.controller) continue;
        waiting.controller->m_waitingPresenter = nullptr;
        discard(waiting.controller);
    }
    if (m_presentation) {
        Presentation* presentation = m_presentation;
        m_presentation = nullptr;
        if (presentation->stack && presentation->covered) presentation->stack->setCurrentWidget(presentation->covered);
        for (const QPointer<QWidget>& hidden : std::as_const(presentation->hiddenWindows)) bringBack(hidden);
        if (presentation->dialog) presentation->dialog->deleteLater();
        delete presentation;
    }
    // Children are deleted later, by QWidget, when this object is only a QWidget.
    for (const QPointer<ViewController>& child : m_children)
        if (child) child->m_parentViewController = nullptr;
    if (m_parentViewController) m_parentViewController->m_children.removeAll(QPointer<ViewController>(this));
}

void ViewController::loadViewIfNeeded() {
    if (m_viewLoaded) return;
    m_viewLoaded = true;
    viewDidLoad();
    updateTraitsIfNeeded();
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    loadViewIfNeeded();
    if (isAppearing) {
        if (m_appearanceState == AppearanceState::Appeared || m_appearanceState == AppearanceState::Appearing) return;
        m_appearanceState = AppearanceState::Appearing;
        m_lastAnimated = animated;
        updateTraitsIfNeeded();
        viewWillAppear(animated);
    } else {
        if (m_appearanceState == AppearanceState::Disappeared || m_appearanceState == AppearanceState::Disappearing)
            return;
        m_appearanceState = AppearanceState::Disappearing;
        m_lastAnimated = animated;
        viewWillDisappear(animated);
    }
    for (ViewController* child : appearanceTargets()) child->beginAppearanceTransition(isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (m_appearanceState == AppearanceState::Appearing) {
        m_appearanceState = AppearanceState::Appeared;
        viewDidAppear(m_lastAnimated);
    } else if (m_appearanceState == AppearanceState::Disappearing) {
        m_appearanceState = AppearanceState::Disappeared;
        viewDidDisappear(m_lastAnimated);
    } else {
        return;
    }
    for (ViewController* child : appearanceTargets()) child->endAppearanceTransition();
}

QList<ViewController*> ViewController::appearanceTargets() const {
    QList<ViewController*> targets = childViewControllersForAppearance();
    targets.removeAll(nullptr);
    return targets;
}

QString ViewController::title() const { return windowTitle(); }

void ViewController::setTitle(const QString& title) {
    if (title == windowTitle()) return;
    setWindowTitle(title);
    navigationItem()->setTitle(title);
    emit titleChanged(title);
}

NavigationItem* ViewController::navigationItem() {
    if (!m_navigationItem) {
        m_navigationItem = new NavigationItem(this);
        m_navigationItem->setTitle(windowTitle());
    }
    return m_navigationItem;
}

void ViewController::setToolbarItems(const QList<QAction*>& items) {
    m_toolbarItems = items;
    emit toolbarItemsChanged();
}

QList<ViewController*> ViewController::childViewControllers() const {
    QList<ViewController*> children;
    for (const QPointer<ViewController>& child : m_children)
        if (child) children.append(child);
    return children;
}

void ViewController::addChildViewController(ViewController* child) {
    if (!child || child == this || child->m_parentViewController == this) return;
    child->removeFromParentViewController();
    child->m_parentViewController = this;
    m_children.append(child);
}

void ViewController::removeFromParentViewController() {
    if (!m_parentViewController) return;
    m_parentViewController->m_children.removeAll(QPointer<ViewController>(this));
    m_parentViewController = nullptr;
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* c = m_parentViewController; c; c = c->m_parentViewController) {
        if (auto* nav = qobject_cast<NavigationController*>(c)) return nav;
    }
    return nullptr;
}

void ViewController::present(ViewController* controller, bool animated, std::function<void()> completion) {
    if (!controller || controller == this) return;
    const bool elsewhere = controller->m_presentingViewController || controller->m_parentViewController ||
                           controller->m_waitingPresenter;
    if (m_presentedViewController) {
        if (elsewhere || !presentsOnlyAlerts()) {
            qWarning("Cannot present %s: %s already presents %s.", controller->metaObject()->className(),
                     metaObject()->className(), m_presentedViewController->metaObject()->className());
            return;
        }
        // An alert, which a notice may have put over this screen at any
        // moment, is never what keeps the screen from going on.
        if (controller->modalPresentationStyle() == ModalPresentationStyle::FullScreen &&
            PresentationStack::enclosing(this)) {
            presentBeneathAlerts(controller, animated, std::move(completion));
        } else {
            controller->m_waitingPresenter = this;
            m_waitingPresentations.append({controller, animated, std::move(completion)});
        }
        return;
    }
    if (elsewhere) {
        qWarning("Cannot present %s: it is already on screen elsewhere.", controller->metaObject()->className());
        return;
    }
    controller->loadViewIfNeeded();

    auto* presentation = new Presentation;
    const bool fullScreen = controller->modalPresentationStyle() == ModalPresentationStyle::FullScreen;
    PresentationStack* stack = fullScreen ? PresentationStack::enclosing(this) : nullptr;
    if (fullScreen && controller->m_coversSheets) {
        Window* window = Window::of(this);
        if (window && window->presentationStack()) {
            stack = window->presentationStack();
            // Every sheet, alert and dialog of the window goes, and the
            // program's windows beside it, but the alerts the covering screen
            // itself presents (those it went beneath stay in front of it).
            QList<ViewController*> above;
            for (ViewController* p = controller->m_presentedViewController; p; p = p->m_presentedViewController)
                above.append(p);
            for (QWidget* hidden : windowsToSetAside(window, above)) presentation->hiddenWindows.append(hidden);
            closeMomentaryWindows();
            presentation->latecomers = std::make_unique<LatecomerWindows>(controller, window, [controller](QWidget* top) {
                if (!controller->m_presentation) return;
                setAside(top, controller);
                controller->m_presentation->hiddenWindows.append(top);
            });
        }
    }
    if (stack) {
        presentation->stack = stack;
        presentation->covered = qobject_cast<ViewController*>(stack->currentWidget());
        presentation->coveredWasAppeared = presentation->covered && presentation->covered->isAppeared();
    }
    m_presentedViewController = controller;
    controller->m_presentingViewController = this;
    controller->m_presentation = presentation;

    ViewController* covered = presentation->coveredWasAppeared ? presentation->covered.data() : nullptr;
    controller->beginAppearanceTransition(true, animated);
    if (covered) covered->beginAppearanceTransition(false, animated);
    if (stack) {
        // Set aside, the one in front first, the keyboard with them: what
        // covers them takes it. A dialog's content reads out to no one while
        // it waits.
        QWidget* active = QApplication::activeWindow();
        bool activeGoes = qobject_cast<PresentationDialog*>(active) != nullptr;
        for (auto it = presentation->hiddenWindows.crbegin(); it != presentation->hiddenWindows.crend(); ++it) {
            QWidget* hidden = it->data();
            if (!hidden) continue;
            activeGoes = activeGoes || hidden == active;
            setAside(hidden, controller);
            if (!qobject_cast<PresentationDialog*>(hidden)) SealedScreens::sealWindow(hidden, true);
            hidden->hide();
        }
        stack->addWidget(controller);
        stack->setCurrentWidget(controller);
        controller->setFocus(Qt::OtherFocusReason);
        if (!presentation->hiddenWindows.isEmpty() && activeGoes && stack->window()->isVisible() &&
            !stack->window()->isMinimized())
            stack->window()->activateWindow();
        // The person had the keyboard in the program: a window manager that,
        // once what went is gone, gives it to no window is asked again.
        if (active && controller->m_coversSheets) {
            QPointer<ViewController> cover(controller);
            QPointer<QWidget> top(stack->window());
            for (const int after : {150, 400, 1000, 2000})
                QTimer::singleShot(after, top, [cover, top] {
                    if (!cover || !top || !cover->isVisible() || top->isMinimized() || QGuiApplication::focusWindow())
                        return;
                    top->activateWindow();
                });
        }
    } else {
        presentation->dialog = new PresentationDialog(this, controller);
        // Over a sheet set aside, it waits set aside with it.
        QWidget* outer = nullptr;
        ViewController* coverer = nullptr;
        for (PresentationDialog* sheet : sheetsAround(this, &outer))
            if (auto* by = qobject_cast<ViewController*>(sheet->property(kSetAsideByProperty).value<QObject*>()))
                coverer = by;
        if (coverer && coverer->m_presentation) {
            setAside(presentation->dialog, coverer);
            coverer->m_presentation->hiddenWindows.append(presentation->dialog.data());
        } else {
            presentation->dialog->open();
        }
    }
    controller->updateTraitsInTree();
    controller->endAppearanceTransition();
    if (covered) covered->endAppearanceTransition();

    if (completion) QMetaObject::invokeMethod(qApp, std::move(completion), Qt::QueuedConnection);
}

bool ViewController::presentsOnlyAlerts() const {
    if (!m_presentedViewController) return false;
    for (ViewController* p = m_presentedViewController; p; p = p->m_presentedViewController)
        if (!qobject_cast<AlertController*>(p)) return false;
    return true;
}

void ViewController::presentBeneathAlerts(ViewController* controller, bool animated,
                                          std::function<void()> completion) {
    // The alerts are windows of their own: the screen takes this one's place
    // in the window, under them, and they are answered over it from then on.
    ViewController* alerts = m_presentedViewController;
    m_presentedViewController = nullptr;
    alerts->m_presentingViewController = controller;
    controller->m_presentedViewController = alerts;
    present(controller, animated, std::move(completion));
    // What waited for the alerts' answer waits on the screen they now cover,
    // which is the one that hears it.
    for (WaitingPresentation& waiting : m_waitingPresentations)
        if (waiting.controller) waiting.controller->m_waitingPresenter = controller;
    controller->m_waitingPresentations.append(std::move(m_waitingPresentations));
    m_waitingPresentations.clear();
    // Their window stays a child of this screen (made anew it would blink
    // away under the person's pointer), which, now covered, may have been
    // disabled with all it holds, as a lock does.
    PresentationDialog* sheet = alerts->m_presentation ? alerts->m_presentation->dialog.data() : nullptr;
    if (sheet && !sheet->isEnabled() && controller->isEnabled()) sheet->setEnabled(true);
}

void ViewController::presentWaiting() {
    while (!m_presentedViewController && !m_waitingPresentations.isEmpty()) {
        WaitingPresentation next = m_waitingPresentations.takeFirst();
        if (!next.controller) continue;
        next.controller->m_waitingPresenter = nullptr;
        present(next.controller, next.animated, std::move(next.completion));
    }
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    ViewController* target = m_presentedViewController ? this : m_presentingViewController.data();
    if (!target || !target->m_presentedViewController) return;
    target->dismissChainAbove(animated, std::move(completion));
}

void ViewController::dismissPresentedByChildren(bool animated) {
    for (ViewController* child : childViewControllers()) {
        child->dismissPresentedByChildren(animated);
        if (child->m_presentedViewController) child->dismissChainAbove(animated, {}, false);
    }
}

void ViewController::dismissChainAbove(bool animated, std::function<void()> completion, bool presentWaitingAfter) {
    QList<ViewController*> chain;  // topmost first
    for (ViewController* p = m_presentedViewController; p; p = p->m_presentedViewController) chain.prepend(p);
    // An alert a page inside a going sheet presents goes with it, at once:
    // its window would outlive the sheet and block the window beneath (the
    // quit's close, say) until the page is deleted.
    for (ViewController* p : chain) p->dismissPresentedByChildren(animated);

    QList<ViewController*> uncovered;
    for (ViewController* p : chain) {
        Presentation* presentation = p->m_presentation;
        if (presentation && presentation->covered && presentation->coveredWasAppeared &&
            !chain.contains(presentation->covered.data()) && presentation->covered->window()->isVisible())
            uncovered.append(presentation->covered);
    }

    for (ViewController* p : chain) p->beginAppearanceTransition(false, animated);
    for (ViewController* u : uncovered) u->beginAppearanceTransition(true, animated);

    // A sheet's window goes at once; its widgets are taken apart later (see
    // below). A screen its caller keeps leaves the sheet now, as it may be
    // shown elsewhere straight away.
    QList<QPointer<PresentationDialog>> sheets;
    QList<QPointer<QWidget>> setAsideWindows;
    for (ViewController* p : chain)
        if (p->m_presentation) setAsideWindows += p->m_presentation->hiddenWindows;
    for (ViewController* p : chain) {
        Presentation* presentation = p->m_presentation;
        p->m_presentation = nullptr;
        if (presentation && presentation->stack) {
            presentation->stack->removeWidget(p);
            if (presentation->covered) {
                presentation->stack->setCurrentWidget(presentation->covered);
                presentation->covered->setFocus(Qt::OtherFocusReason);
            }
        }
        PresentationDialog* sheet = presentation ? presentation->dialog.data() : nullptr;
        if (sheet) sheet->hide();
        if (!sheet || !p->m_deletesOnRemoval) {
            p->hide();
            p->setParent(nullptr);
        }
        sheets.append(sheet);
        delete presentation;
    }

    // The windows set aside come back as they were, unless they go too.
    QWidget* front = nullptr;
    for (const QPointer<QWidget>& hidden : std::as_const(setAsideWindows)) {
        auto* sheet = qobject_cast<PresentationDialog*>(hidden.data());
        if ((!sheet || !sheets.contains(sheet)) && bringBack(hidden)) front = hidden;
    }
    if (front) front->activateWindow();

    for (ViewController* p : chain) p->endAppearanceTransition();
    for (ViewController* u : uncovered) u->endAppearanceTransition();

    for (ViewController* p : chain) {
        p->m_presentedViewController = nullptr;
        p->m_presentingViewController = nullptr;
    }
    m_presentedViewController = nullptr;

    QList<QPointer<ViewController>> dismissed;
    for (ViewController* p : chain) dismissed.append(p);
    QMetaObject::invokeMethod(
        qApp,
        [self = QPointer<ViewController>(this), completion = std::move(completion), dismissed, sheets,
         presentWaitingAfter] {
            if (completion) completion();
            // What the alerts kept waiting comes now, unless the completion put up another.
            if (self && presentWaitingAfter) self->presentWaiting();
            for (qsizetype i = 0; i < dismissed.size(); ++i) {
                ViewController* p = dismissed[i];
                PresentationDialog* sheet = sheets[i];
                const bool unused = p && !p->m_presentingViewController && !p->m_parentViewController;
                if (p && sheet && sheet->isAncestorOf(p)) {
                    if (unused && p->m_deletesOnRemoval) {
                        deleteAfterPendingPaints(sheet);  // the screen goes with it
                        continue;
                    }
                    p->setParent(nullptr);
                }
                if (sheet) deleteAfterPendingPaints(sheet);
                if (unused) discard(p);
            }
        },
        Qt::QueuedConnection);
}

void ViewController::discard(ViewController* controller) {
    if (controller && controller->m_deletesOnRemoval) controller->deleteLater();
}

void ViewController::deleteAfterPendingPaints(QObject* object) {
    // Windows ask for their paint at low priority too, so posted after those
    // requests this runs once what the going screen uncovered or changed is
    // on screen. It stays a deferred deletion: never inside a nested event
    // loop that the object's own code is running.
    if (object) QCoreApplication::postEvent(object, new QDeferredDeleteEvent, Qt::LowEventPriority);
}

void ViewController::showViewController(ViewController* controller, QObject* sender) {
    for (ViewController* c = this; c; c = c->m_parentViewController)
        if (c->handleShow(controller, sender)) return;
    present(controller, true);
}

void ViewController::showDetailViewController(ViewController* controller, QObject* sender) {
    for (ViewController* c = this; c; c = c->m_parentViewController)
        if (c->handleShowDetail(controller, sender)) return;
    present(controller, true);
}

bool ViewController::handleShow(ViewController* controller, QObject* sender) {
    Q_UNUSED(controller);
    Q_UNUSED(sender);
    return false;
}

bool ViewController::handleShowDetail(ViewController* controller, QObject* sender) {
    Q_UNUSED(controller);
    Q_UNUSED(sender);
    return false;
}

void ViewController::dismissRequestedByUser() {
    if (m_modalInPresentation || !m_presentingViewController) return;
    QPointer<ViewController> self(this);
    dismiss(true);
    if (self) emit dismissedByUser();
}

void ViewController::setStoryboardIdentity(const QString& storyboardName, const QString& identifier) {
    m_storyboardName = storyboardName;
    m_storyboardIdentifier = identifier;
}

bool ViewController::performSegue(const QString& identifier, QObject* sender) {
    std::optional<StoryboardSegue> segue = Storyboard(m_storyboardName).makeSegue(identifier, this);
    if (!segue) {
        qWarning("%s (%s) has no segue \"%s\".", metaObject()->className(), qUtf8Printable(m_storyboardIdentifier),
                 qUtf8Printable(identifier));
        return false;
    }
    prepareForSegue(*segue, sender);
    segue->perform();
    return true;
}

void ViewController::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    if (style == m_overrideStyle) return;
    m_overrideStyle = style;
    InterfaceStyle::applyPalette(this, style);
    updateTraitsInTree();
}

TraitCollection ViewController::traitCollection() const {
    TraitCollection traits;
    const QWidget* w = this;
    while (w && traits.userInterfaceStyle == UserInterfaceStyle::Unspecified) {
        if (auto* vc = qobject_cast<const ViewController*>(w)) {
            traits.userInterfaceStyle = vc->m_overrideStyle;
            // A presented screen takes its traits from the screen it was presented from.
            if (vc->m_presentation && vc->m_presentingViewController) {
                w = vc->m_presentingViewController;
                continue;
            }
        } else if (auto* win = qobject_cast<const Window*>(w)) {
            traits.userInterfaceStyle = win->overrideUserInterfaceStyle();
        }
        w = w->parentWidget();
    }
    traits.userInterfaceStyle = InterfaceStyle::resolved(traits.userInterfaceStyle);
    const QSize size = window()->size();
    traits.horizontalSizeClass = InterfaceStyle::sizeClassForWidth(size.width());
    traits.verticalSizeClass = InterfaceStyle::sizeClassForHeight(size.height());
    return traits;
}

void ViewController::updateTraitsIfNeeded() {
    if (!m_viewLoaded) return;
    const TraitCollection current = traitCollection();
    if (m_traits && *m_traits == current) return;
    const std::optional<TraitCollection> previous = m_traits;
    m_traits = current;
    traitCollectionDidChange(previous);
}

void ViewController::updateTraitsInTree() {
    QPointer<ViewController> self(this);
    updateTraitsIfNeeded();
    if (!self) return;
    QList<QPointer<ViewController>> inside;
    for (ViewController* vc : findChildren<ViewController*>()) inside.append(vc);
    for (const QPointer<ViewController>& vc : inside)
        if (vc) vc->updateTraitsIfNeeded();
}

ViewController* ViewController::of(const QWidget* widget) {
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
        if (auto* vc = qobject_cast<ViewController*>(w)) return vc;
    return nullptr;
}

bool ViewController::keyboardFocusWithin(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    if (!focused || !focused->isVisible() || focused->window() != widget->window()) return true;
    return focused == widget || widget->isAncestorOf(focused);
}

void ViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateTraitsIfNeeded();
}

void ViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_viewLoaded) return;
    if (event->oldSize().isValid() && event->oldSize() != event->size()) viewWillTransitionToSize(event->size());
    updateTraitsIfNeeded();
}
