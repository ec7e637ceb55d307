#include "entrystore/EntryV3Internal.h"

#include "core/FileManager.h"
#include "platform/FolderCreationDate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace {

constexpr double kRecentLoadWindow = 1800.0;
constexpr double kDownloadingLoadWindow = 5.0;

std::optional<QByteArray> readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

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
    const auto file = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    const QString plainPath = file(plainTextFileName);
    const QString richPath = file(attributedTextFileName);
    const QString metadataPath = file(metadataFileName);
    const QString legacyPath = file(legacyMetadataFileName);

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

    if (const std::optional<double> created = FolderCreationDate::read(folder, creationDateFileName))
        s.date = Date(*created);

    if (FileManager::cloudPlaceholderExists(plainPath)) {
        s.downloading = true;
    } else if (QFileInfo::exists(plainPath)) {
        const std::optional<QByteArray> bytes = readBytes(plainPath);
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

    if (FileManager::cloudPlaceholderExists(richPath)) {
        s.downloading = true;
    } else if (QFileInfo::exists(richPath)) {
        const std::optional<QByteArray> bytes = readBytes(richPath);
        std::optional<AttributedString> rich = bytes ? attributedStringFromRTFData(*bytes) : std::nullopt;
        if (rich)
            s.attributedText = std::move(rich);
        else
            s.unreadable = true;
    }
    if (s.attributedText) s.plainText.reset();

    if (FileManager::cloudPlaceholderExists(metadataPath)) {
        s.downloading = true;
    } else if (QFileInfo::exists(metadataPath)) {
        if (!readJSONMetadata(s, metadataPath)) s.unreadable = true;
    }
    if (!s.downloading) {
        if (FileManager::cloudPlaceholderExists(legacyPath)) {
            s.downloading = true;
        } else if (QFileInfo::exists(legacyPath)) {
            if (!readLegacyMetadata(s, legacyPath)) s.unreadable = true;
        }
    }

    if (s.available()) {
        if (!s.attachmentNamesOrder) s.attachmentNamesOrder = QStringList();
        if (!s.timezone) s.timezone = TimeZone::current();
        if (!s.tags) s.tags = QStringList();
    }
    // A folder that cannot be listed keeps the order the metadata gave.
    if (const std::optional<QStringList> found = listAttachmentFiles(folder))
        assignTrackedOrder(s, reconciledOrder(s.attachmentNamesOrder, *found));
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
        download();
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
