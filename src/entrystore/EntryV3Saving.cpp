#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderOperations.h"
#include "platform/FolderCreationDate.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the bytes under the file's name through a temporary file in the same
// folder that replaces it only once complete: a crash or a full disk leaves the
// previous file as it was. The error text on failure. A link or other item
// that is not a plain file is never written over: the atomic writer would
// write to wherever a link points.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    if (!SafeFile::canReplace(path))
        return QFileInfo(path).fileName() + QStringLiteral(" is a link or another item, not a file; it was left alone.");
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

// Keeps a text file that ended early under a name of its own before a save
// replaces it ("Diary_TEXT.truncated.rtf", never an attachment): the user may
// want what the reader could not show. A hard link costs nothing; a copy is
// the fallback. False when the file could not be kept.
bool keepTruncatedFile(const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    if (!SafeFile::canReplace(path) || !QFileInfo::exists(path)) return true;  // nothing there to keep
    const QString base = QFileInfo(name).completeBaseName();
    const QString suffix = QFileInfo(name).suffix();
    QString kept;
    for (int n = 1;; ++n) {
        kept = base + QStringLiteral(".truncated") + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) +
               QLatin1Char('.') + suffix;
        if (!FolderOperations::exists(folder + QLatin1Char('/') + kept)) break;
    }
    const QString target = folder + QLatin1Char('/') + kept;
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0 &&
        FolderOperations::copyTree(path, target))
        return false;
    print(QStringLiteral("The truncated text file ") + name + QStringLiteral(" was kept as ") + kept +
          QStringLiteral(" in ") + folder);
    return true;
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
    using entryv3_detail::FolderPresence;
    const FolderPresence presence = entryv3_detail::entryFolderPresence(*folder);
    if (presence == FolderPresence::refused) {
        print(QStringLiteral("Save Error: Content failed to save - The entry folder or its journal folder is a link or "
                             "another item, not a folder; it was left alone."));
        return false;
    }

    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }

    // A new folder is made complete under a hidden name and then renamed to
    // the entry's id, so a stop never leaves a folder without text or metadata.
    QString target = *folder;
    std::optional<QString> staging;
    if (presence == FolderPresence::absent) {
        // Only the entry's own folder: a missing journal is not brought back.
        const QString journal = folder->left(folder->lastIndexOf(QLatin1Char('/')));
        staging = journal + QLatin1Char('/') + FolderOperations::newWorkFolderName(QStringLiteral("creating"));
        if (::mkdir(QFile::encodeName(*staging).constData(), 0700) != 0) {
            print(QStringLiteral("Save Error: Could not create directory to save entry - ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        entryv3_detail::notifyFolderStep(FolderStep::entryFolderMade);
        // The date a listing reads for the folder, kept where one call finds it.
        FolderCreationDate::recordBirthTime(*staging);
        target = *staging;
    }
    const auto file = [&](const QString& name) { return target + QLatin1Char('/') + name; };
    const auto written = [&] {
        if (staging) entryv3_detail::notifyFolderStep(FolderStep::entryFileWritten);
    };

    std::optional<QString> error;
    if (s.truncatedTextFile && !staging && !keepTruncatedFile(target, *s.truncatedTextFile))
        error = QStringLiteral("The truncated text file ") + *s.truncatedTextFile +
                QStringLiteral(" could not be kept; it was left as it was.");
    if (!error) {
        if (s.attributedText)
            error = writeAtomically(file(attributedTextFileName), s.attributedText->rtfData());
        else if (s.plainText)
            error = writeAtomically(file(plainTextFileName), s.plainText->toUtf8());
        if (!error && (s.attributedText || s.plainText)) written();
    }
    if (!error) {
        const Dictionary metadata = buildDictionary(s, true, {}, Key::wideFormOnly);
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Indented);
        error = writeAtomically(file(metadataFileName), json);
        if (!error) written();
    }
    if (!error && staging) {
        if (s.isDateUnsyncedWithFilesystemMetadata && s.date)
            FolderCreationDate::write(*staging, s.date->timeIntervalSince1970(), creationDateFileName);
        if (const std::optional<QString> moved = FolderOperations::move(*staging, *folder).error) {
            FolderOperations::removeInside(*staging, QFileInfo(*staging).path());
            print(QStringLiteral("Save Error: Could not create directory to save entry - ") + *moved);
            return false;
        }
        entryv3_detail::notifyFolderStep(FolderStep::entryFolderPlaced);
    }
    if (error) {
        if (staging) FolderOperations::removeInside(*staging, QFileInfo(*staging).path());
        logIf(printAppLogs, QStringLiteral("Save Error: Content failed to save - ") + *error);
        return false;
    }

    {
        std::lock_guard lock(m_mutex);
        m_state.metadataUsesJSONStorage = true;
    }
    syncDateToFilesystem();

    const auto inFolder = [&](const QString& name) { return *folder + QLatin1Char('/') + name; };
    if (!s.plainText) QFile::remove(inFolder(plainTextFileName));
    if (!s.attributedText) QFile::remove(inFolder(attributedTextFileName));
    QFile::remove(inFolder(legacyMetadataFileName));
    removeInterruptedWrites(*folder);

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
