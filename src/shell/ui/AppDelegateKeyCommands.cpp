/*
 * Runs the menu commands against the open journal. Most of them first check the lock and that the
 * loaded journal is the current one, read the selection, and then leave the work to
 * OpenJournalModel. Making an entry can take several tries: while the model is busy,
 * createAndSelectWithin() schedules itself again on a timer until the entry exists, the wait runs
 * out or the app is locked.
 */
#include "shell/ui/AppDelegate.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TypeAhead.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/VCManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

void AppDelegate::kbOpenSettings() {
    VCManager::openSettings();
    // Settings are asked for first in either state; the alert follows only if the app is locked
    // once that call has returned.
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
    // Both must be present: two empty optionals compare equal, so without these tests no journal
    // at all would count as the current one.
    return loaded && current && *loaded == *current;
}

namespace {

// A journal being listed (after a move or a return, say) takes no new entry
// until its rows are in; Ctrl+N waits for that rather than doing nothing.
constexpr int kNewEntryWaitMs = 20000;
// One try each 50 ms within 20,000 ms makes at most about 400 tries.
constexpr int kNewEntryRetryMs = 50;

void tellNoNewEntry() {
    print(QStringLiteral("No new entry could be made in the open journal."), true);
    ViewController* top = VCManager::topViewController(false);
    if (!top) return;
    auto* alert = new AlertController(QStringLiteral("Entry Not Made"),
                                      QStringLiteral("A new entry could not be made: the journal's folder is away or "
                                                     "cannot be written. Make it again once the folder is back."));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    top->present(alert, true);
}

// The timer is passed by value with its start time, so the limit covers the whole wait and not
// each try.
void createAndSelectWithin(QElapsedTimer waited) {
    // The test is for presence, not value, so an entry made at index 0 counts as success.
    if (const std::optional<qint64> index = OpenJournalModel::createEntry()) {
        // What is typed from here on is the new entry's text.
        TypeAhead::hold();
        OpenJournalModel::selectEntry(*index);
        return;
    }
    // Waiting helps only while the model is busy; if it is idle and still made nothing, the
    // failure is told at once. A busy model is tried again at 19,990 ms but not at 20,040 ms.
    if (!OpenJournalModel::isBusy() || waited.elapsed() > kNewEntryWaitMs || VCManager::appLocked()) {
        tellNoNewEntry();
        return;
    }
    // Keys typed meanwhile are the new entry's first words.
    TypeAhead::hold();
    QTimer::singleShot(kNewEntryRetryMs, qApp, [waited] {
        // The journal may have changed during the pause. The wait then ends without a message, and
        // no entry lands in a different journal.
        if (AppDelegate::isCurrentJournalLoaded()) createAndSelectWithin(waited);
    });
}

}  // namespace

void AppDelegate::createAndSelectEntry() {
    QElapsedTimer waited;
    waited.start();
    createAndSelectWithin(waited);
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
        // The callback gives one false for both a cancelled and a failed deletion, so the log line
        // cannot tell them apart.
        if (!deleted) print(QStringLiteral("Deletion cancelled or failed unexpectedly!"), true);
    });
}

void AppDelegate::kbFullRefresh() {
    // Unlike its neighbours this does not ask for a loaded current journal, so it can also load
    // one that is not in yet. A load under way is not started over.
    if (VCManager::appLocked() || OpenJournalModel::isBusy()) return;
    OpenJournalModel::loadEntries(true);
}

void AppDelegate::kbRefreshSelected() {
    if (VCManager::appLocked() || !isCurrentJournalLoaded()) return;
    if (const std::optional<qint64> selected = OpenJournalModel::selectedIndex()) OpenJournalModel::selectEntry(*selected);
}

// Locking needs no open journal or selection, so nothing is checked here.
void AppDelegate::kbLockApp() { lockApp(); }

void AppDelegate::lockApp() {
    // The keyring's last answer: asking it here could hold the window.
    if (const auto known = VCManager::lastKnownStoredPasswordHash(); known && known->found())
        VCManager::setAppLocked(true);
    VCManager::setAppLocked(true);
    VCManager::authenticateIfNeeded(false, true);
}
