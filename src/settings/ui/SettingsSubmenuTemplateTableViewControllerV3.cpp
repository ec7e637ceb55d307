/*
 * Shows one settings page as a table whose contents are chosen at run time by an identifier.
 * Whoever opens the page sets the identifier, title and home first; loading the view then turns
 * the identifier into a page id, asks SettingsPageRegistry for builders and keeps their sections
 * in tableViewCellConfigs, which the table methods read through page(). Configurators fill the
 * rows as cells are made, and selecting a row runs the cell's own action. When the registry has
 * nothing for the page, numberOfSections answers 0 and arranges one alert, which waits until the
 * page is on screen.
 */
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"

#include "core/Log.h"
#include "core/ThemesV3.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Switch.h"
#include "platform/ui/SystemColors.h"
#include "settings/SettingsHomeRows.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingUnavailableAlert.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/ui/VCManager.h"

#include <QLabel>
#include <QSlider>
#include <QTimeEdit>
#include <QTimer>

namespace {

// A key counts as held by safe mode only when it has a safe value of type Bool. With no safe
// value, or one of another type, the switch stays editable in safe mode. Callers test SAFE_MODE
// themselves.
bool settingsKeyHasBoolSafeValue(SettingsV3::Key key) {
    const QVariant safe = key.safeValue();
    return safe.isValid() && safe.typeId() == QMetaType::Bool;
}

}  // namespace

SettingsSubmenuTemplateTableViewControllerV3::SettingsSubmenuTemplateTableViewControllerV3(QWidget* parent)
    : MyStaticTableViewController(TableView::Style::InsetGrouped, parent) {}

std::optional<QString> SettingsSubmenuTemplateTableViewControllerV3::pageId() const {
    if (!m_referenceIdentifier) return std::nullopt;
    return SettingsHomeRows::pageId(*m_referenceIdentifier);
}

void SettingsSubmenuTemplateTableViewControllerV3::viewDidLoad() {
    // The sections are built before the base class loads, so that anything it asks of the table
    // already finds them. The identifier must be set by now, as prepareForSegue and pushSubmenu
    // do.
    loadTableViewCellConfigs();
    MyStaticTableViewController::viewDidLoad();
    tableView()->setAccessibleName(title());
}

void SettingsSubmenuTemplateTableViewControllerV3::loadTableViewCellConfigs() {
    // Clearing first lets a second call replace the sections instead of keeping stale ones.
    tableViewCellConfigs.clear();
    const std::optional<QString> id = pageId();
    if (!id) return;
    const std::optional<SettingsPageRegistry::Builder> builder = SettingsPageRegistry::builder(*id);
    const QList<SettingsPageRegistry::Builder> added = SettingsPageRegistry::addedSections(*id);
    // A page exists if it has a builder, added sections or both. With neither, nothing is inserted
    // and page() stays null, which brings the alert; a builder that returns an empty list still
    // counts as a page and shows an empty table without one.
    if (!builder && added.isEmpty()) return;
    // The page's own sections come first and the added ones follow in the registry's order, so
    // section indexes of the builder's part don't shift when others add to the page.
    QList<SettingsSection> sections = builder ? (*builder)(*this) : QList<SettingsSection>();
    for (const SettingsPageRegistry::Builder& more : added) sections << more(*this);
    tableViewCellConfigs.insert(*id, sections);
}

const QList<SettingsSection>* SettingsSubmenuTemplateTableViewControllerV3::page() const {
    const std::optional<QString> id = pageId();
    if (!id) return nullptr;
    const auto it = tableViewCellConfigs.constFind(*id);
    // The pointer leads into tableViewCellConfigs and is good only until that hash changes, so
    // fetch it again after loadTableViewCellConfigs instead of keeping it.
    return it == tableViewCellConfigs.constEnd() ? nullptr : &*it;
}

void SettingsSubmenuTemplateTableViewControllerV3::viewWillAppear(bool animated) {
    MyStaticTableViewController::viewWillAppear(animated);
    // Reloading on each appearance runs the configurators again, so a value changed on a nested
    // page shows on the way back.
    tableView()->reloadData();
    if (m_referenceIdentifier) {
        applyInterfaceStyleRule();
        VCManager::applyAppearanceToNavigationControllers(true);
    }
}

void SettingsSubmenuTemplateTableViewControllerV3::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    if (m_referenceIdentifier) {
        applyInterfaceStyleRule();
        VCManager::applyAppearanceToNavigationControllers(true);
    }
    if (!m_referenceIdentifier || !m_referenceIdentifier->startsWith(SettingsHomeRows::kSubmenuCellPrefix)) {
        // Not a page of the settings: it leaves at once, without an alert.
        m_unavailablePending = false;
        // The pop waits for the next turn of the event loop, so the stack isn't changed while it
        // is still reporting this appearance. By then another page may be on top or this one gone,
        // hence the checks.
        QPointer<SettingsSubmenuTemplateTableViewControllerV3> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->navigationController() && self->navigationController()->topViewController() == self)
                self->navigationController()->popViewController(true);
        });
        return;
    }
    showSettingUnavailableWhenShown();
    // Focus already inside the table is kept, so a user coming back stays on the same row.
    // Otherwise it goes to the first row, or to the table itself when there is no such row.
    QWidget* focused = focusWidget();
    if (!focused || !tableView()->isAncestorOf(focused)) {
        if (TableViewCell* first = tableView()->cellForRow(IndexPath{0, 0})) first->setFocus(Qt::OtherFocusReason);
        else tableView()->setFocus(Qt::OtherFocusReason);
    }
}

