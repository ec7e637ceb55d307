/*
 * Shows the journals of the active storage root, and those of the other root that hold entries,
 * and lets the user open, create, rename, merge, delete or migrate one, or choose where an entry
 * is transferred to. Each load takes a new generation number, lists on a background queue and
 * posts names, counts and the other root's journals to the main thread in that order; answers of
 * an older generation are dropped. Merge and transfer mode reuse the same table with one journal
 * hidden, so rows and list indices must be converted there. Merging, deleting and migrating run in
 * the background between setBusy(true) and setBusy(false). Closures carry journal names and a
 * QPointer, since the list may change or the picker be gone before they run.
 */
#include "timeline/ui/JournalPickerTableViewControllerV3.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "core/StringHelpers.h"
#include "core/ui/AlertView.h"
#include "entrystore/GroupActionError.h"
#include "entrystore/IllegalGroupNameError.h"
#include "platform/GlobalQueue.h"
#include "platform/SystemImage.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AccessibilityCustomAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/ConfirmEntryDeletion.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace {

// Read here to decide which row gets the star, while changes go through
// EntryV3::setPreferredDiaryGroup(). Both sides have to agree on this key, or the star no longer
// follows the choice.
const QString kPreferredKey = QStringLiteral("preferredDiaryGroup");
const QString kYourJournals = QStringLiteral("Your Journals");
const QString kActiveLocal = QStringLiteral("Journals on Local Storage");
const QString kActiveCloud = QStringLiteral("Journals on Cloud Storage");
const QString kStorageSettingsCell = QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage");

// Guards the hook, which setCountHook() replaces and the background listing reads. The listing
// copies it under the lock and calls the copy after releasing it, so a hook may itself call
// setCountHook() without deadlocking.
std::mutex g_hookMutex;
std::function<void()>& countHook() {
    static std::function<void()> hook;
    return hook;
}

// Read afresh for each use, so the picker keeps no copy that could go stale. With nothing stored,
// comparing the result with a name is simply false and no journal counts as preferred.
std::optional<QString> storedPreferred() { return UserDefaults::standard().stringValue(kPreferredKey); }

// The text a failed journal operation shows the user.
template <typename Operation>
std::optional<QString> failureOf(Operation&& operation) {
    // Handlers are tried from top to bottom, so the general one has to stay last; placed earlier
    // it would catch any of the named errors that derive from std::exception and the user would
    // read what() instead of the wording made for them. An empty optional means the operation
    // succeeded.
    try {
        operation();
        return std::nullopt;
    } catch (const EntryV3::GroupActionError& error) {
        return error.localizedDescription();
    } catch (const EntryV3::IllegalGroupNameError& error) {
        return error.localizedDescription();
    } catch (const FileManager::Error& error) {
        return error.reason;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

// What a person reads of a failed move: the sentence alone, without the
// error's kind or the paths involved; the detail goes to the diagnostics log.
template <typename Operation>
std::optional<QString> plainFailureOf(Operation&& operation) {
    try {
        operation();
        return std::nullopt;
    } catch (const EntryV3::GroupActionError& error) {
        // Making the error logged it whole.
        return error.message().value_or(QStringLiteral("The journal could not be moved."));
    } catch (const FileManager::Error& error) {
        print(QStringLiteral("Migration failed: ") + QString::fromUtf8(error.what()));
        return error.reason;
    } catch (const std::exception& error) {
        // Unlike failureOf(), the text of an unexpected exception is kept from the user here: it
        // goes to the log and a fixed sentence takes its place.
        print(QStringLiteral("Migration failed: ") + QString::fromUtf8(error.what()));
        return QStringLiteral("The journal could not be moved.");
    }
}

// Runs the operation and keeps a refused name apart from other failures.
template <typename Operation>
void refusedName(std::optional<EntryV3::IllegalGroupNameError>& refused, Operation&& operation) {
    // Meant to run inside failureOf(). A refused name is swallowed here and the call returns
    // normally, so failureOf() reports no failure for it; callers must therefore test the refused
    // name before they take an empty failure for success. Other exceptions pass through to
    // failureOf().
    try {
        operation();
    } catch (const EntryV3::IllegalGroupNameError& error) {
        refused = error;
    }
}

}  // namespace

const QString JournalPickerTableViewControllerV3::storyboardIdentifier = QStringLiteral("JournalPicker");

// What the first answer of a load carries to the main thread. The counts are not part of it, as
// they follow one by one.
struct JournalPickerTableViewControllerV3::Listing {
    QStringList journals;
};

// The bar items and the progress bar are made here and not in viewDidLoad(), because modeChanged()
// and setBusy() use them without a null check and a mode may be set before the view is loaded.
JournalPickerTableViewControllerV3::JournalPickerTableViewControllerV3(QWidget* parent)
    : MyStaticTableViewController(TableView::Style::InsetGrouped, parent) {
    setTitle(kYourJournals);
    setPreferredContentSize(QSize(460, 560));

    m_cancelItem = new QAction(QStringLiteral("Cancel"), this);
    m_cancelItem->setToolTip(QStringLiteral("Close the journal picker (Esc)"));
    connect(m_cancelItem, &QAction::triggered, this, [this] { cancelAndDismiss(); });

    m_settingsItem = new QAction(SystemImage::named(QStringLiteral("gear")), QStringLiteral("Settings"), this);
    m_settingsItem->setToolTip(QStringLiteral("Open the settings"));
    connect(m_settingsItem, &QAction::triggered, this, [this] { settingsTapped(); });

    m_addItem = new QAction(SystemImage::named(QStringLiteral("plus")), QStringLiteral("Create New Journal"), this);
    m_addItem->setToolTip(QStringLiteral("Create a new journal"));
    connect(m_addItem, &QAction::triggered, this, [this] { addJournalTapped(); });

    // The progress line sits right under the navigation bar, above the table.
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum of 0 puts the bar into its busy state, moving without a
    // percentage. No operation here reports how far it has come.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setAccessibleName(QStringLiteral("Working"));
    m_progress->hide();
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(0, m_progress);
}

JournalPickerTableViewControllerV3::~JournalPickerTableViewControllerV3() {
    // The application-wide filter is installed only for the time of a migration. If the picker
    // goes while one runs, the filter has to come off here, because the migration's answer returns
    // early once its QPointer is null.
    if (m_migrating) qApp->removeEventFilter(this);
}

// Accepts the picker itself or a navigation stack that has the picker as its first screen; a
// picker further up the stack is not found. A null destination gives null, as qobject_cast passes
// null through.
JournalPickerTableViewControllerV3* JournalPickerTableViewControllerV3::of(ViewController* destination) {
    if (auto* picker = qobject_cast<JournalPickerTableViewControllerV3*>(destination)) return picker;
    if (auto* stack = qobject_cast<NavigationController*>(destination)) {
        const QList<ViewController*> screens = stack->viewControllers();
        if (!screens.isEmpty()) return qobject_cast<JournalPickerTableViewControllerV3*>(screens.first());
    }
    return nullptr;
}

QMenu* JournalPickerTableViewControllerV3::contextMenu() const { return m_contextMenu; }

// The hook runs on the background queue, after the names were posted and before the first count is
// estimated. An empty function removes it.
void JournalPickerTableViewControllerV3::setCountHook(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    countHook() = std::move(hook);
}

// ---- Life cycle

void JournalPickerTableViewControllerV3::viewDidLoad() {
    MyStaticTableViewController::viewDidLoad();
    tableView()->setAccessibleName(QStringLiteral("Journals"));

    // Esc and Ctrl+W leave (merge mode first), F5 lists again. They belong
    // to the stack so they work wherever the focus is in the sheet.
    QWidget* host = navigationController() ? static_cast<QWidget*>(navigationController()) : this;
    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // One Esc in merge mode leaves the mode, and the next one closes the picker. Without this a
    // held key would repeat and do both at once.
    close->setAutoRepeat(false);
    connect(close, &QAction::triggered, this, [this] { cancelAndDismiss(); });
    host->addAction(close);
    auto* refresh = new QAction(QStringLiteral("Refresh"), this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        // A running merge, delete or migration changes the very folders a listing would read, so
        // F5 does nothing until it has ended.
        if (!m_busy) reloadJournalList();
    });
    host->addAction(refresh);

    // The sheet's close button: the user left without a choice.
    if (NavigationController* stack = navigationController()) {
        // Closing by the window's own button does not pass through cancelAndDismiss(), so the
        // launch screen has to be told here as well that no journal will be opened.
        connect(stack, &ViewController::dismissedByUser, this, [] {
            if (LaunchScreen* launch = LaunchScreen::registered()) launch->stopLoading();
        });
    }

    navigationItem()->setLeftBarButtonItems({m_cancelItem});
    // Needed even if no mode is on, since this also puts the title and the right-hand bar items in
    // place.
    modeChanged();
    reloadJournalList();
    print(QStringLiteral("Journal picker loaded"));
}

