#include "entrypages/ui/EntryPageViewControllerV3.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/ContextMenuBridge.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/EntryPagePositions.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryCoverViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "entrypages/ui/MyTextView.h"
#include "entrypages/ui/SingleEntryExportScreen.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemImage.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TypeAhead.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

const QString EntryPageViewControllerV3::kPageCurlIdentifier = QStringLiteral("EntryPageCurlPVC");
const QString EntryPageViewControllerV3::kScrollIdentifier = QStringLiteral("EntryScrollPVC");
const QString EntryPageViewControllerV3::kPageCurlNavigationIdentifier = QStringLiteral("EntryPageCurlPVCNVC");
const QString EntryPageViewControllerV3::kScrollNavigationIdentifier = QStringLiteral("EntryScrollPVCNVC");
const QString EntryPageViewControllerV3::kExportIdentifier = QStringLiteral("PDFDirectExportNVC");

namespace {

QPointer<EntryCoverViewControllerV3>& coverInstance() {
    static QPointer<EntryCoverViewControllerV3> cover;
    return cover;
}

VCEntryDataSource& model() { return VCEntryDataSource::shared(); }

bool latestFirst() { return SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstEntryPage); }

qint64 visibleCount() { return model().visibleEntries().size(); }

QAction* makeBarButton(QWidget* owner, const QString& name) {
    auto* action = new QAction(owner);
    action->setObjectName(name);
    return action;
}

void dressBarButton(QAction* action, const QString& symbol, const QString& label, bool enabled) {
    action->setIcon(SystemImage::named(symbol));
    action->setText(label);
    action->setToolTip(label);
    action->setEnabled(enabled);
}

QAction* makePageAction(QWidget* owner, const QString& name, const QString& text, const QKeySequence& key,
                        const QString& symbol) {
    auto* action = new QAction(SystemImage::named(symbol), text, owner);
    // The menu bar finds the pager's own actions by these names.
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
    owner->addAction(action);
    return action;
}

bool isEditableText(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

}  // namespace

