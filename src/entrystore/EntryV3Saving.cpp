#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderListing.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/HeldWords.h"
#include "platform/FolderCreationDate.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kFolderRefusal = QStringLiteral(
    "The entry folder or its journal folder is a link or another item, not a folder; it was left alone.");

// Closes a descriptor at the end of its scope.
class OpenFolder {
public:
    explicit OpenFolder(int fd = -1) : m_fd(fd) {}
    ~OpenFolder() { reset(-1); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Whether the path still names the open folder itself, not through a link
// in its last part.
bool pathNamesFolder(const QString& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(QFile::encodeName(path).constData(), &named) == 0 && S_ISDIR(named.st_mode) &&
           ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool isInterruptedWrite(const QString& name) {
    for (const QString& own : {EntryV3::plainTextFileName, EntryV3::attributedTextFileName, EntryV3::metadataFileName})
        if (name.size() == own.size() + 7 && name.startsWith(own) && name.at(own.size()) == QLatin1Char('.'))
            return true;
    return false;
}

// Removes the temporary files of writes that a crash interrupted
// ("Diary_INFO.json.AbC123") and, with everything, the items of a folder
// being given up; nothing below the folder's own items.
void removeItems(int folderFd, const std::function<bool(const QString&)>& wanted) {
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    std::vector<FolderListing::Item> items;
    FolderListing::items(dir, items);
    ::closedir(dir);
    for (const FolderListing::Item& item : items)
        if (wanted(QFile::decodeName(item.name)))
            ::unlinkat(folderFd, item.name.constData(), item.folder ? AT_REMOVEDIR : 0);
}

// A new entry's work folder that will not be placed: what it holds, then itself.
void removeWorkFolder(int journalFd, int workFd, const QString& name) {
    removeItems(workFd, [](const QString&) { return true; });
    ::unlinkat(journalFd, QFile::encodeName(name).constData(), AT_REMOVEDIR);
}

void logIf(bool enabled, const QString& message) {
    if (enabled) print(message);
}

bool itemAt(int folderFd, const QString& name, struct stat* st) {
    return ::fstatat(folderFd, QFile::encodeName(name).constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Keeps a text file that ended early under a name of its own before a save
// replaces it ("Diary_TEXT.truncated.rtf", never an attachment): the user may
// want what the reader could not show. A hard link costs nothing; a copy is
// the fallback. False when the file could not be kept.
bool keepTruncatedFile(int folderFd, const QString& folder, const QString& name) {
    struct stat st {};
    if (!itemAt(folderFd, name, &st) || !S_ISREG(st.st_mode)) return true;  // nothing there to keep
    const QString base = QFileInfo(name).completeBaseName();
    const QString suffix = QFileInfo(name).suffix();
    QString kept;
    for (int n = 1;; ++n) {
        kept = base + QStringLiteral(".truncated") + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) +
               QLatin1Char('.') + suffix;
        if (!itemAt(folderFd, kept, &st) && errno == ENOENT) break;
    }
    if (::linkat(folderFd, QFile::encodeName(name).constData(), folderFd, QFile::encodeName(kept).constData(), 0) !=
        0) {
        const SafeFile::ReadResult copy = SafeFile::read(folderFd, name, EntryV3::maxRichTextFileSize);
        if (!copy.ok() || !SafeFile::writeReplacing(folderFd, kept, copy.bytes).ok()) return false;
    }
    print(QStringLiteral("The truncated text file ") + name + QStringLiteral(" was kept as ") + kept +
          QStringLiteral(" in ") + folder);
    return true;
}

}  // namespace

namespace {

// Entries whose save failed and wait for their folder to take the words.
struct WaitingSaves {
    std::mutex mutex;
    QList<std::weak_ptr<EntryV3>> entries;
    std::function<void()> notice;
};

WaitingSaves& waitingSaves() {
    static WaitingSaves w;
    return w;
}

void tellWaiting() {
    std::function<void()> notice;
    {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        notice = w.notice;
    }
    if (notice) notice();
}

// Why a save into the folder failed, in the words the page shows.
QString failureReason(const QString& root, const QString& folder) {
    if (entryv3_detail::storageRootAway(root)) return QStringLiteral("Its storage location is away.");
    const QString journal = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    const QString probe = QFileInfo(folder).isDir() ? folder : journal;
    if (::access(QFile::encodeName(probe).constData(), W_OK) != 0) {
        if (errno == EROFS) return QStringLiteral("Its folder is read-only.");
        return QStringLiteral("Its folder cannot be written: ") + QString::fromLocal8Bit(std::strerror(errno)) +
               QLatin1Char('.');
    }
    return QStringLiteral("Its folder could not be written.");
}

}  // namespace

bool EntryV3::save(bool onlyIfModified, bool printAppLogs) {
    if (onlyIfModified && !hasModifications()) return true;
    bool saved = false;
    {
        ReadWriteLock rw(*this);
        saved = saveLocked(printAppLogs);
    }
    // Out of the entry's lock: the stop saves entries, and another thread
    // may wait for this one.
    if (!saved) {
        afterFailedSave();
    } else if (wordsHeld()) {
        // What was held came from this entry's state, which is on disk now.
        releaseHeldWords();
    }
    return saved;
}

void EntryV3::afterFailedSave() {
    const std::optional<QString> root = storageRootURL();
    const std::optional<QString> folder = entryRootURL();
    // Nothing of the person's to keep: a deleted entry, or one never read.
    if (!root || !folder || !available()) return;
    const bool held = holdWords();
    if (entryv3_detail::holdsAnotherDiary(*root)) {
        if (entryv3_detail::beginStopping()) stopForAnotherDiary();
        return;
    }
    const QString reason = failureReason(*root, *folder);
    bool toldBefore = false;
    {
        std::lock_guard lock(m_mutex);
        const QString failure = reason + (held ? QStringLiteral(" The words are kept on this computer.") : QString());
        // The retry fails the same way every second while the folder stays as it is: told once.
        toldBefore = m_saveFailure == failure;
        m_saveFailure = failure;
        m_wordsHeld = held;
    }
    {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        const bool listed = std::any_of(w.entries.cbegin(), w.entries.cend(),
                                        [this](const std::weak_ptr<EntryV3>& e) { return e.lock().get() == this; });
        if (!listed) w.entries.append(weak_from_this());
    }
    if (!toldBefore)
        print(reason + (held ? QStringLiteral(" The words are kept on this computer and saved in ")
                             : QStringLiteral(" The words could not be kept on this computer either; saved in ")) +
              *folder + QStringLiteral(" once it can be written."));
    tellWaiting();
}

bool EntryV3::holdWords() {
    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    if (!s.storageRootURL || !s.entryGroup || !s.entryID) return false;
    const HeldWords::Held held{*s.storageRootURL, *s.entryGroup, *s.entryID,
                               entryv3_detail::diaryIdentityOf(*s.storageRootURL), buildDictionary(s, true, {}, {})};
    if (HeldWords::hold(held)) return true;
    print(QStringLiteral("The words of ") + *entryRootURL() + QStringLiteral(" could not be kept in ") +
          HeldWords::folder());
    return false;
}

std::optional<QString> EntryV3::saveFailure() const {
    std::lock_guard lock(m_mutex);
    return m_saveFailure;
}

bool EntryV3::wordsHeld() const {
    std::lock_guard lock(m_mutex);
    return m_wordsHeld;
}

bool EntryV3::hasSavesWaitingForTheirLocation() {
    {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        for (const std::weak_ptr<EntryV3>& e : std::as_const(w.entries))
            if (const Ptr entry = e.lock(); entry && !entry->invalidated()) return true;
    }
    return HeldWords::any();
}

void EntryV3::setSaveWaitsForLocationNotice(std::function<void()> notice) {
    WaitingSaves& w = waitingSaves();
    std::lock_guard lock(w.mutex);
    w.notice = std::move(notice);
}

EntryV3::Landed EntryV3::saveEntriesBackInPlace() {
    QList<Ptr> waiting;
    {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        for (const std::weak_ptr<EntryV3>& e : std::as_const(w.entries))
            if (const Ptr entry = e.lock()) waiting.append(entry);
        w.entries.clear();
    }
    Landed landed;
    QList<Ptr> away;
    QStringList covered;
    for (const Ptr& entry : std::as_const(waiting)) {
        if (entry->invalidated()) continue;
        const std::optional<QString> root = entry->storageRootURL();
        if (const std::optional<QString> folder = entry->entryRootURL()) covered.append(*folder);
        // Another diary in the folder's place: its words are kept locally and the person told, now.
        if (root && entryv3_detail::holdsAnotherDiary(*root)) {
            if (entryv3_detail::beginStopping()) stopForAnotherDiary();
            return landed;
        }
        if (entry->hasModifications() && root && entryv3_detail::storageRootAway(*root)) {
            away.append(entry);
            continue;
        }
        // A save that fails again (away, read-only, any error) puts the entry back on the list itself.
        const std::optional<QString> failure = entry->saveFailure();
        if (!entry->save(true, false)) {
            if (entry->saveFailure() != failure) landed.failedAnew.append(entry);
            continue;
        }
        entry->releaseHeldWords();
        landed.saved.append(entry);
    }
    if (!away.isEmpty()) {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        for (const Ptr& entry : std::as_const(away)) w.entries.append(entry);
    }
    // Words held by an earlier run, or by an entry object that is gone.
    for (const HeldWords::Held& held : HeldWords::all()) {
        const QString folder = getEntryRootURL(held.storageRootURL, held.entryGroup, held.entryID);
        if (covered.contains(folder)) continue;
        if (entryv3_detail::holdsDiaryOtherThan(held.storageRootURL, held.diaryIdentity)) {
            if (entryv3_detail::beginStopping()) stopForAnotherDiary();
            return landed;
        }
        if (entryv3_detail::storageRootAway(held.storageRootURL)) continue;
        const Ptr cached = cachedEntry(folder);
        // An entry object of this run with newer changes of its own saves those.
        if (cached && cached->hasModifications()) {
            if (cached->save(true, false)) {
                cached->releaseHeldWords();
                landed.saved.append(cached);
            }
            continue;
        }
        if (!landHeld(held)) continue;
        HeldWords::release(held.storageRootURL, held.entryGroup, held.entryID);
        if (cached && cached->queryData(true, false)) landed.reloaded.append(cached);
    }
    return landed;
}

void EntryV3::releaseHeldWords() {
    const std::optional<QString> root = storageRootURL();
    const std::optional<QString> group = entryGroup();
    const std::optional<QString> id = entryID();
    if (root && group && id) HeldWords::release(*root, *group, *id);
    std::lock_guard lock(m_mutex);
    m_saveFailure.reset();
    m_wordsHeld = false;
}

EntryV3::State EntryV3::stateOfHeld(const HeldWords::Held& held) {
    State s;
    s.entryGroup = held.entryGroup;
    s.entryID = held.entryID;
    s.loaded = true;
    applyDictionary(s, held.entry, true);
    return s;
}

bool EntryV3::landHeld(const HeldWords::Held& held) {
    const State s = stateOfHeld(held);
    if (!s.available()) {
        print(QStringLiteral("Held words without a text are left in ") + HeldWords::folder());
        return false;
    }
    return saveStateAt(s, held.storageRootURL, held.entryGroup, held.entryID).has_value();
}

std::optional<QString> EntryV3::saveStateAt(State s, const QString& root, const QString& group, const QString& id) {
    const auto copy = std::make_shared<EntryV3>(root, group, id);
    s.storageRootURL = root;
    s.entryGroup = group;
    s.entryID = id;
    s.truncatedTextFile.reset();
    s.isDateUnsyncedWithFilesystemMetadata = s.date.has_value();
    s.hasModifications = true;
    {
        std::lock_guard lock(copy->m_mutex);
        copy->m_state = std::move(s);
    }
    bool saved = false;
    {
        ReadWriteLock rw(*copy);
        saved = copy->saveLocked(true);
    }
    if (!saved) return std::nullopt;
    return copy->entryRootURL();
}

bool EntryV3::saveBeforeStop() {
    if (ReadWriteLock::heldByThisThread(*this)) return false;
    if (!m_readWriteSemaphore.try_lock_for(std::chrono::seconds(2))) return false;
    const bool saved = saveLocked(true);
    m_readWriteSemaphore.unlock();
    return saved;
}

bool EntryV3::saveLocked(bool printAppLogs) {
    if (!available()) {
        logIf(printAppLogs, QStringLiteral("Error: Cannot save unavailable entry."));
        return false;
    }
    if (!storageRootURL()) {
        const QString root = defaultRootURL();
        std::lock_guard lock(m_mutex);
        if (!m_state.storageRootURL) m_state.storageRootURL = root;
    }
    const std::optional<QString> folder = entryRootURL();
    if (!folder) {
        logIf(printAppLogs, QStringLiteral("Save Error: Cannot save entry with no save location."));
        return false;
    }
    // Checked before anything is written, at every save.
    if (entryv3_detail::holdsAnotherDiary(*storageRootURL())) {
        print(QStringLiteral("Save Error: The cloud folder now holds another diary; nothing was written into it."));
        return false;
    }
    using entryv3_detail::FolderPresence;
    const auto refused = [] {
        print(QStringLiteral("Save Error: Content failed to save - ") + kFolderRefusal);
        return false;
    };
    const auto cannotCreate = [](int error) {
        print(QStringLiteral("Save Error: Could not create directory to save entry - ") +
              QString::fromLocal8Bit(std::strerror(error)));
        return false;
    };
    FolderPresence presence = entryv3_detail::entryFolderPresence(*folder);
    if (presence == FolderPresence::refused) return refused();

    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }

    // Every file is written relative to the folder opened here, never along
    // its path: a link put in place of the folder or a file after the checks
    // is not followed. A new folder is made complete under a hidden name and
    // then renamed to the entry's id, so a stop never leaves a folder without
    // text or metadata.
    const QString journal = folder->left(folder->lastIndexOf(QLatin1Char('/')));
    const QString id = folder->mid(journal.size() + 1);
    OpenFolder journalFd;
    OpenFolder folderFd;
    std::optional<QString> staging;
    if (presence == FolderPresence::present) {
        const int fd = SafeFile::openFolder(*folder, 2);
        if (fd == -ELOOP || fd == -ENOTDIR) return refused();
        if (fd >= 0) {
            folderFd.reset(fd);
        } else if (fd == -ENOENT) {
            presence = FolderPresence::absent;  // gone since the check
        } else {
            logIf(printAppLogs, QStringLiteral("Save Error: Content failed to save - ") +
                                    QString::fromLocal8Bit(std::strerror(-fd)));
            return false;
        }
    }
    if (presence == FolderPresence::absent) {
        // Only the entry's own folder: a missing journal is not brought back.
        const int fd = SafeFile::openFolder(journal, 1);
        if (fd == -ELOOP || fd == -ENOTDIR) return refused();
        if (fd == -ENOENT && followMovedJournal()) return saveLocked(printAppLogs);
        if (fd < 0) return cannotCreate(-fd);
        journalFd.reset(fd);
        staging = FolderOperations::newWorkFolderName(QStringLiteral("creating"));
        const QByteArray stagingName = QFile::encodeName(*staging);
        if (::mkdirat(journalFd.fd(), stagingName.constData(), 0700) != 0) return cannotCreate(errno);
        entryv3_detail::notifyFolderStep(FolderStep::entryFolderMade);
        folderFd.reset(::openat(journalFd.fd(), stagingName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folderFd.fd() < 0) {
            const int error = errno;
            ::unlinkat(journalFd.fd(), stagingName.constData(), AT_REMOVEDIR);
            return cannotCreate(error);
        }
        // The date a listing reads for the folder, kept where one call finds it.
        FolderCreationDate::recordBirthTime(folderFd.fd());
    }
    entryv3_detail::notifySaveStep(SaveStep::folderOpened);

    // Before each file takes its name: the folder still stands where the entry is.
    const auto stillInPlace = [&] {
        return staging ? pathNamesFolder(journal, journalFd.fd())
                       : !SafeFile::isSymbolicLink(journal) && pathNamesFolder(*folder, folderFd.fd());
    };
    const auto write = [&](const QString& name, const QByteArray& bytes) -> std::optional<QString> {
        const SafeFile::WriteResult result = SafeFile::writeReplacing(folderFd.fd(), name, bytes, [&] {
            if (!stillInPlace()) return false;
            entryv3_detail::notifySaveStep(SaveStep::fileReady);
            return true;
        });
        switch (result.status) {
        case SafeFile::Status::ok:
            if (staging) entryv3_detail::notifyFolderStep(FolderStep::entryFileWritten);
            return std::nullopt;
        case SafeFile::Status::link:
        case SafeFile::Status::notRegular:
            return name + QStringLiteral(" is a link or another item, not a file; it was left alone.");
        case SafeFile::Status::abandoned:
            return kFolderRefusal;
        default:
            return QString::fromLocal8Bit(std::strerror(result.error));
        }
    };

    std::optional<QString> error;
    if (s.truncatedTextFile && !staging && !keepTruncatedFile(folderFd.fd(), *folder, *s.truncatedTextFile))
        error = QStringLiteral("The truncated text file ") + *s.truncatedTextFile +
                QStringLiteral(" could not be kept; it was left as it was.");
    if (!error) {
        if (s.attributedText)
            error = write(attributedTextFileName, s.attributedText->rtfData());
        else if (s.plainText)
            error = write(plainTextFileName, s.plainText.toUtf8());
    }
    if (!error) {
        const Dictionary metadata = buildDictionary(s, true, {}, Key::wideFormOnly);
        error = write(metadataFileName, QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Indented));
    }
    if (!error && staging) {
        if (s.isDateUnsyncedWithFilesystemMetadata && s.date)
            FolderCreationDate::write(folderFd.fd(), s.date->timeIntervalSince1970(), creationDateFileName);
        std::optional<QString> moved;
        if (!pathNamesFolder(journal, journalFd.fd()))
            moved = kFolderRefusal;
        else
            moved = FolderOperations::moveWithin(journalFd.fd(), *staging, id).error;
        if (moved) {
            removeWorkFolder(journalFd.fd(), folderFd.fd(), *staging);
            print(QStringLiteral("Save Error: Could not create directory to save entry - ") + *moved);
            return false;
        }
        entryv3_detail::notifyFolderStep(FolderStep::entryFolderPlaced);
    }
    if (error) {
        if (staging) removeWorkFolder(journalFd.fd(), folderFd.fd(), *staging);
        logIf(printAppLogs, QStringLiteral("Save Error: Content failed to save - ") + *error);
        return false;
    }

    {
        std::lock_guard lock(m_mutex);
        m_state.metadataUsesJSONStorage = true;
    }
    syncDateToFolder(folderFd.fd());

    const auto remove = [&](const QString& name) { ::unlinkat(folderFd.fd(), QFile::encodeName(name).constData(), 0); };
    if (!s.plainText) remove(plainTextFileName);
    if (!s.attributedText) remove(attributedTextFileName);
    remove(legacyMetadataFileName);
    removeItems(folderFd.fd(), isInterruptedWrite);

    {
        std::lock_guard lock(m_mutex);
        // Changes made while the files were written stay pending for the next save.
        if (m_state.generation == s.generation) m_state.hasModifications = false;
        // The damaged file is kept beside the complete one now on disk.
        if (m_state.truncatedTextFile == s.truncatedTextFile) m_state.truncatedTextFile.reset();
    }
    logIf(printAppLogs, QStringLiteral("Save Successful"));
    setLastSaveDate(Date::now());
    return true;
}

std::optional<QString> EntryV3::keepCopyIn(const QString& root, const QString& journal) {
    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    if (!s.available() || !s.entryGroup || !s.entryID) return std::nullopt;
    return keepStateIn(std::move(s), root, journal);
}

std::optional<QString> EntryV3::keepStateIn(State s, const QString& root, const QString& journal) {
    try {
        createGroup(journal, root);
    } catch (const std::exception& error) {
        print(QStringLiteral("The entry cannot be kept in ") + root + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    // Never over another folder: a new id when the entry's own is taken there.
    const QString id = s.entryID && !QFileInfo::exists(getEntryRootURL(root, journal, *s.entryID)) ? *s.entryID
                                                                                                   : generateEntryID();
    const std::optional<QString> kept = saveStateAt(std::move(s), root, journal, id);
    if (!kept) return std::nullopt;
    print(QStringLiteral("The entry's unsaved changes are kept in ") + *kept);
    return getEntryGroupURL(root, journal);
}

std::optional<QString> EntryV3::keepHeldIn(const HeldWords::Held& held, const QString& root, const QString& journal) {
    State s = stateOfHeld(held);
    if (!s.available()) return std::nullopt;
    return keepStateIn(std::move(s), root, journal);
}

bool EntryV3::syncDateToFilesystem() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.available() || !m_state.isDateUnsyncedWithFilesystemMetadata) return true;
    }
    const std::optional<QString> folder = entryRootURL();
    if (!folder) return true;
    OpenFolder fd(SafeFile::openFolder(*folder, 2));
    if (fd.fd() < 0) return false;
    return syncDateToFolder(fd.fd());
}

bool EntryV3::syncDateToFolder(int folderDescriptor) {
    std::optional<Date> date;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.available() || !m_state.isDateUnsyncedWithFilesystemMetadata) return true;
        if (!m_state.date || !m_state.entryGroup || !m_state.entryID) return true;
        date = m_state.date;
    }
    if (!FolderCreationDate::write(folderDescriptor, date->timeIntervalSince1970(), creationDateFileName)) return false;
    std::lock_guard lock(m_mutex);
    if (m_state.date == date) m_state.isDateUnsyncedWithFilesystemMetadata = false;
    return true;
}

