#pragma once

#include "platform/TraitCollection.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class NavigationController;
class NavigationItem;
class PresentationDialog;
class QAction;
class StoryboardSegue;

// One screen: a widget with the life-cycle hooks the screens are written
// against. viewDidLoad runs once before the screen is first shown; the four
// appearance hooks run once each, in order, whenever a container or a
// presentation puts the screen on or takes it off the screen.
//
// Containers (navigation stack, split view, page view) hold child controllers
// and say which of them appear with them (childViewControllersForAppearance);
// the appearance calls reach those children after the container's own hook.
//
// Presentation: present() shows another controller over this one, as a sheet
// (a window-modal dialog over this screen's window) or full screen (covering
// the window's content); dismiss() takes it away again. Presented controllers
// form a chain (presentedViewController / presentingViewController).
//
// Ownership: a controller that a container or a presentation lets go of
// (popped, dismissed, replaced) is deleted once nothing uses it any more,
// unless setDeletesOnRemoval(false) was called, in which case the caller owns it.
class ViewController : public QWidget {
    Q_OBJECT
public:
    enum class ModalPresentationStyle { Sheet, FullScreen };
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    // Life cycle.
    bool isViewLoaded() const { return m_viewLoaded; }
    void loadViewIfNeeded();
    AppearanceState appearanceState() const { return m_appearanceState; }
    // Between viewDidAppear and viewWillDisappear.
    bool isAppeared() const { return m_appearanceState == AppearanceState::Appeared; }
    // Containers and presentations call these around putting the view on or
    // off the screen. Repeated calls in the same direction are ignored, so each
    // hook runs once per transition.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();

    // Title and bar items (the navigation item carries the title too).
    QString title() const;
    void setTitle(const QString& title);
    NavigationItem* navigationItem();
    QList<QAction*> toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(const QList<QAction*>& items);

    // Containment.
    ViewController* parentViewController() const { return m_parentViewController; }
    QList<ViewController*> childViewControllers() const;
    // Makes the controller a child; the caller puts its view into the layout.
    void addChildViewController(ViewController* child);
    void removeFromParentViewController();
    // The nearest navigation stack this screen is in, or none.
    NavigationController* navigationController() const;

    // Presentation.
    ModalPresentationStyle modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalPresentationStyle = style; }
    // While true, Escape and the window's close button do not dismiss the sheet.
    bool isModalInPresentation() const { return m_modalInPresentation; }
    void setModalInPresentation(bool modal) { m_modalInPresentation = modal; }
    // Presented full screen, this screen covers its whole window, also from a
    // screen in a sheet: the window's sheets and dialogs (file dialogs, About)
    // and the program's windows beside it are hidden, not closed (their work
    // goes on as it was), and show again as they were once it goes. Alerts it
    // is presented beneath stay over it.
    bool coversSheets() const { return m_coversSheets; }
    void setCoversSheets(bool covers) { m_coversSheets = covers; }
    // Size wanted for a sheet; invalid: the view's own size hint.
    QSize preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(const QSize& size) { m_preferredContentSize = size; }
    // Where a sheet opens from (the widget of a button, or a bar button's
    // action); none: centred over the presenting window.
    void setPopoverSourceView(QWidget* view) { m_popoverSourceView = view; }
    void setPopoverSourceItem(QAction* item) { m_popoverSourceItem = item; }
    QWidget* popoverSourceView() const { return m_popoverSourceView; }
    QAction* popoverSourceItem() const { return m_popoverSourceItem; }

    ViewController* presentedViewController() const { return m_presentedViewController; }
    ViewController* presentingViewController() const { return m_presentingViewController; }
    // Presents over this screen. The completion runs on the next turn of the
    // event loop after it appeared. Alerts this screen presents stay in front
    // until answered: a screen shown full screen goes beneath them at once
    // (they are then presented from it), anything else waits its turn and is
    // presented once they are answered. Refused (with a warning) while this
    // screen presents anything else, or when the controller is shown or
    // waiting elsewhere.
    void present(ViewController* controller, bool animated = true, std::function<void()> completion = {});
    // Presented once the alerts over the screen it was presented from are answered.
    bool waitsToBePresented() const { return m_waitingPresenter != nullptr; }
    // Dismisses what this screen presents (with everything above it, and what
    // the screens contained in those present), or, when it presents nothing,
    // this screen from its presenter. When there is nothing to dismiss,
    // nothing happens and the completion is not called.
    void dismiss(bool animated = true, std::function<void()> completion = {});

    bool deletesOnRemoval() const { return m_deletesOnRemoval; }
    void setDeletesOnRemoval(bool deletes) { m_deletesOnRemoval = deletes; }

    // Shows a screen in the way the containers around this one choose: pushed
    // on a navigation stack, as a split view's detail, or else presented.
    void showViewController(ViewController* controller, QObject* sender = nullptr);
    void showDetailViewController(ViewController* controller, QObject* sender = nullptr);

    // Storyboard identity, set when the screen is made by a Storyboard.
    QString storyboardName() const { return m_storyboardName; }
    QString storyboardIdentifier() const { return m_storyboardIdentifier; }
    void setStoryboardIdentity(const QString& storyboardName, const QString& identifier);
    // Runs the named segue of this screen's storyboard entry: makes the
    // destination, calls prepareForSegue, then performs it. False (and a
    // warning) when this screen has no segue of that name.
    bool performSegue(const QString& identifier, QObject* sender = nullptr);

    // Light or dark for this screen and what it contains; Unspecified follows
    // the screen around it.
    UserInterfaceStyle overrideUserInterfaceStyle() const { return m_overrideStyle; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);
    TraitCollection traitCollection() const;

    // The screen a widget belongs to (the widget itself when it is one).
    static ViewController* of(const QWidget* widget);
    // True when the keyboard is inside the widget, or nowhere a person could
    // type in its window: a screen shown there may then take it. A screen
    // appearing beside the list a person is working in leaves the keyboard there.
    static bool keyboardFocusWithin(const QWidget* widget);

