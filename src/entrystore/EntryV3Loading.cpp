#include "entrystore/EntryV3Internal.h"

#include "core/StringHelpers.h"
#include "entrystore/EntryFolderContents.h"
#include "platform/FolderCreationDate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kRecentLoadWindow = 1800.0;
constexpr double kDownloadingLoadWindow = 5.0;

}  // namespace

// Plain system calls: QFile asks for the file's status three times per read.
std::optional<QByteArray> entryv3_detail::readFileBytes(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return readAndClose(fd);
}

std::optional<QByteArray> entryv3_detail::readAndClose(int fd) {
    // Read through a buffer of the thread's own rather than sized by a stat:
    // an entry's files fit in one read, and the end shows at the next.
    thread_local std::array<char, 1 << 16> buffer;
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return bytes;
        }
        bytes.append(buffer.data(), qsizetype(n));
    }
}

// ---- The read-write semaphore

namespace {
// The entries whose folder lock the current thread holds, innermost last.
thread_local std::vector<const EntryV3*> t_heldEntries;
}

EntryV3::ReadWriteLock::ReadWriteLock(const EntryV3& entry) : m_entry(const_cast<EntryV3&>(entry)) {
    m_entry.m_readWriteSemaphore.lock();
    t_heldEntries.push_back(&m_entry);
}

EntryV3::ReadWriteLock::~ReadWriteLock() {
    const auto it = std::find(t_heldEntries.rbegin(), t_heldEntries.rend(), &m_entry);
    if (it != t_heldEntries.rend()) t_heldEntries.erase(std::next(it).base());
    m_entry.m_readWriteSemaphore.unlock();
}

bool EntryV3::ReadWriteLock::heldByThisThread(const EntryV3& entry) {
    return std::find(t_heldEntries.cbegin(), t_heldEntries.cend(), &entry) != t_heldEntries.cend();
}

// ---- Loading

bool EntryV3::readFolder(const QString& folder, State& s) const {
    // One listing answers every question about which files are there.
    const EntryFolderContents contents(folder);

    s.loaded = true;
    s.downloading = false;
    s.unreadable = false;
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
    if (created) s.date = Date(*created);

    if (contents.placeholderExists(plainTextFileName)) {
        s.downloading = true;
    } else if (contents.exists(plainTextFileName)) {
        const std::optional<QByteArray> bytes = contents.read(plainTextFileName);
        const std::optional<QString> text = bytes ? decodeUtf8(*bytes) : std::nullopt;
        if (!text) {
            s.unreadable = true;
        } else if (text->startsWith(richTextMarker)) {
            QString source = *text;
            source.remove(richTextMarker);
            s.attributedText = attributedString(source);
            if (!s.attributedText) s.unreadable = true;
            s.hasPendingRepresentationUpdate = true;
        } else {
            s.plainText = *text;
        }
    }

    if (contents.placeholderExists(attributedTextFileName)) {
        s.downloading = true;
    } else if (contents.exists(attributedTextFileName)) {
        const std::optional<QByteArray> bytes = contents.read(attributedTextFileName);
        std::optional<AttributedString> rich = bytes ? attributedStringFromRTFData(*bytes) : std::nullopt;
        if (rich)
            s.attributedText = std::move(rich);
        else
            s.unreadable = true;
    }
    if (s.attributedText) s.plainText.reset();

    if (contents.placeholderExists(metadataFileName)) {
        s.downloading = true;
    } else if (contents.exists(metadataFileName)) {
        if (!readJSONMetadata(s, contents.read(metadataFileName))) s.unreadable = true;
    }
    if (!s.downloading) {
        if (contents.placeholderExists(legacyMetadataFileName)) {
            s.downloading = true;
        } else if (contents.exists(legacyMetadataFileName)) {
            if (!readLegacyMetadata(s, contents.read(legacyMetadataFileName))) s.unreadable = true;
        }
    }

    if (s.available()) {
        if (!s.attachmentNamesOrder) s.attachmentNamesOrder = QStringList();
        if (!s.timezone) s.timezone = TimeZone::current();
        if (!s.tags) s.tags = QStringList();
    }
    // A folder that cannot be listed keeps the order the metadata gave.
    if (const std::optional<QStringList> files = contents.nonFolderNames())
        assignTrackedOrder(s, reconciledOrder(s.attachmentNamesOrder, attachmentNamesAmong(*files)));
    s.hasModifications = false;
    return true;
}

bool EntryV3::queryData(bool avoidCache, bool overwriteModifications) {
    if (invalidated()) return false;
    ReadWriteLock rw(*this);

    const Location loc = location();
    if (!loc.entryGroup || !loc.entryID) return false;
    const std::optional<QString> folder = folderOf(loc);
    if (!folder || !QFileInfo::exists(*folder)) return false;

    std::optional<QString> firstAttachment;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!avoidCache && m_state.loaded && m_state.lastQueryDate) {
            const double window = m_state.downloading ? kDownloadingLoadWindow : kRecentLoadWindow;
            const double elapsed = Date::now().timeIntervalSince1970() - m_state.lastQueryDate->timeIntervalSince1970();
            if (elapsed < window) return true;
        }
        if (!overwriteModifications && m_state.hasModifications) return false;
        generation = m_state.generation;
        if (m_state.attachmentNamesOrder && !m_state.attachmentNamesOrder->isEmpty())
            firstAttachment = m_state.attachmentNamesOrder->first();
    }

    try {
        downloadExistingFolder(folder);  // checked above
    } catch (const DownloadError&) {
        // Recorded in downloadErrors.
    }
    if (firstAttachment) downloadAttachment(*firstAttachment);

    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    readFolder(*folder, s);

    const Date now = Date::now();
    {
        std::lock_guard lock(m_mutex);
        if (m_state.invalidated) return false;
        // A change made while the folder was read is not thrown away silently.
        if (!overwriteModifications && m_state.generation != generation) return false;
        s.storageRootURL = m_state.storageRootURL;
        s.entryGroup = m_state.entryGroup;
        s.entryID = m_state.entryID;
        s.downloadErrors = m_state.downloadErrors;
        s.generation = m_state.generation + 1;
        s.lastQueryDate = now;
        m_state = std::move(s);
    }
    setLastQueryDate(now);
    return true;
}

void EntryV3::queryData(bool avoidCache, bool overwriteModifications, std::function<void(bool)> successHandler) {
    // Keep the entry alive until the handler has run.
    std::shared_ptr<EntryV3> self = weak_from_this().lock();
    QThreadPool::globalInstance()->start([this, self, avoidCache, overwriteModifications,
                                          handler = std::move(successHandler)]() mutable {
        const bool result = queryData(avoidCache, overwriteModifications);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, handler = std::move(handler)]() {
                if (handler) handler(result);
            },
            Qt::QueuedConnection);
    });
}