void JournalPickerTableViewControllerV3::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
    // The check compares the entry's journal with the listed names. Run before they arrive, it
    // would find the journal missing from a still empty list and close the picker at once.
    if (m_transferMode) whenNamesArrive([this] { checkTransferEntry(); });
    postScreenChanged();
    focusFirstRow();
}

void JournalPickerTableViewControllerV3::postScreenChanged() {
    Accessibility::postScreenChanged(title());
    if (TableViewCell* first = tableView()->cellForRow({0, 0})) Accessibility::postScreenChanged(first);
}

// Does nothing until the picker is on screen. The pending flag is cleared only once a first row
// exists to take the focus; until then namesArrived() calls here again, which covers a picker that
// appears before its list has been read.
void JournalPickerTableViewControllerV3::focusFirstRow() {
    if (!isAppeared()) return;
    if (TableViewCell* first = tableView()->cellForRow({0, 0})) {
        m_focusPending = false;
        first->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Modes

void JournalPickerTableViewControllerV3::setMergeReferenceIndex(std::optional<int> index) {
    // Outside merge mode this only stores the index, which is how enterMerge() prepares the source
    // before turning the mode on. Within merge mode, no index means the source is gone and ends
    // the mode, while a new index renews the title.
    m_mergeReferenceIndex = index;
    if (!m_mergeMode) return;
    if (!index) {
        setMergeMode(false);
        return;
    }
    modeChanged();
}

void JournalPickerTableViewControllerV3::setMergeMode(bool on) {
    if (!on) m_mergeReferenceIndex.reset();
    // Turning the mode on needs a source that was set beforehand and lies within the list. With
    // three journals the indices 0 to 2 are accepted; 3, a negative index or none leaves the mode
    // off and clears the source.
    if (on && (!m_mergeReferenceIndex || *m_mergeReferenceIndex < 0 || *m_mergeReferenceIndex >= journals.size())) {
        m_mergeMode = false;
        m_mergeReferenceIndex.reset();
        return;
    }
    m_mergeMode = on;
    modeChanged();
}

void JournalPickerTableViewControllerV3::setTransferMode(bool on) {
    m_transferMode = on;
    modeChanged();
}

void JournalPickerTableViewControllerV3::modeChanged() {
    // Merge mode has precedence over transfer mode. The bounds test keeps a source index that no
    // longer fits the list from being read; the title then falls back to one of the others.
    if (m_mergeMode && m_mergeReferenceIndex && *m_mergeReferenceIndex < journals.size())
        setTitle(QStringLiteral("Merging '") + journals[*m_mergeReferenceIndex] + QStringLiteral("'..."));
    else if (m_transferMode)
        setTitle(QStringLiteral("Transferring Entry..."));
    else
        setTitle(kYourJournals);
    updateBarItems();
    // A mode set before the picker is on screen is not announced here, because viewDidAppear()
    // makes the announcement then.
    if (isViewLoaded() && isAppeared()) postScreenChanged();
}

void JournalPickerTableViewControllerV3::updateBarItems() {
    const bool modeOn = m_mergeMode || m_transferMode;
    // The sheet cannot be closed from outside while a mode or an operation runs.
    const bool modal = modeOn || m_busy;
    setModalInPresentation(modal);
    // The stack needs the flag as well as the picker itself, since the stack is the sheet that
    // gets dismissed whenever there is one.
    if (NavigationController* stack = navigationController()) stack->setModalInPresentation(modal);
    if (m_transferMode) navigationItem()->setRightBarButtonItems({});
    else navigationItem()->setRightBarButtonItems({m_settingsItem, m_addItem});
    m_settingsItem->setEnabled(!modeOn && !m_busy);
    m_addItem->setEnabled(!modeOn && !m_busy);
    // Stays enabled in both modes, unlike the other two items, because it is the way out of them.
    // Only a running operation disables it.
    m_cancelItem->setEnabled(!m_busy);
}

void JournalPickerTableViewControllerV3::setBusy(bool busy) {
    // The flag is set first because updateBarItems() and updateProgress() both read it. Callers
    // pair the two states: set before the background work is queued, cleared in its answer on the
    // main thread.
    m_busy = busy;
    tableView()->setEnabled(!busy);
    updateBarItems();
    updateProgress();
}

void JournalPickerTableViewControllerV3::updateProgress() {
    // Operations and list loading share the one bar, so the end of either must not hide it while
    // the other still goes on.
    m_progress->setVisible(m_busy || isCounting());
}

// ---- Lists

void JournalPickerTableViewControllerV3::reloadJournalList() {
    // The merge source is looked up by name in the new list when it arrives.
    if (m_mergeMode && m_mergeReferenceIndex && *m_mergeReferenceIndex < journals.size()) {
        // The name is taken from the old list, as the index may mean another journal in the new
        // one. If C is the source in A, C and a journal B has appeared since, its index moves from
        // 1 to 2; if C is gone, the empty index ends merge mode.
        const QString source = journals[*m_mergeReferenceIndex];
        // Has to come before whenNamesArrive(): it marks the names as pending. In the opposite
        // order the action would run at once and look the source up in the old list.
        loadJournalLists();
        whenNamesArrive([this, source] {
            const qsizetype index = journals.indexOf(source);
            setMergeReferenceIndex(index < 0 ? std::nullopt : std::optional<int>(int(index)));
        });
    } else {
        loadJournalLists();
    }
    tableView()->reloadData();
}

void JournalPickerTableViewControllerV3::loadJournalLists() {
    // Raising the number makes everything an earlier load still has to deliver obsolete; each
    // arrival compares its own number with this one. The shown list is not cleared, so the old
    // rows stay until the new names come.
    const quint64 generation = ++m_generation;
    m_namesPending = true;
    // Counts of the earlier load will be dropped without being subtracted, so the number still
    // awaited starts again from zero. namesArrived() sets it to the size of the new list.
    m_countsPending = 0;
    m_altPending = false;

    const QString active = EntryV3::defaultRootURL();
    const QString local = EntryV3::localRootURL();
    const std::optional<QString> cloud = EntryV3::cloudRootURL();
    storageURL = active;
    m_activeIsCloud = cloud && *cloud == active;
    // Without a cloud root, or with an active root that is neither, the
    // inactive section stays as it was.
    std::optional<QString> other;
    if (cloud) {
        if (active == local) other = *cloud;
        else if (active == *cloud) other = local;
    }
    // Set only if the background part will really answer for another root. Without one it returns
    // early and posts nothing, so a flag set regardless would stay on and the load would seem
    // endless.
    m_altPending = other.has_value();
    updateProgress();

    // The background part works on captured values alone and just hands this pointer on. It is
    // tested on the main thread, when an answer arrives, so a picker closed in the meantime is
    // left alone.
    QPointer<JournalPickerTableViewControllerV3> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self, generation, active, other] {
        Listing listing;
        listing.journals = EntryV3::listGroups(active);
        const QStringList otherNames = other ? EntryV3::listGroups(*other) : QStringList();
        // Names go out before any entry is counted, so the table can show all rows early with
        // “(…)” in place of the numbers.
        GlobalQueue::mainAsync([self, generation, listing] {
            if (self) self->namesArrived(generation, listing);
        });

        std::function<void()> hook;
        {
            std::lock_guard lock(g_hookMutex);
            hook = countHook();
        }
        if (hook) hook();

        for (int i = 0; i < listing.journals.size(); ++i) {
            const QString name = listing.journals[i];
            // Each count is posted as soon as it is known, and rows fill in one after another.
            // Index and name travel together so that countArrived() can verify that the place
            // still belongs to this journal.
            const int count = EntryV3::estimateEntryCount(name, active);
            GlobalQueue::mainAsync([self, generation, i, name, count] {
                if (self) self->countArrived(generation, i, name, count);
            });
        }
        if (!other) return;
        // Only journals of the other root that hold entries are offered there.
        QStringList names;
        QList<int> counts;
        for (const QString& name : otherNames) {
            const int count = EntryV3::estimateEntryCount(name, *other);
            // Names and counts are appended in the same step and so stay matched by index: counts
            // of 4, 0 and 2 give the first and third name with the list 4, 2. A negative count is
            // left out like a zero.
            if (count <= 0) continue;
            names << name;
            counts << count;
        }
        // Posted even if both lists are empty, because the answer also ends the waiting for this
        // root and clears a section left from an earlier load.
        GlobalQueue::mainAsync([self, generation, root = *other, names, counts] {
            if (self) self->otherRootArrived(generation, root, names, counts);
        });
    });
}