EntryPageViewControllerV3::EntryPageViewControllerV3(TransitionStyle style, QWidget* parent)
    : PageViewController(style, NavigationOrientation::Horizontal, parent) {
    setAccessibleName(tr("Entry Pages"));
    setFocusPolicy(Qt::StrongFocus);
    refreshBarButtonItem = makeBarButton(this, QStringLiteral("refreshBarButtonItem"));
    shareBarButtonItem = makeBarButton(this, QStringLiteral("shareBarButtonItem"));
    editBarButtonItem = makeBarButton(this, QStringLiteral("editBarButtonItem"));
    connect(refreshBarButtonItem, &QAction::triggered, this, [this] { handleBarButtonItem(refreshBarButtonItem); });
    connect(shareBarButtonItem, &QAction::triggered, this, [this] { handleBarButtonItem(shareBarButtonItem); });
    // With a menu the button opens it and never triggers.
    connect(editBarButtonItem, &QAction::triggered, this, [this] { handleBarButtonItem(editBarButtonItem); });
    nextEntryPageAction = makePageAction(this, QStringLiteral("nextEntryPageAction"), tr("Next Entry Page"), QKeySequence(Qt::CTRL | Qt::Key_BracketRight),
                                         QStringLiteral("chevron.right"));
    previousEntryPageAction = makePageAction(this, QStringLiteral("previousEntryPageAction"), tr("Previous Entry Page"),
                                             QKeySequence(Qt::CTRL | Qt::Key_BracketLeft),
                                             QStringLiteral("chevron.left"));
    connect(nextEntryPageAction, &QAction::triggered, this, &EntryPageViewControllerV3::goToNextPage);
    connect(previousEntryPageAction, &QAction::triggered, this, &EntryPageViewControllerV3::goToPreviousPage);
    navigationItem()->setLargeTitleDisplayMode(NavigationItem::LargeTitleDisplayMode::Never);
    dressBarButton(editBarButtonItem, QStringLiteral("plus"), QStringLiteral("Add Entry"), true);
    dressBarButton(refreshBarButtonItem, QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh Journal"), true);
    dressBarButton(shareBarButtonItem, QStringLiteral("square.and.arrow.up.on.square"),
                   QStringLiteral("Export Journal"), true);
    navigationItem()->setRightBarButtonItems({shareBarButtonItem, refreshBarButtonItem, editBarButtonItem});
}

EntryPageViewControllerV3::~EntryPageViewControllerV3() {
    model().removeDelegate(this);
    model().removeUiDelegate(this);
    NotificationCenter::current().removeObserver(this);
    // The cover outlives every pager: take it out before the pages go.
    if (EntryCoverViewControllerV3* cover = coverInstance(); cover && isAncestorOf(cover)) {
        // It leaves the screen with this pager, so its next appearance runs in full.
        if (cover->appearanceState() != AppearanceState::Disappeared) {
            cover->beginAppearanceTransition(false, false);
            cover->endAppearanceTransition();
        }
        cover->hide();
        cover->setParent(nullptr);
    }
}

ViewController* EntryPageViewControllerV3::instantiatePageViewController() {
    const bool curl = SettingsV3::boolValue(SettingsV3::Key::prefersPageCurlAnimation);
    return Storyboard(EntryPagesStoryboard::kStoryboardName)
        .instantiateViewController(curl ? kPageCurlIdentifier : kScrollIdentifier);
}

ViewController* EntryPageViewControllerV3::instantiateNavigationController() {
    const bool curl = SettingsV3::boolValue(SettingsV3::Key::prefersPageCurlAnimation);
    return Storyboard(EntryPagesStoryboard::kStoryboardName)
        .instantiateViewController(curl ? kPageCurlNavigationIdentifier : kScrollNavigationIdentifier);
}

EntryCoverViewControllerV3* EntryPageViewControllerV3::coverPage() {
    QPointer<EntryCoverViewControllerV3>& cover = coverInstance();
    if (!cover) {
        ViewController* made = Storyboard(EntryPagesStoryboard::kStoryboardName)
                                   .instantiateViewController(EntryCoverViewControllerV3::kStoryboardIdentifier);
        cover = qobject_cast<EntryCoverViewControllerV3*>(made);
        if (!cover) {
            delete made;
            cover = new EntryCoverViewControllerV3;
        }
        cover->setDeletesOnRemoval(false);
    }
    return cover;
}

// ---- Page positions

std::optional<qint64> EntryPageViewControllerV3::entryIndex(qint64 position) const {
    return EntryPagePositions::entryIndex(position, visibleCount(), latestFirst());
}

qint64 EntryPageViewControllerV3::pagePosition(std::optional<qint64> index) const {
    return EntryPagePositions::pagePosition(index, visibleCount(), latestFirst());
}

EntryContentViewControllerV3* EntryPageViewControllerV3::currentContentPage() const {
    return qobject_cast<EntryContentViewControllerV3*>(viewControllers().value(0));
}

qint64 EntryPageViewControllerV3::currentPagePosition() const {
    EntryContentViewControllerV3* page = currentContentPage();
    return page && page->refIndex ? pagePosition(page->refIndex) : 0;
}

EntryContentViewControllerV3* EntryPageViewControllerV3::makeContentPage(qint64 index) const {
    const QList<EntryV3::Ptr>& entries = model().visibleEntries();
    if (index < 0 || index >= entries.size()) return nullptr;
    ViewController* made = Storyboard(EntryPagesStoryboard::kStoryboardName)
                               .instantiateViewController(EntryPagesStoryboard::kEntryContentIdentifier);
    auto* page = qobject_cast<EntryContentViewControllerV3*>(made);
    if (!page) {
        delete made;
        return nullptr;
    }
    page->refIndex = index;
    page->refEntry = entries.at(index);
    return page;
}

bool EntryPageViewControllerV3::isTextBeingEdited() const {
    EntryContentViewControllerV3* page = currentContentPage();
    return page && page->contentTextView() && page->contentTextView()->isFirstResponder();
}

// ---- Data source and delegate

ViewController* EntryPageViewControllerV3::viewControllerAfter(PageViewController*, ViewController*) {
    const std::optional<qint64> index = entryIndex(pagePosition(model().selectedIndex()) + 1);
    return index ? makeContentPage(*index) : nullptr;
}

ViewController* EntryPageViewControllerV3::viewControllerBefore(PageViewController*, ViewController*) {
    const qint64 position = pagePosition(model().selectedIndex());
    if (position < 1) return nullptr;
    if (position - 1 == 0) return coverPage();
    const std::optional<qint64> index = entryIndex(position - 1);
    return index ? makeContentPage(*index) : nullptr;
}

void EntryPageViewControllerV3::didFinishAnimating(PageViewController*, bool, const QList<ViewController*>&,
                                                   bool completed) {
    if (!completed) return;
    model().selectEntry(entryIndex(currentPagePosition()));
    if (Accessibility::isScreenReaderRunning()) {
        // Qt has no announcement event: the reader hears the description change.
        const QString text = QStringLiteral("Switched entry page.");
        setAccessibleDescription(text);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
        Accessibility::announce(text);
    }
}

// ---- Following the selection

void EntryPageViewControllerV3::goToEntryPage(std::optional<qint64> index, std::optional<qint64> previous) {
    const bool noPage = viewControllers().isEmpty();
    bool needed = noPage;
    if (!needed && index != previous) {
        if (index)
            needed = entryIndex(currentPagePosition()) != index;
        else
            needed = currentContentPage() != nullptr;
    }
    if (!needed) needed = requiresPageRefresh;
    if (pageViewControllerAnimating) {
        requiresPageRefresh = true;
        return;
    }
    if (!needed) return;
    if (index && !noPage && entryIndex(currentPagePosition()) == index) {
        // A refresh asked for during a turn, for the entry the page shows:
        // the page stays, with its caret, its keyboard and what is being typed.
        EntryContentViewControllerV3* page = currentContentPage();
        if (page && page->refEntry && page->refEntry == model().selectedEntry()) {
            requiresPageRefresh = false;
            page->refIndex = index;
            page->reloadUI();
            return;
        }
    }
    ViewController* target = index ? static_cast<ViewController*>(makeContentPage(*index)) : coverPage();
    if (!target) return;
    const qint64 oldPosition = pagePosition(previous);
    const qint64 newPosition = pagePosition(index);
    pageViewControllerAnimating = true;
    requiresPageRefresh = false;
    QPointer<EntryPageViewControllerV3> guard(this);
    setViewControllers({target}, oldPosition < newPosition ? NavigationDirection::Forward : NavigationDirection::Reverse,
                       oldPosition != newPosition, [guard](bool) {
                           QTimer::singleShot(0, guard, [guard] {
                               if (!guard) return;
                               guard->pageViewControllerAnimating = false;
                               if (guard->requiresPageRefresh) model().selectEntry(model().selectedIndex());
                           });
                       });
}

void EntryPageViewControllerV3::goToNextPage() { goToPageBeside(+1); }

void EntryPageViewControllerV3::goToPreviousPage() { goToPageBeside(-1); }

// Selects the neighbour's entry; the selection change turns the page.
void EntryPageViewControllerV3::goToPageBeside(int step) {
    // The menu bar keeps these keys alive while the pager is off screen.
    if (!isVisible()) return;
    const std::optional<qint64> index = entryIndex(currentPagePosition() + step);
    if (!index) {
        model().selectEntry(std::nullopt);
        return;
    }
    if (*index < 0 || *index >= visibleCount()) return;
    model().selectEntry(*index);
}

// ---- Model observers

void EntryPageViewControllerV3::entryDataSourceDidClearSelection(VCEntryDataSource&) { updateBarButtons(); }

void EntryPageViewControllerV3::entryDataSourceDidSelect(VCEntryDataSource&, const EntryV3::Ptr&, qint64) {
    updateBarButtons();
}

void EntryPageViewControllerV3::entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>&) {
    refreshVisiblePage();
}

