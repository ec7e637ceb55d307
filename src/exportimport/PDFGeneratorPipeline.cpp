// The journal's PDF: its documents printed one after the other, an optional
// cover first, joined into one file (PDFGenerator's pipeline).
#include "exportimport/PDFGenerator.h"

#include "core/Log.h"
#include "entrystore/PathComponent.h"
#include "exportimport/ExportPictures.h"
#include "exportimport/PDFExportRun.h"
#include "exportimport/RenderingPage.h"
#include "platform/WebModule.h"
#include "platform/Paths.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

namespace {

const QString kRenderingContentsReport = QStringLiteral("Rendering contents");
const QString kMergingAllPages = QStringLiteral("Merging all pages");

// Spent on the event loop rather than by blocking; the run is checked again afterwards, so an
// export cancelled meanwhile starts no document.
constexpr int kPauseBeforeFirstDocumentMs = 500;

// The working file of the journal's document `index`.
QString workingDocumentPath(int index) {
    // One-based and padded to six digits: index 0 gives doc000001.html, index 11 gives
    // doc000012.html.
    return PDFGenerator::workingFolderPath() + QLatin1Char('/') + QString::asprintf("doc%06d.html", index + 1);
}

}  // namespace

// Checks the request, then hands over to a chain of steps: folders made, documents written as HTML
// on a worker thread, renderDocument once for each of them, finishRendering for the cover and
// mergePages for the result.
void PDFGenerator::generatePDFfileFromEntriesAndGetURL(const QString& pdfName, bool frontPage,
                                                       const QString& frontPageTitle, bool pageNumbers,
                                                       PDFSplitType splitType, const std::optional<DateRange>& range,
                                                       RendererCustomizer customizeRenderer,
                                                       ProgressHandler progressUpdate, FileCompletion completion) {
    // beginRun has already posted an empty result to a refused caller. From here on the two
    // handlers belong to the run and the arguments are moved from.
    if (!beginRun(std::move(completion), std::move(progressUpdate))) return;
    // This pointer is also the run's identity: later steps compare it with m_run, and a difference
    // means the run has ended and the step must do nothing.
    std::shared_ptr<PDFExportRun> run = m_run;
    run->pdfName = pdfName;
    run->frontPage = frontPage;
    run->frontPageTitle = frontPageTitle;
    run->pageNumbers = pageNumbers;
    run->customizeRenderer = std::move(customizeRenderer);
    // The constructor taking a list fills this; a generator made for a single entry ends here. An
    // empty list passes and is caught once the documents are counted.
    if (!m_entries) {
        print(QStringLiteral("There are no entries to export."));
        failRun(FailureReason::noEntries);
        return;
    }
    // The result goes into Documents and nowhere else.
    if (!PathComponent::isSafe(pdfName)) {
        // Tested before any work, because mergePages appends the name to the Documents path as it
        // stands.
        print(QStringLiteral("The export's file name is not one file name: ") + pdfName);
        failRun(FailureReason::merge);
        return;
    }
    // Queued, so the caller has control back before the first report; a cancel in between is
    // caught by the check of the run.
    QMetaObject::invokeMethod(
        this,
        [this, run, splitType, range] {
            if (m_run != run) return;
            print(QStringLiteral("Generating and rendering PDF from entries list"));
            run->report({QStringLiteral("Converting to HTML for rendering")});
            print(QStringLiteral("converting to html"));
            prepareWorkingFolder([this, run, splitType, range] {
                // The worker fills these three and the main thread reads them afterwards:
                // runOnDisk posts the continuation once the work has returned, so the two do not
                // touch them at the same time.
                auto documents = std::make_shared<std::optional<QStringList>>();
                auto labels = std::make_shared<QStringList>();
                auto written = std::make_shared<bool>(true);
                runOnDisk(
                    [documents, labels, written, entries = *m_entries, splitType, range] {
                        // The web module, which prints the pages, loads here rather than on the main thread.
                        WebModule::load();
                        QList<EntryV3::Ptr> shown;
                        for (const EntryV3::Ptr& entry : entries) {
                            // Null entries and entries without a date are left out; both ends of
                            // the range count as inside it.
                            const std::optional<Date> date = entry ? entry->date() : std::nullopt;
                            if (date && (!range || (*date >= range->first && *date <= range->second)))
                                shown.append(entry);
                        }
                        // The selection above serves the pictures alone: htmlFromEntries takes the
                        // whole list and the range.
                        ExportPictures pictures(workingFolderPath());
                        pictures.prepare(shown);
                        std::optional<QStringList> html =
                            htmlFromEntries(entries, splitType, range, &pictures, labels.get());
                        // Leaves `written` true, which is how the continuation tells a missing
                        // template from a file that could not be written.
                        if (!html) return false;
                        // Written all at once here, so the main thread holds only their
                        // paths and each load starts without a disk turn before it.
                        QStringList paths;
                        // The paths keep the documents' order, which becomes the order of the
                        // pages. Each text is freed once its file is written, so the HTML held in
                        // memory shrinks along the way.
                        for (qsizetype i = 0; i < html->size(); ++i) {
                            paths.append(workingDocumentPath(int(i)));
                            if (!PDFExportRun::writeWhole(paths.last(), (*html)[i].toUtf8())) {
                                *written = false;
                                return false;
                            }
                            (*html)[i].clear();
                        }
                        *documents = std::move(paths);
                        return true;
                    },
                    [this, run, documents, labels, written](bool ok) {
                        if (!ok) {
                            failRun(*written ? FailureReason::templateMissing : FailureReason::workingFolder);
                            return;
                        }
                        // With a cover asked for, having no documents is not a failure: the export
                        // goes on and yields the cover by itself.
                        if ((*documents)->isEmpty() && !run->frontPage) {
                            print(QStringLiteral("No entry lies in the export's range."));
                            failRun(FailureReason::noEntries);
                            return;
                        }
                        run->documentFiles = **documents;
                        run->labels = *labels;
                        run->report({QStringLiteral("Preparing to render contents")});
                        QTimer::singleShot(kPauseBeforeFirstDocumentMs, this, [this, run] {
                            if (m_run != run) return;
                            print(QStringLiteral("We'll start processing all data."));
                            renderDocument(0, 1);
                        });
                    });
            });
        },
        Qt::QueuedConnection);
}

