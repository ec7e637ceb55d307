// Joining PDF files and PDF data (PDFGenerator's merge operations).
#include "exportimport/PDFGenerator.h"

#include "core/Log.h"
#include "entrystore/PathComponent.h"
#include "exportimport/PdfFile.h"
#include "platform/BackgroundThread.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <sys/resource.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Descriptors left for everything else the process opens meanwhile.
constexpr qint64 kDescriptorsKeptFree = 32;

// Every source stays open until the output is written (copies are lazy), so
// a long merge needs many descriptors: the soft limit is raised to the hard one.
void raiseDescriptorLimitOnce() {
    static std::once_flag raised;
    std::call_once(raised, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            print(QStringLiteral("Could not raise the limit of open files for merging PDFs."));
    });
}

// How many sources one batch of the merge may hold open.
qint64 sourcesPerMergeBatch() {
    raiseDescriptorLimitOnce();
    rlimit limit{};
    qint64 soft = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        soft = limit.rlim_cur == RLIM_INFINITY ? qint64(1) << 20 : qint64(limit.rlim_cur);
    const qint64 open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    // One of them holds the batch before (or the output while it is written).
    return std::max<qint64>(soft - open - kDescriptorsKeptFree, 2);
}

class PdfFileMerge {
public:
    PdfFileMerge(QStringList sources, bool deleteOriginals, QString output, PDFGenerator::ProgressHandler progress,
                 PDFGenerator::CancelCheck isCancelled)
        : m_sources(std::move(sources)),
          m_deleteOriginals(deleteOriginals),
          m_output(std::move(output)),
          m_progress(std::move(progress)),
          m_isCancelled(std::move(isCancelled)) {}

    PDFGenerator::MergeResult run() {
        PDFGenerator::MergeResult result;
        const qint64 perBatch = sourcesPerMergeBatch();
        std::unique_ptr<PdfFile> target = PdfFile::empty();
        std::vector<std::unique_ptr<PdfFile>> open;
        const qsizetype total = m_sources.size();
        for (qsizetype d = 0; d < total; ++d) {
            if (qint64(open.size()) + 1 >= perBatch) {
                if (!startNextBatch(target, open)) return result;
            }
            const QString& source = m_sources[d];
            std::unique_ptr<PdfFile> file = PdfFile::open(source);
            if (!file) {
                result.skippedSources.append(source);
                continue;
            }
            const int pages = file->pageCount();
            for (int p = 0; p < pages; ++p) {
                if (cancelled()) return result;
                if (!target->appendPageOf(*file, p)) continue;
                if (m_progress) {
                    const double fraction = (double(d) + double(p + 1) / double(pages)) / double(total);
                    GlobalQueue::mainAsync(
                        [progress = m_progress, fraction] { progress({QStringLiteral("Merging PDFs"), fraction}); });
                }
            }
            open.push_back(std::move(file));
            // Still readable through the open descriptor until the output is written.
            if (m_deleteOriginals) QFile::remove(source);
        }
        if (cancelled()) return result;
        QSaveFile save(m_output);
        if (!save.open(QIODevice::WriteOnly)) {
            print(QStringLiteral("Could not write the merged PDF ") + m_output + QStringLiteral(": ") +
                  save.errorString());
            return result;
        }
        if (!target->write(save, m_isCancelled) || !save.commit()) {
            save.cancelWriting();
            if (!cancelled()) print(QStringLiteral("Could not write the merged PDF ") + m_output);
            return result;
        }
        result.written = true;
        return result;
    }

private:
    bool cancelled() const { return m_isCancelled && m_isCancelled(); }

    // Writes what is joined so far to a file beside the output and starts a
    // new target from it, so the sources it holds can be closed.
    bool startNextBatch(std::unique_ptr<PdfFile>& target, std::vector<std::unique_ptr<PdfFile>>& open) {
        const QFileInfo output(m_output);
        const QString part = output.absolutePath() + QStringLiteral("/.") + output.fileName() + QLatin1Char('.') +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            print(QStringLiteral("Could not write the merged PDF ") + m_output + QStringLiteral(": ") +
                  file.errorString());
            return false;
        }
        const bool written = target->write(file, m_isCancelled) && file.flush();
        file.close();
        std::unique_ptr<PdfFile> batch = written ? PdfFile::open(part) : nullptr;
        // Open or not, the part file is not needed on disk any more.
        QFile::remove(part);
        if (!batch) {
            if (!cancelled()) print(QStringLiteral("Could not write the merged PDF ") + m_output);
            return false;
        }
        open.clear();
        target = PdfFile::empty();
        for (int p = 0, pages = batch->pageCount(); p < pages; ++p) {
            if (!target->appendPageOf(*batch, p)) return false;
        }
        open.push_back(std::move(batch));
        return true;
    }

    QStringList m_sources;
    bool m_deleteOriginals;
    QString m_output;
    PDFGenerator::ProgressHandler m_progress;
    PDFGenerator::CancelCheck m_isCancelled;
};

}  // namespace

void PDFGenerator::merge(const QStringList& pdfUrls, bool deleteOriginals, const QString& outputUrl,
                         ProgressHandler progressUpdate, MergeCompletion completion, CancelCheck isCancelled) {
    print(QStringLiteral("merging ") + QString::number(pdfUrls.size()) + QStringLiteral(" PDFs on disk"));
    // The program waits for global-queue work as it ends: a merge then stops, writing nothing.
    CancelCheck stop = [isCancelled = std::move(isCancelled)] {
        return BackgroundThread::isFinishingBeforeExit() || (isCancelled && isCancelled());
    };
    auto job = std::make_shared<PdfFileMerge>(pdfUrls, deleteOriginals, outputUrl, std::move(progressUpdate),
                                              std::move(stop));
    GlobalQueue::async(QualityOfService::userInitiated, [job, completion = std::move(completion)] {
        const MergeResult result = job->run();
        print(QStringLiteral("done merging pdfs!"));
        // Queued after the last report, so it runs after it; owed even while
        // the program ends, as it ends the run.
        GlobalQueue::mainAsyncOwed([completion, result] {
            if (completion) completion(result);
        });
    });
}

QByteArray PDFGenerator::merge(const QList<QByteArray>& pdfs) {
    print(QStringLiteral("merging ") + QString::number(pdfs.size()) + QStringLiteral(" PDFs in memory"));
    std::unique_ptr<PdfFile> target = PdfFile::empty();
    std::vector<std::unique_ptr<PdfFile>> sources;
    for (const QByteArray& data : pdfs) {
        std::unique_ptr<PdfFile> source = PdfFile::fromData(data);
        if (!source) continue;
        for (int p = 0, pages = source->pageCount(); p < pages; ++p) target->appendPageOf(*source, p);
        sources.push_back(std::move(source));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!target->write(buffer)) return {};
    return bytes;
}

std::optional<QString> PDFGenerator::mergePDFAndGetURL(const QString& pdfName, const QList<QByteArray>& pdfs) {
    if (!PathComponent::isSafe(pdfName)) return std::nullopt;
    const QByteArray merged = merge(pdfs);
    const QString path = Paths::documentsDirectory() + QLatin1Char('/') + pdfName;
    QSaveFile file(path);
    if (merged.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(merged) != merged.size() || !file.commit()) {
        print(QStringLiteral("Could not write the merged PDF ") + path);
        return std::nullopt;
    }
    return path;
}
