#include "entrystore/EntryV3.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "entrystore/FolderListing.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/JournalOperationsInternal.h"
#include "entrystore/PathComponent.h"
#include "entrystore/StepObserver.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <mutex>

// A migration moves the journal folder to root B under a temporary journal
// name and then merges it into the journal of the same name there. Before
// anything moves, the transfer is recorded in the user-defaults store, so a
// stop at any point leaves each entry folder whole in the source journal, the
// temporary journal or the target journal, and the next migration or launch
// finishes the work. Between file systems the folder cannot be renamed: its
// items are copied one by one into a staging folder of root B (outside
// "Penmoor", so never listed), renamed into the temporary journal and only
// then removed from the source.

namespace {

const QString kTransfersKey = QStringLiteral("pendingJournalTransfers");
const QString kTemporaryPrefix = QStringLiteral("TMP_Transfer_");

struct Transfer {
    QString temporary;  // "TMP_Transfer_" + UUID
    QString group;
    QString from;  // storage roots
    QString to;

    QString source() const { return EntryV3::getEntryGroupURL(from, group); }
    QString temporaryFolder() const { return EntryV3::getEntryGroupURL(to, temporary); }
    QString staging() const { return QDir::cleanPath(to) + QStringLiteral("/.") + temporary + QStringLiteral(".staging"); }
    // Where the source's copies wait, outside every journal, while they are deleted.
    QString releasing() const {
        return QDir::cleanPath(from) + QStringLiteral("/.") + temporary + QStringLiteral(".releasing");
    }
};

std::mutex& recordMutex() {
    static std::mutex m;
    return m;
}

QList<Transfer> recordedTransfers() {
    std::lock_guard lock(recordMutex());
    QList<Transfer> transfers;
    const QVariantMap records = UserDefaults::standard().dictionaryValue(kTransfersKey).value_or(QVariantMap());
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QVariantMap r = it.value().toMap();
        transfers.append({it.key(), r.value(QStringLiteral("journal")).toString(),
                          r.value(QStringLiteral("from")).toString(), r.value(QStringLiteral("to")).toString()});
    }
    return transfers;
}

bool record(const Transfer& t) {
    std::lock_guard lock(recordMutex());
    UserDefaults& store = UserDefaults::standard();
    QVariantMap records = store.dictionaryValue(kTransfersKey).value_or(QVariantMap());
    records.insert(t.temporary, QVariantMap{{QStringLiteral("journal"), t.group},
                                            {QStringLiteral("from"), t.from},
                                            {QStringLiteral("to"), t.to}});
    return store.set(kTransfersKey, records) && store.synchronize();
}

void drop(const Transfer& t) {
    std::lock_guard lock(recordMutex());
    UserDefaults& store = UserDefaults::standard();
    QVariantMap records = store.dictionaryValue(kTransfersKey).value_or(QVariantMap());
    records.remove(t.temporary);
    if (records.isEmpty())
        store.remove(kTransfersKey);
    else
        store.set(kTransfersKey, records);
}

// A record read back from the store is outside input like any other.
bool isSound(const Transfer& t) {
    return t.temporary.startsWith(kTemporaryPrefix) && EntryV3::isValidGroupName(t.temporary) &&
           EntryV3::isValidGroupName(t.group) && QDir::isAbsolutePath(t.from) && QDir::isAbsolutePath(t.to);
}

StepObserver<EntryV3::JournalTransferStep>& observer() {
    static StepObserver<EntryV3::JournalTransferStep> o;
    return o;
}

using Step = EntryV3::JournalTransferStep;
using journalops_detail::notifyTransferStep;

[[noreturn]] void fail(const QString& path, const QString& reason) { throw FileManager::Error(path, reason); }

void removeOrFail(const QString& path, const QString& insideFolder) {
    if (const std::optional<QString> error = FolderOperations::removeInside(path, insideFolder)) fail(path, *error);
}

