// The list's rows: opening, deleting, the context menu and the entry pages.

#include "timeline/ui/TimelineViewControllerV3.h"

#include "shell/ui/VCManager.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/EntryPreviewTarget.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"
#include "timeline/ui/TimelineListView.h"

#include "platform/ui/SplitViewController.h"

#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A frameless window around the preview page that tells the page when it
// shows and hides, as a presented screen would be told.
class EntryPreviewPopup : public QFrame {
public:
    // A tooltip window does not take over input as a popup would, so the context menu beside it
    // keeps the mouse and keyboard. The page becomes a child of this frame and is destroyed with
    // it.
    EntryPreviewPopup(ViewController* page, QWidget* parent)
        : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint), m_page(page) {
        setObjectName(QStringLiteral("entryPreview"));
        setAccessibleName(QStringLiteral("Entry Preview"));
        // Closing is how the preview is disposed of: the menu's aboutToHide closes it, which
        // deletes frame and page together.
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::Box);
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        page->setParent(this);
        page->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(page);
    }

protected:
    // The two calls form one complete transition without animation. The page hears of it after the
    // frame has handled the show event, and on hiding before the frame handles the hide event.
    void showEvent(QShowEvent* event) override {
        QFrame::showEvent(event);
        m_page->beginAppearanceTransition(true, false);
        m_page->endAppearanceTransition();
    }
    void hideEvent(QHideEvent* event) override {
        m_page->beginAppearanceTransition(false, false);
        m_page->endAppearanceTransition();
        QFrame::hideEvent(event);
    }

private:
    ViewController* m_page;
};

// Beside the menu where the screen has room: right of it, else left of it.
QPoint previewPosition(const QRect& menu, const QSize& size, const QRect& screen) {
    constexpr int gap = 8;
    // With a preview 400 wide and a screen ending at 1000, a menu from 100 to 300 puts it at 308.
    // A menu from 600 to 800 would need 1208, so it goes left, to 600 - 8 - 400 = 192.
    int x = menu.right() + gap;
    if (x + size.width() > screen.right()) x = menu.left() - gap - size.width();
    // If neither side has room, the preview is pushed back onto the screen and may cover the menu.
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a preview wider than the screen starts at its left edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() - size.width()));
    const int y = std::clamp(menu.top(), screen.top(), std::max(screen.top(), screen.bottom() - size.height()));
    return {x, y};
}

}  // namespace

// Turns a row of the model into the entry's present position in the data source. The two can
// differ, for example after a filter change, so the entry itself is looked up instead of trusting
// the row number. Empty when the row has no entry or the entry is no longer visible.
std::optional<qint64> TimelineViewControllerV3::liveIndex(int row) const {
    const EntryV3::Ptr entry = m_model->entryAt(row);
    if (!entry) return std::nullopt;
    const qint64 index = VCEntryDataSource::shared().visibleEntries().indexOf(entry);
    if (index < 0) return std::nullopt;
    return index;
}

// Opens the row's entry, or closes it if it is the selected one. A row whose entry has left the
// visible list does nothing.
void TimelineViewControllerV3::toggleSelection(int row) {
    if (VCManager::appLocked()) return;
    const auto index = liveIndex(row);
    if (!index) return;
    auto& source = VCEntryDataSource::shared();
    if (source.selectedIndex() == index)
        source.selectEntry(std::nullopt);
    else
        source.selectEntry(*index);
}

// The row's entry is noted now and compared again when the data source asks for confirmation, so a
// list that changed in between cannot lead to another entry being deleted.
void TimelineViewControllerV3::deleteRow(int row) {
    if (VCManager::appLocked()) return;
    const EntryV3::Ptr rowEntry = m_model->entryAt(row);
    // A row without a live entry gives -1; the confirmation step below also answers false when
    // there is no entry for the row.
    const qint64 index = liveIndex(row).value_or(-1);
    VCEntryDataSource::shared().deleteEntryWithConfirmation(
        index,
        [rowEntry](const EntryV3::Ptr& entry, std::function<void(bool)> answer) {
            // The row no longer shows the entry at that index: nothing to ask.
            if (!rowEntry || !entry || !(*rowEntry == *entry)) return answer(false);
            // From here on the dialog holds the answer callback and is the one to call it.
            confirmEntryDeletion(entry, std::move(answer));
        },
        [](bool deleted) {
            if (!deleted) print(QStringLiteral("Deletion cancelled or failed unexpectedly!"));
        });
}

