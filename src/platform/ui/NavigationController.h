#pragma once

#include "platform/ui/ViewController.h"

class NavigationBar;
class QStackedWidget;
class Toolbar;

// A stack of screens with a navigation bar above and a toolbar below (hidden
// unless asked for). The top screen is shown; push and pop move between
// screens with the appearance hooks of both, in order, while the stack is on
// screen. The bar shows the top screen's navigation item and a back button;
// the toolbar its toolbar items.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController* rootViewController = nullptr, QWidget* parent = nullptr);

    QList<ViewController*> viewControllers() const;
    // Replaces the stack; screens no longer in it are let go of.
    void setViewControllers(const QList<ViewController*>& controllers, bool animated = false);
    ViewController* topViewController() const;
    // The screen presented over the stack when there is one, else the top screen.
    ViewController* visibleViewController() const;

    void pushViewController(ViewController* controller, bool animated = true);
    // Returns the popped screen (deleted later unless it does not delete on
    // removal); none at the root.
    ViewController* popViewController(bool animated = true);
    QList<ViewController*> popToRootViewController(bool animated = true);
    QList<ViewController*> popToViewController(ViewController* controller, bool animated = true);

    NavigationBar* navigationBar() const { return m_navigationBar; }
    Toolbar* toolbar() const { return m_toolbar; }
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

    // A back item on the bar over the root screen that leads out of the stack
    // (rootBackRequested), as a collapsed split view's way back to its list;
    // none: the root has no back item.
    void setRootBackTitle(const std::optional<QString>& title);

signals:
    // The back item was used at the root, where nothing is left to pop.
    void rootBackRequested();
    // The top screen changed (push, pop, new stack) and has appeared.
    void didShowViewController(ViewController* controller);

protected:
    QList<ViewController*> childViewControllersForAppearance() const override;
    bool handleShow(ViewController* controller, QObject* sender) override;

private:
    void transition(ViewController* from, ViewController* to, bool animated);
    void updateBars();

    QList<QPointer<ViewController>> m_stack;
    QStackedWidget* m_content = nullptr;
    NavigationBar* m_navigationBar = nullptr;
    Toolbar* m_toolbar = nullptr;
    bool m_navigationBarHidden = false;
    bool m_toolbarHidden = true;
    QPointer<ViewController> m_toolbarSource;
};