void SettingsSubmenuTemplateTableViewControllerV3::applyInterfaceStyleRule() {
    // The end of the identifier decides, so the rule holds however the page was reached:
    // "Settings_SubmenuCell_Themes_LightPicker" is shown light even when the rest of the app is
    // dark. Any other page, or a missing identifier, clears the override.
    const QString id = m_referenceIdentifier.value_or(QString());
    if (id.endsWith(QLatin1String("Themes_LightPicker"))) setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    else if (id.endsWith(QLatin1String("Themes_DarkPicker"))) setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    else setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
}

void SettingsSubmenuTemplateTableViewControllerV3::showSettingUnavailable() { presentSettingUnavailable(this); }

void SettingsSubmenuTemplateTableViewControllerV3::showSettingUnavailableWhenShown() {
    // The table asks for its sections on every reload (each resize too); the
    // alert comes once per page, when the page is on screen to carry it.
    if (!m_unavailablePending || !isAppeared()) return;
    // Both the timer from numberOfSections and viewDidAppear come here. If the timer fires before
    // the page has appeared, the flag stays set and viewDidAppear shows the alert; clearing it
    // first keeps the later caller from showing a second one.
    m_unavailablePending = false;
    showSettingUnavailable();
}

void SettingsSubmenuTemplateTableViewControllerV3::pushSubmenu(const std::optional<QString>& title,
                                                              const QString& appendingIdentifier) {
    ViewController* made = Storyboard(QStringLiteral("MainV3")).instantiateViewController(kStoryboardIdentifier);
    auto* next = qobject_cast<SettingsSubmenuTemplateTableViewControllerV3*>(made);
    // Without an identifier there is nothing to extend, and without a stack nowhere to push. The
    // new controller has no owner yet, so it is deleted here; deleting null does nothing.
    if (!next || !m_referenceIdentifier || !navigationController()) {
        delete made;
        return;
    }
    next->setMasterSettingsViewController(m_master);
    // From "Settings_SubmenuCell_Themes" and "DarkPicker" comes
    // "Settings_SubmenuCell_Themes_DarkPicker". This has to precede the push, because loading the
    // view reads the identifier to find the sections.
    next->setReferenceIdentifier(*m_referenceIdentifier + QLatin1Char('_') + appendingIdentifier);
    if (title) next->setTitle(*title);
    navigationController()->pushViewController(next, true);
}

void SettingsSubmenuTemplateTableViewControllerV3::kbDismiss() {
    if (m_master) m_master->dismiss();
}

int SettingsSubmenuTemplateTableViewControllerV3::numberOfSections(const TableView*) const {
    if (const QList<SettingsSection>* sections = page()) return static_cast<int>(sections->size());
    // Asked is never cleared in this class, which limits the alert to one per controller however
    // often the table reloads. The alert is put off by a timer because this is a query made by the
    // table in the middle of its own work.
    if (!m_unavailableAsked) {
        m_unavailableAsked = true;
        m_unavailablePending = true;
        auto* self = const_cast<SettingsSubmenuTemplateTableViewControllerV3*>(this);
        QTimer::singleShot(0, self, [self] { self->showSettingUnavailableWhenShown(); });
    }
    return 0;
}

int SettingsSubmenuTemplateTableViewControllerV3::numberOfRows(const TableView*, int section) const {
    const QList<SettingsSection>* sections = page();
    return sections && section >= 0 && section < sections->size() ? static_cast<int>((*sections)[section].cells.size())
                                                                   : 0;
}

QString SettingsSubmenuTemplateTableViewControllerV3::titleForHeader(const TableView*, int section) const {
    const QList<SettingsSection>* sections = page();
    return sections && section >= 0 && section < sections->size() ? (*sections)[section].header.value_or(QString())
                                                                   : QString();
}

QString SettingsSubmenuTemplateTableViewControllerV3::titleForFooter(const TableView*, int section) const {
    const QList<SettingsSection>* sections = page();
    return sections && section >= 0 && section < sections->size() ? (*sections)[section].footer.value_or(QString())
                                                                   : QString();
}

