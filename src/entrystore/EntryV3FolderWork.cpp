/*
 * Clears work folders that unfinished folder changes left behind, in the local root and the cloud
 * root if there is one. It also holds two process-wide observers, one told of folder steps and one
 * of save steps, which the notify functions reach from the other source files of the entry class.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderListing.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/StepObserver.h"

namespace {

StepObserver<EntryV3::FolderStep>& observer() {
    static StepObserver<EntryV3::FolderStep> o;
    return o;
}

StepObserver<EntryV3::SaveStep>& saveObserver() {
    static StepObserver<EntryV3::SaveStep> o;
    return o;
}

// Removes the work folders directly inside a folder; how many went.
int removeWorkFolders(const QString& folder) {
    int removed = 0;
    for (const QString& name : FolderListing::workFolders(folder).names.value_or(QStringList())) {
        const QString path = folder + QLatin1Char('/') + name;
        if (const std::optional<QString> error = FolderOperations::removeInside(path, folder)) {
            print(QStringLiteral("An unfinished folder change cannot be cleared: ") + path + QStringLiteral(" - ") + *error);
            continue;
        }
        print(QStringLiteral("Cleared an unfinished folder change: ") + path);
        ++removed;
    }
    return removed;
}

}  // namespace

void entryv3_detail::notifyFolderStep(EntryV3::FolderStep step) { observer().notify(step); }

void EntryV3::setFolderStepObserver(std::function<void(FolderStep)> newObserver) { observer().set(std::move(newObserver)); }

void entryv3_detail::notifySaveStep(EntryV3::SaveStep step) { saveObserver().notify(step); }

void EntryV3::setSaveStepObserver(std::function<void(SaveStep)> newObserver) { saveObserver().set(std::move(newObserver)); }

// The result is the number of work folders removed over all roots; those that could not be cleared
// are not in it.
int EntryV3::finishInterruptedFolderChanges() {
    QStringList roots = {localRootURL()};
    if (const std::optional<QString> cloud = cloudRootURL()) roots.append(*cloud);
    int removed = 0;
    for (const QString& root : std::as_const(roots)) {
        const QString base = diaryBaseURL(root);
        // Journals set aside for deletion, then the entries of every journal.
        removed += removeWorkFolders(base);
        // Journals are listed only after the base folder has been cleared, so work folders just
        // removed there are not walked.
        for (const QString& journal : FolderListing::subfolders(base).names.value_or(QStringList()))
            removed += removeWorkFolders(base + QLatin1Char('/') + journal);
    }
    return removed;
}
