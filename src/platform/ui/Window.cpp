#include "platform/ui/Window.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/PresentationStack.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QShowEvent>

namespace {

// Windows, most recently activated or shown last. Main thread only.
QList<QPointer<Window>>& windowOrder() {
    static QList<QPointer<Window>> order;
    return order;
}

void moveToFront(Window* window) {
    QList<QPointer<Window>>& order = windowOrder();
    order.removeAll(QPointer<Window>(window));
    order.removeAll(QPointer<Window>());
    order.append(window);
}

}  // namespace

Window::Window(QWidget* parent) : QMainWindow(parent) {
    m_stack = new PresentationStack(this);
    setCentralWidget(m_stack);
}

Window::~Window() { windowOrder().removeAll(QPointer<Window>(this)); }

void Window::setRootViewController(ViewController* controller) {
    if (controller == m_root) return;
    ViewController* old = m_root;
    const bool onScreen = isVisible();
    if (onScreen) {
        if (old) old->beginAppearanceTransition(false, false);
        if (controller) controller->beginAppearanceTransition(true, false);
    }
    m_root = controller;
    if (controller) {
        controller->loadViewIfNeeded();
        m_stack->insertWidget(0, controller);
        m_stack->setCurrentWidget(controller);
    }
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
    }
    if (onScreen) {
        if (old) old->endAppearanceTransition();
        if (controller) controller->endAppearanceTransition();
    }
    if (old && old->deletesOnRemoval()) old->deleteLater();
}

void Window::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    if (style == m_overrideStyle) return;
    m_overrideStyle = style;
    InterfaceStyle::applyPalette(this, style);
    // Screens whose colours did not change may still have changed traits.
    QList<QPointer<ViewController>> screens;
    for (ViewController* vc : findChildren<ViewController*>()) screens.append(vc);
    for (const QPointer<ViewController>& vc : screens)
        if (vc) vc->updateTraitsIfNeeded();
}

Window* Window::of(const QWidget* widget) {
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
        if (auto* window = qobject_cast<Window*>(w)) return window;
    return nullptr;
}

Window* Window::keyWindow() {
    if (Window* active = of(QApplication::activeWindow())) return active;
    const QList<QPointer<Window>>& order = windowOrder();
    for (auto it = order.crbegin(); it != order.crend(); ++it)
        if (*it && (*it)->isVisible()) return *it;
    return nullptr;
}

void Window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;
    moveToFront(this);
    if (m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (event->spontaneous()) return;
    if (m_root) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
}

void Window::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) moveToFront(this);
}

void Window::addCloseGuard(QObject* context, CloseGuard guard) {
    m_closeGuards.append(Guard{context, std::move(guard)});
}

void Window::removeCloseGuard(QObject* context) {
    m_closeGuards.removeIf([context](const Guard& g) { return !g.context || g.context == context; });
}

void Window::closeEvent(QCloseEvent* event) {
    if (m_closingAnyway) {
        m_closingAnyway = false;
        QMainWindow::closeEvent(event);
        return;
    }
    m_closeGuards.removeIf([](const Guard& g) { return !g.context; });
    QStringList reasons;
    const QList<Guard> guards = m_closeGuards;
    for (const Guard& g : guards)
        if (g.context)
            if (const std::optional<QString> reason = g.guard()) reasons << *reason;
    ViewController* top = m_root;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (reasons.isEmpty() || !top) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // Asked once at a time: a second close while the question shows waits for it.
    if (top->inherits("AlertController") && top->property("penmoorCloseQuestion").toBool()) return;
    auto* alert = new AlertController(QStringLiteral("Close Anyway?"), reasons.join(QStringLiteral("\n\n")));
    alert->setProperty("penmoorCloseQuestion", true);
    QPointer<Window> window(this);
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    alert->addAction(AlertAction(QStringLiteral("Close Anyway"), AlertAction::Style::Destructive,
                                 [window](const AlertAction&) {
                                     if (!window) return;
                                     window->m_closingAnyway = true;
                                     window->close();
                                 }));
    top->present(alert, true);
}