// The source's copy leaves the journal in one rename before it is deleted, so a
// kill during the deletion never leaves half an entry in the journal.
void releaseSourceItem(const Transfer& t, const QString& from, const QString& name, const QString& sourceBase) {
    if (FolderOperations::exists(from) && QDir().mkpath(t.releasing())) {
        const QString aside = t.releasing() + QLatin1Char('/') + name;
        removeOrFail(aside, t.from);
        if (!FolderOperations::move(from, aside).error) {
            removeOrFail(aside, t.from);
            return;
        }
    }
    removeOrFail(from, sourceBase);
}

// Moves one item of the source journal into the temporary journal: renamed
// when both lie on one file system, else copied whole first. An item already
// in the temporary journal got there complete, so the source's copy goes.
void transferItem(const Transfer& t, const QString& name) {
    const QString from = t.source() + QLatin1Char('/') + name;
    const QString to = t.temporaryFolder() + QLatin1Char('/') + name;
    const QString sourceBase = EntryV3::diaryBaseURL(t.from);
    if (!FolderOperations::exists(to)) {
        const FolderOperations::MoveResult moved = FolderOperations::move(from, to);
        if (!moved.error) return;
        if (!moved.crossesFileSystems) fail(from, *moved.error);
        const QString staged = t.staging() + QLatin1Char('/') + name;
        removeOrFail(staged, t.to);
        if (const std::optional<QString> error = FolderOperations::copyTree(from, staged)) fail(from, *error);
        notifyTransferStep(Step::entryCopied);
        if (const std::optional<QString> error = FolderOperations::move(staged, to).error) fail(staged, *error);
        notifyTransferStep(Step::entryStaged);
    }
    releaseSourceItem(t, from, name, sourceBase);
    notifyTransferStep(Step::entryReleased);
}

// Empties the source journal into the temporary journal, item by item.
void transferItems(const Transfer& t) {
    if (!QDir().mkpath(t.staging())) fail(t.staging(), QStringLiteral("The staging folder cannot be made."));
    if (!FolderOperations::isFolder(t.temporaryFolder()) && !QDir().mkpath(t.temporaryFolder()))
        fail(t.temporaryFolder(), QStringLiteral("The folder cannot be made."));
    const QStringList names =
        QDir(t.source()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) transferItem(t, name);
    removeOrFail(t.source(), EntryV3::diaryBaseURL(t.from));
    removeOrFail(t.staging(), t.to);
    removeOrFail(t.releasing(), t.from);
}

void moveToTemporary(const Transfer& t) {
    const QString base = EntryV3::diaryBaseURL(t.to);
    if (!FolderOperations::isFolder(base) && !QDir().mkpath(base)) fail(base, QStringLiteral("The folder cannot be made."));
    const FolderOperations::MoveResult moved = FolderOperations::move(t.source(), t.temporaryFolder());
    if (!moved.error) return;
    if (!moved.crossesFileSystems) fail(t.source(), *moved.error);
    transferItems(t);
}

// Nothing unsaved may be lost when every cached object is retired.
void resetCachesKeepingChanges() {
    journalops_detail::saveUnsavedChanges(journalops_detail::allCachedEntries());
    EntryV3::resetCaches();
    notifyTransferStep(Step::cachesReset);
}

void finish(const Transfer& t) {
    resetCachesKeepingChanges();
    EntryV3::mergeGroup(t.temporary, t.group, t.to);
    notifyTransferStep(Step::finished);
    drop(t);
}