bool EntryV3::storageLocationAway() const {
    const std::optional<QString> root = storageRootURL();
    return entryv3_detail::storageRootAway(root.value_or(defaultRootURL()));
}

bool EntryV3::deleteEntry() {
    // Under the entry's lock, so a save waiting for it finds the entry retired
    // instead of writing into a half-removed folder.
    ReadWriteLock rw(*this);
    // An entry folder missing with its location is not gone: it comes back with it.
    if (entryRootURL() && storageLocationAway()) {
        print(QStringLiteral("Entry delete failure: its storage location is away: ") +
              storageRootURL().value_or(defaultRootURL()));
        return false;
    }
    if (const std::optional<QString> folder = entryRootURL()) {
        using entryv3_detail::FolderPresence;
        switch (entryv3_detail::entryFolderPresence(*folder)) {
        case FolderPresence::refused:  // left alone: only a real folder is the entry's
        case FolderPresence::absent:
            break;
        case FolderPresence::present: {
            // The entry leaves its journal in one rename; what is left to remove
            // is no entry any more, and the next start clears it after a stop.
            const QString journal = folder->left(folder->lastIndexOf(QLatin1Char('/')));
            const QString aside = journal + QLatin1Char('/') + FolderOperations::newWorkFolderName(QStringLiteral("deleting"));
            if (const std::optional<QString> error = FolderOperations::move(*folder, aside).error) {
                print(QStringLiteral("Entry delete failure: ") + *error);
                return false;
            }
            entryv3_detail::notifyFolderStep(FolderStep::entrySetAside);
            if (const std::optional<QString> error = FolderOperations::removeInside(
                    aside, journal, [] { entryv3_detail::notifyFolderStep(FolderStep::itemRemoved); }))
                print(QStringLiteral("The deleted entry's files cannot all be removed yet (the next start tries "
                                     "again): ") + *error);
            break;
        }
        }
    }
    // Words held while its folder was away never bring a deleted entry back.
    releaseHeldWords();
    removeFromCache(*this);
    invalidate();
    return true;
}
