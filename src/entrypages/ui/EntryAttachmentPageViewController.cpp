/*
 * Shows an entry's attachments as pages to be turned sideways, one file viewer to a page, on a
 * dark background. prepare hands a pager the file URLs and the chosen index; the page is built at
 * once if the view is loaded, otherwise in viewDidLoad. m_viewers runs parallel to m_urls and is
 * filled as pages are asked for, and the pager owns those viewers until the URLs change or it is
 * destroyed. After each turn the page on screen decides the selected index, and the title and
 * buttons follow from that.
 */
#include "entrypages/ui/EntryAttachmentPageViewController.h"

#include "entrypages/ui/FileWebViewViewController.h"
#include "entrystore/EntryV3.h"
#include "entrystore/PathComponent.h"
#include "platform/SystemImage.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QAction>
#include <QApplication>
#include <QPainter>

const QString EntryAttachmentPageViewController::kStoryboardIdentifier =
    QStringLiteral("EntryAttachmentPageViewController");
const QString EntryAttachmentPageViewController::kNavigationIdentifier =
    QStringLiteral("EntryAttachmentPageViewControllerNVC");
const QString EntryAttachmentPageViewController::kShowAttachmentsSegue = QStringLiteral("showAttachments");

namespace {

// Slightly see-through, at 230 of 255. The page area and the navigation bar share it so that they
// match.
const QColor kBackground(0, 0, 0, 230);

// The first key is the one named in the tooltip, so keys must not be empty.
QAction* makeAction(QWidget* owner, const QString& symbol, const QString& text, const QList<QKeySequence>& keys) {
    auto* action = new QAction(SystemImage::named(symbol), text, owner);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys.first().toString(QKeySequence::NativeText)));
    // The shortcut context refers to the widgets an action is added to. Being added to the owner
    // is what makes the keys work while the focus is on it or inside it.
    owner->addAction(action);
    return action;
}

}  // namespace