void JournalPickerTableViewControllerV3::namesArrived(quint64 generation, const Listing& listing) {
    if (generation != m_generation) return;
    journals = listing.journals;
    // One empty value per journal, which stands for “not counted yet” and differs from a counted
    // zero. Names and counts must keep the same length and order from here on.
    journalEntryCounts = QList<std::optional<int>>(journals.size());
    // Cleared before the waiting actions run, so that one calling whenNamesArrive() again is
    // served at once and not queued for a load that may never come.
    m_namesPending = false;
    m_countsPending = int(journals.size());

    // The queue is emptied before the first action runs, so an action that queues another one does
    // not change the list being walked. Actions queued during an older load run here too, with the
    // newest names, since the older answer never gets this far.
    const QList<std::function<void()>> actions = std::exchange(m_afterNames, {});
    for (const auto& action : actions) action();
    // The mode may have ended in one of them (merge source gone).
    if (!m_mergeMode) m_mergeReferenceIndex.reset();
    tableView()->reloadData();
    updateProgress();
    if (m_focusPending) focusFirstRow();
    // An empty journal list brings no counts, so the end of the load has to be looked for here and
    // not only in countArrived().
    listsMayBeComplete();
}

void JournalPickerTableViewControllerV3::listsMayBeComplete() {
    // The flash waits for the last reload of this load, which would end it.
    if (isCounting() || !m_flashAfterLoad) return;
    // Taken out before use, so a name flashes once and not again after the next load. If the
    // journal is missing from the list or hidden by a mode there is no row for it, and the flash
    // is dropped.
    const QString name = *std::exchange(m_flashAfterLoad, std::nullopt);
    if (const std::optional<int> row = rowForJournalIndex(int(journals.indexOf(name)))) {
        tableView()->flashRow({0, *row});
        if (isAppeared()) tableView()->cellForRow({0, *row})->setFocus(Qt::OtherFocusReason);
    }
}

void JournalPickerTableViewControllerV3::countArrived(quint64 generation, int index, const QString& name, int count) {
    // The generation alone is not enough: a journal can be removed from the current list while
    // counts are on their way. Comparing the name at that place keeps a count from being written
    // to the journal that moved up into it.
    if (generation != m_generation || index >= journals.size() || journals[index] != name) return;
    journalEntryCounts[index] = count;
    --m_countsPending;
    // Refills just the one cell and leaves the rest of the table alone. A journal hidden by a mode
    // has no row, but its count is stored all the same and shows when the mode ends.
    if (const std::optional<int> row = rowForJournalIndex(index))
        if (TableViewCell* cell = tableView()->cellForRow({0, *row})) configureCell(cell, {0, *row});
    updateProgress();
    // The actions leave the map before they run, and the count is already stored. A delete
    // question waiting for this journal therefore finds the number on its second try and does not
    // queue itself again.
    const QList<std::function<void()>> waiting = m_afterCount.take(name);
    for (const auto& action : waiting) action();
    listsMayBeComplete();
}

void JournalPickerTableViewControllerV3::otherRootArrived(quint64 generation, const QString& root,
                                                          const QStringList& names, const QList<int>& counts) {
    if (generation != m_generation) return;
    m_altPending = false;
    // The root is stored together with the names found in it, so a migration takes its source
    // folder from the same load as the row the user chose.
    altStorageURL = root;
    altStorageJournals = names;
    altStorageJournalEntryCounts = counts;
    tableView()->reloadData();
    updateProgress();
    listsMayBeComplete();
}