// Null when the row has no entry. Otherwise the menu is a child of this screen and the caller
// decides when it goes; showContextMenu() has it deleted on closing.
QMenu* TimelineViewControllerV3::makeContextMenu(int row) {
    print(QStringLiteral("Attempted to trigger context menu - Configuring."));
    const EntryV3::Ptr entry = m_model->entryAt(row);
    if (!entry) return nullptr;
    auto& source = VCEntryDataSource::shared();
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("Entry Actions"));
    const auto index = liveIndex(row);
    // The first test matters: without it, an entry that is no longer visible and an empty
    // selection would compare as equal, and the item would read Close.
    const bool isOpen = index && source.selectedIndex() == index;
    QAction* open = menu->addAction(QIcon::fromTheme(isOpen ? QStringLiteral("document-close") : QStringLiteral("document-open")),
                                    isOpen ? QStringLiteral("Close") : QStringLiteral("Open"));
    connect(open, &QAction::triggered, this, [this, row] { toggleSelection(row); });

    // Transfer is offered if any one of three things holds: several journals are allowed by the
    // setting, at least two groups exist already, or entries lie in alternative storage.
    const bool transferable = SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal) ||
                              EntryV3::listGroups(std::nullopt).size() >= 2 ||
                              EntryV3::hasEntriesInAlternativeStorageURLs();
    if (transferable) {
        QAction* transfer = menu->addAction(QIcon::fromTheme(QStringLiteral("folder-move")), QStringLiteral("Transfer..."));
        // Holds the entry and not the row, so the choice still means the same entry if the list
        // has shifted while the menu was open.
        connect(transfer, &QAction::triggered, this, [this, entry] {
            // Away, its folder cannot move: the person learns so before choosing a journal.
            if (entry->storageLocationAway()) {
                showEntryMoveRefusal();
                return;
            }
            VCEntryDataSource::shared().selectEntry(std::nullopt);
            // Must be set before the segue is performed: prepareForSegue() takes the entry from
            // here to pass it to the picker.
            m_transferObject = entry;
            performSegue(kTransferSegue);
        });
    }
    QAction* remove = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-delete")), QStringLiteral("Delete..."));
    connect(remove, &QAction::triggered, this, [this, row] { deleteRow(row); });
    return menu;
}

// Null if the row's entry is gone, or if the storyboard gives no page that can show a preview. The
// menu is then shown without one.
QWidget* TimelineViewControllerV3::makeEntryPreview(int row) {
    const EntryV3::Ptr entry = m_model->entryAt(row);
    const auto index = liveIndex(row);
    if (!entry || !index) return nullptr;
    ViewController* page =
        Storyboard(kStoryboardName).instantiateViewController(QStringLiteral("EntryContentViewController"));
    // A missing page and one of the wrong kind both end as a null target; deleting a null page
    // does nothing.
    auto* target = dynamic_cast<EntryPreviewTarget*>(page);
    if (!target) {
        delete page;
        return nullptr;
    }
    target->showEntryForPreview(entry, *index);
    auto* preview = new EntryPreviewPopup(page, this);
    // Next to a split view, or in a compact width, half of the list would be too narrow to read. A
    // list 1000 wide and 800 high gives a preview of 950 by 640 there and 500 by 640 otherwise.
    const bool narrow = traitCollection().horizontalSizeClass == UserInterfaceSizeClass::Compact || splitView();
    preview->resize(int(width() * (narrow ? 0.95 : 0.5)), int(height() * 0.8));
    return preview;
}

void TimelineViewControllerV3::showContextMenu(int row, const QPoint& at) {
    if (VCManager::appLocked()) return;
    QMenu* menu = makeContextMenu(row);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The preview deletes itself on closing, and the menu may hide at any time, so a guarded
    // pointer is kept.
    const QPointer<QWidget> preview = makeEntryPreview(row);
    if (preview) connect(menu, &QMenu::aboutToHide, preview, &QWidget::close);
    // popup() returns at once, unlike exec(), so the preview can be placed while the menu is open.
    // It has to come first because the menu's final geometry, moved to fit the screen, is what the
    // preview is placed against.
    menu->popup(at);
    if (!preview) return;
    const QScreen* screen = menu->screen() ? menu->screen() : this->screen();
    preview->move(previewPosition(menu->geometry(), preview->size(), screen->availableGeometry()));
    preview->show();
}

