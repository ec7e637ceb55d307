#include "entrystore/EntryV3Internal.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "entrystore/FolderListing.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/JournalOperationsInternal.h"
#include "entrystore/LocationReturnWatch.h"
#include "entrystore/PathComponent.h"
#include "entrystore/StepObserver.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// A migration moves the journal folder to root B under a temporary journal
// name and then merges it into the journal of the same name there. Before
// anything moves, the transfer is recorded in the user-defaults store, so a
// stop at any point leaves each entry folder whole in the source journal, the
// temporary journal or the target journal, and the next migration or launch
// finishes the work. Between file systems the folder cannot be renamed: its
// items are copied one by one into a staging folder of root B (outside
// "Penmoor", so never listed), renamed into the temporary journal and only
// then removed from the source.
//
// A root can vanish under a transfer (an unmounted drive, a cloud folder
// renamed away), and an empty mount point looks like a root holding nothing.
// So each root gets a marker folder of the transfer before the record is
// written, and both go only after the record: while the record stands, a
// missing marker means its root is away, never that nothing reached it.

namespace {

const QString kTransfersKey = QStringLiteral("pendingJournalTransfers");
const QString kTemporaryPrefix = QStringLiteral("TMP_Transfer_");

struct Transfer {
    QString temporary;  // "TMP_Transfer_" + UUID
    QString group;
    QString from;  // storage roots
    QString to;
    std::optional<int> entries;  // in the source when the transfer began

    QString source() const { return EntryV3::getEntryGroupURL(from, group); }
    QString temporaryFolder() const { return EntryV3::getEntryGroupURL(to, temporary); }
    QString staging() const { return QDir::cleanPath(to) + QStringLiteral("/.") + temporary + QStringLiteral(".staging"); }
    // Where the source's copies wait, outside every journal, while they are deleted.
    QString releasing() const {
        return QDir::cleanPath(from) + QStringLiteral("/.") + temporary + QStringLiteral(".releasing");
    }
};

// One transfer works at a time: a move finished on a location's return must
// not run beside a migration that finishes the same transfer first.
std::recursive_mutex& workMutex() {
    static std::recursive_mutex m;
    return m;
}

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
        bool counted = false;
        const int entries = r.value(QStringLiteral("entries")).toInt(&counted);
        transfers.append({it.key(), r.value(QStringLiteral("journal")).toString(),
                          r.value(QStringLiteral("from")).toString(), r.value(QStringLiteral("to")).toString(),
                          counted && entries >= 0 ? std::optional<int>(entries) : std::nullopt});
    }
    return transfers;
}

bool record(const Transfer& t) {
    std::lock_guard lock(recordMutex());
    UserDefaults& store = UserDefaults::standard();
    QVariantMap records = store.dictionaryValue(kTransfersKey).value_or(QVariantMap());
    QVariantMap r{{QStringLiteral("journal"), t.group}, {QStringLiteral("from"), t.from}, {QStringLiteral("to"), t.to}};
    if (t.entries) r.insert(QStringLiteral("entries"), *t.entries);
    records.insert(t.temporary, r);
    return store.set(kTransfersKey, records) && store.synchronize();
}

// True once the settings without the record are on disk. Until then the
// markers must stay: a record whose markers are gone reads as a root that is
// away, and its transfer would wait for ever.
bool drop(const Transfer& t) {
    std::lock_guard lock(recordMutex());
    UserDefaults& store = UserDefaults::standard();
    QVariantMap records = store.dictionaryValue(kTransfersKey).value_or(QVariantMap());
    records.remove(t.temporary);
    if (records.isEmpty())
        store.remove(kTransfersKey);
    else
        store.set(kTransfersKey, records);
    return store.synchronize();
}

// A record read back from the store is outside input like any other.
bool isSound(const Transfer& t) {
    return t.temporary.startsWith(kTemporaryPrefix) && EntryV3::isValidGroupName(t.temporary) &&
           EntryV3::isValidGroupName(t.group) && QDir::isAbsolutePath(t.from) && QDir::isAbsolutePath(t.to);
}

