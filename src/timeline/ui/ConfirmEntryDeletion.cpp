/*
 * Puts the timeline's questions and notices about deleting or moving an entry on the topmost
 * screen, and hooks them into the open journal's data source at start-up. The confirmation itself
 * removes no entry: it clears the selection and passes the answer to its completion, which has to
 * act on it. The notices share one helper and report nothing back.
 */
#include "timeline/ui/ConfirmEntryDeletion.h"

#include "core/Log.h"
#include "platform/ui/AlertController.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/MenuRebuildObserver.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <unicode/datefmt.h>

#include <memory>

namespace {

QString shortDateAndTime(const std::optional<Date>& date) {
    if (!date) return QStringLiteral("<unknown>");
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    if (!format) return QStringLiteral("<unknown>");
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970 while the date gives seconds, so 1.5 becomes 1500.
    format->format(date->timeIntervalSince1970() * 1000.0, text);
    // Kept on one line: a wrapped date is hard to read.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length()).replace(QLatin1Char(' '), QChar(0x00A0));
}

}  // namespace

void confirmEntryDeletion(const EntryV3::Ptr& entry, std::function<void(bool)> completion) {
    ViewController* top = VCManager::topViewController(false);
    // Each of these ways out leaves completion uncalled, so a caller must not wait for an answer.
    // A null entry has to stop here because its date is read below.
    if (!top || !entry || VCManager::appLocked()) return;
    auto* alert = new AlertController(
        QStringLiteral("Delete Entry?"),
        QStringLiteral("Are you sure you want to delete this entry dated %1?").arg(shortDateAndTime(entry->_date())),
        AlertController::Style::Alert);
    alert->addAction(AlertAction(QStringLiteral("Delete"), AlertAction::Style::Destructive, [completion](const AlertAction&) {
        // A lock that came while the question showed: nothing is deleted.
        if (VCManager::appLocked()) {
            if (completion) completion(false);
            return;
        }
        print(QStringLiteral("Deletion requested!"));
        // The selection is cleared before the answer goes out, so completion runs when the entry
        // is no longer the selected one.
        VCEntryDataSource::shared().selectEntry(std::nullopt);
        if (completion) completion(true);
    }));
    // Added second, which gives it index 1, the number the preferred action below is set by; an
    // action put in before it would shift that.
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel, [completion](const AlertAction&) {
        print(QStringLiteral("Deletion cancelled!"));
        if (completion) completion(false);
    }));
    // A stray Return must not delete: it picks Cancel.
    alert->setPreferredActionIndex(1);
    top->present(alert, true);
}

namespace {

void showNotice(const QString& title, const QString& message) {
    ViewController* top = VCManager::topViewController(false);
    if (!top) return;
    auto* alert = new AlertController(title, message, AlertController::Style::Alert);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    top->present(alert, true);
}

}  // namespace

// A null entry, the default in the header, gets the general text, since the storage location is
// asked only of a real entry.
void showEntryDeletionFailure(const EntryV3::Ptr& entry) {
    showNotice(QStringLiteral("Entry Not Deleted"),
               entry && entry->storageLocationAway()
                   ? QStringLiteral("The entry's storage location, the cloud folder, is not there, so nothing was "
                                    "deleted; the entry is still in the journal. Delete it again once the folder is back.")
                   : QStringLiteral("The entry could not be deleted; it is still in the journal."));
}

QString entryMoveRefusalText() {
    return QStringLiteral("The entry's storage location, the cloud folder, is not there, so the entry cannot be "
                          "moved now. Move it again once the folder is back.");
}

void showEntryMoveRefusal() { showNotice(QStringLiteral("Entry Not Moved"), entryMoveRefusalText()); }

void installTimelineServices() {
    VCEntryDataSource::setDeletionFailureAlert(&showEntryDeletionFailure);
    VCEntryDataSource::installOpenJournalModel(&confirmEntryDeletion);
    TimelineViewControllerV3::registerScreens();
    installMenuRebuildObserver();
}