bool sameRoot(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

void journalops_detail::notifyTransferStep(EntryV3::JournalTransferStep step) { observer().notify(step); }

void EntryV3::setJournalTransferObserver(std::function<void(JournalTransferStep)> newObserver) {
    observer().set(std::move(newObserver));
}

void EntryV3::migrateGroupStorageRootURL(const QString& group, const QString& from, const QString& to) {
    if (!isValidGroupName(group)) throw IllegalGroupNameError(group);
    if (sameRoot(from, to))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                               QStringLiteral("' is already in that storage location and can't be migrated."));
    finishInterruptedMigrations();

    const Transfer t{kTemporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), group,
                     QDir::cleanPath(from), QDir::cleanPath(to)};
    if (!FolderOperations::isFolder(t.source()))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                               QStringLiteral("' doesn't exist and can't be migrated."));
    if (!verifyAllLocallyAccessible(t.source(), true))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                               QStringLiteral("' is not fully downloaded and can't be migrated."));
    const QString target = getEntryGroupURL(t.to, group);
    if (FolderOperations::exists(target) && !FolderOperations::isFolder(target))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                                   QStringLiteral("' cannot be created due to an external error"),
                               QStringLiteral("Another item has its name."));
    if (!journalops_detail::saveUnsavedChanges(journalops_detail::allCachedEntries()))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                               QStringLiteral("' can't be migrated while entries with unsaved changes cannot be saved."));
    if (!record(t))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                               QStringLiteral("' can't be migrated because the settings cannot be written."));
    notifyTransferStep(Step::recorded);

    try {
        moveToTemporary(t);
    } catch (...) {
        // When nothing has moved, nothing is left to finish later. Otherwise
        // the record stays and the next migration or launch completes the
        // transfer; every entry is whole in one of the two places meanwhile.
        const bool nothingMoved = FolderOperations::isFolder(t.source()) &&
                                  (!FolderOperations::exists(t.temporaryFolder()) ||
                                   QDir(t.temporaryFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                     QDir::NoDotAndDotDot));
        if (nothingMoved) {
            FolderOperations::removeInside(t.temporaryFolder(), diaryBaseURL(t.to));
            FolderOperations::removeInside(t.staging(), t.to);
            FolderOperations::removeInside(t.releasing(), t.from);
            drop(t);
        }
        throw;
    }
    notifyTransferStep(Step::movedToTemporary);
    finish(t);
}

QStringList EntryV3::finishInterruptedMigrations() {
    QStringList leftovers;
    for (const Transfer& t : recordedTransfers()) {
        if (!isSound(t)) {
            drop(t);
            continue;
        }
        if (!FolderOperations::isFolder(t.from) || !FolderOperations::isFolder(t.to)) {
            // A storage root is away (an unmounted drive): try again later. A root
            // without its diary folder yet is there: nothing of the transfer reached it.
            print(QStringLiteral("The interrupted transfer of diary group '") + t.group +
                  QStringLiteral("' waits for its storage locations to be available."));
            leftovers.append(t.temporaryFolder());
            continue;
        }
        try {
            if (FolderOperations::isFolder(t.staging())) removeOrFail(t.staging(), t.to);
            if (FolderOperations::isFolder(t.releasing())) removeOrFail(t.releasing(), t.from);
            if (!FolderOperations::isFolder(t.temporaryFolder())) {
                // Stopped before anything moved, or after the work was done.
                drop(t);
                continue;
            }
            print(QStringLiteral("Finishing the interrupted transfer of diary group '") + t.group +
                  QStringLiteral("' into ") + t.to);
            if (FolderOperations::isFolder(t.source())) transferItems(t);
            finish(t);
        } catch (const std::exception& error) {
            print(QStringLiteral("The interrupted transfer of diary group '") + t.group +
                  QStringLiteral("' cannot be finished: ") + QString::fromUtf8(error.what()));
            leftovers.append(t.temporaryFolder());
        }
    }

    // Temporary journals without a record (another device, a lost settings
    // file) cannot be finished here; they stay listed as journals.
    QStringList roots = {localRootURL()};
    if (const std::optional<QString> cloud = cloudRootURL()) roots.append(*cloud);
    QStringList recorded;
    for (const Transfer& t : recordedTransfers()) recorded.append(t.temporaryFolder());
    for (const QString& root : std::as_const(roots)) {
        const QString base = diaryBaseURL(root);
        for (const QString& name : FolderListing::subfolders(base).names.value_or(QStringList())) {
            const QString folder = base + QLatin1Char('/') + name;
            if (!name.startsWith(kTemporaryPrefix) || recorded.contains(folder) || leftovers.contains(folder)) continue;
            print(QStringLiteral("Found the folder of an unfinished journal transfer: ") + folder);
            leftovers.append(folder);
        }
    }
    return leftovers;
}
