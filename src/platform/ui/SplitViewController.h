#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>

class NavigationController;
class QShortcut;
class QSplitter;
class QToolButton;
class QWidget;

// Two columns side by side, a primary (a list) and a secondary (its detail),
// in a QSplitter. In a compact-width window it collapses to one column: the
// delegate decides whether the secondary is dropped (the primary stays) or
// kept in front; showDetailViewController while collapsed brings the secondary
// to the front with a back item (also Alt+Left) to the primary. A secondary
// that is a navigation stack with its bar shown gets the back item on that
// bar, so one bar shows; any other gets a bar of its own for it. Widening the
// window shows both columns again.
class SplitViewController : public ViewController {
    Q_OBJECT
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Collapsing: true drops the secondary so the primary shows; false
        // keeps the secondary in front.
        virtual bool splitViewControllerCollapseSecondaryOntoPrimary(SplitViewController* split,
                                                                     ViewController* secondary,
                                                                     ViewController* primary) = 0;
    };

    // secondaryOnly: the detail alone, the list hidden (not while collapsed,
    // where one column shows anyway).
    enum class DisplayMode { automatic, allVisible, secondaryOnly };
    enum class CollapsedColumn { primary, secondary };

    explicit SplitViewController(QWidget* parent = nullptr);

    Delegate* delegate() const { return m_delegate; }
    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    DisplayMode preferredDisplayMode() const { return m_displayMode; }
    void setPreferredDisplayMode(DisplayMode mode);

    ViewController* primaryViewController() const { return m_primary; }
    ViewController* secondaryViewController() const { return m_secondary; }
    void setPrimaryViewController(ViewController* controller);
    void setSecondaryViewController(ViewController* controller);

    // Both columns, or, while collapsed, the one column the split view stands
    // for (the primary, which the secondary is shown over).
    QList<ViewController*> viewControllers() const;
    bool isCollapsed() const { return m_collapsed; }
    // While collapsed: the column in front.
    CollapsedColumn collapsedColumn() const { return m_front; }
    // Brings the primary to the front again while collapsed (the back item).
    void showPrimaryColumn();

    // The text of the back item over the secondary while collapsed.
    QString backTitle() const;
    void setBackTitle(const QString& title);

    QSplitter* splitter() const { return m_splitter; }
    // The back item's button: on the secondary stack's bar or on the split
    // view's own bar, wherever it shows.
    QToolButton* backButton() const;

    // Re-reads the window width (normally done on every size change).
    void updateCollapsedState();

protected:
    QList<ViewController*> childViewControllersForAppearance() const override;
    bool handleShowDetail(ViewController* controller, QObject* sender) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override;

private:
    void placeColumn(QWidget* pane, QPointer<ViewController>& slot, ViewController* controller);
    // Shows the panes of the current state, moving children on and off screen.
    void applyLayout();
    QList<ViewController*> visibleColumns() const;
    bool primaryShown() const;
    bool secondaryShown() const;
    // The secondary as a navigation stack whose bar shows, which carries the back item.
    NavigationController* secondaryStack() const;

    Delegate* m_delegate = nullptr;
    DisplayMode m_displayMode = DisplayMode::automatic;
    QSplitter* m_splitter = nullptr;
    QWidget* m_primaryPane = nullptr;
    QWidget* m_secondaryPane = nullptr;
    QWidget* m_backBar = nullptr;
    QToolButton* m_backButton = nullptr;
    QString m_backTitle;
    QShortcut* m_backShortcut = nullptr;
    QPointer<ViewController> m_primary;
    QPointer<ViewController> m_secondary;
    bool m_collapsed = false;
    bool m_sized = false;
    CollapsedColumn m_front = CollapsedColumn::primary;
};