// Prints one document, deletes its HTML and calls itself for the next. The documents share one
// rendering page, so a load must wait for the print before it. `firstPageNumber` carries the count
// along: after three pages from 1, the next document starts at 4.
void PDFGenerator::renderDocument(int index, int firstPageNumber) {
    std::shared_ptr<PDFExportRun> run = m_run;
    if (!run) return;
    const int count = int(run->documentFiles.size());
    // An export of a cover alone comes through here, with index 0 and count 0, and goes on as a
    // success.
    if (index < 0 || index >= count) {
        print(QStringLiteral("Warning: attempted to process out of range element"));
        finishRendering(true);
        return;
    }
    print(QStringLiteral("full entry tmp html %1 of %2.").arg(index + 1).arg(count));
    const QString htmlPath = run->documentFiles[index];
    const QString pageFile = pagesFolderPath() + QLatin1Char('/') + QString::asprintf("pn%06d.pdf", index + 1);
    const auto progress = [run, index, count](const Progress& load) {
        // The load makes up 80% of a document's share and the print the rest. Half loaded, the
        // second of four gives (1 + 0.8 * 0.5) / 4 = 0.35. The range check above keeps `count`
        // from being 0.
        const double value =
            load.progress ? (index + 0.8 * std::clamp(*load.progress, 0.0, 1.0)) / count : double(index) / count;
        run->report({kRenderingContentsReport, value});
    };
    // finishLoad queues this call, so the run may have ended before it arrives.
    const auto finish = [this, run, index, count, firstPageNumber, htmlPath, pageFile](bool success) {
        if (m_run != run) return;
        if (!success) {
            failRun(FailureReason::render, run->pageFailure(index, loadFailureText()));
            return;
        }
        CustomPrintPageRenderer renderer;
        renderer.pageNumbers = run->pageNumbers;
        // A document starting at page 1 gets 0; one starting at page 4 gets -3.
        renderer.firstPageIndex = 1 - firstPageNumber;
        // Comes last, so it can overrule the numbering set above.
        if (run->customizeRenderer) run->customizeRenderer(renderer);
        QPointer<PDFGenerator> guard(this);
        drawPDF(renderer, *m_page, pageFile,
                [guard, run, index, count, firstPageNumber, htmlPath](const QString& pdf, int pages) {
                    // The print's answer is not tied to this object's life, hence the guard before
                    // the run is compared.
                    if (!guard || guard->m_run != run) return;
                    if (pdf.isEmpty()) {
                        guard->failRun(FailureReason::render,
                                       run->pageFailure(index, guard->printFailureText()));
                        return;
                    }
                    run->report({kRenderingContentsReport, double(index + 1) / count});
                    // A file that cannot be deleted does not stop the export: the continuation
                    // ignores the result.
                    guard->runOnDisk(
                        [htmlPath] {
                            QFile::remove(htmlPath);
                            return true;
                        },
                        [guard, run, index, count, firstPageNumber, pages, pdf](bool) {
                            // May be the numbered copy drawPDF made instead of `pageFile`, so the
                            // path it answered with is the one to keep.
                            run->pageFiles.append(pdf);
                            if (index + 1 < count)
                                guard->renderDocument(index + 1, firstPageNumber + pages);
                            else
                                guard->finishRendering(true);
                        });
                });
    };
    startLoad(htmlPath, finish, progress);
}