void JournalPickerTableViewControllerV3::whenNamesArrive(std::function<void()> action) {
    // Runs the action at once if the current names are already in, otherwise in namesArrived().
    // Actions should look journals up by name when they run, as an index taken earlier may have
    // moved.
    if (m_namesPending) m_afterNames.append(std::move(action));
    else action();
}

// ---- Table

int JournalPickerTableViewControllerV3::numberOfSections(const TableView*) const {
    // Merging and transferring take place within the active root, so the other root's section
    // shows in normal mode only.
    return !altStorageJournals.isEmpty() && !m_mergeMode && !m_transferMode ? 2 : 1;
}

int JournalPickerTableViewControllerV3::hiddenJournalIndex() const {
    // The source cannot be merged into itself, and an entry need not be transferred to the journal
    // it is in, so each mode leaves that one out. An entry whose journal is not listed gives -1
    // from indexOf(), which means that nothing is hidden.
    if (m_mergeMode && m_mergeReferenceIndex) return *m_mergeReferenceIndex;
    if (m_transferMode && transferEntryReference) {
        if (const std::optional<QString> group = transferEntryReference->entryGroup())
            return int(journals.indexOf(*group));
    }
    return -1;
}

int JournalPickerTableViewControllerV3::journalIndexForRow(int row) const {
    const int hidden = hiddenJournalIndex();
    // Rows from the hidden place on are one behind the list. With A, B, C, D and B hidden at index
    // 1, rows 0, 1 and 2 stand for indices 0, 2 and 3. The result is not checked against the
    // list's end; callers do that.
    return hidden >= 0 && row >= hidden ? row + 1 : row;
}

std::optional<int> JournalPickerTableViewControllerV3::rowForJournalIndex(int index) const {
    if (index < 0 || index >= journals.size()) return std::nullopt;
    const int hidden = hiddenJournalIndex();
    if (index == hidden) return std::nullopt;
    // The reverse of journalIndexForRow(): with index 1 hidden, index 2 is row 1 and index 3 is
    // row 2. The hidden journal itself and an index outside the list, such as the -1 of a failed
    // search, have no row.
    return hidden >= 0 && index > hidden ? index - 1 : index;
}

int JournalPickerTableViewControllerV3::numberOfRows(const TableView*, int section) const {
    if (section == 1) return int(altStorageJournals.size());
    // One fewer only when a journal is actually hidden.
    return std::max(0, int(journals.size()) - (hiddenJournalIndex() >= 0 ? 1 : 0));
}

QString JournalPickerTableViewControllerV3::countText(const std::optional<int>& count) const {
    // A counted zero shows as “(0)”, a count still under way as “(…)”.
    return count ? QStringLiteral("(") + QString::number(*count) + QStringLiteral(")") : QStringLiteral("(…)");
}

QString JournalPickerTableViewControllerV3::entriesInsideText(int count) {
    return entryCountText(count) + QStringLiteral(" inside");
}

// Filling the cell is left to configureCell(), so that countArrived() can renew a cell already on
// screen without making another.
TableViewCell* JournalPickerTableViewControllerV3::cellForRow(TableView*, const IndexPath& indexPath) {
    auto* cell = new TableViewCell;
    cell->setObjectName(QStringLiteral("journalCell"));
    configureCell(cell, indexPath);
    return cell;
}

void JournalPickerTableViewControllerV3::configureCell(TableViewCell* cell, const IndexPath& indexPath) {
    cell->detailTextLabel()->show();
    if (indexPath.section == 1) {
        if (indexPath.row >= altStorageJournals.size()) return;
        const QString name = altStorageJournals[indexPath.row];
        const int count = altStorageJournalEntryCounts.value(indexPath.row);
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        cell->textLabel()->setText(name);
        cell->detailTextLabel()->setText(countText(count));
        cell->setAccessibilityLabels(name, QStringLiteral("(") + entriesInsideText(count) + QStringLiteral(")"));
        cell->setAccessibilityHint(QStringLiteral("Stored in the other location; choose it to migrate it."));
        AccessibilityCustomAction::setActions(cell, {});
        return;
    }

    const int index = journalIndexForRow(indexPath.row);
    if (index < 0 || index >= journals.size()) return;
    const QString name = journals[index];
    // value() gives an empty count for an index past the end, so a missing number reads as “still
    // counting”.
    const std::optional<int> count = journalEntryCounts.value(index);
    QString text = name;
    // The visible text and the spoken label are built separately: a sighted user sees an arrow or
    // a star, while a screen reader gets the same meaning in words and not the name of a symbol.
    QString label = name;
    QString hint;
    if (m_mergeMode) {
        const QString source = m_mergeReferenceIndex ? journals.value(*m_mergeReferenceIndex) : QString();
        text = QStringLiteral("→ ") + name;
        label = QStringLiteral("Merge into '") + name + QStringLiteral("'");
        hint = QStringLiteral("Select this to merge your '") + source + QStringLiteral("' journal into the '") + name +
               QStringLiteral("' journal.");
    } else if (m_transferMode) {
        text = QStringLiteral("→ ") + name;
        label = QStringLiteral("Transfer into '") + name + QStringLiteral("'");
        hint = QStringLiteral("Select this to transfer the previously selected entry into the '") + name +
               QStringLiteral("' journal.");
    } else if (storedPreferred() == name) {
        text = QStringLiteral("★ ") + name;
        label = name + QStringLiteral("; (Preferred)");
    }
    cell->textLabel()->setText(text);
    cell->detailTextLabel()->setText(countText(count));
    cell->setAccessibilityLabels(label, count ? QStringLiteral("(") + entriesInsideText(*count) + QStringLiteral(")")
                                              : QStringLiteral("(counting entries)"));
    cell->setAccessibilityHint(hint);

    // There is no bridge in merge or transfer mode, so the row then loses its info button and its
    // actions are replaced by an empty list. Actions are set on each filling, which keeps the
    // preferred item's wording in step with the star.
    const std::optional<ContextMenuBridge> bridge = contextMenuBridge(indexPath);
    cell->setAccessoryType(bridge ? TableViewCell::AccessoryType::DetailDisclosureButton
                                  : TableViewCell::AccessoryType::DisclosureIndicator);
    if (bridge) cell->accessoryButton()->setToolTip(QStringLiteral("Journal info"));
    AccessibilityCustomAction::setActions(cell, bridge ? bridge->makeAccessibilityCustomActions(true)
                                                       : QList<AccessibilityCustomAction>());
}

QString JournalPickerTableViewControllerV3::titleForHeader(const TableView*, int section) const {
    if (section == 0) {
        if (m_mergeMode) return QStringLiteral("Select Journal to Merge into...");
        if (m_transferMode) return QStringLiteral("Select Journal to Transfer into...");
        return m_activeIsCloud ? kActiveCloud : kActiveLocal;
    }
    // The second section holds the root that is not active, so its name is the opposite of the
    // first section's.
    return QStringLiteral("Inactive ") + (m_activeIsCloud ? kActiveLocal : kActiveCloud);
}

QString JournalPickerTableViewControllerV3::titleForFooter(const TableView*, int section) const {
    if (section != 0 || m_mergeMode || m_transferMode) return {};
    return QStringLiteral("Select a journal to open it. Control-click or secondary click a journal for more "
                          "advanced options.");
}