void EntryPageViewControllerV3::entryDataSourceSettingDidChange(VCEntryDataSource& dataSource, SettingsV3::Key key) {
    if (showsSetting(key)) entryDataSourceReloadEntries(dataSource, std::nullopt);
}

bool EntryPageViewControllerV3::showsSetting(SettingsV3::Key key) {
    // Named by what the pages leave out, so that a setting added later is
    // shown until someone says otherwise.
    switch (key) {
    case SettingsV3::Key::shouldHideEntryPreview:
    case SettingsV3::Key::prefersLatestFirstTimeline:
    case SettingsV3::Key::preferredDateFormatTimeline:
    case SettingsV3::Key::textSizePreview:
        return false;
    default:
        return true;
    }
}

void EntryPageViewControllerV3::entryDataSourceSelectionDidChange(VCEntryDataSource&, const EntryV3::Ptr&,
                                                                  std::optional<qint64> to,
                                                                  std::optional<qint64> from) {
    goToEntryPage(to, from);
}

void EntryPageViewControllerV3::entryDataSourceReselectAt(VCEntryDataSource&, qint64 index) {
    rebindCurrentPage(index);
}

void EntryPageViewControllerV3::entryDataSourceDidInsert(VCEntryDataSource&, const EntryV3::Ptr&, qint64) {
    refreshCurrentPage();
}

