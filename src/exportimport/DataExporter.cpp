/*
 * Decides whether a journal can be exported, produces the journal PDF and clears export files out
 * of Documents. One atomic flag, handed out as a shared pointer, admits one export at a time; the
 * PDF export, the ZIP backup and the launch clean-up take it. A PDF export measures space and
 * lists the entries on a global queue, then returns to the main thread for the generator. Its
 * outcomes pass through one callback, which gives up the turn and posts the result. The space
 * probe and the last export path share a mutex, held just while they are copied in or out.
 */
#include "exportimport/DataExporter.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "entrystore/FolderOperations.h"
#include "exportimport/PDFExportRun.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace {

// The mutex is not recursive: code that holds it must not call lastExportURL() or
// setLastExportURL(), which lock it again.
std::mutex& exporterStateMutex() {
    static std::mutex mutex;
    return mutex;
}
DataExporter::SpaceProbe& exporterSpaceProbe() {
    static DataExporter::SpaceProbe probe;
    return probe;
}
// Kept in memory only, so a new run starts with none and the launch clean-up has to find old files
// by name.
std::optional<QString>& exporterLastExportURL() {
    static std::optional<QString> url;
    return url;
}

std::atomic<bool> exporterTurnTaken{false};

// The ZIP backup spells the same words in its archive name; change both together, or the clean-up
// no longer finds the archives.
const QString kExportPrefix = QStringLiteral("Penmoor Export");

// Without trailing slashes, so that adding "/" and a name gives one separator; a bare "/" stays.
QString exporterDocuments() {
    QString documents = Paths::documentsDirectory();
    while (documents.size() > 1 && documents.endsWith(QLatin1Char('/'))) documents.chop(1);
    return documents;
}

