#pragma once

#include "exportimport/PDFGenerator.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The export service behind the export screens: completeness and free-space
// checks, the journal PDF, the ZIP backup, and the clean-up of the files the
// exports leave in the Documents folder. Every failure is a log line (console
// and diagnostics log) and a neutral result; alerts are the screens' business.
//
// Only one export runs at a time: the ZIP backup and the PDF pipeline share
// their working files in Documents, and a second export is refused with
// "Failed. Another export is running." while the first holds its turn.
class DataExporter {
public:
    DataExporter() = delete;

    using DateRange = PDFGenerator::DateRange;

    // ---- Checks before an export.
    // True when the journal cannot be exported completely from this device:
    // not fully downloaded, or (deepCheck) an entry that is not loaded and
    // available as it is in memory now. Loads nothing: load the entries first.
    static bool dataIncomplete(const QString& group, bool deepCheck);

    struct SpaceCheck {
        bool valid = false;
        std::optional<qint64> bytesRequired;  // none when it could not be worked out
        bool operator==(const SpaceCheck&) const = default;
    };
    // Twice the journal's allocated size plus 100,000,000 bytes, valid when
    // strictly below the free space of the Documents volume.
    static SpaceCheck sufficientSpaceToExport(const QString& group);

    // Where the free-space check measures: the free bytes of the Documents
    // volume (none: unknown) and the bytes allocated below a folder (throws
    // FileManager::Error when it cannot be measured). Empty members, or an
    // empty probe, mean the file system's own answers. Any thread.
    struct SpaceProbe {
        std::function<std::optional<qint64>()> freeBytes;
        std::function<qint64(const QString& folder)> allocatedBytes;
    };
    static void setSpaceProbe(SpaceProbe probe);

    // ---- The ZIP backup: Documents / "Penmoor Export " + journal + ".zip",
    // holding the journal's folder in the backup layout: entry folders named by
    // their date, older file names, entries outside the range left out. Nothing
    // from outside the journal goes in (links and special files stay out).
    // Synchronous and long: call it off the main thread. The progress (items
    // done, items in total) comes on the calling thread.
    using RawProgress = std::function<void(quint64 done, quint64 total)>;
    static std::optional<QString> exportRawData(const QString& group, const std::optional<DateRange>& range,
                                                const RawProgress& progressUpdate = {});

    struct RawExport {
        std::optional<QString> archiveURL;  // none on failure
        QString failureReason;              // why, when there is no archive
    };
    // The same, telling why it failed; cancel, when given, is read between
    // archive items, and a cancelled export leaves no archive.
    static RawExport exportRawDataWithReason(const QString& group, const std::optional<DateRange>& range,
                                             const RawProgress& progressUpdate = {},
                                             const std::atomic<bool>* cancel = nullptr);

    // The name of an entry folder in a backup: the date as "yyyyMMdd
    // HHmmss.SSSS ZZZ" in the device's time zone, Gregorian, ASCII digits,
    // whatever the device's locale (the importer reads the names back).
    static QString archiveFolderDateName(double secondsSince1970);

    // ---- The journal PDF, Documents / "Penmoor Export " + journal + ".pdf".
    // Called on the main thread; returns at once. The free-space check and the
    // listing run on a global queue; the generator is made, handed to
    // configureGenerator and started on the main thread. result runs exactly
    // once, on the main thread, after this call has returned.
    using ConfigureGenerator = std::function<void(PDFGenerator*)>;
    using PDFResult = std::function<void(const std::optional<QString>& url)>;
    static void exportPDF(const QString& group, const std::optional<DateRange>& range, bool frontPage,
                          const QString& frontPageTitle, bool pageNumbers, PDFGenerator::PDFSplitType splitType,
                          ConfigureGenerator configureGenerator, PDFGenerator::ProgressHandler progressUpdate,
                          PDFResult result);

    // ---- Export files.
    // The file most recently handed to the user or the printer. Any thread.
    static std::optional<QString> lastExportURL();
    static void setLastExportURL(const std::optional<QString>& url);

    // Deletes the export files in Documents: the working folders, each
    // journal's archive and PDF, every other "Penmoor Export…" file ending in
    // ".pdf" or ".zip", and the last export file when it lies in Documents.
    // Links are removed, never followed. Synchronous; any thread.
    static void discardExportPreparations();
    // The same at launch, when an export killed with the last run may have
    // left its files; skipped (and logged) while an export runs.
    static void discardLeftoversOfEarlierRun();

    // ---- The one export at a time.
    // Held while an export runs; null when another export holds it.
    using ExportTurn = std::shared_ptr<void>;
    static ExportTurn tryBeginExport();
};