// Both roots are there as themselves: the marker folders made before the
// record still stand, and a cloud folder holds this diary (markers made on
// an empty mount point by an older version prove nothing).
bool rootsPresent(const Transfer& t) {
    return FolderOperations::isFolder(t.staging()) && FolderOperations::isFolder(t.releasing()) &&
           !entryv3_detail::storageRootAway(t.to) && !entryv3_detail::storageRootAway(t.from);
}

QString awayRoot(const Transfer& t) {
    return FolderOperations::isFolder(t.staging()) && !entryv3_detail::storageRootAway(t.to) ? t.from : t.to;
}

bool isTemporaryName(const QString& name) {
    return name.startsWith(kTemporaryPrefix) && !QUuid(name.mid(kTemporaryPrefix.size())).isNull();
}

// Marker folders of transfers: "." + temporary name + ".staging" or ".releasing".
std::optional<QString> markerTransfer(const QString& name) {
    for (const QLatin1String suffix : {QLatin1String(".staging"), QLatin1String(".releasing")}) {
        if (name.startsWith(QLatin1Char('.')) && name.endsWith(suffix)) {
            const QString temporary = name.mid(1, name.size() - 1 - suffix.size());
            if (isTemporaryName(temporary)) return temporary;
        }
    }
    return std::nullopt;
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
    // The marker is never made here: made along a path, it would bring back a root that went.
    if (FolderOperations::exists(from) && FolderOperations::isFolder(t.releasing())) {
        const QString aside = t.releasing() + QLatin1Char('/') + name;
        removeOrFail(aside, t.from);
        if (!FolderOperations::move(from, aside).error) {
            removeOrFail(aside, t.from);
            return;
        }
    }
    removeOrFail(from, sourceBase);
}

// What an item holds, by path inside it, and when the newest of its items
// last changed. The folder's creation date record is left out: a copy onto a
// file system without extended attributes gains it as a file.
struct ItemTree {
    QHash<QString, QByteArray> items;
    std::optional<QString> unreadable;
    timespec newest{};

    void note(const struct stat& st) {
        if (st.st_mtim.tv_sec > newest.tv_sec || (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec))
            newest = st.st_mtim;
    }
    void read(const QString& path, const QString& inside) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            unreadable = path;
            return;
        }
        note(st);
        if (S_ISDIR(st.st_mode)) {
            items.insert(inside, QByteArrayLiteral("folder"));
            const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& name : names) {
                if (name == EntryV3::creationDateFileName) continue;
                read(path + QLatin1Char('/') + name, inside + QLatin1Char('/') + name);
            }
        } else if (S_ISLNK(st.st_mode)) {
            items.insert(inside, QByteArrayLiteral("link:") + QFile::encodeName(QFile::symLinkTarget(path)));
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                unreadable = path;
                return;
            }
            items.insert(inside, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
        }
    }
    static ItemTree of(const QString& path) {
        ItemTree tree;
        tree.read(path, QString());
        return tree;
    }
};

// Whether the source's item was saved again after its copy reached the
// temporary journal (a stop came before the source was released, and the
// window, showing the source meanwhile, saved into it). A copy is never older
// than what it was made from, so a source as new as its copy or newer, with
// other contents, holds the later words. A copy changed after it was made
// (its entry followed it) is newer and stays.
bool sourceSavedAfterItsCopy(const QString& from, const QString& copy) {
    const ItemTree source = ItemTree::of(from);
    const ItemTree copied = ItemTree::of(copy);
    if (source.unreadable) fail(*source.unreadable, QStringLiteral("The item cannot be read."));
    if (copied.unreadable) fail(*copied.unreadable, QStringLiteral("The item cannot be read."));
    if (source.items == copied.items) return false;
    return source.newest.tv_sec > copied.newest.tv_sec ||
           (source.newest.tv_sec == copied.newest.tv_sec && source.newest.tv_nsec >= copied.newest.tv_nsec);
}