void JournalPickerTableViewControllerV3::didSelectRow(TableView* table, const IndexPath& indexPath) {
    table->selectRow(std::nullopt);
    // Closing is tested too, because the sheet may still take clicks while it is being dismissed,
    // and a second choice would then replace the first.
    if (m_busy || m_closing) return;
    if (m_transferMode) {
        transferSelected(indexPath.row);
    } else if (m_mergeMode) {
        mergeSelected(indexPath.row);
    } else if (indexPath.section == 0) {
        if (indexPath.row >= journals.size()) return;
        print(QStringLiteral("Active Journal Selected"));
        // The row can serve as the index here, without conversion, because normal mode hides no
        // journal.
        openJournal(journals[indexPath.row]);
    } else {
        if (indexPath.row >= altStorageJournals.size()) return;
        print(QStringLiteral("Inactive Journal Selected"));
        inactiveJournalSelected(altStorageJournals[indexPath.row]);
    }
}

void JournalPickerTableViewControllerV3::contextMenuRequested(TableView*, const IndexPath& indexPath,
                                                              const QPoint& globalPos) {
    if (m_busy) return;
    const std::optional<ContextMenuBridge> bridge = contextMenuBridge(indexPath);
    if (!bridge) return;
    if (m_contextMenu) m_contextMenu->close();
    // A bridge exists only in normal mode and for a row within the list, so the row is also a
    // valid journal index here.
    m_contextMenu = bridge->makeMenu(journals[indexPath.row], this);
    // popup() returns at once and nothing here waits for the menu's end, so the menu deletes
    // itself when it closes.
    m_contextMenu->setAttribute(Qt::WA_DeleteOnClose);
    m_contextMenu->setAccessibleName(journals[indexPath.row]);
    m_contextMenu->popup(globalPos);
}

void JournalPickerTableViewControllerV3::accessoryButtonTapped(TableView*, const IndexPath& indexPath) {
    if (m_busy) return;
    const std::optional<ContextMenuBridge> bridge = contextMenuBridge(indexPath);
    if (!bridge) return;
    const QString name = journals[indexPath.row];
    const std::optional<int> count = journalEntryCounts.value(indexPath.row);
    presentAlert(bridge->makeAlertController(QStringLiteral("'") + name + QStringLiteral("' Journal info"),
                                             count ? entriesInsideText(*count) : QStringLiteral("… entries inside")));
}

bool JournalPickerTableViewControllerV3::canDeleteRow(const TableView*, const IndexPath& indexPath) const {
    return indexPath.section == 0 && !m_mergeMode && !m_transferMode && !m_busy && indexPath.row < journals.size();
}

void JournalPickerTableViewControllerV3::commitDeleteRow(TableView* table, const IndexPath& indexPath) {
    // Asked again at the moment of deleting, since a mode or an operation may have started after
    // the table offered the delete control.
    if (!canDeleteRow(table, indexPath)) return;
    confirmDelete(journals[indexPath.row]);
}

std::optional<ContextMenuBridge> JournalPickerTableViewControllerV3::contextMenuBridge(const IndexPath& indexPath) {
    // Refusing both modes does more than hide the menu: it guarantees that row and journal index
    // are the same in the lines below and in the callers that index the list by row.
    if (indexPath.section != 0 || m_mergeMode || m_transferMode || indexPath.row < 0 ||
        indexPath.row >= journals.size())
        return std::nullopt;
    // Every action acts on the name taken now, not on a row a reload may move.
    const QString name = journals[indexPath.row];
    const bool preferred = storedPreferred() == name;
    QPointer<JournalPickerTableViewControllerV3> self(this);
    using Button = ContextMenuBridge::ButtonItem;
    return ContextMenuBridge({
        Button(QStringLiteral("Open"), QStringLiteral("book"),
               [self, name] {
                   // Tested when the action is chosen, as the menu can outlive the state it was
                   // opened in. The same holds for the rename, merge and delete actions.
                   if (self && !self->m_busy) self->openJournal(name);
               }),
        Button(QStringLiteral("Rename..."), QStringLiteral("character.cursor.ibeam"),
               [self, name] {
                   if (self && !self->m_busy) self->promptRenameJournal(name);
               }),
        Button(QStringLiteral("Merge into..."), QStringLiteral("arrow.triangle.merge"),
               [self, name] {
                   if (self && !self->m_busy) self->enterMerge(name);
               }),
        Button(
            QStringLiteral("Delete..."), QStringLiteral("trash"),
            [self, name] {
                if (self && !self->m_busy) self->confirmDelete(name);
            },
            true),
        ContextMenuBridge::Separator{},
        Button(preferred ? QStringLiteral("Unset as Preferred") : QStringLiteral("Set as Preferred"),
               preferred ? QStringLiteral("star.slash") : QStringLiteral("star"),
               [self, name] {
                   if (self) self->togglePreferred(name);
               }),
    });
}

// ---- Normal mode

void JournalPickerTableViewControllerV3::openJournal(const QString& name) {
    if (!EntryV3::isValidGroupName(name)) {
        // Opening it would run the launch sequence without it; it stays listed here instead.
        showError(QStringLiteral("Error"),
                  QStringLiteral("'") + name +
                      QStringLiteral("' cannot be opened because its name contains characters which are not "
                                     "allowed. Rename it to open it."));
        return;
    }
    // Listed afresh from disk when it opens, as the count was.
    EntryV3::removeCachedGroupEntries(EntryV3::getEntryGroupURL(std::nullopt, name));
    // Must be stored before the picker closes: the continuation passes no name to
    // prepareAndOpenJournal(), so the choice reaches the launch only through this setting.
    EntryV3::setCurrentDiaryGroup(name);
    dismissPicker([] {
        if (LaunchScreen* launch = LaunchScreen::registered()) launch->prepareAndOpenJournal();
    });
}

