/*
 * Builds the rows for the app passcode, biometric unlock, reset and watch sync. The registered
 * builder creates one page object per call, whose constructor starts the passcode question before
 * sections() runs. The answer moves m_state from checking to set or notSet and reloads the first
 * row, which takes its title, tooltip and enabled state from m_state. After a change on the
 * passcode screen the question is asked again, so the row passes through checking once more.
 */
#include "settings/ui/PasscodePage.h"

#include "core/SettingsV3.h"
#include "entrystore/DataProtection.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/Biometrics.h"
#include "platform/GlobalQueue.h"
#include "platform/WatchLink.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "settings/SettingsPageTexts.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/ui/VCManager.h"

#include <QLabel>

using Key = SettingsV3::Key;
using Page = SettingsSubmenuTemplateTableViewControllerV3;

void PasscodePage::registerPage() {
    // The page screen is the QObject parent and deletes the new object, so the row closures made
    // by sections() may hold a plain this while the screen lives.
    SettingsPageRegistry::registerPage(kPageId, [](Page& page) { return (new PasscodePage(page))->sections(); });
}

PasscodePage::PasscodePage(Page& page) : QObject(&page), m_page(&page) { checkPasscode(); }

QString PasscodePage::passcodeRowTitle(PasscodeState state) {
    switch (state) {
    case PasscodeState::checking: return QStringLiteral("Checking...");
    case PasscodeState::set: return QStringLiteral("Change App Passcode...");
    case PasscodeState::notSet: return QStringLiteral("Set App Passcode...");
    }
    return {};
}

// The questions are asked in order and stop at the first no, so pairing is asked about only where
// a watch link is supported.
bool PasscodePage::watchSyncPossible() {
    return WatchLink::isSupported() && WatchLink::isPaired() && WatchLink::isWatchAppInstalled();
}

// The passcode row must stay at section 0, row 0: checkPasscode() and openPasscodeScreen() reload
// it by that index pair.
QList<SettingsSection> PasscodePage::sections() {
    return {
        {SettingsPageTexts::header(kPageId, 0),
         {{QStringLiteral("Action"), [this](SettingTableViewCellV3& cell) { configurePasscodeRow(cell); }},
          {QStringLiteral("Switch"),
           [this](SettingTableViewCellV3& cell) {
               Page::configureSwitchRow(cell, QStringLiteral("Allow Biometrics Unlock"), false, Key::allowBiometrics,
                                        false, m_page, {}, [](SettingTableViewCellV3& row) {
                                            if (Biometrics::isAvailable()) return;
                                            // Off as it works here; the stored choice stays for a computer that can.
                                            const QString why = QStringLiteral("This computer offers no biometric unlock.");
                                            row.mainSwitch()->setChecked(false);
                                            row.mainSwitch()->setEnabled(false);
                                            row.mainSwitch()->setToolTip(why);
                                            row.mainSwitch()->setAccessibleDescription(why);
                                        });
           }},
          {QStringLiteral("Switch"),
           [this](SettingTableViewCellV3& cell) {
               Page::configureSwitchRow(cell, QStringLiteral("Allow Reset when Locked"), false,
                                        Key::allowPasswordReset, false, m_page);
           }}},
         SettingsPageTexts::footer(kPageId, 0)},
        {SettingsPageTexts::header(kPageId, 1),
         {{QStringLiteral("Switch"),
           [this](SettingTableViewCellV3& cell) {
               // A change of this switch is followed by updateDataProtection(), queued through
               // GlobalQueue. The queued closure captures nothing, so it does not depend on the
               // page still being open.
               Page::configureSwitchRow(
                   cell, QStringLiteral("Allow Watch Sync"), false, Key::allowAppleWatchTimelineData, false, m_page,
                   [](QObject*) { GlobalQueue::async(QualityOfService::userInitiated, [] { updateDataProtection(); }); },
                   [](SettingTableViewCellV3& row) {
                       if (watchSyncPossible()) return;
                       // This callback alters the control and leaves
                       // Key::allowAppleWatchTimelineData unwritten, so the row can read off while
                       // the stored choice differs.
                       row.mainSwitch()->setChecked(false);
                       row.mainSwitch()->setEnabled(false);
                       row.mainSwitch()->setToolTip(QStringLiteral("The watch companion socket is not open."));
                   });
           }}},
         SettingsPageTexts::footer(kPageId, 1)},
    };
}

void PasscodePage::checkPasscode() {
    m_state = PasscodeState::checking;
    // The answer can come after the page has closed, so the callback holds a guarded pointer
    // instead of this.
    QPointer<PasscodePage> self(this);
    VCManager::askStoredPasswordHash(this, [self](const VCManager::StoredPasswordHash& stored) {
        if (!self) return;
        // A keyring that cannot be read may hold a passcode: offer to change it.
        self->m_state = stored.none() ? PasscodeState::notSet : PasscodeState::set;
        if (self->m_page) self->m_page->tableView()->reloadRows({{0, 0}});
    });
}

void PasscodePage::configurePasscodeRow(SettingTableViewCellV3& cell) {
    // The title is fixed when the row is made, but the action tests m_state again when it runs, so
    // selecting the row during checking opens nothing.
    Page::configureActionRow(cell, passcodeRowTitle(m_state), [this] {
        if (m_state != PasscodeState::checking) openPasscodeScreen();
    });
    cell.setEnabled(m_state != PasscodeState::checking);
    cell.setToolTip(m_state == PasscodeState::notSet ? QStringLiteral("Lock the diary with a passcode")
                                                     : QStringLiteral("Change or remove the passcode"));
}

void PasscodePage::openPasscodeScreen() {
    if (!m_page) return;
    QPointer<PasscodePage> self(this);
    PasswordViewControllerV3::present(m_page, PasswordViewControllerV3::PasswordMode::modification, false, true,
                                      [self](bool changed) {
                                          if (!changed || !self) return;
                                          // A changed passcode also marks the settings home for a
                                          // full reload; without a home this step is skipped and
                                          // the row is still refreshed.
                                          if (self->m_page && self->m_page->masterSettingsViewController())
                                              self->m_page->masterSettingsViewController()->setRequiresFullReload(true);
                                          self->checkPasscode();
                                          // Puts "Checking..." on screen now, since
                                          // checkPasscode() reloads the row only when the answer
                                          // arrives.
                                          if (self->m_page) self->m_page->tableView()->reloadRows({{0, 0}});
                                      });
}
