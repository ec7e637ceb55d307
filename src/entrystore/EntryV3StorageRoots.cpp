/*
 * Works out which folder the diary's entries live under, the cloud drive's container or the local
 * documents folder, and ends the process when the drive turns out to hold another identity. The
 * identity captured at first use and the roots found with it sit in one shared, locked struct.
 * Path building asks for the default root, which may ask for the cloud root, which checks the
 * identity before it answers. A changed identity starts the stop: unsaved entries are written in
 * place or copied to the local root, a marker is left for the next start, and the person is told.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/StringHelpers.h"
#include "entrystore/JournalOperationsInternal.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <atomic>
#include <chrono>
#include <thread>

const QString EntryV3::cloudAccountChangedMessage =
    QStringLiteral("App restart required: the cloud folder now holds another diary.");

namespace {

// The captured identity and the cached roots, shared by every thread.
struct Roots {
    // Guards the fields below. It is not recursive, so a function must let go of it before calling
    // another that takes it, such as _cloudToken() or defaultRootURL().
    std::mutex mutex;
    // Kept apart from cloudToken so that "asked, and there was no identity" differs from "not
    // asked yet": the first is remembered and the drive is not asked again by _cloudToken().
    bool tokenCaptured = false;
    std::optional<QString> cloudToken;
    // Held without a trailing slash, because roots are compared with it as plain strings.
    std::optional<QString> cachedCloudRootURL;
    std::optional<QString> cachedDefaultRootURL;
};

Roots& roots() {
    static Roots r;
    return r;
}

// The first thread to turn this true does the stopping; it stays true until resetProcessState().
std::atomic<bool> g_stopping{false};

// Guards the three callbacks below, apart from the roots' mutex.
std::mutex& noticeMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& stopNotice() {
    static std::function<void(const QString&)> notice;
    return notice;
}

std::function<void()>& beforeStop() {
    static std::function<void()> handOver;
    return handOver;
}

std::function<void()>& stopEnd() {
    static std::function<void()> end;
    return end;
}

QString keptMarkerPath() { return Paths::documentsDirectory() + QStringLiteral("/keptAtCloudChange.json"); }

// Written before the person is told, so a stop cut short still leaves it.
void recordKeptAtCloudChange(const QStringList& folders) {
    // QSaveFile replaces the marker at commit(), so a write that fails halfway leaves the previous
    // marker whole. A failure is logged and the stop goes on.
    QSaveFile file(keptMarkerPath());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonArray::fromStringList(folders)).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit())
        print(QStringLiteral("Where the words were kept cannot be recorded for the next start: ") + file.errorString(),
              true);
}

// Turns "/a/b//" into "/a/b" but leaves "/" alone, since chopping that would give an empty path.
QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// A drive without an identity now, or not at first use, is away or not there
// yet: only another identity is another diary.
bool cloudIdentityChanged() {
    // This may be the call that captures the identity, so it comes before the drive is asked
    // again. With "A" captured, a drive now reporting "B" is a change; one reporting nothing is
    // not.
    const std::optional<QString> captured = EntryV3::_cloudToken();
    const std::optional<QString> current = CloudDrive::current()->identityToken();
    if (!captured || !current || *captured == *current) return false;
    print(QStringLiteral("The cloud identity changed from ") + *captured + QStringLiteral(" to ") + *current, true);
    return true;
}

}  // namespace

namespace entryv3_detail {

void resetRoots() {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.tokenCaptured = false;
    r.cloudToken.reset();
    r.cachedCloudRootURL.reset();
    r.cachedDefaultRootURL.reset();
}

bool stoppingAfterAccountChange() { return g_stopping.load(); }

// exchange() hands back the old value, so of several threads calling at once exactly one gets
// true.
bool beginStopping() { return !g_stopping.exchange(true); }

// True when the root is the cloud root found earlier but cannot be reached now as that same
// folder. The local root and roots unknown to the cache are never away.
bool storageRootAway(const QString& root) {
    const QString clean = withoutTrailingSlash(QDir::cleanPath(root));
    if (clean == EntryV3::localRootURL()) return false;
    std::optional<QString> cached;
    {
        Roots& r = roots();
        std::lock_guard lock(r.mutex);
        cached = r.cachedCloudRootURL;
    }
    // Other roots (a folder given by the caller) are made as needed.
    if (!cached || *cached != clean) return false;
    // A missing folder settles it without asking the drive.
    if (!QFileInfo(clean).isDir()) return true;
    // The cloud root found earlier: the drive tells whether it is there now as this diary's folder.
    const std::optional<QString> identity = EntryV3::_cloudToken();
    // A folder that exists is not enough: the drive must be present with the captured identity and
    // its container must still be this path, otherwise the root counts as away.
    const std::shared_ptr<CloudDrive> drive = CloudDrive::current();
    if (!identity || !drive->isPresentWithIdentity(*identity)) return true;
    const std::optional<QString> container = drive->containerURL();
    return !container || withoutTrailingSlash(QDir::cleanPath(*container)) != clean;
}

// The lock ends with the inner block because cloudIdentityChanged() takes it again through
// _cloudToken(). An uncached cloud root equals no path, so the answer is then false.
bool holdsAnotherDiary(const QString& root) {
    {
        Roots& r = roots();
        std::lock_guard lock(r.mutex);
        if (!r.tokenCaptured || !r.cloudToken || r.cachedCloudRootURL != withoutTrailingSlash(QDir::cleanPath(root)))
            return false;
    }
    return cloudIdentityChanged();
}

// Gives the identity captured for the cloud root, or an empty string for other roots and when none
// was captured. holdsDiaryOtherThan() takes that empty string as nothing to compare and answers
// false.
QString diaryIdentityOf(const QString& root) {
    {
        Roots& r = roots();
        std::lock_guard lock(r.mutex);
        if (!r.tokenCaptured || !r.cloudToken || r.cachedCloudRootURL != withoutTrailingSlash(QDir::cleanPath(root)))
            return {};
        return *r.cloudToken;
    }
}

// Compares the drive with the identity the caller noted earlier, not with the captured one, which
// recaptureCloudIdentity() may have replaced since.
bool holdsDiaryOtherThan(const QString& root, const QString& identity) {
    if (identity.isEmpty()) return false;
    {
        Roots& r = roots();
        std::lock_guard lock(r.mutex);
        if (r.cachedCloudRootURL != withoutTrailingSlash(QDir::cleanPath(root))) return false;
    }
    const std::optional<QString> current = CloudDrive::current()->identityToken();
    return current && *current != identity;
}

}  // namespace entryv3_detail

// The drive is asked while the lock is held, so threads racing on first use all get the one
// captured answer.
std::optional<QString> EntryV3::_cloudToken() {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    if (!r.tokenCaptured) {
        r.cloudToken = CloudDrive::current()->identityToken();
        r.tokenCaptured = true;
    }
    return r.cloudToken;
}

void EntryV3::assertCloudTokenUnchanged() {
    // Saving during the stop may lead back here. Without this return the stopping thread would
    // find the stop already begun and sleep forever in stopAfterCloudAccountChange().
    if (g_stopping.load()) return;
    if (cloudIdentityChanged()) stopAfterCloudAccountChange();
}

void EntryV3::setCloudChangeNotice(std::function<void(const QString& message)> notice) {
    std::lock_guard lock(noticeMutex());
    stopNotice() = std::move(notice);
}

void EntryV3::setBeforeCloudChangeStop(std::function<void()> handOver) {
    std::lock_guard lock(noticeMutex());
    beforeStop() = std::move(handOver);
}

void EntryV3::setCloudChangeEnd(std::function<void()> end) {
    std::lock_guard lock(noticeMutex());
    stopEnd() = std::move(end);
}

// A missing marker, or one that does not parse as a JSON array within the first 64 KiB, gives an
// empty list. Reading leaves the marker in place until forgetKeptAtCloudChange().
QStringList EntryV3::keptAtCloudChange() {
    QFile file(keptMarkerPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList folders;
    for (const QJsonValue& folder : QJsonDocument::fromJson(file.read(64 * 1024)).array())
        if (folder.isString() && !folder.toString().isEmpty()) folders.append(folder.toString());
    return folders;
}

void EntryV3::forgetKeptAtCloudChange() { QFile::remove(keptMarkerPath()); }

// Does not return to its caller in any thread, so code after a failed identity check never goes on
// to write. A caller must not hold a lock that the saving thread needs.
void EntryV3::stopAfterCloudAccountChange() {
    if (!entryv3_detail::beginStopping()) {
        // Another thread is already saving and stopping the process.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    stopForAnotherDiary();
}

// Expects beginStopping() to have been won already, as it does not set the flag itself. The order
// matters: hand over, save or keep the words, record where, tell the person, then end.
void EntryV3::stopForAnotherDiary() {
    std::function<void()> handOver;
    std::function<void(const QString&)> notice;
    std::function<void()> end;
    {
        // The callbacks are copied here and run after the lock is released, so one that registers
        // another callback does not deadlock.
        std::lock_guard lock(noticeMutex());
        handOver = beforeStop();
        notice = stopNotice();
        end = stopEnd();
    }
    // Runs before the entries are gone through, so changes it makes to them are saved too.
    if (handOver) handOver();
    // The user's unsaved words go to disk before the stop: in place, except
    // that the cloud folder, now another diary's, gets none of them; those
    // are kept in the local root instead.
    std::optional<QString> cloud;
    {
        Roots& r = roots();
        std::lock_guard lock(r.mutex);
        // Read straight from the cache, as this is the folder the earlier diary used. If none was
        // found, no entry counts as on the cloud and all are saved in place.
        cloud = r.cachedCloudRootURL;
    }
    const QString local = localRootURL();
    // Each journal's words go to a journal of their own in the local root,
    // never among the entries of the diary kept there or of another swap.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    QHash<QString, QString> keptJournals;
    const auto keptJournalFor = [&](const QString& group) {
        // The name is remembered per journal. Otherwise the second entry of "Trip" would find the
        // folder made for the first and get a journal of its own. If "Trip (kept STAMP)" exists
        // beforehand, the name ends in "STAMP 2)", then "STAMP 3)".
        auto found = keptJournals.constFind(group);
        if (found != keptJournals.cend()) return *found;
        QString name = group + QStringLiteral(" (kept ") + stamp + QLatin1Char(')');
        for (int n = 2; QFileInfo::exists(getEntryGroupURL(local, name)); ++n)
            name = group + QStringLiteral(" (kept ") + stamp + QLatin1Char(' ') + QString::number(n) + QLatin1Char(')');
        keptJournals.insert(group, name);
        return name;
    };
    const auto onCloud = [&cloud](const QString& root) {
        return cloud && withoutTrailingSlash(QDir::cleanPath(root)) == *cloud;
    };
    int unsaved = 0;
    QStringList keptIn;
    QStringList keptFolders;
    // Entries of one journal may report the same place, which the message should name once; no
    // place means the words were not kept.
    const auto noteKept = [&](const std::optional<QString>& kept) {
        if (!kept) ++unsaved;
        else if (!keptIn.contains(*kept)) keptIn.append(*kept);
    };
    for (const Ptr& entry : cachedEntries()) {
        if (!entry->hasModifications()) continue;
        const std::optional<QString> root = entry->storageRootURL();
        const std::optional<QString> group = entry->entryGroup();
        if (root && group && onCloud(*root)) {
            const std::optional<QString> kept = entry->keepCopyIn(local, keptJournalFor(*group));
            noteKept(kept);
            if (kept) {
                // Noted so that the loop over held words below does not copy this entry a second
                // time. Held words are released only after the copy succeeded.
                keptFolders.append(*entry->entryRootURL());
                entry->releaseHeldWords();
            }
        } else if (!entry->saveBeforeStop()) {
            ++unsaved;
        }
    }
    // Words held for the cloud folder by an earlier run, or by entries no longer in memory.
    for (const HeldWords::Held& held : HeldWords::all()) {
        if (!onCloud(held.storageRootURL)) continue;
        if (keptFolders.contains(getEntryRootURL(held.storageRootURL, held.entryGroup, held.entryID))) continue;
        const std::optional<QString> kept = keepHeldIn(held, local, keptJournalFor(held.entryGroup));
        noteKept(kept);
        if (kept) HeldWords::release(held.storageRootURL, held.entryGroup, held.entryID);
    }
    QString message = QStringLiteral("The cloud folder now holds another diary. ");
    if (!keptIn.isEmpty())
        message += QStringLiteral("Nothing was written into it: what you wrote since the last save is kept in "
                                  "Penmoor's own folder, in ") +
                   keptIn.join(QStringLiteral(" and ")) + QStringLiteral(". ");
    // Failures decide the ending even when other entries were kept, so the message can name the
    // kept places and still warn. "Everything is saved" needs both no failures and nothing kept
    // elsewhere.
    if (unsaved > 0)
        message += entryCountText(unsaved) + QStringLiteral(" could not be saved there; Penmoor closes now.");
    else if (!keptIn.isEmpty())
        message += QStringLiteral("Penmoor closes now and opens that diary when you start it again.");
    else
        message += QStringLiteral("Everything you wrote is saved; Penmoor closes now and opens that diary when you "
                                  "start it again.");
    // With nothing kept, a marker from an earlier stop is left as it is.
    if (!keptIn.isEmpty()) recordKeptAtCloudChange(keptIn);
    if (notice) notice(message);
    // Should the callback return, control falls through to fatalError(), so the process does not
    // carry on with the wrong diary.
    if (end) {
        print(cloudAccountChangedMessage, true);
        end();
    }
    fatalError(cloudAccountChangedMessage);
}

std::optional<QString> EntryV3::cloudRootURL() {
    Roots& r = roots();
    if (!_cloudToken()) {
        std::lock_guard lock(r.mutex);
        r.cachedCloudRootURL.reset();
        return std::nullopt;
    }
    // Comes before the cached root is returned, so a known path is not handed out after the
    // identity changed.
    assertCloudTokenUnchanged();
    {
        std::lock_guard lock(r.mutex);
        if (r.cachedCloudRootURL) return r.cachedCloudRootURL;
    }
    std::optional<QString> found = CloudDrive::current()->containerURL();
    if (found) found = withoutTrailingSlash(*found);
    std::lock_guard lock(r.mutex);
    // The drive was asked without the lock, so two threads may both have an answer: the first
    // stored wins and both return it. A missing container is not remembered and is asked for again
    // next time.
    if (!r.cachedCloudRootURL) r.cachedCloudRootURL = found;
    return r.cachedCloudRootURL;
}

QString EntryV3::localRootURL() { return withoutTrailingSlash(Paths::documentsDirectory()); }

QString EntryV3::defaultRootURL() {
    Roots& r = roots();
    {
        std::lock_guard lock(r.mutex);
        if (r.cachedDefaultRootURL) return *r.cachedDefaultRootURL;
    }
    std::optional<QString> root;
    if (SettingsV3::boolValue(SettingsV3::Key::useiCloudIfPossible)) root = cloudRootURL();
    // The local fallback is cached as well, so a drive that appears later, or a changed setting,
    // has no effect until the default root is refreshed.
    if (!root) root = localRootURL();
    std::lock_guard lock(r.mutex);
    if (!r.cachedDefaultRootURL) r.cachedDefaultRootURL = root;
    return *r.cachedDefaultRootURL;
}

bool EntryV3::currentDefaultUsesCloudStorage() {
    const std::optional<QString> cloud = cloudRootURL();
    return cloud && *cloud == defaultRootURL();
}

QString EntryV3::diaryBaseURL(const std::optional<QString>& overrideRootURL) {
    const QString root = overrideRootURL ? withoutTrailingSlash(*overrideRootURL) : defaultRootURL();
    // A root of "/" becomes empty here, so the path starts with one slash instead of two.
    return (root == QLatin1String("/") ? QString() : root) + QLatin1Char('/') + baseFolderName;
}

QString EntryV3::getEntryGroupURL(const std::optional<QString>& overrideStorageRootURL, const QString& group) {
    return diaryBaseURL(overrideStorageRootURL) + QLatin1Char('/') + group;
}

QString EntryV3::getEntryRootURL(const std::optional<QString>& overrideStorageRootURL, const QString& group,
                                 const QString& id) {
    return getEntryGroupURL(overrideStorageRootURL, group) + QLatin1Char('/') + id;
}

// Works the default out anew and drops the entry caches when it differs from before. With no
// earlier default there is nothing to compare, so they are dropped too.
void EntryV3::refreshDefaultRootURL() {
    Roots& r = roots();
    std::optional<QString> previous;
    {
        std::lock_guard lock(r.mutex);
        previous = r.cachedDefaultRootURL;
        r.cachedDefaultRootURL.reset();
    }
    if (!previous) {
        resetCaches();
        return;
    }
    if (defaultRootURL() != *previous) resetCaches();
}

// The next defaultRootURL() chooses again, while cached entries and the found cloud root stay.
void EntryV3::refreshDefaultRootURLKeepingEntries() {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.cachedDefaultRootURL.reset();
}

void EntryV3::recaptureCloudIdentity() {
    // Asked outside the lock: the drive may create its identity file.
    const std::optional<QString> token = CloudDrive::current()->identityToken();
    Roots& r = roots();
    {
        std::lock_guard lock(r.mutex);
        // Token and cloud root change under one lock, so no thread pairs the new identity with the
        // old folder.
        r.cloudToken = token;
        r.tokenCaptured = true;
        r.cachedCloudRootURL.reset();
    }
    refreshDefaultRootURL();
}

// Clearing the stop flag last lets identity checks act again. The registered callbacks and the
// marker file are left alone.
void EntryV3::resetProcessState() {
    entryv3_detail::resetRoots();
    entryv3_detail::resetCacheMaps();
    entryv3_detail::resetLastUpdated();
    journalops_detail::forgetCurrentJournal();
    g_stopping.store(false);
}
