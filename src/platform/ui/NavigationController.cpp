/*
 * Keeps an ordered stack of screens and shows the last one between a navigation bar and a toolbar.
 * Push and the pops only work out a new list and hand it to setViewControllers, which takes in the
 * newcomers, stores the list, switches screens and then lets go of the dropped ones. When the top
 * changes, transition swaps the page between the begin and end appearance calls. updateBars points
 * both bars at the new top.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"

#include <QStackedWidget>
#include <QVBoxLayout>

NavigationController::NavigationController(ViewController* rootViewController, QWidget* parent)
    : ViewController(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_navigationBar = new NavigationBar(this);
    m_content = new QStackedWidget(this);
    m_toolbar = new Toolbar(this);
    m_toolbar->hide();
    layout->addWidget(m_navigationBar);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_toolbar);
    // Pops while a screen lies below the top; at the root the request goes out as a signal, since
    // popViewController would do nothing there.
    connect(m_navigationBar, &NavigationBar::backRequested, this, [this] {
        if (viewControllers().size() > 1)
            popViewController(true);
        else
            emit rootBackRequested();
    });
    if (rootViewController) setViewControllers({rootViewController});
}

// The stack holds guarded pointers, so a screen deleted elsewhere turns null and is skipped. The
// other methods read this list instead of m_stack, which keeps their sizes and indexes to live
// screens.
QList<ViewController*> NavigationController::viewControllers() const {
    QList<ViewController*> list;
    for (const QPointer<ViewController>& vc : m_stack)
        if (vc) list.append(vc);
    return list;
}

ViewController* NavigationController::topViewController() const {
    const QList<ViewController*> list = viewControllers();
    return list.isEmpty() ? nullptr : list.last();
}

ViewController* NavigationController::visibleViewController() const {
    // Presentations can be chained: the last one in the chain counts as visible.
    if (ViewController* presented = presentedViewController()) {
        while (presented->presentedViewController()) presented = presented->presentedViewController();
        return presented;
    }
    return topViewController();
}

QList<ViewController*> NavigationController::childViewControllersForAppearance() const {
    ViewController* top = topViewController();
    return top ? QList<ViewController*>{top} : QList<ViewController*>{};
}

bool NavigationController::handleShow(ViewController* controller, QObject* sender) {
    Q_UNUSED(sender);
    pushViewController(controller, true);
    return true;
}

void NavigationController::pushViewController(ViewController* controller, bool animated) {
    // A screen already in the stack is left where it is, not moved to the top.
    if (!controller || viewControllers().contains(controller)) return;
    QList<ViewController*> list = viewControllers();
    list.append(controller);
    setViewControllers(list, animated);
}

ViewController* NavigationController::popViewController(bool animated) {
    QList<ViewController*> list = viewControllers();
    if (list.size() < 2) return nullptr;
    ViewController* popped = list.takeLast();
    setViewControllers(list, animated);
    return popped;
}

QList<ViewController*> NavigationController::popToRootViewController(bool animated) {
    QList<ViewController*> list = viewControllers();
    if (list.size() < 2) return {};
    return popToViewController(list.first(), animated);
}

QList<ViewController*> NavigationController::popToViewController(ViewController* controller, bool animated) {
    QList<ViewController*> list = viewControllers();
    const qsizetype index = list.indexOf(controller);
    // Empty for a screen not in the stack (index -1) and for the current top. With A, B, C, D and
    // B as the target, index is 1: C and D are popped, A and B stay.
    if (index < 0 || index == list.size() - 1) return {};
    const QList<ViewController*> popped = list.mid(index + 1);
    setViewControllers(list.mid(0, index + 1), animated);
    return popped;
}

void NavigationController::setViewControllers(const QList<ViewController*>& controllers, bool animated) {
    // Nulls are dropped and a repeated screen keeps its first place: A, B, A becomes A, B with B
    // on top.
    QList<ViewController*> list;
    for (ViewController* vc : controllers)
        if (vc && !list.contains(vc)) list.append(vc);

    // The old top and list are read before m_stack is rebuilt; the steps below compare against
    // them.
    ViewController* oldTop = topViewController();
    const QList<ViewController*> oldList = viewControllers();
    ViewController* newTop = list.isEmpty() ? nullptr : list.last();

    // Newcomers become pages before the transition, because setCurrentWidget needs a widget the
    // stack already contains.
    for (ViewController* vc : list) {
        if (oldList.contains(vc)) continue;
        addChildViewController(vc);
        vc->loadViewIfNeeded();
        m_content->addWidget(vc);
    }
    m_stack.clear();
    for (ViewController* vc : list) m_stack.append(vc);

    // With the same top no appearance calls run, but the screen below may differ, so the back
    // button still needs its update.
    if (oldTop != newTop) transition(oldTop, newTop, animated);
    else updateBars();

    // Dropped screens leave only after the transition, so the old top is still a page here while
    // its disappearance runs.
    for (ViewController* vc : oldList) {
        if (list.contains(vc)) continue;
        m_content->removeWidget(vc);
        vc->removeFromParentViewController();
        vc->hide();
        vc->setParent(nullptr);
        discard(vc);
    }
}

void NavigationController::transition(ViewController* from, ViewController* to, bool animated) {
    // Only a stack on screen moves its screens on and off the screen.
    const bool onScreen = appearanceState() == AppearanceState::Appeared;
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    if (to) {
        m_content->setCurrentWidget(to);
        // Focus moves to the new screen only if keyboardFocusWithin reports it for this stack, so
        // a change here does not pull the keyboard from elsewhere.
        if (isVisible() && keyboardFocusWithin(this)) to->setFocus(Qt::OtherFocusReason);
    }
    updateBars();
    if (onScreen) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
        if (to) emit didShowViewController(to);
    }
}

void NavigationController::updateBars() {
    const QList<ViewController*> list = viewControllers();
    ViewController* top = list.isEmpty() ? nullptr : list.last();
    ViewController* below = list.size() > 1 ? list.at(list.size() - 2) : nullptr;
    m_navigationBar->setItems(top ? top->navigationItem() : nullptr, below ? below->navigationItem() : nullptr);

    // Drops the last top's connection first: otherwise a covered screen could overwrite the
    // toolbar, and repeated updates for one top would stack up connections.
    if (m_toolbarSource) disconnect(m_toolbarSource, &ViewController::toolbarItemsChanged, this, nullptr);
    m_toolbarSource = top;
    if (top) {
        connect(top, &ViewController::toolbarItemsChanged, this,
                [this, top] { m_toolbar->setItems(top->toolbarItems()); });
    }
    m_toolbar->setItems(top ? top->toolbarItems() : QList<QAction*>());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    Q_UNUSED(animated);
    m_navigationBarHidden = hidden;
    m_navigationBar->setVisible(!hidden);
}

void NavigationController::setRootBackTitle(const std::optional<QString>& title) {
    m_navigationBar->setRootBackTitle(title);
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    Q_UNUSED(animated);
    m_toolbarHidden = hidden;
    m_toolbar->setVisible(!hidden);
}