// What the scan of Documents deletes besides the fixed names: files (links
// included, never folders) named "Penmoor Export…" with the extension "pdf"
// or "zip" exactly as written.
bool exporterIsLooseExportFile(const QString& documents, const QString& name) {
    if (!name.startsWith(kExportPrefix)) return false;
    // The last dot decides: "Penmoor Export a.zip.txt" has the extension "txt" and is kept.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    if (extension != QLatin1String("pdf") && extension != QLatin1String("zip")) return false;
    // lstat looks at the link itself, so a link to a folder counts as a file here, and so does a
    // dangling one.
    struct stat st {};
    if (::lstat(QFile::encodeName(documents + QLatin1Char('/') + name).constData(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

// How many items the discard removed.
int exporterDiscard() {
    const QString documents = exporterDocuments();
    int removed = 0;
    const auto remove = [&](const QString& path) {
        if (!FolderOperations::exists(path)) return;
        // A false result is the success case, hence the negation.
        if (!FolderOperations::removeInside(path, documents)) ++removed;
    };
    // These names are removed even when they are folders, which the scan further down skips.
    QStringList names{kExportPrefix, kExportPrefix + QStringLiteral(".zip"), kExportPrefix + QStringLiteral(".pdf"),
                      kExportPrefix + QStringLiteral(" PDF tmp")};
    for (const QString& group : EntryV3::listGroups()) {
        names << kExportPrefix + QLatin1Char(' ') + group + QStringLiteral(".zip")
              << kExportPrefix + QLatin1Char(' ') + group + QStringLiteral(".pdf");
    }
    for (const QString& name : names) remove(documents + QLatin1Char('/') + name);
    // Listed after the fixed names are gone, so that those are not counted twice. The System
    // filter makes QDir report dangling links as well.
    const QStringList listed =
        QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : listed) {
        if (exporterIsLooseExportFile(documents, name)) remove(documents + QLatin1Char('/') + name);
    }
    // Only inside Documents: the remembered path is no licence to delete elsewhere.
    if (const std::optional<QString> last = DataExporter::lastExportURL()) remove(*last);
    return removed;
}

}  // namespace

// ---- Checks

bool DataExporter::dataIncomplete(const QString& group, bool deepCheck) {
    const bool local = EntryV3::verifyGroupLocallyAccessible(group, false);
    if (!deepCheck) return !local;
    if (!local) return true;
    QList<EntryV3::Ptr> entries;
    try {
        entries = EntryV3::retrieveEntries(group, true);
    } catch (const std::exception&) {
        return true;
    }
    // A null entry counts as unavailable. A journal without entries passes as complete, since
    // any_of over an empty list is false.
    return std::any_of(entries.cbegin(), entries.cend(), [](const EntryV3::Ptr& e) { return !e || !e->available(); });
}

void DataExporter::setSpaceProbe(SpaceProbe probe) {
    std::lock_guard lock(exporterStateMutex());
    exporterSpaceProbe() = std::move(probe);
}

DataExporter::SpaceCheck DataExporter::sufficientSpaceToExport(const QString& group) {
    // Copied out so that the lock is free while the probe measures, which can take long.
    SpaceProbe probe;
    {
        std::lock_guard lock(exporterStateMutex());
        probe = exporterSpaceProbe();
    }
    if (!probe.freeBytes) probe.freeBytes = [] { return FileManager::immediatelyAvailableFreeSpace(); };
    if (!probe.allocatedBytes) probe.allocatedBytes = [](const QString& folder) {
        return FileManager::allocatedSizeOfDirectory(folder);
    };
    // Unknown space leaves valid false, so both exports refuse to start on it.
    const auto unknown = [] {
        print(QStringLiteral("Something went wrong determining if there's sufficient space to export."));
        return SpaceCheck{false, std::nullopt};
    };
    const std::optional<qint64> free = probe.freeBytes();
    if (!free) return unknown();
    qint64 allocated = 0;
    try {
        allocated = probe.allocatedBytes(EntryV3::getEntryGroupURL(std::nullopt, group));
    } catch (const FileManager::Error&) {
        return unknown();
    }
    // With 50,000,000 bytes allocated, 200,000,000 are required: exactly that much free is
    // refused, one byte more is enough.
    const qint64 required = 2 * allocated + 100'000'000;
    return {required < *free, required};
}

// ---- The one export at a time

DataExporter::ExportTurn DataExporter::tryBeginExport() {
    bool expected = false;
    // Tests and takes the flag in one step, so of two threads arriving together one gets the turn.
    // Acquire pairs with the release below: the new holder sees what the previous one wrote.
    if (!exporterTurnTaken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return nullptr;
    // The pointer is just a non-null token. The deleter runs when the last copy goes, so a copy
    // kept in a callback keeps the turn taken.
    return ExportTurn(static_cast<void*>(&exporterTurnTaken),
                      [](void*) { exporterTurnTaken.store(false, std::memory_order_release); });
}

// ---- PDF

void DataExporter::exportPDF(const QString& group, const std::optional<DateRange>& range, bool frontPage,
                             const QString& frontPageTitle, bool pageNumbers, PDFGenerator::PDFSplitType splitType,
                             ConfigureGenerator configureGenerator, PDFGenerator::ProgressHandler progressUpdate,
                             PDFResult result) {
    print(QStringLiteral("Attempting export..."));
    ExportTurn turn = tryBeginExport();
    // Exactly once, on the main thread, never before this call returns; the
    // turn ends with it.
    auto deliver = std::make_shared<std::function<void(const std::optional<QString>&)>>(
        [result = std::move(result), held = std::make_shared<ExportTurn>(turn),
         delivered = std::make_shared<std::atomic<bool>>(false)](const std::optional<QString>& url) {
            // Copies of the callback share this flag and the turn through their shared pointers,
            // so a second call does nothing.
            if (delivered->exchange(true)) return;
            // Given up before the result is posted, so that the result handler can start the next
            // export at once.
            held->reset();
            GlobalQueue::mainAsync([result, url] {
                if (result) result(url);
            });
        });
    // A refused call holds a null turn, so its delivery leaves the running export's turn alone.
    if (!turn) {
        print(QStringLiteral("Failed. Another export is running."));
        (*deliver)(std::nullopt);
        return;
    }
    // Leaves the copy inside deliver as the only one, so the reset there really ends the turn.
    turn.reset();
    struct Request {
        QString group;
        std::optional<DateRange> range;
        bool frontPage;
        QString frontPageTitle;
        bool pageNumbers;
        PDFGenerator::PDFSplitType splitType;
        ConfigureGenerator configureGenerator;
        PDFGenerator::ProgressHandler progressUpdate;
    };
    // Holds copies, because the caller's references may be gone by the time the worker runs.
    auto request = std::make_shared<Request>(Request{group, range, frontPage, frontPageTitle, pageNumbers, splitType,
                                                     std::move(configureGenerator), std::move(progressUpdate)});
    // Measuring a large journal takes many frames: off the main thread.
    GlobalQueue::async(QualityOfService::userInitiated, [request, deliver] {
        if (!sufficientSpaceToExport(request->group).valid) {
            print(QStringLiteral("Failed. Insufficient free space."));
            (*deliver)(std::nullopt);
            return;
        }
        QList<EntryV3::Ptr> entries;
        try {
            entries = EntryV3::retrieveEntries(request->group, true);
        } catch (const std::exception&) {
            print(QStringLiteral("Entries not found."));
            (*deliver)(std::nullopt);
            return;
        }
        print(QStringLiteral("Generating PDF for every entry (%1)...").arg(entries.size()));
        GlobalQueue::mainAsync([request, deliver, entries] {
            auto* generator = new PDFGenerator(entries);
            if (request->configureGenerator) request->configureGenerator(generator);
            QPointer<PDFGenerator> alive(generator);
            // The turn is held until the generator reports: its page folder
            // lives in Documents, beside the other exports' files.
            generator->generatePDFfileFromEntriesAndGetURL(
                kExportPrefix + QLatin1Char(' ') + request->group + QStringLiteral(".pdf"), request->frontPage,
                request->frontPageTitle, request->pageNumbers, request->splitType, request->range, {},
                request->progressUpdate, [deliver, alive](const std::optional<QString>& url) {
                    print(url ? QStringLiteral("Got URL... Returning.") : QStringLiteral("There was a problem."));
                    (*deliver)(url);
                    // Deferred, because the generator may still be inside the method that called
                    // back; the QPointer is null if it is already destroyed.
                    if (alive) alive->deleteLater();
                });
        });
    });
}

// ---- Export files

std::optional<QString> DataExporter::lastExportURL() {
    std::lock_guard lock(exporterStateMutex());
    return exporterLastExportURL();
}

void DataExporter::setLastExportURL(const std::optional<QString>& url) {
    std::lock_guard lock(exporterStateMutex());
    exporterLastExportURL() = url;
}

// Takes no turn, unlike the launch clean-up below, so the caller has to pick the moment.
void DataExporter::discardExportPreparations() { exporterDiscard(); }

void DataExporter::discardLeftoversOfEarlierRun() {
    // Held until the function returns, so no export can start while its files are being deleted.
    const ExportTurn turn = tryBeginExport();
    if (!turn) {
        print(QStringLiteral("An export is running: export files of an earlier run kept for now."));
        return;
    }
    // Counts what was removed as export files; the pages folder below is not included.
    const int removed = exporterDiscard();
    // The pages a killed PDF export printed into the cache folder.
    PDFExportRun::removeItem(PDFGenerator::pagesFolderPath());
    print(removed == 0 ? QStringLiteral("No export files left by an earlier run.")
                       : QStringLiteral("Removed %1 export file(s) left by an earlier run.").arg(removed));
}
