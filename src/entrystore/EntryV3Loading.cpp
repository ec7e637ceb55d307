/*
 * Loads an entry from its folder into memory and decides when a load is needed at all. A query
 * takes the entry's folder lock, answers from a recent load if it can, and otherwise has the files
 * downloaded, reads them into a copy of the state and swaps that copy in. The state mutex is held
 * only for short copies and the final swap, so other threads can use the entry during slow file
 * work. A generation number taken before the read shows at the swap whether the entry was changed
 * meanwhile. The asynchronous form runs the same query on a pool and delivers the answer through
 * the application's event loop.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/StringHelpers.h"
#include "core/Log.h"
#include "entrystore/EntryFolderContents.h"
#include "entrystore/HeldWords.h"
#include "entrystore/RtfCompleteness.h"
#include "core/richtext/RtfReader.h"
#include "platform/BackgroundThread.h"
#include "platform/FolderCreationDate.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr QByteArrayView kUtf8ByteOrderMark("\xEF\xBB\xBF");
// EntryV3::richTextMarker as it starts a file.
constexpr QByteArrayView kRichTextMarkerUtf8("#{RichTextFormat}#\n");

// Both windows are in seconds: a finished load answers queries for 30 minutes, one that met files
// still downloading for only 5 seconds, so that arriving files show up soon.
constexpr double kRecentLoadWindow = 1800.0;
constexpr double kDownloadingLoadWindow = 5.0;

// Loads of single entries that screens ask for (a row, a page) get threads of
// their own: Qt's global pool is the one painting waits on, and the loading
// pool may be busy with a whole journal.
QThreadPool& queryPool() {
    // Created at first use and held by a plain pointer, so no destructor waits for its threads at
    // program exit.
    static QThreadPool* pool = BackgroundThread::newPool(QStringLiteral("Entry queries"), 4);
    return *pool;
}

}  // namespace

namespace {

void printRefused(const QString& kind, const QString& path) {
    print(kind + QStringLiteral(" folder refused: ") + path + QStringLiteral(" is a link or another item, not a folder."));
}

}  // namespace

entryv3_detail::FolderPresence entryv3_detail::entryFolderPresence(const QString& folder) {
    const QString journal = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    struct stat st {};
    // lstat looks at the link itself, so a link to a folder is refused although its target would
    // pass. A journal that does not exist is not refused here; the entry folder below it then
    // comes out as absent.
    if (::lstat(QFile::encodeName(journal).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        printRefused(QStringLiteral("Journal"), journal);
        return FolderPresence::refused;
    }
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return FolderPresence::absent;
    if (S_ISDIR(st.st_mode)) return FolderPresence::present;
    printRefused(QStringLiteral("Entry"), folder);
    return FolderPresence::refused;
}

std::optional<QByteArray> entryv3_detail::readFileBytes(const QString& path, qint64 limit) {
    // AT_FDCWD makes a relative path start at the working directory; an absolute path is
    // unaffected. Every kind of failure, an oversized file included, ends as no value.
    SafeFile::ReadResult file = SafeFile::read(AT_FDCWD, path, limit);
    if (!file.ok()) return std::nullopt;
    return std::move(file.bytes);
}

// ---- The read-write semaphore

namespace {
// The entries whose folder lock the current thread holds, innermost last.
thread_local std::vector<const EntryV3*> t_heldEntries;
}

EntryV3::ReadWriteLock::ReadWriteLock(const EntryV3& entry) : m_entry(const_cast<EntryV3&>(entry)) {
    // Recorded only after the lock is obtained, so a thread still waiting does not pass for a
    // holder.
    m_entry.m_readWriteSemaphore.lock();
    t_heldEntries.push_back(&m_entry);
}

EntryV3::ReadWriteLock::~ReadWriteLock() {
    // Searched from the back so that the innermost record goes: with A, B, A held, releasing A
    // leaves A, B. The reverse iterator is advanced by one before base(), which then points at the
    // very element found.
    const auto it = std::find(t_heldEntries.rbegin(), t_heldEntries.rend(), &m_entry);
    if (it != t_heldEntries.rend()) t_heldEntries.erase(std::next(it).base());
    m_entry.m_readWriteSemaphore.unlock();
}

bool EntryV3::ReadWriteLock::heldByThisThread(const EntryV3& entry) {
    return std::find(t_heldEntries.cbegin(), t_heldEntries.cend(), &entry) != t_heldEntries.cend();
}

// ---- Loading

bool EntryV3::readFolder(EntryFolderContents& contents, State& s) const {
    const QString& folder = contents.folder();
    // One listing answers every question about which files are there.
    contents.list();
    if (contents.refused()) {
        print(QStringLiteral("Entry folder refused: ") + folder +
              QStringLiteral(" or its journal folder is not a folder but a link or another item."));
        return false;
    }

    // The state passed in is a copy of the current one, so what an earlier load left in these
    // fields must go before the files are read.
    s.loaded = true;
    s.downloading = false;
    s.unreadable = false;
    s.truncatedTextFile.reset();
    s.metadataLoaded = false;
    s.metadataUsesJSONStorage = false;
    s.hasPendingRepresentationUpdate = false;
    s.hasModifications = false;
    s.date.reset();
    s.timezone.reset();
    s.plainText.reset();
    s.attributedText.reset();
    s.tags.reset();
    s.attachmentNamesOrder.reset();
    s.importedDictionaryCache.reset();

    const QString dateFallback = contents.exists(creationDateFileName) ? creationDateFileName : QString();
    const std::optional<double> created = contents.listed()
                                              ? FolderCreationDate::read(contents.descriptor(), dateFallback)
                                              : FolderCreationDate::read(folder, dateFallback);
    // The folder's date comes first; a date in the JSON metadata replaces it later, and
    // readJSONMetadata compares the two.
    if (created) s.date = Date(*created);

    // Why each file that is there could not be used, for the log.
    QStringList problems;
    const auto readFile = [&](const QString& name, qint64 limit) -> std::optional<QByteArray> {
        SafeFile::ReadResult file = contents.read(name, limit);
        if (file.ok()) return std::move(file.bytes);
        // A file that vanished between listing and reading is not reported as a problem of its
        // own; the callers below still treat the missing bytes as a failure.
        if (file.status != SafeFile::Status::missing) problems.append(name + QLatin1Char(' ') + file.problem(limit));
        return std::nullopt;
    };
    const auto noteTruncated = [&](const QString& name) {
        s.truncatedTextFile = name;
        print(QStringLiteral("Entry ") + folder + QStringLiteral(": ") + name +
              QStringLiteral(" ends before its RTF document does; the text is shown as far as it could be read."));
    };

    // A placeholder means the content has not arrived yet. That is marked as downloading and not
    // as unreadable.
    if (contents.placeholderExists(plainTextFileName)) {
        s.downloading = true;
    } else if (contents.exists(plainTextFileName)) {
        std::optional<QByteArray> bytes = readFile(plainTextFileName, maxPlainTextFileSize);
        // Kept as read, without its byte order mark, and decoded when first read.
        if (bytes && bytes->startsWith(kUtf8ByteOrderMark)) bytes->remove(0, kUtf8ByteOrderMark.size());
        const bool valid = bytes && isValidUtf8(*bytes);
        if (bytes && !valid) problems.append(plainTextFileName + QStringLiteral(" is not UTF-8 text"));
        // Also reached when the file could not be read at all, since missing bytes count as not
        // valid.
        if (!valid) {
            s.unreadable = true;
        } else if (bytes->startsWith(kRichTextMarkerUtf8)) {
            QString source = QString::fromUtf8(*bytes);
            source.remove(richTextMarker);
            s.attributedText = attributedString(source);
            if (!s.attributedText) {
                s.unreadable = true;
                problems.append(plainTextFileName + QStringLiteral(" holds no readable RTF after its marker"));
            } else if (!RtfCompleteness::isComplete(source.toUtf8())) {
                noteTruncated(plainTextFileName);
            }
            s.hasPendingRepresentationUpdate = true;
        } else {
            s.plainText = LazyPlainText::fromValidUtf8(std::move(*bytes));
        }
    }

    if (contents.placeholderExists(attributedTextFileName)) {
        s.downloading = true;
    } else if (contents.exists(attributedTextFileName)) {
        const std::optional<QByteArray> bytes = readFile(attributedTextFileName, maxRichTextFileSize);
        // Parsed when the text is first read: a listing shows few of its entries.
        const RtfReader::Scan scan = bytes ? RtfReader::scan(*bytes) : RtfReader::Scan();
        // The rich text file is read after the plain one, so it replaces rich text found behind a
        // marker, and the truncation note must then speak of this file alone.
        if (scan.readable) {
            s.attributedText = LazyAttributedText::fromReadableRtf(*bytes);
            if (s.truncatedTextFile) s.truncatedTextFile.reset();  // the rich file is the text shown
            if (!scan.complete) noteTruncated(attributedTextFileName);
        } else {
            if (bytes) problems.append(attributedTextFileName + QStringLiteral(" is not RTF"));
            s.unreadable = true;
        }
    }
    // The state keeps one form of the text, and the rich one wins. Unreadable rich text does not
    // clear the plain text already read.
    if (s.attributedText) s.plainText.reset();

    if (contents.placeholderExists(metadataFileName)) {
        s.downloading = true;
    } else if (contents.exists(metadataFileName)) {
        const std::optional<QByteArray> bytes = readFile(metadataFileName, maxMetadataFileSize);
        if (!readJSONMetadata(s, bytes)) {
            // Without bytes, readFile has already recorded the reason, so only a file that was
            // read but not understood adds one here.
            if (bytes) problems.append(metadataFileName + QStringLiteral(" is not a JSON object"));
            s.unreadable = true;
        }
    }
    // While some file is still on its way the legacy metadata is left for a later load.
    if (!s.downloading) {
        if (contents.placeholderExists(legacyMetadataFileName)) {
            s.downloading = true;
        } else if (contents.exists(legacyMetadataFileName)) {
            const std::optional<QByteArray> bytes = readFile(legacyMetadataFileName, maxLegacyMetadataFileSize);
            if (!readLegacyMetadata(s, bytes)) {
                if (bytes) problems.append(legacyMetadataFileName + QStringLiteral(" is not UTF-8 text"));
                s.unreadable = true;
            }
        }
    }
    if (!problems.isEmpty()) {
        s.unreadable = true;
        print(QStringLiteral("Entry ") + folder + QStringLiteral(" is unreadable: ") +
              problems.join(QStringLiteral("; ")) + QLatin1Char('.'));
    }

    if (s.available()) {
        if (!s.attachmentNamesOrder) s.attachmentNamesOrder = QStringList();
        if (!s.timezone) s.timezone = TimeZone::current();
        if (!s.tags) s.tags = QStringList();
    }
    // A folder that cannot be listed keeps the order the metadata gave.
    if (const std::optional<QStringList> files = contents.nonFolderNames())
        assignTrackedOrder(s, reconciledOrder(s.attachmentNamesOrder, attachmentNamesAmong(*files)));
    // readJSONMetadata applies its fields as modifications, but values just read from the folder
    // are no unsaved changes.
    s.hasModifications = false;
    return true;
}

// Returns true when the state is loaded or recent enough. False means that the entry is retired or
// has no folder, that the folder is refused, or that unsaved changes would have been overwritten
// without permission.
bool EntryV3::queryData(bool avoidCache, bool overwriteModifications) {
    if (invalidated()) return false;
    ReadWriteLock rw(*this);

    const Location loc = location();
    if (!loc.entryGroup || !loc.entryID) return false;
    const std::optional<QString> folder = folderOf(loc);
    if (!folder) return false;
    // Reads the shared state, so it must be called with the state mutex held. A load 600 seconds
    // old answers within the 1800-second window; one 10 seconds old that was still downloading
    // does not.
    const auto answeredByRecentLoad = [&] {
        if (avoidCache || !m_state.loaded || !m_state.lastQueryDate) return false;
        const double window = m_state.downloading ? kDownloadingLoadWindow : kRecentLoadWindow;
        return Date::now().timeIntervalSince1970() - m_state.lastQueryDate->timeIntervalSince1970() < window;
    };
    // Only a guess that picks how the folder is opened; the binding answer is asked again below
    // under the mutex. Even a recent load does not spare the presence check, so a deleted folder
    // is noticed.
    bool likelyAnswered = false;
    {
        std::lock_guard lock(m_mutex);
        likelyAnswered = answeredByRecentLoad();
    }
    // Opened once for the presence check and the read, unless only the
    // presence will likely be asked; the journal folder is checked as it is opened.
    using Opening = EntryFolderContents::Opening;
    EntryFolderContents contents(*folder, likelyAnswered ? Opening::atListing : Opening::now);
    if (contents.presence() == EntryFolderContents::Presence::refused) printRefused(QStringLiteral("Entry"), *folder);
    if (contents.presence() != EntryFolderContents::Presence::present) return false;

    std::optional<QString> firstAttachment;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (answeredByRecentLoad()) return true;
        if (!overwriteModifications && m_state.hasModifications) return false;
        // Remembered together with the check for modifications, under one lock, so that no change
        // can slip in between the two.
        generation = m_state.generation;
        if (m_state.attachmentNamesOrder && !m_state.attachmentNamesOrder->isEmpty())
            firstAttachment = m_state.attachmentNamesOrder->first();
    }

    try {
        // A failed download does not end the query: whatever is already in the folder is still
        // read.
        downloadExistingFolder(folder);  // checked above
    } catch (const DownloadError&) {
        // Recorded in downloadErrors.
    }
    if (firstAttachment) downloadAttachment(*firstAttachment);

    State s;
    {
        // Copied so that the folder can be read without holding the mutex.
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    if (!readFolder(contents, s)) return false;
    // Words held since a save to this folder failed are newer than what the
    // folder holds: the entry goes on from them, so what is typed next keeps them.
    const std::optional<HeldWords::Held> held =
        loc.storageRootURL ? HeldWords::find(*loc.storageRootURL, *loc.entryGroup, *loc.entryID) : std::nullopt;
    // Applied as a modification, so the recovered words count as unsaved.
    if (held) applyDictionary(s, held->entry, true);

    const Date now = Date::now();
    {
        std::lock_guard lock(m_mutex);
        // The entry may have been retired while the files were read; a late result must not bring
        // it back.
        if (m_state.invalidated) return false;
        // A change made while the folder was read is not thrown away silently.
        if (!overwriteModifications && m_state.generation != generation) return false;
        // The location is taken from the live state, because a journal rename may have changed it
        // during the read; the copy would bring the old group back.
        s.storageRootURL = m_state.storageRootURL;
        s.entryGroup = m_state.entryGroup;
        s.entryID = m_state.entryID;
        s.downloadErrors = m_state.downloadErrors;
        s.generation = m_state.generation + 1;
        s.lastQueryDate = now;
        // Declared after the lock and before the swap, so it spans the change and is destroyed
        // while the mutex is still held.
        AvailabilityWatch watch(m_state);
        m_state = std::move(s);
        if (held) m_wordsHeld = true;
    }
    setLastQueryDate(now);
    return true;
}

void EntryV3::queryData(bool avoidCache, bool overwriteModifications, std::function<void(bool)> successHandler) {
    // Keep the entry alive until the handler has run.
    std::shared_ptr<EntryV3> self = weak_from_this().lock();
    queryPool().start([this, self, avoidCache, overwriteModifications,
                       handler = std::move(successHandler)]() mutable {
        const bool result = queryData(avoidCache, overwriteModifications);
        // The application object lives in the main thread, so the handler runs there and not on
        // the pool. The captured pointer keeps the entry alive until then, provided it is owned by
        // a shared pointer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, handler = std::move(handler)]() {
                if (handler) handler(result);
            },
            Qt::QueuedConnection);
    });
}
