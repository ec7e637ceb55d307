/*
 * Runs the first screen of the settings and the closing of the whole sheet. Rows come from
 * SettingsHomeRows, and each cell carries its row's identifier as object name; selection looks
 * that name up in cellActions and performs a segue or a function, and prepareForSegue hands name
 * and title to a submenu page. Pages set flags on the home as settings change, and dismiss() reads
 * them to choose between reopening the journal, telling the entry observers to reload, or just
 * closing. viewDidAppear also handles the safe mode notice, a requested row to open and the
 * keyboard focus.
 */
#include "settings/ui/SettingsTableViewControllerV3.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "platform/SystemImage.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableViewCell.h"
#include "settings/SettingsHomeRows.h"
#include "settings/ui/SettingUnavailableAlert.h"
#include "core/ui/CloseShortcut.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

namespace {

// Must match the segue name that SettingsStoryboard::registerScreens gives to the home.
const QString kShowSubmenu = QStringLiteral("showSubmenu");

const QString kSafeModeNotice = QStringLiteral(
    "In Safe Mode, certain settings are overridden, which may resolve your issue. Please report the issue you have "
    "encountered to the app developer, and whether it's resolved by Safe Mode.\n\nYour personal preferences are "
    "saved, but many can't be changed or used until you leave Safe Mode.");

}  // namespace

SettingsTableViewControllerV3::SettingsTableViewControllerV3(QWidget* parent)
    : MyStaticTableViewController(TableView::Style::InsetGrouped, parent) {
    setTitle(QStringLiteral("Settings"));
    // The home is made with new, not by a storyboard factory, so it names its storyboard and
    // identifier itself. "showSubmenu" is registered with this identifier as its source.
    setStoryboardIdentity(QStringLiteral("MainV3"), kStoryboardIdentifier);
    m_doneItem = new QAction(QStringLiteral("Done"), this);
    m_doneItem->setObjectName(QStringLiteral("settingsDoneItem"));
    m_doneItem->setToolTip(QStringLiteral("Close Settings (Esc)"));
    connect(m_doneItem, &QAction::triggered, this, [this] { dismiss(); });
    navigationItem()->setRightBarButtonItems({m_doneItem});
}

QVariant SettingsTableViewControllerV3::autoNavigateToIdentifierValue() const {
    return m_autoNavigateToIdentifier ? QVariant(*m_autoNavigateToIdentifier) : QVariant();
}

void SettingsTableViewControllerV3::setAutoNavigateToIdentifierValue(const QVariant& value) {
    // An invalid or null variant clears the request. Any other value is kept as text until
    // viewDidAppear uses it.
    m_autoNavigateToIdentifier = value.isValid() && !value.isNull() ? std::optional<QString>(value.toString())
                                                                    : std::nullopt;
}

// ---- Table

int SettingsTableViewControllerV3::numberOfSections(const TableView*) const {
    return static_cast<int>(SettingsHomeRows::sections().size());
}

int SettingsTableViewControllerV3::numberOfRows(const TableView*, int section) const {
    const auto& sections = SettingsHomeRows::sections();
    return section >= 0 && section < sections.size() ? static_cast<int>(sections[section].rows.size()) : 0;
}

QString SettingsTableViewControllerV3::titleForHeader(const TableView*, int section) const {
    const auto& sections = SettingsHomeRows::sections();
    return section >= 0 && section < sections.size() ? sections[section].header.value_or(QString()) : QString();
}

TableViewCell* SettingsTableViewControllerV3::cellForRow(TableView*, const IndexPath& indexPath) {
    auto* cell = new TableViewCell;
    const auto& sections = SettingsHomeRows::sections();
    // An index out of range gets a blank cell with no object name.
    if (indexPath.section < 0 || indexPath.section >= sections.size()) return cell;
    const auto& rows = sections[indexPath.section].rows;
    if (indexPath.row < 0 || indexPath.row >= rows.size()) return cell;
    const SettingsHomeRows::Row& row = rows[indexPath.row];
    // The object name is how didSelectRow, prepareForSegue and autoNavigate tell which row a cell
    // stands for, so it has to be the identifier and not the title.
    cell->setObjectName(row.identifier());
    cell->setIcon(SystemImage::named(row.symbol));
    cell->textLabel()->setText(row.title);
    cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
    cell->setToolTip(QStringLiteral("Open %1").arg(row.title));
    return cell;
}

QHash<QString, SettingsTableViewControllerV3::CellAction> SettingsTableViewControllerV3::cellActions() {
    // A string names a segue and a function is called directly. Rows not listed here open the
    // submenu page, so a new ordinary page needs no entry. The function captures this, and the
    // table is made afresh for each selection.
    QHash<QString, CellAction> actions;
    actions.insert(QStringLiteral("Settings_SubmenuCell_ExportData"), QStringLiteral("showExportOptions"));
    actions.insert(QStringLiteral("Settings_SubmenuCell_ImportData"), QStringLiteral("showImportOptions"));
    actions.insert(QStringLiteral("Settings_SubmenuCell_AppInfo"), QStringLiteral("showAppInfo"));
    actions.insert(QStringLiteral("Settings_SubmenuCell_TipJar"), QStringLiteral("showTipJar"));
    actions.insert(QStringLiteral("Settings_SubmenuCell_RecoveryMode"),
                   std::function<void()>([this] { presentRecoveryMode(); }));
    return actions;
}

