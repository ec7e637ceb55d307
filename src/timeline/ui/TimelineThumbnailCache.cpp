#include "timeline/ui/TimelineThumbnailCache.h"

#include "core/ImageUtilities.h"
#include "entrystore/EntryV3.h"

#include <QCoreApplication>
#include <QThread>

#include <malloc.h>

std::atomic<int> TimelineThumbnailCache::s_guiThreadDecodes{0};

TimelineThumbnailCache::TimelineThumbnailCache() {
    m_cache.setMaxCost(kCapBytes);
    m_pool.setMaxThreadCount(2);
}

TimelineThumbnailCache& TimelineThumbnailCache::shared() {
    static auto* cache = new TimelineThumbnailCache;
    return *cache;
}

std::optional<QImage> TimelineThumbnailCache::cachedImage(const QString& path) {
    if (const QImage* image = m_cache.object(path)) return *image;
    return std::nullopt;
}

void TimelineThumbnailCache::request(const QString& path) {
    if (path.isEmpty() || m_cache.contains(path) || m_loading.contains(path)) return;
    m_loading.insert(path);
    m_pool.start([this, path] {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            ++s_guiThreadDecodes;
        // Through the attachments' safe reader: a link is never followed, a
        // FIFO never waited on, and a picture that failed is not decoded
        // again while it stays the same.
        const std::optional<QImage> image = ImageUtilities::thumbnailOfFile(path, EntryV3::attachmentReadRules);
        QMetaObject::invokeMethod(this, [this, path, image] { finish(path, image); }, Qt::QueuedConnection);
    });
}

void TimelineThumbnailCache::finish(const QString& path, const std::optional<QImage>& image) {
    m_loading.remove(path);
    if (image && !image->isNull()) m_cache.insert(path, new QImage(*image), std::max<qint64>(1, image->sizeInBytes()));
    emit finished(path, image && !image->isNull());
    // The decoders' buffers and the thumbnails pushed out of the cache are
    // freed into the pool threads' own malloc arenas, which keep them: hand
    // them back to the system once a batch is through.
    if (m_loading.isEmpty()) m_pool.start([] { malloc_trim(0); });
}

void TimelineThumbnailCache::clear() {
    m_cache.clear();
}

void TimelineThumbnailCache::waitForLoads() {
    m_pool.waitForDone();
}
