#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderListing.h"
#include "entrystore/FolderOperations.h"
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

// Entries whose save failed while their storage location was away.
struct WaitingSaves {
    std::mutex mutex;
    QList<std::weak_ptr<EntryV3>> entries;
    std::function<void()> notice;
};

WaitingSaves& waitingSaves() {
    static WaitingSaves w;
    return w;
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
    if (!saved) afterFailedSave();
    return saved;
}

void EntryV3::afterFailedSave() {
    const std::optional<QString> root = storageRootURL();
    if (!root) return;
    if (entryv3_detail::holdsAnotherDiary(*root)) {
        if (entryv3_detail::beginStopping()) stopForAnotherDiary();
        return;
    }
    if (!entryv3_detail::storageRootAway(*root)) return;
    std::function<void()> notice;
    {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        const bool listed = std::any_of(w.entries.cbegin(), w.entries.cend(),
                                        [this](const std::weak_ptr<EntryV3>& e) { return e.lock().get() == this; });
        if (!listed) w.entries.append(weak_from_this());
        notice = w.notice;
    }
    print(QStringLiteral("The entry is saved once its storage location is back: ") + *root);
    if (notice) notice();
}

bool EntryV3::hasSavesWaitingForTheirLocation() {
    WaitingSaves& w = waitingSaves();
    std::lock_guard lock(w.mutex);
    return !w.entries.isEmpty();
}

void EntryV3::setSaveWaitsForLocationNotice(std::function<void()> notice) {
    WaitingSaves& w = waitingSaves();
    std::lock_guard lock(w.mutex);
    w.notice = std::move(notice);
}

QList<EntryV3::Ptr> EntryV3::saveEntriesBackInPlace() {
    QList<Ptr> waiting;
    {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        for (const std::weak_ptr<EntryV3>& e : std::as_const(w.entries))
            if (const Ptr entry = e.lock()) waiting.append(entry);
        w.entries.clear();
    }
    QList<Ptr> landed;
    QList<Ptr> away;
    for (const Ptr& entry : std::as_const(waiting)) {
        if (entry->invalidated()) continue;
        const std::optional<QString> root = entry->storageRootURL();
        if (entry->hasModifications() && root && entryv3_detail::storageRootAway(*root)) {
            away.append(entry);
            continue;
        }
        // A save that fails again while away puts the entry back on the list itself.
        if (entry->save(true, true)) landed.append(entry);
    }
    if (!away.isEmpty()) {
        WaitingSaves& w = waitingSaves();
        std::lock_guard lock(w.mutex);
        for (const Ptr& entry : std::as_const(away)) w.entries.append(entry);
    }
    return landed;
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

std::optional<QString> EntryV3::keepCopyIn(const QString& root) {
    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    if (!s.available() || !s.entryGroup || !s.entryID) return std::nullopt;
    try {
        createGroup(*s.entryGroup, root);
    } catch (const std::exception& error) {
        print(QStringLiteral("The entry cannot be kept in ") + root + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    // Never over another folder: a new id when the entry's own is taken there.
    const QString id = QFileInfo::exists(getEntryRootURL(root, *s.entryGroup, *s.entryID)) ? generateEntryID() : *s.entryID;
    const auto copy = std::make_shared<EntryV3>(root, *s.entryGroup, id);
    s.storageRootURL = root;
    s.entryID = id;
    s.truncatedTextFile.reset();
    s.isDateUnsyncedWithFilesystemMetadata = s.date.has_value();
    {
        std::lock_guard lock(copy->m_mutex);
        copy->m_state = std::move(s);
    }
    if (!copy->save(false, true)) return std::nullopt;
    print(QStringLiteral("The entry's unsaved changes are kept in ") + *copy->entryRootURL());
    return getEntryGroupURL(root, *copy->entryGroup());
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
    removeFromCache(*this);
    invalidate();
    return true;
}