void PDFGenerator::finishRendering(bool success) {
    std::shared_ptr<PDFExportRun> run = m_run;
    if (!run) return;
    if (!success) {
        failRun(FailureReason::render);
        return;
    }
    print(QStringLiteral("We're done processing user diary data :D"));
    print(QStringLiteral("Inserting front page if possible."));
    run->report({QStringLiteral("Inserting front page")});
    if (!run->frontPage) {
        mergePages();
        return;
    }
    generateFrontPagePDF(run->frontPageTitle, {}, [this, run](const std::optional<QString>& cover) {
        if (m_run != run) return;
        // An export asked with a cover and finished without one would be told
        // as ready and be wrong: it fails as a page that did not print does.
        if (!cover) {
            print(QStringLiteral("Front page can't be generated."));
            // Each load clears m_loadFailure at its start, so a text found here comes from the
            // cover's own load; without one the print is blamed.
            failRun(FailureReason::render,
                    QStringLiteral("The cover page was not printed: %1.")
                        .arg(m_loadFailure.isEmpty() ? printFailureText() : m_loadFailure));
            return;
        }
        // Printed last but placed first. The documents were numbered before it, so the cover does
        // not shift their numbers.
        run->pageFiles.prepend(*cover);
        print(QStringLiteral("Front page inserted."));
        mergePages();
    });
}

// Joins the printed files into one in Documents and ends the run. The callbacks hold the run
// itself, so it is ended even if the generator is gone by then.
void PDFGenerator::mergePages() {
    std::shared_ptr<PDFExportRun> run = m_run;
    if (!run) return;
    if (run->pageFiles.isEmpty()) {
        print(QStringLiteral("There is no page to export."));
        failRun(FailureReason::noEntries);
        return;
    }
    print(kMergingAllPages);
    // Every page is printed: the page's renderer, and what it holds, need
    // not stay beside the merge.
    releaseRenderingPage();
    const QString output = Paths::documentsDirectory() + QLatin1Char('/') + run->pdfName;
    // Set before the merge starts: while it holds, cancel leaves ending the run to the merge's
    // completion.
    run->merging = true;
    QPointer<PDFGenerator> guard(this);
    merge(
        run->pageFiles, true, output, [run](const Progress& merged) { run->report({kMergingAllPages, merged.progress}); },
        [guard, run, output](const MergeResult& result) {
            run->merging = false;
            // Noted before the outcome is judged, since a file can have been written although a
            // source was skipped or the run was stopped.
            if (result.written) run->writtenResult = output;
            const bool whole = result.written && result.skippedSources.isEmpty();
            const bool current = guard && guard->m_run == run;
            if (!whole && !run->stopped) print(QStringLiteral("The pages could not be joined into ") + output);
            if (!whole || run->stopped) {
                // After a cancel m_run no longer holds this run and failRun would not reach it, so
                // the run is ended directly.
                if (current)
                    guard->failRun(FailureReason::merge);
                else
                    run->end(std::nullopt);
                return;
            }
            print(QStringLiteral("entries list pdf done!"));
            run->report({QStringLiteral("Cleaning up")});
            if (current)
                guard->succeedRun(output);
            else
                run->end(output);
        },
        [run] { return run->stopped.load(); });
}
