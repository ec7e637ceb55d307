/*
 * Decides for each attachment of an export whether the page shows the file itself, a JPEG copy, or
 * its name. prepare() lists the files, hands one job per file to a small thread pool and waits;
 * the results then go into a table keyed by full path, from which picture() and leftOut() answer.
 * Workers touch only the shared job list, never the ExportPictures object, so one that overruns
 * its time can finish after prepare() has returned. prepare() has to come before the lookups,
 * since an unknown path is answered as original.
 */
#include "exportimport/ExportPictures.h"

#include "core/ImageUtilities.h"
#include "core/Log.h"
#include "entrystore/PathComponent.h"
#include "exportimport/ExportImageTags.h"
#include "platform/BackgroundThread.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Named: the build may join this file with others that have helpers of the same names.
namespace exportpictures {

constexpr int kJpegQuality = 85;

// Formats the web view shows as they are.
bool webViewShows(const QByteArray& format) {
    static const QList<QByteArray> shown{"png", "jpeg", "jpg", "gif", "webp", "bmp", "svg", "svgz", "ico"};
    return shown.contains(format.toLower());
}

// Only JPEG is decoded at a reduced size by its reader; others decode whole first.
bool decodesSmall(const QByteArray& format) { return format.toLower() == "jpeg"; }

// JPEG has no transparency; a page is white.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

using Picture = ExportPictures::Picture;

Picture notShown(const QString& reason) { return {Picture::Kind::reference, {}, reason}; }

// Runs on a worker. An empty Picture means original: the file is no picture, or is small enough
// and in a format the page can show. Everything else ends as a JPEG at outPath or as a reference
// with its reason.
Picture makePicture(const QString& path, const QString& name, const QString& outPath) {
    QImageReader reader(path);
    // The turn or mirroring noted in the file is applied by read(), while size() goes on giving
    // the stored, unturned width and height.
    reader.setAutoTransform(true);
    // Qt takes this limit in megabytes: 128 MiB gives 128, and one more leaves room for a bitmap
    // right at the limit.
    reader.setAllocationLimit(int(ExportPictures::kWholeDecodeLimit >> 20) + 1);
    if (!reader.canRead()) {
        if (ImageUtilities::hasImageExtension(name) || ExportImageTags::needsConversion(name))
            return notShown(QStringLiteral("it cannot be read as a picture"));
        return {};  // no picture: referenced as any other file
    }
    const QByteArray format = reader.format();
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return notShown(QStringLiteral("its size cannot be read"));
    QSize box(ExportPictures::kMaxWidth, ExportPictures::kMaxHeight);
    // Scaling happens before the turn, so the box is turned instead; the bit is set for 270
    // degrees too. A picture stored as 4000 x 3000 is fitted into 2966 x 2230, giving 2966 x 2224,
    // and shows as 2224 x 2966.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) box.transpose();
    const bool tooLarge = stored.width() > box.width() || stored.height() > box.height();
    if (!tooLarge && webViewShows(format) && !ExportImageTags::needsConversion(name)) return {};
    if (tooLarge) {
        // Four bytes a pixel, counted in 64 bits because the product can exceed an int. 6000 x
        // 6000 pixels make 144,000,000 bytes, over the limit of 134,217,728, so such a PNG is
        // refused while a JPEG goes on.
        if (!decodesSmall(format) && qint64(stored.width()) * stored.height() * 4 > ExportPictures::kWholeDecodeLimit)
            return notShown(QStringLiteral("it is too large (%1 x %2 pixels) to be scaled")
                               .arg(stored.width())
                               .arg(stored.height()));
        // A very thin picture would round down to nothing: 50000 x 10 fits as 2230 x 0, which is
        // raised to 2230 x 1.
        reader.setScaledSize(stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    // A picture that fits the box but has a format or name the page cannot show arrives here
    // without a scaled size; it is converted at its own size and still reported as scaled.
    const QImage image = reader.read();
    if (image.isNull()) return notShown(QStringLiteral("it cannot be decoded (%1)").arg(reader.errorString()));
    QImageWriter writer(outPath, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(onWhite(image)))
        return notShown(QStringLiteral("its scaled copy cannot be written (%1)").arg(writer.errorString()));
    return {Picture::Kind::scaled, outPath, {}};
}

// One file to be prepared. The worker fills in startedAt and done, and result counts only once
// done is true.
struct Job {
    QString key;
    QString name;
    QString outPath;
    qint64 startedAt = -1;  // ms on the shared clock, once started
    bool done = false;
    Picture result;
};

// Owned jointly by prepare() and the workers, so it outlives whichever ends first. The mutex
// guards the jobs' changing fields. The vector is filled before the first worker starts and never
// resized after, which keeps the workers' indexes valid.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    QElapsedTimer clock;
    std::vector<Job> jobs;
};

// Waited for as the program ends: a picture past its time may still be
// decoding, and the image readers it uses go with the program. Whole decodes
// may each take up to the limit in memory.
QThreadPool& picturePool() {
    // One to three threads: a machine with eight cores gets three, which also bounds how many
    // large bitmaps exist at once.
    static QThreadPool* pool =
        BackgroundThread::newPool(QStringLiteral("Export pictures"), qBound(1, QThread::idealThreadCount(), 3));
    return *pool;
}

}  // namespace exportpictures

ExportPictures::ExportPictures(QString folder, int timeLimitMs) : m_folder(std::move(folder)), m_timeLimitMs(timeLimitMs) {}

void ExportPictures::prepare(const QList<EntryV3::Ptr>& entries) {
    auto shared = std::make_shared<exportpictures::Shared>();
    shared->clock.start();
    for (const EntryV3::Ptr& entry : entries) {
        if (!entry) continue;
        for (const QString& name : entry->attachmentNames()) {
            if (!PathComponent::isSafe(name)) continue;
            const std::optional<QString> path = entry->getUrlForAttachment(name);
            if (!path || m_pictures.contains(*path) || QFileInfo(*path).isSymLink()) continue;
            // The path is entered at once, as original, so that meeting it again makes no second
            // job. The real answer replaces it at the end.
            m_pictures.insert(*path, {});
            // Numbered by job, not by entry: the first is picture-00001.jpg. Equal attachment
            // names in different entries therefore cannot collide.
            const QString out = m_folder + QStringLiteral("/picture-%1.jpg").arg(shared->jobs.size() + 1, 5, 10, QLatin1Char('0'));
            exportpictures::Job job;
            job.key = *path;
            job.name = name;
            job.outPath = out;
            shared->jobs.push_back(job);
        }
    }
    for (size_t i = 0; i < shared->jobs.size(); ++i) {
        exportpictures::picturePool().start([shared, i] {
            QString key, name, out;
            {
                // The lock covers just the copying of the inputs. Holding it while decoding would
                // make the workers run one after another and block the waiting loop.
                const std::lock_guard<std::mutex> lock(shared->mutex);
                exportpictures::Job& job = shared->jobs[i];
                // Time counts from here, so waiting in the queue does not use up a picture's
                // limit.
                job.startedAt = shared->clock.elapsed();
                key = job.key;
                name = job.name;
                out = job.outPath;
            }
            const Picture result = exportpictures::makePicture(key, name, out);
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->jobs[i].result = result;
            shared->jobs[i].done = true;
            shared->changed.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        const qint64 now = shared->clock.elapsed();
        bool waiting = false;
        // A job keeps the loop waiting while it is still queued, or started less than the limit
        // ago; one that has overrun no longer counts.
        for (const exportpictures::Job& job : shared->jobs)
            if (!job.done && (job.startedAt < 0 || now - job.startedAt < m_timeLimitMs)) waiting = true;
        if (!waiting) break;
        // No worker signals that a limit has passed, so the loop also wakes by itself every 50 ms
        // to look at the clock.
        shared->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    // The lock is still held, so no late worker can change a job while the results are copied.
    // Whatever it writes afterwards is not read.
    for (const exportpictures::Job& job : shared->jobs) {
        Picture picture = job.done ? job.result : exportpictures::notShown(QStringLiteral("it took too long to be scaled"));
        if (picture.kind == Picture::Kind::reference)
            print(QStringLiteral("Export: the picture ") + job.key + QStringLiteral(" is left out: ") + picture.reason);
        m_pictures.insert(job.key, picture);
    }
}

ExportPictures::Picture ExportPictures::picture(const EntryV3& entry, const QString& name) const {
    if (!PathComponent::isSafe(name)) return {};
    const std::optional<QString> path = entry.getUrlForAttachment(name);
    if (!path) return {};
    return m_pictures.value(*path);
}

// The order is that of the hash, not of the entries. Only the file name is given, so equal names
// from different entries look alike.
QStringList ExportPictures::leftOut() const {
    QStringList out;
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it)
        if (it->kind == Picture::Kind::reference) out << QFileInfo(it.key()).fileName() + QStringLiteral(": ") + it->reason;
    return out;
}