void SettingsTableViewControllerV3::didSelectRow(TableView* tableView, const IndexPath& indexPath) {
    TableViewCell* cell = tableView->cellForRow(indexPath);
    if (!cell) return;
    // Remembered before anything opens, so that viewDidAppear can put the keyboard focus back on
    // this row when the user returns.
    m_openedRow = indexPath;
    const QString identifier = cell->objectName();
    if (identifier.isEmpty()) {
        openSegue(kShowSubmenu);
        return;
    }
    const QHash<QString, CellAction> actions = cellActions();
    const auto it = actions.constFind(identifier);
    // The variant holds either a segue name or a function, so once the string is ruled out the
    // std::get can't fail.
    if (it == actions.constEnd()) openSegue(kShowSubmenu);
    else if (const auto* segue = std::get_if<QString>(&*it)) openSegue(*segue);
    else std::get<std::function<void()>>(*it)();
}

void SettingsTableViewControllerV3::openSegue(const QString& identifier) {
    // A screen not in this build has no segue: its row says so.
    if (!performSegue(identifier)) presentSettingUnavailable(this);
}

void SettingsTableViewControllerV3::presentRecoveryMode() {
    const Storyboard storyboard(QStringLiteral("MainV3"));
    // The storyboard is asked first whether it has the screen; if not, the row answers with the
    // same alert as a segue that can't be performed.
    ViewController* recovery =
        storyboard.contains(QStringLiteral("recoveryView"))
            ? storyboard.instantiateViewController(QStringLiteral("recoveryView"))
            : nullptr;
    if (!recovery) {
        presentSettingUnavailable(this);
        return;
    }
    recovery->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    present(recovery, true);
}

void SettingsTableViewControllerV3::prepareForSegue(StoryboardSegue& segue, QObject*) {
    auto* page = qobject_cast<SettingsSubmenuTemplateTableViewControllerV3*>(segue.destination());
    // Other destinations, such as the tip jar, need nothing from the row.
    if (!page) return;
    // The page is described by the selected row, so the selection must last until this point.
    // Without one, the page gets no identifier and takes itself off the stack once it has
    // appeared.
    const std::optional<IndexPath> selected = tableView()->indexPathForSelectedRow();
    if (!selected) return;
    std::optional<QString> identifier;
    if (TableViewCell* cell = tableView()->cellForRow(*selected)) {
        page->setMasterSettingsViewController(this);
        // A cell without a name leaves the identifier empty rather than passing an empty string,
        // and the log then says "nil".
        if (!cell->objectName().isEmpty()) identifier = cell->objectName();
        page->setReferenceIdentifier(identifier);
        page->setTitle(cell->textLabel()->text());
    }
    print(QStringLiteral("Settings Page Navigating to: ") + identifier.value_or(QStringLiteral("nil")), true);
}

// ---- Life cycle

void SettingsTableViewControllerV3::viewDidLoad() {
    MyStaticTableViewController::viewDidLoad();
    tableView()->setAccessibleName(QStringLiteral("Settings"));
    // Esc and Ctrl+W close the settings from the home and from every page:
    // they belong to the stack, so they work wherever the focus is in the sheet.
    addCloseShortcut(this, QStringLiteral("Close Settings"), QStringLiteral("settingsCloseAction"),
                     [this] { kbDismiss(); });
}

void SettingsTableViewControllerV3::viewWillAppear(bool animated) {
    MyStaticTableViewController::viewWillAppear(animated);
    // Coming back from a page clears the row that opened it. This is late enough for
    // prepareForSegue, which read the selection on the way out.
    tableView()->selectRow(std::nullopt);
}

void SettingsTableViewControllerV3::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    print(QStringLiteral("Settings Home Page Visible"), true);
    // The notice comes with the first appearance of this home, not each time the user returns from
    // a page; m_firstAppeared is set just below.
    if (SAFE_MODE && !m_firstAppeared) {
        auto* notice = new AlertView(QStringLiteral("Settings and Safe Mode"), kSafeModeNotice,
                                     QStringLiteral("I Understand"), this);
        notice->show();
    }
    m_firstAppeared = true;

    if (m_autoNavigateToIdentifier) {
        // Copied and cleared before the search, so that returning from the opened page doesn't
        // open it again. The return leaves the focus to autoNavigate.
        const QString identifier = *m_autoNavigateToIdentifier;
        m_autoNavigateToIdentifier.reset();  // used once
        autoNavigate(identifier);
        return;
    }
    // The keyboard starts on the first row, and comes back to the row it left by.
    const IndexPath row = m_openedRow.value_or(IndexPath{0, 0});
    if (TableViewCell* cell = tableView()->cellForRow(row)) cell->setFocus(Qt::OtherFocusReason);
}