EntryAttachmentPageViewController::EntryAttachmentPageViewController(QWidget* parent)
    : PageViewController(TransitionStyle::Scroll, NavigationOrientation::Horizontal, parent) {
    setAccessibleName(tr("Attachments"));
    setFocusPolicy(Qt::StrongFocus);
    // Black behind the attachments in either style: bar buttons, hover and focus marks in dark.
    setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    m_closeAction = makeAction(this, QStringLiteral("xmark"), tr("Close"),
                               {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    m_previousAction = makeAction(this, QStringLiteral("chevron.left"), tr("Previous Attachment"),
                                  {QKeySequence(Qt::Key_Left)});
    m_nextAction = makeAction(this, QStringLiteral("chevron.right"), tr("Next Attachment"),
                              {QKeySequence(Qt::Key_Right)});
    connect(m_closeAction, &QAction::triggered, this, &EntryAttachmentPageViewController::dismissPager);
    connect(m_previousAction, &QAction::triggered, this, [this] { turnToPreviousPage(); });
    connect(m_nextAction, &QAction::triggered, this, [this] { turnToNextPage(); });
    navigationItem()->setLeftBarButtonItems({m_closeAction});
    navigationItem()->setRightBarButtonItems({m_previousAction, m_nextAction});
    navigationItem()->setLargeTitleDisplayMode(NavigationItem::LargeTitleDisplayMode::Never);
}

EntryAttachmentPageViewController::~EntryAttachmentPageViewController() {
    // The viewers are kept between turns, so they are deleted here, with their pages.
    for (const QPointer<FileWebViewViewController>& viewer : m_viewers) delete viewer.data();
}

// Keeps the selected index, which buildPages sets back to 0 if the new list is too short for it.
void EntryAttachmentPageViewController::setUrls(const QList<QUrl>& urls) { assign(urls, m_selectedIndex); }

// On a loaded pager an index beyond the current list falls back to 0, so the URLs have to be set
// first.
void EntryAttachmentPageViewController::setSelectedIndex(int index) { assign(m_urls, index); }

void EntryAttachmentPageViewController::assign(const QList<QUrl>& urls, int selectedIndex) {
    if (urls != m_urls) {
        // The pages are taken off the screen before their viewers are deleted, so the base class
        // isn't left holding deleted pages.
        setViewControllers({}, NavigationDirection::Forward, false);
        for (const QPointer<FileWebViewViewController>& viewer : m_viewers) delete viewer.data();
        m_urls = urls;
        // One null entry for each URL; viewerAt fills them in. With an unchanged list this block
        // is skipped and the existing viewers are kept.
        m_viewers = QList<QPointer<FileWebViewViewController>>(urls.size());
    }
    m_selectedIndex = selectedIndex;
    // A navigation stack loads its first screen at once, so the opener may come after viewDidLoad.
    if (isViewLoaded()) buildPages();
}

// Has one entry for each URL, null where the page has not been asked for yet.
QList<FileWebViewViewController*> EntryAttachmentPageViewController::fileViewControllers() const {
    QList<FileWebViewViewController*> list;
    for (const QPointer<FileWebViewViewController>& viewer : m_viewers) list.append(viewer.data());
    return list;
}

// Creates the viewer on first use and returns the same one afterwards. Null for an index outside
// the list also serves as "no neighbour" for the paging callbacks.
FileWebViewViewController* EntryAttachmentPageViewController::viewerAt(int index) {
    if (index < 0 || index >= m_viewers.size()) return nullptr;
    if (!m_viewers[index]) {
        auto* viewer = new FileWebViewViewController;
        // Turning away must not delete the viewer, since m_viewers keeps it for the way back;
        // assign and the destructor delete it instead.
        viewer->setDeletesOnRemoval(false);
        viewer->setRequestUrl(m_urls.at(index));
        viewer->setReadRules(EntryV3::attachmentReadRules);
        viewer->setTransparent(true);
        m_viewers[index] = viewer;
    }
    return m_viewers[index];
}

int EntryAttachmentPageViewController::indexOf(ViewController* page) const {
    for (int i = 0; i < m_viewers.size(); ++i)
        if (m_viewers[i] && m_viewers[i].data() == page) return i;
    return -1;
}

void EntryAttachmentPageViewController::viewDidLoad() {
    PageViewController::viewDidLoad();
    // Delegate and data source are in place before the first page is set.
    setDelegate(this);
    setDataSource(this);
    buildPages();
}

void EntryAttachmentPageViewController::buildPages() {
    if (m_selectedIndex >= 0 && m_selectedIndex < m_urls.size()) {
        setViewControllers({viewerAt(m_selectedIndex)}, NavigationDirection::Forward, false);
    } else {
        // An index outside the list, or an empty list, shows no page and leaves a valid starting
        // index for later.
        m_selectedIndex = 0;
        setViewControllers({}, NavigationDirection::Forward, false);
    }
    // Comes last, because it asks viewControllers() whether a page is showing.
    updateTitleAndButtons();
}

void EntryAttachmentPageViewController::viewWillAppear(bool animated) {
    PageViewController::viewWillAppear(animated);
    styleNavigationBar();
}

void EntryAttachmentPageViewController::viewDidAppear(bool animated) {
    PageViewController::viewDidAppear(animated);
    styleNavigationBar();
    // The keys for turning and closing work from anywhere inside the pager.
    if (!isAncestorOf(QApplication::focusWidget())) {
        const QList<ViewController*> shown = viewControllers();
        if (shown.isEmpty()) setFocus(Qt::OtherFocusReason);
        else shown.first()->setFocus(Qt::OtherFocusReason);
    }
}

void EntryAttachmentPageViewController::styleNavigationBar() {
    NavigationController* navigation = navigationController();
    if (!navigation) return;
    BarAppearance appearance = BarAppearance::withOpaqueBackground();
    appearance.backgroundColor = kBackground;
    appearance.titleColor = appearance.largeTitleColor = QColor(Qt::white);
    // The navigation stack paints its bars again when it appears; ours comes after.
    QMetaObject::invokeMethod(
        navigation,
        [navigation, appearance] {
            navigation->navigationBar()->setStandardAppearance(appearance);
            navigation->navigationBar()->setScrollEdgeAppearance(appearance);
            navigation->navigationBar()->setTintColor(Qt::white);
        },
        Qt::QueuedConnection);
}

void EntryAttachmentPageViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

void EntryAttachmentPageViewController::updateTitleAndButtons() {
    const int count = static_cast<int>(m_urls.size());
    const bool showing = !viewControllers().isEmpty();
    // The index counts from 0 and the title from 1: index 0 of 3 files reads "Attachment 1 of 3",
    // with Previous disabled and Next enabled.
    setTitle(showing ? tr("Attachment %1 of %2").arg(m_selectedIndex + 1).arg(count) : QString());
    m_previousAction->setEnabled(showing && m_selectedIndex > 0);
    m_nextAction->setEnabled(showing && m_selectedIndex + 1 < count);
}

ViewController* EntryAttachmentPageViewController::viewControllerBefore(PageViewController*, ViewController* page) {
    const int index = indexOf(page);
    // Covers both the first page and an unknown one, for which indexOf gives -1.
    return index > 0 ? viewerAt(index - 1) : nullptr;
}

ViewController* EntryAttachmentPageViewController::viewControllerAfter(PageViewController*, ViewController* page) {
    const int index = indexOf(page);
    // The check for -1 is needed here: an unknown page would otherwise give index 0 and be
    // followed by the first page. Past the last page viewerAt returns null.
    return index >= 0 ? viewerAt(index + 1) : nullptr;
}

void EntryAttachmentPageViewController::didFinishAnimating(PageViewController*, bool, const QList<ViewController*>&,
                                                           bool) {
    // Completed or given up, the page shown now decides.
    const QList<ViewController*> shown = viewControllers();
    const int index = shown.isEmpty() ? -1 : indexOf(shown.first());
    // With no page, or one that isn't ours, the last known index stays.
    if (index >= 0) m_selectedIndex = index;
    updateTitleAndButtons();
}

void EntryAttachmentPageViewController::dismissPager() {
    // Inside a navigation stack the whole stack is dismissed, so the bar goes along with the
    // pages.
    ViewController* presented = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    presented->dismiss(true);
}

void EntryAttachmentPageViewController::edgePull() {
    // Brings a hidden navigation bar back; without a navigation stack there is nothing to show.
    if (NavigationController* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

// Lists the files in the order of attachmentNames(), which the selected index relies on. An entry
// without a group or an ID gives an empty list.
QList<QUrl> EntryAttachmentPageViewController::attachmentUrls(const EntryV3& entry) {
    QList<QUrl> urls;
    if (!entry.entryGroup() || !entry.entryID()) return urls;
    const std::optional<QString> folder = entry.entryRootURL();
    for (const QString& name : entry.attachmentNames()) {
        if (const std::optional<QString> path = entry.getUrlForAttachment(name)) {
            urls.append(QUrl::fromLocalFile(*path));
        } else if (folder && PathComponent::isSafe(name)) {
            // A file the store will not hand out (a link, a FIFO) keeps its
            // page, so the pages match the strip; its viewer refuses it unread.
            urls.append(QUrl::fromLocalFile(*folder + QLatin1Char('/') + name));
        }
    }
    return urls;
}

// Returns false and changes nothing unless an item is selected and the destination is a navigation
// stack with this pager as its first screen.
bool EntryAttachmentPageViewController::prepare(ViewController* destination, const EntryV3& entry,
                                                std::optional<int> selectedItem) {
    auto* navigation = qobject_cast<NavigationController*>(destination);
    if (!navigation || navigation->viewControllers().isEmpty() || !selectedItem) return false;
    auto* pager = qobject_cast<EntryAttachmentPageViewController*>(navigation->viewControllers().first());
    if (!pager) return false;
    // URLs and index go in together, so the index is checked against the new list and the page is
    // built once.
    pager->assign(attachmentUrls(entry), *selectedItem);
    return true;
}