void EntryPageViewControllerV3::entryDataSourceDidRemove(VCEntryDataSource&, const EntryV3::Ptr&, qint64) {
    refreshCurrentPage();
}

void EntryPageViewControllerV3::refreshVisiblePage() {
    if (EntryContentViewControllerV3* page = currentContentPage()) {
        const EntryV3::Ptr entry = page->refEntry;
        if (entry && entry->available() && entry->hasModifications()) entry->save(true, true);
        page->reloadUI();
        return;
    }
    if (qobject_cast<EntryCoverViewControllerV3*>(viewControllers().value(0))) coverPage()->updateCover();
    refreshBarButtonItem->setEnabled(true);
}

void EntryPageViewControllerV3::refreshCurrentPage() {
    if (EntryContentViewControllerV3* page = currentContentPage())
        page->reloadUI();
    else if (qobject_cast<EntryCoverViewControllerV3*>(viewControllers().value(0)))
        coverPage()->updateCover();
}

void EntryPageViewControllerV3::rebindCurrentPage(qint64 index) {
    EntryContentViewControllerV3* page = currentContentPage();
    if (!page) return;
    if (page->refEntry != model().selectedEntry()) {
        page->refIndex.reset();
        page->refEntry.reset();
    } else {
        page->refIndex = index;
    }
    QPointer<EntryContentViewControllerV3> guard(page);
    QTimer::singleShot(0, page, [guard] {
        if (guard) guard->reloadUI();
    });
}

// ---- Bar buttons

void EntryPageViewControllerV3::updateBarButtons() {
    if (AppDelegate* app = AppDelegate::shared()) app->setNeedsMenuRebuild();
    const bool reader = Accessibility::isScreenReaderRunning();
    if (currentContentPage()) {
        const bool editing = isTextBeingEdited();
        navigationItem()->setTitle(reader ? QStringLiteral("Entry Page") : QString());
        if (editing)
            dressBarButton(editBarButtonItem, QStringLiteral("checkmark"), QStringLiteral("Finish Editing Entry"), true);
        else
            dressBarButton(editBarButtonItem, QStringLiteral("square.and.pencil"), QStringLiteral("Edit Entry"), true);
        dressBarButton(refreshBarButtonItem, QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh Entry"),
                       !editing);
        dressBarButton(shareBarButtonItem, QStringLiteral("square.and.arrow.up"), QStringLiteral("Export Entry"),
                       !editing);
    } else {
        navigationItem()->setTitle(reader ? QStringLiteral("Cover Page") : QString());
        dressBarButton(editBarButtonItem, QStringLiteral("plus"), QStringLiteral("Add Entry"), true);
        dressBarButton(refreshBarButtonItem, QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh Journal"),
                       refreshBarButtonItem->isEnabled());
        dressBarButton(shareBarButtonItem, QStringLiteral("square.and.arrow.up.on.square"),
                       QStringLiteral("Export Journal"), true);
    }
    updateEditButtonMenu();
}