// Moves one item of the source journal into the temporary journal: renamed
// when both lie on one file system, else copied whole first. An item already
// in the temporary journal got there complete, so the source's copy goes,
// unless the source was saved since the copy was made: then it is copied again.
void transferItem(const Transfer& t, const QString& name, bool& sourceTouched) {
    const QString from = t.source() + QLatin1Char('/') + name;
    const QString to = t.temporaryFolder() + QLatin1Char('/') + name;
    const QString sourceBase = EntryV3::diaryBaseURL(t.from);
    // An entry open meanwhile waits for its folder, and its next save lands
    // in the temporary journal, never in a copy about to be deleted.
    bool renamed = false;
    // An item renamed in the source since it was listed (an entry being made
    // takes its final name) is moved under its new name in the next round.
    bool vanished = false;
    EntryV3::moveEntryFolderHoldingEntry(t.from, t.group, name, t.to, t.temporary, [&] {
        if (FolderOperations::exists(to)) {
            if (!FolderOperations::exists(from) || !sourceSavedAfterItsCopy(from, to)) return true;
            print(QStringLiteral("The entry ") + name + QStringLiteral(" changed after it was copied; it is copied again"));
            // The older copy leaves the journal in one rename: a stop while it
            // is deleted leaves no half copy that would pass for the entry.
            const QString older = t.staging() + QLatin1Char('/') + name + QStringLiteral(".older");
            removeOrFail(older, t.to);
            if (const std::optional<QString> error = FolderOperations::move(to, older).error) fail(to, *error);
            removeOrFail(older, t.to);
        }
        const FolderOperations::MoveResult moved = FolderOperations::move(from, to);
        if (!moved.error) return renamed = true;
        if (!FolderOperations::exists(from)) return !(vanished = true);
        if (!moved.crossesFileSystems) fail(from, *moved.error);
        const QString staged = t.staging() + QLatin1Char('/') + name;
        removeOrFail(staged, t.to);
        if (const std::optional<QString> error = FolderOperations::copyTree(from, staged)) {
            if (!FolderOperations::exists(from)) return !(vanished = true);
            fail(staged, *error);
        }
        notifyTransferStep(Step::entryCopied);
        if (const std::optional<QString> error = FolderOperations::move(staged, to).error) fail(staged, *error);
        notifyTransferStep(Step::entryStaged);
        return true;
    });
    if (renamed || vanished) return;
    sourceTouched = true;
    releaseSourceItem(t, from, name, sourceBase);
    notifyTransferStep(Step::entryReleased);
}

// Empties the source journal into the temporary journal, item by item.
// Empties a marker folder of what a stop left in it (a partial copy, or a
// source item set aside for deletion), keeping the folder.
void emptyMarker(const QString& marker, const QString& root) {
    const QStringList names = QDir(marker).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) removeOrFail(marker + QLatin1Char('/') + name, root);
}

