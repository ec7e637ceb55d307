/*
 * Carries the state of one PDF export and its ending, plus file helpers that leave no half-written
 * target. Creating a run marks an export as running; end() stops progress reports, clears the
 * working folders on a background queue, then returns to the main queue to lift the mark and call
 * the completion. The run must be owned by a shared pointer, because end() keeps it alive through
 * both steps.
 */
#include "exportimport/PDFExportRun.h"

#include "platform/GlobalQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool runInProgress = false;

}  // namespace

PDFExportRun::PDFExportRun(PDFGenerator::FileCompletion completion, PDFGenerator::ProgressHandler progress)
    : m_completion(std::move(completion)), m_progress(std::move(progress)) {
    runInProgress = true;
}

bool PDFExportRun::isAnyRunning() { return runInProgress; }

// An index outside the labels, such as -1, gives "The page of the entry was not printed: …".
QString PDFExportRun::pageFailure(int index, const QString& reason) const {
    const QString what = index >= 0 && index < labels.size() ? labels[index] : QStringLiteral("the entry");
    return QStringLiteral("The page of %1 was not printed: %2.").arg(what, reason);
}

void PDFExportRun::report(const PDFGenerator::Progress& progress) const {
    if (ended || stopped.load() || !m_progress) return;
    m_progress(progress);
}

void PDFExportRun::end(const std::optional<QString>& result) {
    if (ended) return;
    // Set before anything is queued, so a second end() returns at once and the completion is
    // called no more than once.
    ended = true;
    stopped = true;
    // Without a result, a file the run had already written is removed as well; with one, it stays.
    const std::optional<QString> unwanted = result ? std::nullopt : writtenResult;
    GlobalQueue::async(QualityOfService::userInitiated, [self = shared_from_this(), result, unwanted] {
        {
            const std::lock_guard<std::mutex> lock(self->disk);
            removeWorkingFolders();
            if (unwanted) QFile::remove(*unwanted);
        }
        // Owed even when the program is ending: its caller holds a turn until it hears.
        GlobalQueue::mainAsyncOwed([self, result] {
            // Lifted before the completion is called, so that isAnyRunning() is already false
            // inside it.
            runInProgress = false;
            if (self->m_completion) self->m_completion(result);
        });
    });
}

bool PDFExportRun::removeItem(const QString& path) {
    const QFileInfo item(path);
    // Asked first because isDir() follows links: a link to a folder must lose the link, not the
    // folder's contents. A path where nothing exists counts as removed.
    if (item.isSymLink()) return QFile::remove(path);
    if (item.isDir()) return QDir(path).removeRecursively();
    if (item.exists()) return QFile::remove(path);
    return true;
}

void PDFExportRun::removeWorkingFolders() {
    removeItem(PDFGenerator::workingFolderPath());
    removeItem(PDFGenerator::pagesFolderPath());
}

bool PDFExportRun::copyWhole(const QString& source, const QString& target) {
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    // A page's PDF may be large: never all of it in memory at once.
    constexpr qint64 kPiece = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray piece = in.read(kPiece);
        // An empty piece before the end means a read error. Returning without commit() discards
        // the temporary file, and an existing target stays as it was.
        if (piece.isEmpty() || out.write(piece) != piece.size()) return false;
    }
    return out.commit();
}

bool PDFExportRun::writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