void TimelineViewControllerV3::prepareForSegue(StoryboardSegue& segue, QObject* sender) {
    ViewController::prepareForSegue(segue, sender);
    if (segue.identifier() != kTransferSegue) return;
    JournalPickerTableViewControllerV3* picker = JournalPickerTableViewControllerV3::of(segue.destination());
    if (!picker) {
        // The storyboard pairs the segue with the picker; nothing to hand over otherwise.
        print(QStringLiteral("Journal Picker unexpectedly not found!"));
        return;
    }
    if (m_transferObject) {
        picker->transferEntryReference = m_transferObject;
        // Runs when the picker reports the transfer done. It captures nothing of this screen and
        // reloads through the shared data source, so it does not depend on the screen still being
        // there.
        picker->transferCompletionCallback = [] {
            print(QStringLiteral("Transfer mode completed"));
            VCEntryDataSource::shared().loadEntries(false);
        };
        // The entry is handed over once; a later segue cannot pick up this one again.
        m_transferObject.reset();
        print(QStringLiteral("sent reference entry to journal picker"));
    } else {
        NSLog(QStringLiteral("Transfer index or object doesn't exist"));
    }
    picker->setTransferMode(true);
    print(QStringLiteral("Transfer mode initiated"));
}

// Shows the pager for the selected entry where the layout needs a new page: in a single-column
// split as its detail, without a main split pushed on the navigation stack.
void TimelineViewControllerV3::openEntryPages() {
    if (VCManager::appLocked()) return;
    NavigationController* navigation = navigationController();
    if (!navigation) return;
    const bool pageCurl = SettingsV3::boolValue(SettingsV3::Key::prefersPageCurlAnimation);
    // Logs a storyboard that has no such page and returns null, which both callers below take as
    // nothing to show.
    auto instantiate = [](const QString& identifier) -> ViewController* {
        ViewController* pages = Storyboard(kStoryboardName).instantiateViewController(identifier);
        if (!pages) print(QStringLiteral("Entry pages \"%1\" are not available.").arg(identifier));
        return pages;
    };
    for (ViewController* above = navigation->parentViewController(); above; above = above->parentViewController()) {
        auto* split = qobject_cast<SplitViewController*>(above);
        // Other split views on the way up are passed over. The class is matched by its name, so
        // its header is not needed here.
        if (!split || !split->inherits("MainSplitViewControllerV3")) continue;
        // With two columns the pager in the detail column follows the selection.
        if (split->viewControllers().size() != 1 || navigation->topViewController() != this) return;
        if (ViewController* pages = instantiate(pageCurl ? QStringLiteral("EntryPageCurlPVCNVC")
                                                         : QStringLiteral("EntryScrollPVCNVC")))
            split->showDetailViewController(pages);
        // The main split view settles the matter even if no page could be made; the push below is
        // for a stack outside one.
        return;
    }
    if (ViewController* pages = instantiate(pageCurl ? QStringLiteral("EntryPageCurlPVC") : QStringLiteral("EntryScrollPVC")))
        navigation->pushViewController(pages, true);
}

// Has to run before a storyboard is asked for these screens or the transfer segue is performed,
// since both look up what is registered here.
void TimelineViewControllerV3::registerScreens() {
    // Static, so the factories below can use it without capturing it; they are called long after
    // this function has returned. Each call makes a new screen.
    static const auto makeScreen = [] {
        auto* screen = new TimelineViewControllerV3;
        screen->setStoryboardIdentity(kStoryboardName, kStoryboardIdentifier);
        return screen;
    };
    Storyboard::registerViewController(kStoryboardName, kStoryboardIdentifier, [] { return makeScreen(); });
    // The stack alone, and as the split view's primary column.
    for (const QString& identifier : {kNavigationIdentifier, kSplitColumnIdentifier})
        Storyboard::registerViewController(kStoryboardName, identifier,
                                           [] { return new MyNavigationController(makeScreen()); });
    // The destination is the picker's navigation controller, which is why prepareForSegue() has to
    // look for the picker inside it.
    Storyboard::registerSegue(kStoryboardName, kStoryboardIdentifier, kTransferSegue, QStringLiteral("JournalPickerNVC"),
                              StoryboardSegue::Kind::Present, ViewController::ModalPresentationStyle::Sheet);
}