void transferItems(const Transfer& t, bool& sourceTouched) {
    // mkpath would make the folders of a root that is away on its empty mount point.
    if (!rootsPresent(t)) fail(awayRoot(t), QStringLiteral("The storage location is no longer available."));
    if (!FolderOperations::isFolder(t.temporaryFolder()) && !QDir().mkdir(t.temporaryFolder()))
        fail(t.temporaryFolder(), QStringLiteral("The folder cannot be made."));
    // An entry saved into the source meanwhile goes too: the source is deleted
    // next, and only once nothing is left in it.
    const auto remaining = [&] {
        return QDir(t.source()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    for (int round = 0; round < 3; ++round) {
        for (const QString& name : remaining()) transferItem(t, name, sourceTouched);
        if (!rootsPresent(t)) fail(awayRoot(t), QStringLiteral("The storage location is no longer available."));
        notifyTransferStep(Step::sourceEmptied);
        sourceTouched = true;
        // Only an empty folder goes: an entry saved into it since the listing
        // stays, for the next round.
        if (::rmdir(QFile::encodeName(t.source()).constData()) == 0 || errno == ENOENT) return;
        if (errno != ENOTEMPTY && errno != EEXIST) fail(t.source(), QString::fromLocal8Bit(std::strerror(errno)));
    }
    fail(t.source(), QStringLiteral("Entries are still being written into the journal."));
}

void moveToTemporary(const Transfer& t, bool& sourceTouched) {
    const QString base = EntryV3::diaryBaseURL(t.to);
    if (!FolderOperations::isFolder(base) && !QDir().mkdir(base)) fail(base, QStringLiteral("The folder cannot be made."));
    sourceTouched = true;
    const FolderOperations::MoveResult moved = FolderOperations::move(t.source(), t.temporaryFolder());
    if (!moved.error) return;
    sourceTouched = false;
    if (!moved.crossesFileSystems) fail(t.source(), *moved.error);
    transferItems(t, sourceTouched);
}

// The markers go after the record: a stop between leaves markers that no
// record names, which the next start removes.
void removeMarkers(const Transfer& t) {
    FolderOperations::removeInside(t.staging(), t.to);
    FolderOperations::removeInside(t.releasing(), t.from);
}

// Nothing unsaved may be lost when every cached object is retired.
void resetCachesKeepingChanges() {
    journalops_detail::saveUnsavedChanges(journalops_detail::allCachedEntries());
    EntryV3::resetCaches();
    notifyTransferStep(Step::cachesReset);
}

// Cached entries of the source whose folders reached the temporary journal
// follow them, so the merge moves these same objects and an open page keeps
// its entry.
void followToTemporary(const Transfer& t) {
    for (const EntryV3::Ptr& entry : journalops_detail::cachedEntriesIn(t.source())) {
        const std::optional<QString> id = entry->entryID();
        if (!id) continue;
        EntryV3::moveEntryFolderHoldingEntry(t.from, t.group, *id, t.to, t.temporary, [&] {
            return !FolderOperations::exists(t.source() + QLatin1Char('/') + *id) &&
                   FolderOperations::isFolder(t.temporaryFolder() + QLatin1Char('/') + *id);
        });
    }
    journalops_detail::saveUnsavedChanges(journalops_detail::allCachedEntries());
    notifyTransferStep(Step::cachesReset);
}

// A transfer finished while the diary is open keeps its entry objects (a
// page may be open on one); a migration started here retires them.
void finish(const Transfer& t, bool keepEntries = false) {
    if (!rootsPresent(t)) fail(awayRoot(t), QStringLiteral("The storage location is no longer available."));
    if (keepEntries)
        followToTemporary(t);
    else
        resetCachesKeepingChanges();
    EntryV3::mergeGroup(t.temporary, t.group, t.to);
    entryv3_detail::recordJournalMoved(t.from, t.group, t.to);
    // An entry made as the journal left, before it had a folder to follow,
    // saves its changes where the journal is now.
    journalops_detail::saveUnsavedChanges(journalops_detail::cachedEntriesIn(t.source()));
    notifyTransferStep(Step::finished);
    if (drop(t)) removeMarkers(t);
}

std::optional<QString> makeMarkers(const Transfer& t) {
    for (const QString& marker : {t.staging(), t.releasing()}) {
        if (!QDir().mkdir(marker) && !FolderOperations::isFolder(marker))
            return marker + QStringLiteral(": the folder cannot be made.");
    }
    return std::nullopt;
}

// The error of a transfer that stopped part way and stays recorded. Its
// message names the journal and says what happened for the person to read;
// the paths go to the log alone.
EntryV3::GroupActionError interrupted(const Transfer& t, const std::exception& error) {
    QString reason = QString::fromUtf8(error.what());
    QString plain = reason;
    if (const auto* fileError = dynamic_cast<const FileManager::Error*>(&error)) plain = fileError->reason;
    else if (const auto* groupError = dynamic_cast<const EntryV3::GroupActionError*>(&error))
        plain = groupError->originalError().value_or(groupError->message().value_or(QStringLiteral("An error occurred.")));
    if (!rootsPresent(t)) {
        reason = QStringLiteral("The storage location ") + awayRoot(t) + QStringLiteral(" is no longer available.");
        plain = QStringLiteral("The storage location is no longer available.");
    }
    if (!plain.endsWith(QLatin1Char('.'))) plain += QLatin1Char('.');
    print(QStringLiteral("The transfer of diary group '") + t.group + QStringLiteral("' was interrupted: ") + reason);
    // A location that went is watched for, so its return finishes the move.
    LocationReturnWatch::startAll();
    return EntryV3::GroupActionError(QStringLiteral("The journal '") + t.group +
                                         QStringLiteral("' could not be moved completely: ") + plain +
                                         QStringLiteral(" No entry is lost; the move is finished when Penmoor "
                                                        "starts again or the storage location is back."),
                                     reason);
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
    std::lock_guard work(workMutex());
    if (!isValidGroupName(group)) throw IllegalGroupNameError(group);
    if (sameRoot(from, to))
        throw GroupActionError(QStringLiteral("The journal '") + group +
                               QStringLiteral("' is already in that storage location."));
    finishInterruptedMigrations();
    // Nothing is made in a root that is not its present self: made on an
    // empty mount point, the move's folders would hide under the returning
    // mount with the entries in them.
    for (const QString& root : {from, to}) {
        if (entryv3_detail::storageRootAway(root))
            throw GroupActionError(QStringLiteral("The journal '") + group +
                                       QStringLiteral("' can't be moved now because the cloud folder is not "
                                                      "available. Nothing was moved; try again once the cloud "
                                                      "folder is back."),
                                   QStringLiteral("The storage location ") + root + QStringLiteral(" is not available."));
    }

    const Transfer t{kTemporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), group,
                     QDir::cleanPath(from), QDir::cleanPath(to), estimateEntryCount(group, from)};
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
        throw GroupActionError(QStringLiteral("The journal '") + group +
                               QStringLiteral("' can't be moved while entries with unsaved changes cannot be saved."));
    if (const std::optional<QString> error = makeMarkers(t)) {
        removeMarkers(t);
        throw GroupActionError(QStringLiteral("The journal '") + group +
                                   QStringLiteral("' can't be moved because a folder for the move cannot be made. "
                                                  "Nothing was moved."),
                               *error);
    }
    if (!record(t)) {
        removeMarkers(t);
        throw GroupActionError(QStringLiteral("The journal '") + group +
                               QStringLiteral("' can't be moved because the settings cannot be written. Nothing "
                                              "was moved."));
    }
    notifyTransferStep(Step::recorded);

    const entryv3_detail::JournalMove move;
    bool sourceTouched = false;
    try {
        if (!rootsPresent(t)) fail(awayRoot(t), QStringLiteral("The storage location is no longer available."));
        moveToTemporary(t, sourceTouched);
    } catch (const std::exception& error) {
        // Only a transfer that took nothing from the source and whose copies
        // are verifiably gone is forgotten; the marker proves the target's
        // copies were removed rather than out of sight. Anything else keeps
        // its record, and the next launch or the return of the storage
        // location finishes it; every entry is whole in one place meanwhile.
        if (!sourceTouched && rootsPresent(t) &&
            !FolderOperations::removeInside(t.temporaryFolder(), diaryBaseURL(t.to)) &&
            !FolderOperations::exists(t.temporaryFolder()) && rootsPresent(t)) {
            if (drop(t)) removeMarkers(t);
            throw;
        }
        throw interrupted(t, error);
    }
    notifyTransferStep(Step::movedToTemporary);
    // A merge that fails leaves the transfer recorded: it is unfinished, and says so.
    try {
        finish(t);
    } catch (const std::exception& error) {
        throw interrupted(t, error);
    }
}

QStringList EntryV3::finishInterruptedMigrations() {
    std::lock_guard work(workMutex());
    QStringList leftovers;
    for (const Transfer& t : recordedTransfers()) {
        if (!isSound(t)) {
            drop(t);
            continue;
        }
        if (!rootsPresent(t)) {
            // A storage root is away (an unmounted drive, a folder renamed
            // away): what reached it cannot be seen, so nothing is decided.
            print(QStringLiteral("The interrupted transfer of diary group '") + t.group +
                  QStringLiteral("' waits for its storage locations to be available."));
            leftovers.append(t.temporaryFolder());
            continue;
        }
        try {
            emptyMarker(t.staging(), t.to);
            emptyMarker(t.releasing(), t.from);
            if (!FolderOperations::isFolder(t.temporaryFolder())) {
                // Stopped before anything moved, or after the merge.
                if (drop(t)) removeMarkers(t);
                continue;
            }
            print(QStringLiteral("Finishing the interrupted transfer of diary group '") + t.group +
                  QStringLiteral("' into ") + t.to);
            const entryv3_detail::JournalMove move;
            bool sourceTouched = false;
            if (FolderOperations::isFolder(t.source())) transferItems(t, sourceTouched);
            finish(t, true);
        } catch (const std::exception& error) {
            print(QStringLiteral("The interrupted transfer of diary group '") + t.group +
                  QStringLiteral("' cannot be finished: ") + QString::fromUtf8(error.what()));
            leftovers.append(t.temporaryFolder());
        }
    }

    QStringList roots = {localRootURL()};
    if (const std::optional<QString> cloud = cloudRootURL()) roots.append(*cloud);
    QStringList recorded;
    for (const Transfer& t : recordedTransfers()) recorded.append(t.temporary);
    for (const QString& root : std::as_const(roots)) {
        // Markers no record names are what a stop between dropping the
        // record and removing them left.
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const std::optional<QString> temporary = markerTransfer(name);
            if (temporary && !recorded.contains(*temporary))
                FolderOperations::removeInside(root + QLatin1Char('/') + name, root);
        }
        // Temporary journals without a record (another device, a lost
        // settings file) cannot be finished here; they stay listed as journals.
        const QString base = diaryBaseURL(root);
        for (const QString& name : FolderListing::subfolders(base).names.value_or(QStringList())) {
            const QString folder = base + QLatin1Char('/') + name;
            if (!name.startsWith(kTemporaryPrefix) || recorded.contains(name) || leftovers.contains(folder)) continue;
            print(QStringLiteral("Found the folder of an unfinished journal transfer: ") + folder);
            leftovers.append(folder);
        }
    }
    return leftovers;
}

