/*
 * Builds the settings pages for new entries, multi-journal mode and automation; registerPages
 * hands their builders to the registry by name. Rows are filled by closures that hold the page
 * through a QPointer. On the multi-journal page the two switches are linked: changing the mode
 * reloads section 1, whose switch then adjusts itself to the stored mode. The page's action row
 * leaves the settings and brings up the journal picker.
 */
#include "settings/ui/JournalPages.h"

#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsPageRows.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"

#include <QPointer>

namespace JournalPages {

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;
using Key = SettingsV3::Key;

// The switch is inverted, since its key disables what the title offers: "Mood and Weather" on
// stands for disableMoodWeatherByDefault being false.
QList<SettingsSection> newEntryDefaultsPage(Page& page) {
    const QPointer<Page> self(&page);
    return {SettingsPageRows::section(QStringLiteral("NewEntryDefaults"), 0,
                                      {{QStringLiteral("Switch"), [self](SettingTableViewCellV3& cell) {
                                            Page::configureSwitchRow(cell, QStringLiteral("Mood and Weather"), true,
                                                                     Key::disableMoodWeatherByDefault, false, self);
                                        }}})};
}

// With two journals or more, multi-journal mode cannot be turned off: the
// switch shows on, disabled, and on is stored.
void forceMultiJournalWithSeveralJournals(SettingTableViewCellV3& cell) {
    if (EntryV3::listGroups().size() < 2) return;
    cell.mainSwitch()->setChecked(true);
    cell.mainSwitch()->setEnabled(false);
    // Filling the row can thus change the store, not just the display. The check avoids writing
    // again each time the row is filled.
    if (!SettingsV3::boolValue(Key::shouldAllowMultiJournal)) SettingsV3::set(Key::shouldAllowMultiJournal, true);
}

// With multi-journal mode off the one journal always reopens: shown on, disabled.
void followMultiJournalMode(SettingTableViewCellV3& cell) {
    // Nothing is stored here, so the switch may show on while the setting for reopening says
    // otherwise; that setting is read again once the mode is on.
    const bool multiJournal = SettingsV3::boolValue(Key::shouldAllowMultiJournal);
    if (!multiJournal) cell.mainSwitch()->setChecked(true);
    // Set in both directions, so that a cell disabled earlier becomes usable when it is filled
    // again with the mode on.
    cell.mainSwitch()->setEnabled(multiJournal);
}

// Closes the current journal and shows the picker on the launch screen. If something is presented
// over the launch controller, it is dismissed first and the picker follows as the completion of
// that; without a launch controller nothing happens.
void switchOrManageJournals() {
    ViewController* launch = VCManager::launchViewController();
    if (!launch) return;
    const auto showPicker = [] {
        VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.showJournalPicker(); });
    };
    if (launch->presentedViewController()) launch->dismiss(true, showPicker);
    else showPicker();
}

QList<SettingsSection> multiJournalModePage(Page& page) {
    const QPointer<Page> self(&page);
    const QString id = QStringLiteral("MultiJournalMode");
    return {
        SettingsPageRows::section(
            id, 0,
            {{QStringLiteral("Switch"),
              [self](SettingTableViewCellV3& cell) {
                  Page::configureSwitchRow(
                      cell, QStringLiteral("Enable Multi-Journal Mode"), false, Key::shouldAllowMultiJournal, true,
                      self,
                      [self](QObject*) {
                          // Section 1 holds the switch that depends on this mode. Reloading it
                          // runs followMultiJournalMode again; without that it would keep its old
                          // state until the page was next filled.
                          if (self) self->tableView()->reloadSections({1});
                      },
                      forceMultiJournalWithSeveralJournals);
              }},
             {QStringLiteral("TintedAction"),
              [](SettingTableViewCellV3& cell) {
                  Page::configureActionRow(cell, QStringLiteral("Switch or Manage Journals..."),
                                           switchOrManageJournals);
              }}}),
        SettingsPageRows::section(id, 1,
                                  {{QStringLiteral("Switch"), [self](SettingTableViewCellV3& cell) {
                                        // The empty braces stand for no update step; they are
                                        // needed to reach the last argument, which adjusts the
                                        // switch to the mode.
                                        Page::configureSwitchRow(cell, QStringLiteral("Keep Current Journal Open on Quit"),
                                                                 false, Key::autoReopenMostRecentDiaryGroup, false,
                                                                 self, {}, followMultiJournalMode);
                                    }}}),
    };
}

QList<SettingsSection> automationPage(Page& page) {
    const QPointer<Page> self(&page);
    // The row keeps the bare title pointer and reads it when the cell is filled, so titles must be
    // string literals or live as long. They are read as Latin-1.
    const auto switchRow = [&self](const char* title, Key key) {
        return SettingsRow{QStringLiteral("Switch"), [self, title, key](SettingTableViewCellV3& cell) {
                               Page::configureSwitchRow(cell, QString::fromLatin1(title), false, key, false, self);
                           }};
    };
    // The assistant's section is left out: nothing is donated to one here.
    return {SettingsPageRows::section(QStringLiteral("AutomationAndAI"), 0,
                                      {switchRow("Auto Mood Detection", Key::autoMoodDetection),
                                       switchRow("Auto Weather Selection", Key::autoWeatherSelection)})};
}

}  // namespace

// The names given here are the same as the ids the builders pass to their sections; rename both
// together.
void registerPages() {
    SettingsPageRegistry::registerPage(QStringLiteral("NewEntryDefaults"), newEntryDefaultsPage);
    SettingsPageRegistry::registerPage(QStringLiteral("MultiJournalMode"), multiJournalModePage);
    SettingsPageRegistry::registerPage(QStringLiteral("AutomationAndAI"), automationPage);
}

}  // namespace JournalPages