void EntryPageViewControllerV3::updateEditButtonMenu() {
    EntryContentViewControllerV3* page = currentContentPage();
    QMenu* old = editBarButtonItem->menu<QMenu*>();
    QMenu* menu = page && !isTextBeingEdited() ? makeEditMenu(page).makeMenu(std::nullopt, this) : nullptr;
    if (!old && !menu) return;
    editBarButtonItem->setMenu(menu);
    if (old) old->deleteLater();
    // The bar makes its buttons when the items are set: a menu button opens at once.
    navigationItem()->setRightBarButtonItems({shareBarButtonItem, refreshBarButtonItem, editBarButtonItem});
}

ContextMenuBridge EntryPageViewControllerV3::makeEditMenu(EntryContentViewControllerV3* page) {
    QPointer<EntryContentViewControllerV3> guard(page);
    return ContextMenuBridge({
        ContextMenuBridge::ButtonItem(QStringLiteral("Create New Entry"), QStringLiteral("plus"),
                                      [] {
                                          const EntryV3::Ptr entry = model().createEntry();
                                          if (!entry) return;
                                          // Out of the list shown, it opens no page to type in.
                                          const qsizetype index = model().entries().indexOf(entry);
                                          if (index < 0) return;
                                          TypeAhead::hold();
                                          model().selectEntry(index);
                                      }),
        ContextMenuBridge::ButtonItem(QStringLiteral("Edit Entry Text"), QStringLiteral("character.cursor.ibeam"),
                                      [guard] {
                                          if (guard) guard->toggleTextEditing();
                                      }),
        ContextMenuBridge::ButtonItem(QStringLiteral("Edit Entry Metadata"), QStringLiteral("info.circle"),
                                      [guard] {
                                          if (guard) guard->showMetadataEditor();
                                      }),
    });
}

void EntryPageViewControllerV3::handleBarButtonItem(QAction* sender) {
    // The bar's buttons are reachable by more than a click; each checks the lock.
    if (VCManager::appLocked()) return;
    updateBarButtons();
    EntryContentViewControllerV3* page = currentContentPage();
    if (sender == editBarButtonItem) {
        if (page) {
            if (isTextBeingEdited()) page->toggleTextEditing();
        } else {
            // The cover's + makes an entry without opening it: no page will
            // take the keys, so they stay where the keyboard is.
            model().createEntry();
        }
    } else if (sender == refreshBarButtonItem) {
        if (page) {
            page->refresh();
        } else {
            refreshBarButtonItem->setEnabled(false);
            model().loadEntries(true);
            auto* alert = new AlertController(QStringLiteral("Refreshed!"),
                                              QStringLiteral("All journal data is refreshed and will reload."));
            alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
            present(alert, true);
        }
    } else if (sender == shareBarButtonItem) {
        if (page) {
            auto* alert = new AlertController(
                QStringLiteral("Export Entry as PDF?"),
                QStringLiteral("This exports this currently selected entry as a PDF file, which can be saved in "
                               "other locations or apps. This may take a while if your entry has a lot of data."));
            QPointer<EntryContentViewControllerV3> guard(page);
            QPointer<EntryPageViewControllerV3> self(this);
            alert->addAction(AlertAction(QStringLiteral("Export!"), AlertAction::Style::Default,
                                         [self, guard](const AlertAction&) {
                                             if (self && guard) self->exportEntryAsPDF(guard);
                                         }));
            alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
            present(alert, true);
        } else {
            VCManager::openSettings(QStringLiteral("Settings_SubmenuCell_ExportData"));
        }
    }
}

void EntryPageViewControllerV3::exportEntryAsPDF(EntryContentViewControllerV3* page) {
    if (VCManager::appLocked() || !page || !page->refEntry) return;
    ViewController* made = Storyboard(EntryPagesStoryboard::kStoryboardName).instantiateViewController(kExportIdentifier);
    auto* navigation = qobject_cast<NavigationController*>(made);
    auto* screen = navigation ? dynamic_cast<SingleEntryExportScreen*>(navigation->topViewController()) : nullptr;
    if (!screen) {
        // The program registers the export screens as it starts; without them the build is broken.
        delete made;
        writeLog(QStringLiteral("EntryPageVC: the one-entry PDF export screen is missing from this build."));
        return;
    }
    screen->configure(page->refEntry);
    present(navigation, true);
}