void SettingsTableViewControllerV3::viewDidDisappear(bool animated) {
    MyStaticTableViewController::viewDidDisappear(animated);
    print(QStringLiteral("Settings Home Page Hidden"), true);
}

void SettingsTableViewControllerV3::autoNavigate(const QString& identifier) {
    // The rows are searched in display order and the first with this identifier is taken.
    for (int s = 0; s < tableView()->numberOfSections(); ++s) {
        for (int r = 0; r < tableView()->numberOfRows(s); ++r) {
            const IndexPath path{s, r};
            TableViewCell* cell = tableView()->cellForRow(path);
            if (!cell || cell->objectName() != identifier) continue;
            // Highlighted for a moment, then opened as a click would; the row
            // stays selected for the page to take its title from.
            tableView()->scrollToRow(path);
            tableView()->selectRow(path);
            cell->setFocus(Qt::OtherFocusReason);
            QPointer<SettingsTableViewControllerV3> self(this);
            // The two delays add up to 500 ms. If the home is closed or covered in that time, the
            // last check fails and nothing opens. didSelectRow is called directly, since the row
            // is already selected.
            QTimer::singleShot(300, this, [self, path] {
                QTimer::singleShot(200, self, [self, path] {
                    if (self && self->isAppeared()) self->didSelectRow(self->tableView(), path);
                });
            });
            return;
        }
    }
    // No row has the identifier, so the failure is logged and the focus goes where it would on a
    // normal opening.
    print(QStringLiteral("Auto Navigation Failed: ") + identifier, true);
    if (TableViewCell* first = tableView()->cellForRow(IndexPath{0, 0})) first->setFocus(Qt::OtherFocusReason);
}

// ---- Closing

void SettingsTableViewControllerV3::dismiss() {
    NavigationController* stack = navigationController();
    // While the stack is marked as modal, requests to close are ignored, whether from the Done
    // button, the shortcut or a page's kbDismiss. The flags stay set for a later close.
    if (stack && stack->isModalInPresentation()) return;
    // Once a close has started, another request does nothing, so the journal isn't reopened twice.
    if (m_closing) return;
    // A full reload covers the lighter refresh, so it is tested first and clears both flags.
    if (m_requiresFullReload) {
        m_requiresFullReload = false;
        m_requiresDataSourceUIRefresh = false;
        if (ViewController* launch = VCManager::launchViewController()) {
            m_closing = true;
            // The reader comes back to the same journal, entry and place in the list.
            const TimelineViewControllerV3::Place place = TimelineViewControllerV3::shownPlace();
            // The place is taken before anything closes and copied into the lambdas, because they
            // may run after the list it describes has gone.
            const auto reopen = [place] {
                VCManager::closeCurrentJournal([place](LaunchScreen& screen) {
                    if (!place.group) {
                        // With no group to go back to, the launch screen opens the journal in its
                        // usual way.
                        screen.prepareAndOpenJournal();
                        return;
                    }
                    // Parked before reopening, so that the place is already there when the list is
                    // built again.
                    TimelineViewControllerV3::parkPlace(place);
                    screen.reopenJournal(*place.group);
                });
            };
            // When the launch screen is presenting something, it dismisses that and gets reopen to
            // run afterwards. This path returns without calling dismissSheet.
            if (launch->presentedViewController()) {
                launch->dismiss(true, reopen);
                return;
            }
            // With nothing presented there is no dismissal to wait for. The journal reopens at
            // once, and the code goes on to dismissSheet below.
            reopen();
        } else {
            // The change takes effect at the next start; the settings close all the same.
            writeLog(QStringLiteral("Settings closed without a launch screen: the journal was not reopened"));
        }
    } else if (m_requiresDataSourceUIRefresh) {
        // The lighter path keeps the journal open. Each observer reloads its entries first and
        // then hears the current status, while the sheet is still up.
        m_requiresDataSourceUIRefresh = false;
        VCEntryDataSource& model = VCEntryDataSource::shared();
        model.notifyUiDelegates([&model](VCEntryDataSourceUiDelegate& observer) {
            observer.entryDataSourceReloadEntries(model, std::nullopt);
            observer.entryDataSourceStatusDidChange(model, model.status());
        });
    }
    m_closing = true;
    dismissSheet();
}

void SettingsTableViewControllerV3::dismissSheet() {
    // Inside a stack it is the stack that was presented, so its presenter is the one to ask; a
    // home shown without a stack stands for itself.
    ViewController* sheet = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    // The qualified call goes straight to the base class's dismiss, even if the presenter
    // overrides it. With no presenter nothing happens.
    if (ViewController* presenter = sheet->presentingViewController()) presenter->ViewController::dismiss(true);
}