signals:
    void titleChanged(const QString& title);
    void toolbarItemsChanged();
    // The user closed this presented screen (Escape or the window's close button).
    void dismissedByUser();

protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    // The traits changed (light/dark, or the window crossed a size class).
    virtual void traitCollectionDidChange(const std::optional<TraitCollection>& previous) { Q_UNUSED(previous); }
    // The screen is about to take a new size (window resized).
    virtual void viewWillTransitionToSize(const QSize& size) { Q_UNUSED(size); }
    virtual void prepareForSegue(StoryboardSegue& segue, QObject* sender) {
        Q_UNUSED(segue);
        Q_UNUSED(sender);
    }

    // Children that appear and disappear along with this controller.
    virtual QList<ViewController*> childViewControllersForAppearance() const { return childViewControllers(); }
    // Containers take over showViewController / showDetailViewController
    // calls from inside them by returning true.
    virtual bool handleShow(ViewController* controller, QObject* sender);
    virtual bool handleShowDetail(ViewController* controller, QObject* sender);
    // Escape or the close button of the sheet holding this screen. Dismisses
    // unless the screen is modal in presentation.
    virtual void dismissRequestedByUser();

    // Deletes a controller let go of by a container, when it should be.
    static void discard(ViewController* controller);
    // Deletes a hidden object after the paints the windows have asked for so
    // far: taking a large screen apart does not hold up the frame that shows
    // it gone.
    static void deleteAfterPendingPaints(QObject* object);

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PresentationDialog;
    friend class Window;
    struct Presentation;

    void updateTraitsIfNeeded();
    void updateTraitsInTree();
    // `presentWaitingAfter` false: this screen goes with a container being
    // dismissed, so what waits to be presented over it is not shown.
    void dismissChainAbove(bool animated, std::function<void()> completion, bool presentWaitingAfter = true);
    // Dismisses what the screens contained in this one present, innermost first.
    void dismissPresentedByChildren(bool animated);
    // True when everything presented over this screen is an alert.
    bool presentsOnlyAlerts() const;
    void presentBeneathAlerts(ViewController* controller, bool animated, std::function<void()> completion);
    void presentWaiting();
    QList<ViewController*> appearanceTargets() const;

    bool m_viewLoaded = false;
    bool m_lastAnimated = false;
    AppearanceState m_appearanceState = AppearanceState::Disappeared;
    NavigationItem* m_navigationItem = nullptr;
    QList<QAction*> m_toolbarItems;

    QPointer<ViewController> m_parentViewController;
    QList<QPointer<ViewController>> m_children;

    ModalPresentationStyle m_modalPresentationStyle = ModalPresentationStyle::Sheet;
    bool m_modalInPresentation = false;
    bool m_coversSheets = false;
    QSize m_preferredContentSize;
    QPointer<QWidget> m_popoverSourceView;
    QPointer<QAction> m_popoverSourceItem;
    QPointer<ViewController> m_presentedViewController;
    QPointer<ViewController> m_presentingViewController;
    Presentation* m_presentation = nullptr;  // how this controller is shown, while presented
    struct WaitingPresentation {
        QPointer<ViewController> controller;
        bool animated = true;
        std::function<void()> completion;
    };
    QList<WaitingPresentation> m_waitingPresentations;  // in the order asked
    QPointer<ViewController> m_waitingPresenter;        // the screen this one waits to be presented by
    bool m_deletesOnRemoval = true;

    QString m_storyboardName;
    QString m_storyboardIdentifier;

    UserInterfaceStyle m_overrideStyle = UserInterfaceStyle::Unspecified;
    std::optional<TraitCollection> m_traits;
};