void JournalPickerTableViewControllerV3::inactiveJournalSelected(const QString& name) {
    if (!altStorageURL || !storageURL) return;
    auto* alert = new AlertController(
        QStringLiteral("Inactive Journal"),
        QStringLiteral("'") + name +
            QStringLiteral("' is inactive as it is stored in another location.\n\nTo open it, you must either "
                           "migrate it to the current storage location, or change the app's data access location "
                           "to match where the journal is stored."));
    // The target of a migration is the active root, so the wording depends on where the app reads
    // now and not on where the journal lies.
    const bool toLocal = *storageURL == EntryV3::localRootURL();
    QPointer<JournalPickerTableViewControllerV3> self(this);
    alert->addAction(AlertAction(toLocal ? QStringLiteral("Migrate Journal to Local Storage")
                                         : QStringLiteral("Migrate Journal to Cloud Storage"),
                                 AlertAction::Style::Default, [self, name](const AlertAction&) {
                                     if (self) self->migrate(name);
                                 }));
    alert->addAction(AlertAction(QStringLiteral("Change App Data Access Location..."), AlertAction::Style::Default,
                                 [](const AlertAction&) { VCManager::openSettings(kStorageSettingsCell); }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    presentAlert(alert);
}

void JournalPickerTableViewControllerV3::togglePreferred(const QString& name) {
    // Choosing the preferred journal again clears the preference. Any other valid name replaces
    // the old one, so at most one row has the star; an invalid name changes nothing and brings no
    // message.
    if (storedPreferred() == name) {
        EntryV3::setPreferredDiaryGroup(std::nullopt);
    } else if (EntryV3::isValidGroupName(name)) {
        EntryV3::setPreferredDiaryGroup(name);
        auto* alert = new AlertView(
            QStringLiteral("Preferred Journal set to '") + name + QStringLiteral("'"),
            QStringLiteral("Your preferred journal will be the default journal for journal-related actions.\n\nFor "
                           "example, preferred journals will automatically open upon launching the app if there "
                           "are no other open journals, skipping this Journal Picker."),
            QStringLiteral("OK"), this);
        alert->show();
    }
    tableView()->reloadData();
}

void JournalPickerTableViewControllerV3::settingsTapped() { VCManager::openSettings(); }

void JournalPickerTableViewControllerV3::cancelAndDismiss() {
    // One way out for Cancel, Esc and Ctrl+W, with an effect that depends on the state. Transfer
    // mode ends and closes the picker with its callback, merge mode only returns to the normal
    // list, and otherwise the picker closes and the launch stops loading. While an operation runs
    // or the picker is closing, nothing happens.
    if (m_busy || m_closing) return;
    if (m_transferMode) {
        finishTransfer();
    } else if (m_mergeMode) {
        endMerge();
    } else {
        dismissPicker([] {
            if (LaunchScreen* launch = LaunchScreen::registered()) launch->stopLoading();
        });
    }
}

// ---- Prompts: add and rename

AlertController* JournalPickerTableViewControllerV3::makeNamePrompt(const QString& title, const QString& message,
                                                                   const QString& actionTitle,
                                                                   std::function<void(const QString&)> onName,
                                                                   const QString& typed) {
    auto* alert = new AlertController(title, message);
    alert->addTextField([typed](QLineEdit* field) {
        field->setPlaceholderText(QStringLiteral("Journal name"));
        field->setAccessibleName(QStringLiteral("Journal name"));
        // A refused name comes back with the caret at its end, to be mended rather than retyped.
        field->setText(typed);
    });
    // The action is kept by the alert it reads from, so it holds a guarded pointer and looks the
    // field up when tapped. The text passed on is exactly what was typed; trimming is up to the
    // receiver.
    QPointer<AlertController> guard(alert);
    alert->addAction(AlertAction(actionTitle, AlertAction::Style::Default,
                                 [guard, onName = std::move(onName)](const AlertAction&) {
                                     if (!guard || guard->textFields().isEmpty()) return;
                                     onName(guard->textFields().first()->text());
                                 }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    // The naming action was added first and so has index 0; Return in the field confirms the name.
    // The merge and delete questions prefer Cancel instead.
    alert->setPreferredActionIndex(0);
    return alert;
}

void JournalPickerTableViewControllerV3::addJournalTapped() { promptAddJournal(QString(), QString()); }

void JournalPickerTableViewControllerV3::promptAddJournal(const QString& typed, const QString& refusal) {
    // Tested here as well as through the disabled button, because a refused name calls this method
    // again from the alert, by which time the state may have changed.
    if (m_busy || m_mergeMode || m_transferMode) return;
    QPointer<JournalPickerTableViewControllerV3> self(this);
    presentAlert(makeNamePrompt(
        QStringLiteral("Create New Journal..."), refusal.isEmpty() ? QStringLiteral("Type journal name.") : refusal,
        QStringLiteral("Add"),
        [self](const QString& text) {
            if (!self) return;
            // Spaces and line breaks around a name are never meant.
            const QString name = text.trimmed();
            std::optional<EntryV3::IllegalGroupNameError> refused;
            const std::optional<QString> failure =
                failureOf([&] { refusedName(refused, [&] { EntryV3::createGroup(name); }); });
            // Comes before the failure test, as a refused name leaves the failure empty. The
            // prompt returns with the text as typed, spaces included, and is repeated until the
            // name is accepted, another error occurs or the user cancels.
            if (refused) {
                print(QStringLiteral("Add journal failed"));
                print(refused->localizedDescription());
                // The name comes back for correction, with what is wrong with it.
                self->promptAddJournal(text, refused->reason());
                return;
            }
            if (failure) {
                print(QStringLiteral("Add journal failed"));
                print(*failure);
                self->showError(QStringLiteral("Error"), *failure);
                return;
            }
            // Set before the reload, whose last answer uses it up in listsMayBeComplete(). Until
            // then the new journal has no row that could flash.
            if (!self->m_transferMode) self->m_flashAfterLoad = name;
            self->reloadJournalList();
        },
        typed));
}

void JournalPickerTableViewControllerV3::promptRenameJournal(const QString& name) {
    // The first round starts with an empty field and the standard question; later rounds bring
    // back the typed text and the reason for the refusal.
    promptRenameJournal(name, QString(), QString());
}

void JournalPickerTableViewControllerV3::promptRenameJournal(const QString& name, const QString& typed,
                                                             const QString& refusal) {
    QPointer<JournalPickerTableViewControllerV3> self(this);
    presentAlert(makeNamePrompt(
        QStringLiteral("Rename '") + name + QStringLiteral("'..."),
        refusal.isEmpty() ? QStringLiteral("Type a new journal name to rename to.") : refusal,
        QStringLiteral("Rename"),
        [self, name](const QString& text) {
            if (!self) return;
            std::optional<EntryV3::IllegalGroupNameError> refused;
            const std::optional<QString> failure =
                failureOf([&] { refusedName(refused, [&] { EntryV3::renameGroup(name, text.trimmed()); }); });
            if (refused) {
                print(QStringLiteral("Rename journal failed"));
                print(refused->localizedDescription());
                // The old name stays fixed through all rounds; only the proposed one changes. It
                // is trimmed for renaming but comes back here as it was typed.
                self->promptRenameJournal(name, text, refused->reason());
                return;
            }
            if (failure) {
                print(QStringLiteral("Rename journal failed"));
                print(*failure);
                self->showError(QStringLiteral("Error"), *failure);
                return;
            }
            self->reloadJournalList();
        },
        typed));
}

// ---- Merge

void JournalPickerTableViewControllerV3::enterMerge(const QString& name) {
    // Looked up by name now, because the menu may have been opened before a reload changed the
    // order. A journal that has gone since is ignored.
    const qsizetype index = journals.indexOf(name);
    if (index < 0) return;
    // The source has to be set before the mode: setMergeMode() refuses to turn on without a valid
    // one. The reload afterwards takes the source's row out of the table.
    setMergeReferenceIndex(int(index));
    setMergeMode(true);
    tableView()->reloadData();
    focusFirstRow();
}

void JournalPickerTableViewControllerV3::endMerge() {
    if (!m_mergeMode) return;
    setMergeReferenceIndex(std::nullopt);
    setMergeMode(false);
    tableView()->reloadData();
    focusFirstRow();
}

void JournalPickerTableViewControllerV3::mergeSelected(int row) {
    print(QStringLiteral("Merge Selected"));
    if (!m_mergeReferenceIndex) {
        setMergeMode(false);
        return;
    }
    // The source's row is hidden, so a row at or below its place stands for the next journal in
    // the list. Using the row directly could pick the source itself as the target.
    const int targetIndex = journalIndexForRow(row);
    if (targetIndex >= journals.size() || *m_mergeReferenceIndex >= journals.size()) return;
    // Both names are copied now. The question may stay open across a reload, and the merge must
    // concern the journals it named, not whatever stands at their places later.
    const QString source = journals[*m_mergeReferenceIndex];
    const QString target = journals[targetIndex];
    auto* alert = new AlertController(
        QStringLiteral("Merge '") + source + QStringLiteral("' into '") + target + QStringLiteral("'?"),
        QStringLiteral("Are you sure you want to move and merge all data within '") + source +
            QStringLiteral("' into '") + target +
            QStringLiteral("'?\n\nThis cannot be undone and will update across any synced devices."));
    QPointer<JournalPickerTableViewControllerV3> self(this);
    alert->addAction(AlertAction(QStringLiteral("Merge"), AlertAction::Style::Destructive,
                                 [self, source, target](const AlertAction&) {
                                     if (self) self->performMerge(source, target);
                                 })
                         .setAccessibilityHint(QStringLiteral("Moves every entry of '%1' into '%2' and removes "
                                                              "the journal '%1'; this cannot be undone")
                                                   .arg(source, target)));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel, [self](const AlertAction&) {
        if (!self) return;
        // Merge mode stays on: the user picks another target.
        self->tableView()->selectRow(std::nullopt);
        Accessibility::postScreenChanged(self->title());
    }));
    // Return must never merge.
    alert->setPreferredActionIndex(1);
    presentAlert(alert);
}

void JournalPickerTableViewControllerV3::performMerge(const QString& source, const QString& target) {
    // Set before the work is queued, so no second operation can be started between the
    // confirmation and the first step of the merge.
    setBusy(true);
    QPointer<JournalPickerTableViewControllerV3> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self, source, target] {
        // Exceptions are turned into text on the background queue and only the text crosses to the
        // main thread. If the picker is closed meanwhile, the merge runs on and just its report is
        // dropped.
        const std::optional<QString> failure = failureOf([&] { EntryV3::mergeGroup(source, target); });
        GlobalQueue::mainAsync([self, source, target, failure] {
            if (!self) return;
            self->setBusy(false);
            if (failure) {
                print(QStringLiteral("Merge failed"));
                print(*failure);
                self->showError(QStringLiteral("Error"), *failure);
            } else {
                print(QStringLiteral("Merge successful"));
                auto* alert = new AlertView(QStringLiteral("Success"),
                                            QStringLiteral("All items in '") + source +
                                                QStringLiteral("' have now been moved and merged into '") + target +
                                                QStringLiteral("'."),
                                            QStringLiteral("OK"), self);
                alert->show();
                self->m_flashAfterLoad = target;
                // Passing the picker as context ties the timer to its life: if the picker is
                // destroyed within the two seconds, the announcement is not made.
                QTimer::singleShot(2000, self, [self] {
                    if (self) Accessibility::postScreenChanged(self->title());
                });
            }
            // Merge mode ends after a failure as well as after a success, and before the reload.
            // Were it still on, reloadJournalList() would look the source up again in the new
            // list, where a merged source no longer is.
            self->setMergeReferenceIndex(std::nullopt);
            self->setMergeMode(false);
            self->reloadJournalList();
        });
    });
}