// ---- Focused editing

SplitViewController* EntryPageViewControllerV3::enclosingSplitView() const {
    for (ViewController* c = parentViewController(); c; c = c->parentViewController())
        if (auto* split = qobject_cast<SplitViewController*>(c)) return split;
    return nullptr;
}

bool EntryPageViewControllerV3::isInToolbarMode() const {
    return SettingsV3::boolValue(SettingsV3::Key::prefersMacNativeToolbar) && enclosingSplitView();
}

// Focused editing: while typing with the setting on, the bar and the list
// step aside; they come back when the editing ends. The window toolbar mode
// leaves the bar alone.
void EntryPageViewControllerV3::updateNavigationBarVisibility() {
    updateBarButtons();
    NavigationController* navigation = navigationController();
    if (!navigation || isInToolbarMode()) return;
    SplitViewController* split = enclosingSplitView();
    using Mode = SplitViewController::DisplayMode;
    if (isTextBeingEdited()) {
        const bool focused = SettingsV3::boolValue(SettingsV3::Key::prefersFullScreenEditing);
        navigation->setNavigationBarHidden(focused, true);
        if (focused && split && split->preferredDisplayMode() == Mode::allVisible)
            split->setPreferredDisplayMode(Mode::secondaryOnly);
    } else {
        navigation->setNavigationBarHidden(false, true);
        if (split && split->preferredDisplayMode() != Mode::allVisible) split->setPreferredDisplayMode(Mode::allVisible);
    }
}

// ---- Life cycle

void EntryPageViewControllerV3::registerWithModel() {
    model().addDelegate(this);
    model().addUiDelegate(this);
}

void EntryPageViewControllerV3::viewDidLoad() {
    PageViewController::viewDidLoad();
    setDataSource(this);
    setDelegate(this);
    registerWithModel();
    if (auto* navigation = qobject_cast<MyNavigationController*>(navigationController())) {
        navigation->setPrefersOpaqueBars(true);
        navigation->updateAppearance(false);
    }
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void EntryPageViewControllerV3::viewWillAppear(bool animated) {
    PageViewController::viewWillAppear(animated);
    updateBarButtons();
}

void EntryPageViewControllerV3::viewDidAppear(bool animated) {
    PageViewController::viewDidAppear(animated);
    print(QStringLiteral("Entry PageVC now visible."));
    registerWithModel();
    // Off screen (a narrow window shows the list alone) the pager heard no
    // selection changes; registering brings a new selection, not a cleared one.
    if (!viewControllers().isEmpty()) {
        const std::optional<qint64> shown = entryIndex(currentPagePosition());
        if (shown != model().selectedIndex()) goToEntryPage(model().selectedIndex(), shown);
    }
    updateBarButtons();
    if (NavigationController* navigation = navigationController()) {
        if (isInToolbarMode()) navigation->setNavigationBarHidden(true, false);
        navigation->setToolbarHidden(true, animated);
    }
    NotificationCenter::current().addObserver(EntryContentViewControllerV3::navBarStateNotification, this,
                                              [this] { updateNavigationBarVisibility(); });
}

void EntryPageViewControllerV3::viewDidDisappear(bool animated) {
    PageViewController::viewDidDisappear(animated);
    print(QStringLiteral("Entry PageVC no longer visible."));
    model().removeDelegate(this);
    model().removeUiDelegate(this);
    NotificationCenter::current().removeObserver(this);
    // The page commands leave the menu with the pager.
    if (AppDelegate* app = AppDelegate::shared()) app->setNeedsMenuRebuild();
}

void EntryPageViewControllerV3::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && !isEditableText(QApplication::focusWidget())) {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_PageDown:
            turnToNextPage();
            event->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            turnToPreviousPage();
            event->accept();
            return;
        default:
            break;
        }
    }
    PageViewController::keyPressEvent(event);
}