bool EntryV3::hasWaitingMigrations() { return !recordedTransfers().isEmpty(); }

std::optional<int> EntryV3::entriesInAbsentLocation(const QString& group) {
    std::optional<int> waiting;
    for (const Transfer& t : recordedTransfers()) {
        if (t.group != group || !isSound(t) || rootsPresent(t)) continue;
        // The entries in sight are on the side that is there: the source, or what reached the temporary journal.
        int inSight = 0;
        if (FolderOperations::isFolder(t.releasing()))
            inSight = estimateEntryCount(t.group, t.from);
        else if (FolderOperations::isFolder(t.staging()))
            inSight = estimateEntryCount(t.temporary, t.to);
        const int away = t.entries ? *t.entries - inSight : 0;
        if (t.entries && away <= 0) continue;
        waiting = waiting.value_or(0) + away;
    }
    return waiting;
}

bool EntryV3::canResumeMigrations() {
    for (const Transfer& t : recordedTransfers())
        if (isSound(t) && rootsPresent(t)) return true;
    return false;
}

QStringList EntryV3::missingMigrationMarkers() {
    QStringList missing;
    for (const Transfer& t : recordedTransfers()) {
        if (!isSound(t)) continue;
        for (const QString& marker : {t.staging(), t.releasing()})
            if (!FolderOperations::isFolder(marker)) missing.append(marker);
    }
    return missing;
}

bool entryv3_detail::journalLeavingRoot(const QString& root, const QString& group) {
    for (const Transfer& t : recordedTransfers())
        if (t.group == group && sameRoot(t.from, root)) return true;
    return false;
}

bool EntryV3::isTransferInProgress(const QString& group) {
    if (!isTemporaryName(group)) return false;
    for (const Transfer& t : recordedTransfers())
        if (t.temporary == group) return true;
    return false;
}