// ---- Delete

void JournalPickerTableViewControllerV3::confirmDelete(const QString& name) {
    if (m_busy || m_mergeMode || m_transferMode) return;
    const qsizetype index = journals.indexOf(name);
    if (index < 0) return;
    const std::optional<int> known = journalEntryCounts.value(index);
    if (!known) {
        // The question names the number of entries, so it waits for the count.
        QPointer<JournalPickerTableViewControllerV3> self(this);
        // The second call goes through all the checks again, so a mode or an operation that
        // started while the entries were counted suppresses the question.
        m_afterCount[name].append([self, name] {
            if (self) self->confirmDelete(name);
        });
        return;
    }
    const QString count = entryCountText(*known);
    auto* alert = new AlertController(
        QStringLiteral("Delete '") + name + QStringLiteral("' and its ") + count + QStringLiteral("?"),
        QStringLiteral("Are you sure you want to delete this journal, including deleting all ") + count +
            QStringLiteral(" in it?\n\nThis cannot be undone and also deletes them across all your synced "
                           "devices."));
    QPointer<JournalPickerTableViewControllerV3> self(this);
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    alert->addAction(AlertAction(QStringLiteral("Delete"), AlertAction::Style::Destructive,
                                 [self, name](const AlertAction&) {
                                     if (self) self->performDelete(name);
                                 })
                         .setAccessibilityHint(QStringLiteral("Deletes the journal '%1' and its %2; this cannot "
                                                              "be undone")
                                                   .arg(name, count)));
    // Return must never delete.
    alert->setPreferredActionIndex(0);
    presentAlert(alert);
}

void JournalPickerTableViewControllerV3::performDelete(const QString& name) {
    setBusy(true);
    QPointer<JournalPickerTableViewControllerV3> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self, name] {
        const std::optional<QString> failure = failureOf([&] { EntryV3::deleteGroup(name); });
        GlobalQueue::mainAsync([self, name, failure] {
            if (!self) return;
            self->setBusy(false);
            if (failure) {
                print(QStringLiteral("Delete journal failed"));
                print(*failure);
                self->showError(QStringLiteral("Error"), *failure);
                // After a failure the list is read again from disk, so that the table shows what
                // is really there and not what the attempt assumed.
                self->reloadJournalList();
                return;
            }
            const qsizetype index = self->journals.indexOf(name);
            // While new names are on their way the list is about to be replaced, so no single row
            // is taken out. The index is searched by name at this moment, as it may have changed
            // since the question.
            if (index >= 0 && !self->m_namesPending) {
                // Both lists lose the same index, which keeps the counts matched to their names.
                // This comes before deleteRow() because numberOfRows() is computed from the list.
                self->journals.removeAt(index);
                self->journalEntryCounts.removeAt(index);
                self->tableView()->deleteRow({0, int(index)}, true);
            }
            if (name == QLatin1String("Default")) {
                auto* alert = new AlertView(QStringLiteral("'Default' journal info"),
                                            QStringLiteral("The 'Default' journal has been deleted. However, it may "
                                                           "be recreated by the app if you installed it fresh on new "
                                                           "devices."),
                                            QStringLiteral("OK"), self);
                alert->show();
                self->reloadJournalList();
            }
        });
    });
}

// ---- Migration

