/*
 * Shows a primary and a secondary column side by side in a splitter, or one at a time when the
 * horizontal size class is compact. The setters put controllers in their panes through
 * placeColumn(); changes of display mode, size class or front column set a member and then call
 * applyLayout(). That method derives which panes show, where the way back is offered and which
 * controllers appear or disappear. While collapsed, m_front names the column on screen; otherwise
 * it has no effect.
 */
#include "platform/ui/SplitViewController.h"

#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/SystemImage.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QWidget* makePane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return pane;
}

}  // namespace

SplitViewController::SplitViewController(QWidget* parent) : ViewController(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Dragging the divider cannot hide a column; only applyLayout() does that.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setObjectName(QStringLiteral("splitViewSplitter"));
    layout->addWidget(m_splitter);

    m_primaryPane = makePane(m_splitter);
    m_secondaryPane = makePane(m_splitter);
    m_splitter->addWidget(m_primaryPane);
    m_splitter->addWidget(m_secondaryPane);
    // Extra width goes to the secondary column, while the primary keeps its own as the window
    // grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_primaryPane->setMinimumWidth(280);
    // The divider between the panes is handle 1; a splitter's handle 0 stands before the first
    // widget and stays hidden.
    if (QSplitterHandle* handle = m_splitter->handle(1)) handle->setAccessibleName(tr("Column Divider"));

    m_backBar = new QWidget(m_secondaryPane);
    auto* barLayout = new QHBoxLayout(m_backBar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    m_backButton = new QToolButton(m_backBar);
    m_backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backButton->setAutoRaise(true);
    m_backButton->setIcon(SystemImage::named(QStringLiteral("chevron.left")));
    m_backButton->setToolTip(tr("Back (Alt+Left)"));
    connect(m_backButton, &QToolButton::clicked, this, &SplitViewController::showPrimaryColumn);
    barLayout->addWidget(m_backButton);
    barLayout->addStretch(1);
    // Added before any controller, so the bar stays on top and columns placed later go below it.
    qobject_cast<QVBoxLayout*>(m_secondaryPane->layout())->addWidget(m_backBar);
    m_backBar->hide();

    m_backShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    m_backShortcut->setAutoRepeat(false);
    m_backShortcut->setEnabled(false);
    connect(m_backShortcut, &QShortcut::activated, this, &SplitViewController::showPrimaryColumn);
    // Has to come last: it runs applyLayout(), which uses the panes, the bar and the shortcut made
    // above.
    setBackTitle(tr("Back"));
}

QString SplitViewController::backTitle() const { return m_backTitle; }

void SplitViewController::setBackTitle(const QString& title) {
    m_backTitle = title;
    m_backButton->setText(title);
    m_backButton->setAccessibleName(title);
    applyLayout();
}

// The secondary as a navigation stack, but only while its bar shows; with the bar hidden it could
// not offer a way back, and the split view's own bar is used.
NavigationController* SplitViewController::secondaryStack() const {
    auto* stack = qobject_cast<NavigationController*>(m_secondary.data());
    return stack && !stack->isNavigationBarHidden() ? stack : nullptr;
}

QToolButton* SplitViewController::backButton() const {
    NavigationController* stack = secondaryStack();
    return stack ? stack->navigationBar()->backButton() : m_backButton;
}

// Swaps the controller of one column. The old one begins to disappear while it is still in place,
// the new one is added, and only then is the old one taken out and its transition ended. Passing
// null empties the column; passing the current controller does nothing.
void SplitViewController::placeColumn(QWidget* pane, QPointer<ViewController>& slot, ViewController* controller) {
    if (controller == slot) return;
    // Taken before the slot changes, since visibleColumns() reads the slots and could no longer
    // tell whether the old controller was showing.
    const QList<ViewController*> before = visibleColumns();
    ViewController* old = slot;
    const bool onScreen = isAppeared() || appearanceState() == AppearanceState::Appearing;
    const bool shows = onScreen && before.contains(old);
    if (old && shows) old->beginAppearanceTransition(false, false);
    slot = controller;
    if (controller) {
        addChildViewController(controller);
        controller->loadViewIfNeeded();
        pane->layout()->addWidget(controller);
        controller->show();
    }
    if (old) {
        pane->layout()->removeWidget(old);
        old->hide();
        // Out of the pane's widget tree as well as its layout, so the pane no longer owns it.
        old->setParent(nullptr);
        old->removeFromParentViewController();
        if (shows) old->endAppearanceTransition();
        discard(old);
    }
    applyLayout();
    // applyLayout brings a new column on screen only when the set of shown
    // columns changed; a replacement in place appears here.
    if (controller && onScreen && visibleColumns().contains(controller) &&
        controller->appearanceState() == AppearanceState::Disappeared) {
        // While the split view is itself still appearing, applyLayout() returns before its
        // transitions, so the new column gets them here. The Disappeared test keeps one that
        // applyLayout() already brought on from appearing twice.
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
    }
}

void SplitViewController::setPrimaryViewController(ViewController* controller) {
    placeColumn(m_primaryPane, m_primary, controller);
}

void SplitViewController::setSecondaryViewController(ViewController* controller) {
    placeColumn(m_secondaryPane, m_secondary, controller);
}

// Collapsed with both columns set, this lists the primary alone, even while the secondary is in
// front; the secondary stands in only when there is no primary. Use visibleColumns() for what is
// on screen.
QList<ViewController*> SplitViewController::viewControllers() const {
    QList<ViewController*> controllers;
    if (m_primary) controllers << m_primary;
    if (!m_collapsed && m_secondary) controllers << m_secondary;
    if (m_collapsed && !m_primary && m_secondary) controllers << m_secondary;
    return controllers;
}

void SplitViewController::setPreferredDisplayMode(DisplayMode mode) {
    if (mode == m_displayMode) return;
    m_displayMode = mode;
    applyLayout();
}

bool SplitViewController::primaryShown() const {
    if (m_collapsed) return m_front == CollapsedColumn::primary;
    // The list stays when there is no detail to show alone.
    return m_displayMode != DisplayMode::secondaryOnly || !m_secondary;
}

// Side by side, the secondary pane shows in either display mode, even with no controller in it.
bool SplitViewController::secondaryShown() const { return !m_collapsed || m_front == CollapsedColumn::secondary; }

QList<ViewController*> SplitViewController::visibleColumns() const {
    QList<ViewController*> columns;
    if (primaryShown() && m_primary) columns << m_primary;
    if (secondaryShown() && m_secondary) columns << m_secondary;
    return columns;
}

QList<ViewController*> SplitViewController::childViewControllersForAppearance() const { return visibleColumns(); }

// Brings panes, back controls and appearance callbacks in line with the current state. It compares
// the children that have appeared with those that should show, so running it again without a
// change starts no transitions.
void SplitViewController::applyLayout() {
    const QList<ViewController*> before = childViewControllers();
    QList<ViewController*> wasShown;
    for (ViewController* c : before)
        if (c->isAppeared()) wasShown << c;

    m_primaryPane->setVisible(primaryShown());
    m_secondaryPane->setVisible(secondaryShown());
    const bool backShown = m_collapsed && m_front == CollapsedColumn::secondary;
    // One bar over the secondary: its own stack's, when it has one, carries
    // the way back (and its Alt+Left); else the split view's.
    NavigationController* stack = secondaryStack();
    if (stack) {
        // Clearing the title matters as much as setting it: a stack that was in front while
        // collapsed would otherwise keep its root back button side by side.
        stack->setRootBackTitle(backShown ? std::optional<QString>(m_backTitle) : std::nullopt);
        // This runs on every layout, and without the unique connection each pass would add another
        // call per signal. Such a connection needs a member function; a lambda would not do.
        connect(stack, &NavigationController::rootBackRequested, this, &SplitViewController::showPrimaryColumn,
                Qt::UniqueConnection);
    }
    m_backBar->setVisible(backShown && !stack);
    // Off while the stack has its own Alt+Left: two enabled shortcuts on the same keys are
    // ambiguous to Qt, and neither would be activated.
    m_backShortcut->setEnabled(backShown && !stack);

    // Before the split view has appeared only the panes and back controls are set; no column is
    // told that it comes or goes.
    if (!isAppeared()) return;
    const QList<ViewController*> now = visibleColumns();
    QList<ViewController*> leaving;
    QList<ViewController*> coming;
    for (ViewController* c : wasShown)
        if (!now.contains(c)) leaving << c;
    for (ViewController* c : now)
        if (!wasShown.contains(c)) coming << c;
    // Going from list to detail while collapsed, the primary leaves and the secondary comes. Both
    // transitions begin before either ends, so no column has finished leaving before its successor
    // has started to appear.
    for (ViewController* c : leaving) c->beginAppearanceTransition(false, false);
    for (ViewController* c : coming) c->beginAppearanceTransition(true, false);
    for (ViewController* c : leaving) c->endAppearanceTransition();
    for (ViewController* c : coming) c->endAppearanceTransition();
    if (backShown) backButton()->setFocus(Qt::OtherFocusReason);
}

void SplitViewController::updateCollapsedState() {
    if (!isViewLoaded()) return;
    const bool compact = traitCollection().horizontalSizeClass == UserInterfaceSizeClass::Compact;
    // Unchanged, so the front column the user went to survives other trait changes.
    if (compact == m_collapsed) return;
    m_collapsed = compact;
    if (compact) {
        // The delegate is asked only when both columns exist. Without a delegate the secondary
        // comes to the front.
        const bool dropSecondary =
            !m_secondary || !m_primary ||
            (m_delegate && m_delegate->splitViewControllerCollapseSecondaryOntoPrimary(this, m_secondary, m_primary));
        // The primary comes to the front only if it exists; with no primary, the secondary is used
        // even though dropSecondary is true.
        m_front = dropSecondary && m_primary ? CollapsedColumn::primary : CollapsedColumn::secondary;
    }
    applyLayout();
}

void SplitViewController::showPrimaryColumn() {
    if (!m_collapsed || m_front == CollapsedColumn::primary || !m_primary) return;
    m_front = CollapsedColumn::primary;
    applyLayout();
    m_primary->setFocus(Qt::OtherFocusReason);
}

// Claims every request, a null controller included, by returning true.
bool SplitViewController::handleShowDetail(ViewController* controller, QObject* sender) {
    Q_UNUSED(sender);
    if (!controller) return true;
    // Placed before the front column changes: coming from the list, the new controller is still
    // out of sight here, and the applyLayout() below makes it appear. If the secondary is already
    // in front, placeColumn() does that itself.
    if (controller != m_secondary) setSecondaryViewController(controller);
    if (m_collapsed && m_front != CollapsedColumn::secondary) {
        m_front = CollapsedColumn::secondary;
        applyLayout();
    }
    return true;
}

void SplitViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Catches up with a size class that came before the view was loaded, which
    // updateCollapsedState() ignored.
    updateCollapsedState();
}

void SplitViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (m_sized) return;
    // Once laid out: the list takes about a third, the detail the rest.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because two appearances may each have queued a call. With no width
            // yet, m_sized stays false and the next appearance tries again; once set, the user's
            // own divider position is left alone.
            if (m_sized || m_splitter->width() <= 0) return;
            m_sized = true;
            const int width = m_splitter->width();
            // At 1000 wide the list gets 360 and the detail 640; at 600 the computed 216 is below
            // the minimum, so they get 280 and 320.
            const int primary = qMax(m_primaryPane->minimumWidth(), width * 9 / 25);
            m_splitter->setSizes({primary, width - primary});
        },
        Qt::QueuedConnection);
}

void SplitViewController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    updateCollapsedState();
}
