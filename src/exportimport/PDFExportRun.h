#pragma once

#include "exportimport/PDFGenerator.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// One PDF export, from its start to its one completion. The generator drives
// it on the main thread; its disk work runs on a global queue, one job at a
// time, and stops once the run is stopped. Only one runs in the program at a
// time, as every run works in the same folder.
class PDFExportRun : public std::enable_shared_from_this<PDFExportRun> {
public:
    PDFExportRun(PDFGenerator::FileCompletion completion, PDFGenerator::ProgressHandler progress);

    // Main thread: whether a run has not completed yet.
    static bool isAnyRunning();

    // Set by cancel() and at the end; disk work and the merge stop on it.
    std::atomic<bool> stopped{false};
    // Held by each disk job of the run, so none overlaps the removal of the working folder.
    std::mutex disk;

    // ---- Main thread only.
    bool ended = false;
    bool merging = false;
    // The result this run wrote, removed when the run fails after all.
    std::optional<QString> writtenResult;

    // The journal's export.
    QString pdfName;
    bool frontPage = false;
    QString frontPageTitle;
    bool pageNumbers = false;
    PDFGenerator::RendererCustomizer customizeRenderer;
    // The documents' working files, in printing order.
    QStringList documentFiles;
    // What each document holds, in words for the user.
    QStringList labels;
    QStringList pageFiles;

    // Why the page of document `index` was not printed, naming what it holds.
    QString pageFailure(int index, const QString& reason) const;

    // A report to the caller, while the run goes on.
    void report(const PDFGenerator::Progress& progress) const;
    // Main thread, once: stops the run, removes the working folders (and a
    // result written when there is none to give), then completes.
    void end(const std::optional<QString>& result);

    // Replaces the file with the bytes, whole or not at all.
    static bool writeWhole(const QString& path, const QByteArray& bytes);
    // Replaces the target with a copy of the source, read a piece at a
    // time, whole or not at all.
    static bool copyWhole(const QString& source, const QString& target);
    // Removes the working folder and the pages folder, with all in them.
    static void removeWorkingFolders();
    // Removes whatever stands at the path: a link itself, never what it points to.
    static bool removeItem(const QString& path);

private:
    PDFGenerator::FileCompletion m_completion;
    PDFGenerator::ProgressHandler m_progress;
};