bool JournalPickerTableViewControllerV3::eventFilter(QObject* watched, QEvent* event) {
    // While a journal moves between roots the window stays, and so does the program.
    if (m_migrating && (event->type() == QEvent::Close || event->type() == QEvent::Quit)) {
        // Returning true alone would not keep the window open. A close event starts out accepted,
        // and QWidget::close() looks at that flag after delivery, so it has to be refused
        // explicitly.
        event->ignore();
        return true;
    }
    return MyStaticTableViewController::eventFilter(watched, event);
}

void JournalPickerTableViewControllerV3::migrate(const QString& name) {
    if (m_busy || !altStorageURL || !storageURL) return;
    // The two roots are copied when the move starts. The members may be replaced by a later load,
    // while the background part has to keep to the pair the user agreed to.
    const QString from = *altStorageURL;
    const QString to = *storageURL;
    auto* progress = new AlertController(
        QStringLiteral("Migrating..."),
        QStringLiteral("This will take a while, please wait...\n\nPlease do not close the app."));
    progress->setObjectName(QStringLiteral("migrationAlert"));
    m_migrating = true;
    // Installed on the application object so that close and quit events are seen whichever window
    // or object they are sent to.
    qApp->installEventFilter(this);
    setBusy(true);
    QPointer<JournalPickerTableViewControllerV3> self(this);
    QPointer<AlertController> shown(progress);
    // The move starts in the completion of the presentation, so the request not to close the app
    // is already up when files begin to move.
    presentAlert(progress, [self, shown, name, from, to] {
        GlobalQueue::async(QualityOfService::userInitiated, [self, shown, name, from, to] {
            const std::optional<QString> failure =
                plainFailureOf([&] { EntryV3::migrateGroupStorageRootURL(name, from, to); });
            GlobalQueue::mainAsync([self, shown, failure] {
                if (!self) return;
                // The window is released first, whatever the outcome: the flag and filter go and
                // the picker leaves its busy state before any further alert shows.
                self->m_migrating = false;
                qApp->removeEventFilter(self);
                self->setBusy(false);
                // Runs once the progress alert is gone. The list is read again after a failure
                // too. An error shown earlier would be presented on top of the progress alert,
                // since presentAlert() picks the topmost controller, and that one is just being
                // dismissed.
                auto after = [self, failure] {
                    if (!self) return;
                    self->reloadJournalList();
                    if (!failure) return;
                    auto* error = new AlertController(QStringLiteral("Migration Error"), *failure);
                    error->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
                    self->presentAlert(error);
                };
                if (shown && shown->presentingViewController()) shown->dismiss(true, after);
                else after();
            });
        });
    });
}

// ---- Transfer

void JournalPickerTableViewControllerV3::checkTransferEntry() {
    // The check may have waited for the names, and the transfer may have ended in the meantime.
    if (!m_transferMode) return;
    const std::optional<QString> group = transferEntryReference ? transferEntryReference->entryGroup() : std::nullopt;
    // Without an entry, or with one whose journal is not in the active list, there is nothing to
    // transfer: the picker closes and the callback still runs.
    if (!group || !journals.contains(*group)) finishTransfer();
}

void JournalPickerTableViewControllerV3::transferSelected(int row) {
    print(QStringLiteral("Transfer Selected"));
    const std::optional<QString> group = transferEntryReference ? transferEntryReference->entryGroup() : std::nullopt;
    if (!group || !journals.contains(*group)) {
        // Nothing to move: the picker closes as the check on coming on screen does.
        finishTransfer();
        return;
    }
    // The entry's own journal is hidden, so the row must be converted; used directly it could name
    // the journal the entry is already in.
    const int targetIndex = journalIndexForRow(row);
    if (targetIndex >= journals.size()) return;
    const QString target = journals[targetIndex];
    EntryV3::Ptr entry = transferEntryReference;
    // The folder went while the picker showed: told as the timeline tells it.
    if (entry->storageLocationAway()) {
        print(QStringLiteral("Transfer refused: the entry's storage location is away"));
        auto* alert = new AlertController(QStringLiteral("Entry Not Moved"), entryMoveRefusalText());
        QPointer<JournalPickerTableViewControllerV3> self(this);
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel, [self](const AlertAction&) {
            if (self) self->finishTransfer();
        }));
        presentAlert(alert);
        return;
    }
    // Runs directly on the main thread, unlike merging, so no busy state is needed: nothing else
    // in the picker can be used until it returns.
    const std::optional<QString> failure = failureOf([&] { entry->changeGroup(target); });
    if (!failure) {
        print(QStringLiteral("Transfer succeeded"));
        finishTransfer();
        return;
    }
    print(QStringLiteral("Transfer failed - ") + *failure);
    auto* alert = new AlertController(QStringLiteral("Error"), QStringLiteral("The transfer has failed.\n\n") + *failure);
    QPointer<JournalPickerTableViewControllerV3> self(this);
    // The picker stays open behind the message and closes with its OK. A failed transfer thus ends
    // the mode and runs the completion callback just like a successful one.
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel, [self](const AlertAction&) {
        if (self) self->finishTransfer();
    }));
    presentAlert(alert);
}

void JournalPickerTableViewControllerV3::endTransfer() {
    // Outside transfer mode this does nothing, so a caller need not know whether the transfer has
    // already ended.
    if (m_transferMode) finishTransfer();
}

void JournalPickerTableViewControllerV3::finishTransfer() {
    // Leaving the mode first also lifts the lock it puts on closing the sheet, by way of
    // updateBarItems().
    setTransferMode(false);
    // Taken out of the member before dismissal, so it runs at most once even if finishing is asked
    // for twice. It is called after the picker has closed, from a copy that does not depend on the
    // picker.
    std::function<void()> callback = std::exchange(transferCompletionCallback, nullptr);
    dismissPicker([callback] {
        if (callback) callback();
    });
}

// ---- Alerts and dismissal

void JournalPickerTableViewControllerV3::presentAlert(AlertController* alert, std::function<void()> completion) {
    // Starts at the stack, or at the picker if there is none, and climbs to whatever is presented
    // last, so the alert lands above any alert or sheet already open.
    ViewController* top = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    while (top->presentedViewController()) top = top->presentedViewController();
    top->present(alert, true, std::move(completion));
    // If the presentation did not take place, no controller holds the alert and it would leak.
    // deleteLater() puts the deletion off until control is back in the event loop.
    if (!alert->presentingViewController()) alert->deleteLater();
}

void JournalPickerTableViewControllerV3::showError(const QString& title, const QString& message) {
    auto* alert = new AlertView(title, message, QStringLiteral("OK"), this);
    alert->show();
}

void JournalPickerTableViewControllerV3::dismissPicker(std::function<void()> then) {
    ViewController* stack = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    if (!stack->presentingViewController()) {
        // Not shown as a sheet (embedded): nothing to close, the continuation still runs.
        QTimer::singleShot(0, qApp, std::move(then));
        return;
    }
    // From here on didSelectRow() and cancelAndDismiss() do nothing, so a click or key press
    // during the closing animation cannot start a second way out.
    m_closing = true;
    stack->dismiss(true, std::move(then));
}