TableViewCell* SettingsSubmenuTemplateTableViewControllerV3::cellForRow(TableView*, const IndexPath& indexPath) {
    const QList<SettingsSection>* sections = page();
    // An index outside the sections gets a plain, empty cell instead of null, so the caller always
    // has a cell to work with.
    if (!sections || indexPath.section < 0 || indexPath.section >= sections->size())
        return new SettingTableViewCellV3(QStringLiteral("Cell"));
    const SettingsSection& section = (*sections)[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= section.cells.size()) return new SettingTableViewCellV3(QStringLiteral("Cell"));
    const SettingsRow row = section.cells[indexPath.row];
    auto* cell = new SettingTableViewCellV3(row.reuseIdentifier);
    // The blockers end with this block, so the controls signal again once the row is filled.
    // QSignalBlocker accepts null, so a kind of row that lacks one of these controls needs no
    // check.
    if (row.configurator) {
        // Values set while filling the row are not the user's changes.
        const QSignalBlocker a(cell->mainSwitch()), b(cell->mainSegmentedControl()), c(cell->mainSlider()),
            d(cell->mainDatePicker());
        row.configurator(*cell);
    }

    const UserInterfaceStyle style = traitCollection().userInterfaceStyle;
    // Colouring comes after the configurator and so wins over a text colour set there.
    // "TintedAction" takes the theme's tint, or the palette's highlight when the theme has none;
    // "DestructiveAction" keeps the system red.
    if (row.reuseIdentifier == QLatin1String("TintedAction") || row.reuseIdentifier == QLatin1String("DestructiveAction")) {
        QColor colour = SystemColors::systemRed(style);
        if (row.reuseIdentifier == QLatin1String("TintedAction"))
            colour = ThemesV3::obtainColorProperties(ThemesV3::getTheme(traitCollection()), style)
                         .tintColor.value_or(palette().color(QPalette::Highlight));
        QPalette p = cell->mainLabel()->palette();
        p.setColor(QPalette::WindowText, colour);
        cell->mainLabel()->setPalette(p);
    }
    cell->nameControls(section.header.value_or(title()));
    return cell;
}

void SettingsSubmenuTemplateTableViewControllerV3::didSelectRow(TableView* tableView, const IndexPath& indexPath) {
    // Rows never stay selected; choosing one runs its action.
    tableView->selectRow(std::nullopt);
    if (auto* cell = qobject_cast<SettingTableViewCellV3*>(tableView->cellForRow(indexPath))) cell->performSelectAction();
}

void SettingsSubmenuTemplateTableViewControllerV3::configureSwitchRow(
    SettingTableViewCellV3& cell, const QString& title, bool inverted, SettingsV3::Key key, bool requiresFullReload,
    SettingsSubmenuTemplateTableViewControllerV3* controller, std::function<void(QObject*)> onUpdate,
    std::function<void(SettingTableViewCellV3&)> onConfigure) {
    cell.mainLabel()->setText(title);
    // Comparing with inverted flips the value when inverted is true and leaves it alone otherwise.
    // A stored true with inverted true shows as off; when the user turns the switch on, the
    // handler computes true != true and stores false.
    if (Switch* knob = cell.mainSwitch()) knob->setChecked(SettingsV3::boolValue(key) != inverted);
    QPointer<SettingsSubmenuTemplateTableViewControllerV3> page(controller);
    // The handler keeps copies of its arguments because it runs long after this method returns.
    // The page is held by a QPointer, so a page deleted meanwhile reads as null.
    cell.customUpdateHandler = [key, inverted, requiresFullReload, page, onUpdate](QObject* sender) {
        auto* knob = qobject_cast<Switch*>(sender);
        // A sender that isn't a switch, such as another control added to the row, changes no
        // setting here and is left to onUpdate.
        if (!knob) {
            if (onUpdate) onUpdate(sender);
            return;
        }
        // Safe mode is tested again at the moment of the change. The switch goes back to the safe
        // value, and the early return skips the store, the reload flag and onUpdate.
        if (SAFE_MODE && settingsKeyHasBoolSafeValue(key)) {
            knob->setChecked(key.safeValue().toBool() != inverted);
            knob->setEnabled(false);
            return;
        }
        SettingsV3::set(key, knob->isChecked() != inverted);
        // The flag only marks the home; the reload itself happens when the home's dismiss() reads
        // it.
        if (requiresFullReload && page && page->masterSettingsViewController())
            page->masterSettingsViewController()->setRequiresFullReload(true);
        if (onUpdate) onUpdate(sender);
    };
    if (onConfigure) onConfigure(cell);
    // This runs after onConfigure so that nothing done there can enable the switch or show another
    // value while safe mode holds the key.
    if (SAFE_MODE && settingsKeyHasBoolSafeValue(key)) {
        if (Switch* knob = cell.mainSwitch()) {
            knob->setChecked(key.safeValue().toBool() != inverted);
            knob->setEnabled(false);
        }
    }
}

void SettingsSubmenuTemplateTableViewControllerV3::configureActionRow(SettingTableViewCellV3& cell, const QString& title,
                                                                      std::function<void()> action) {
    cell.mainLabel()->setText(title);
    cell.customSelectHandler = std::move(action);
}
