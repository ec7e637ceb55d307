#include "shell/ui/AppDelegate.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/TypeAhead.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/VCManager.h"

void AppDelegate::kbOpenSettings() {
    VCManager::openSettings();
    if (VCManager::appLocked()) {
        auto* alert = new AlertView(QStringLiteral("Unavailable"),
                                    QStringLiteral("You must unlock the app first to perform this action."),
                                    QStringLiteral("OK"));
        alert->show();
        alert->deleteLater();
    }
}

bool AppDelegate::isCurrentJournalLoaded() {
    const std::optional<QString> loaded = OpenJournalModel::loadedGroup();
    const std::optional<QString> current = EntryV3::currentDiaryGroup();
    return loaded && current && *loaded == *current;
}

void AppDelegate::createAndSelectEntry() {
    const std::optional<qint64> index = OpenJournalModel::createEntry();
    if (!index) return;
    // What is typed from here on is the new entry's text.
    TypeAhead::hold();
    OpenJournalModel::selectEntry(*index);
}

void AppDelegate::kbNewEntry() {
    if (VCManager::appLocked() || !isCurrentJournalLoaded()) return;
    createAndSelectEntry();
}

void AppDelegate::kbDelEntry() {
    if (VCManager::appLocked() || !isCurrentJournalLoaded()) return;
    const std::optional<qint64> selected = OpenJournalModel::selectedIndex();
    if (!selected) return;
    OpenJournalModel::deleteEntryWithConfirmation(*selected, [](bool deleted) {
        if (!deleted) print(QStringLiteral("Deletion cancelled or failed unexpectedly!"), true);
    });
}

void AppDelegate::kbFullRefresh() {
    if (VCManager::appLocked() || OpenJournalModel::isBusy()) return;
    OpenJournalModel::loadEntries(true);
}

void AppDelegate::kbRefreshSelected() {
    if (VCManager::appLocked() || !isCurrentJournalLoaded()) return;
    if (const std::optional<qint64> selected = OpenJournalModel::selectedIndex()) OpenJournalModel::selectEntry(*selected);
}

void AppDelegate::kbLockApp() { lockApp(); }

void AppDelegate::lockApp() {
    // The keyring's last answer: asking it here could hold the window.
    if (const auto known = VCManager::lastKnownStoredPasswordHash(); known && known->found())
        VCManager::setAppLocked(true);
    VCManager::setAppLocked(true);
    VCManager::authenticateIfNeeded(false, true);
}
