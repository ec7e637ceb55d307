#pragma once

#include "platform/ZipExtractor.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// Restores journals from a ZIP backup. The archive is unpacked into the
// staging folder "Penmoor Import" in Documents; every folder at its top level
// becomes a new journal named after it + " - " + the import time
// ("yyyyMMddHHmmss"), its entry folders and their files unpacked under the
// entry store's names instead of the backup's. It never merges into a journal or replaces
// anything: a name already taken gets " (2)", " (3)"… Top-level files and
// hidden items are skipped, and so are folders holding no entry (no entry
// folder with an entry's text or metadata file); an archive with no entry at
// all imports nothing and says what it holds instead. The staging folder is
// removed before and after.
// Reads and writes no settings. One import at a time; any thread but the
// main one, since it waits on the disk.
class DataImporter {
public:
    struct Result {
        bool success = false;
        QString reason;             // why nothing was imported; empty on success
        QStringList journals;       // the journals made, by folder name
        QStringList notImported;    // top-level folders whose move failed
        QStringList withoutEntries; // top-level folders left out: no entry in them
    };

    DataImporter() = delete;

    static Result importFromZip(const QString& archive, const ZipExtractor::Progress& progress = {},
                                const std::atomic<bool>* cancel = nullptr, const ZipExtractor::Limits& limits = {});
    // Removes the staging folder with everything in it; failures are ignored.
    static void discardImportPreparations();
    // At start: removes the staging folder a killed import left, unless an
    // import runs; false when something stayed.
    static bool discardLeftoversOfEarlierRun();
    static QString importFolder();

    // The clock the import time is read from (seconds since 1970); none: now.
    static void setClock(std::function<double()> now);

    // The sentence a failed unpacking gives the user.
    static QString reasonFor(const ZipExtractor::Result& failure, const ZipExtractor::Limits& limits);

    // The journal name an archive's top-level folder is imported under: what
    // journal names may not hold becomes "_", and the whole fits 255 bytes.
    static QString journalName(const QString& folderName, const QString& importID, int attempt);
    // The date (seconds since 1970) an entry-folder name of a backup gives:
    // "yyyyMMdd HHmmss.SSSS ZZZ" or the older "yyyyMMdd HHmmss" in the device's
    // zone, either perhaps followed by a blank and the entry's old name.
    static std::optional<double> entryFolderDate(const QString& name);
};
