#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "platform/FolderCreationDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Writes the bytes under the file's name through a temporary file in the same
// folder that replaces it only once complete: a crash or a full disk leaves the
// previous file as it was. The error text on failure.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

// Temporary files of writes that a crash interrupted ("Diary_INFO.json.AbC123").
void removeInterruptedWrites(const QString& folder) {
    const QStringList patterns = {EntryV3::plainTextFileName + QStringLiteral(".??????"),
                                  EntryV3::attributedTextFileName + QStringLiteral(".??????"),
                                  EntryV3::metadataFileName + QStringLiteral(".??????")};
    QDir dir(folder);
    for (const QString& name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

void logIf(bool enabled, const QString& message) {
    if (enabled) print(message);
}

}  // namespace

bool EntryV3::save(bool onlyIfModified, bool printAppLogs) {
    if (onlyIfModified && !hasModifications()) return true;
    ReadWriteLock rw(*this);
    return saveLocked(printAppLogs);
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
    if (!QFileInfo::exists(*folder)) {
        // Only the entry's own folder: a missing journal is not brought back.
        if (::mkdir(QFile::encodeName(*folder).constData(), 0700) != 0) {
            print(QStringLiteral("Save Error: Could not create directory to save entry - ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // The date a listing reads for the folder, kept where one call finds it.
        FolderCreationDate::recordBirthTime(*folder);
    }

    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    const auto file = [&](const QString& name) { return *folder + QLatin1Char('/') + name; };

    std::optional<QString> error;
    if (s.attributedText)
        error = writeAtomically(file(attributedTextFileName), s.attributedText->rtfData());
    else if (s.plainText)
        error = writeAtomically(file(plainTextFileName), s.plainText->toUtf8());
    if (!error) {
        const Dictionary metadata = buildDictionary(s, true, {}, Key::wideFormOnly);
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Indented);
        error = writeAtomically(file(metadataFileName), json);
    }
    if (error) {
        logIf(printAppLogs, QStringLiteral("Save Error: Content failed to save - ") + *error);
        return false;
    }

    {
        std::lock_guard lock(m_mutex);
        m_state.metadataUsesJSONStorage = true;
    }
    syncDateToFilesystem();

    if (!s.plainText) QFile::remove(file(plainTextFileName));
    if (!s.attributedText) QFile::remove(file(attributedTextFileName));
    QFile::remove(file(legacyMetadataFileName));
    removeInterruptedWrites(*folder);

    {
        std::lock_guard lock(m_mutex);
        // Changes made while the files were written stay pending for the next save.
        if (m_state.generation == s.generation) m_state.hasModifications = false;
    }
    logIf(printAppLogs, QStringLiteral("Save Successful"));
    setLastSaveDate(Date::now());
    return true;
}

bool EntryV3::syncDateToFilesystem() {
    std::optional<Date> date;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.available() || !m_state.isDateUnsyncedWithFilesystemMetadata) return true;
        if (!m_state.date || !m_state.entryGroup || !m_state.entryID) return true;
        date = m_state.date;
    }
    const std::optional<QString> folder = entryRootURL();
    if (!folder) return true;
    if (!FolderCreationDate::write(*folder, date->timeIntervalSince1970(), creationDateFileName)) return false;
    std::lock_guard lock(m_mutex);
    if (m_state.date == date) m_state.isDateUnsyncedWithFilesystemMetadata = false;
    return true;
}

bool EntryV3::deleteEntry() {
    // Under the entry's lock, so a save waiting for it finds the entry retired
    // instead of writing into a half-removed folder.
    ReadWriteLock rw(*this);
    if (const std::optional<QString> folder = entryRootURL()) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(*folder);
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ec);
            if (ec) {
                print(QStringLiteral("Entry delete failure: ") + QString::fromStdString(ec.message()));
                return false;
            }
        }
    }
    removeFromCache(*this);
    invalidate();
    return true;
}
