#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <optional>

// Thumbnails of the timeline's pictures: made from the image files on a
// thread pool of their own, kept in one cache for all rows (least recently
// used go first beyond the cap), handed out on the GUI thread.
class TimelineThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCapBytes = qint64(32) << 20;

    static TimelineThumbnailCache& shared();

    // The thumbnail when it is made; none otherwise (nothing is started).
    std::optional<QImage> cachedImage(const QString& path);
    // Starts making the thumbnail unless it is cached or already on its way;
    // finished() follows.
    void request(const QString& path);
    bool isLoading(const QString& path) const { return m_loading.contains(path); }
    // Forgets every thumbnail; loads on their way still finish.
    void clear();
    // Waits for the loads on their way (tests and benchmarks).
    void waitForLoads();

    qint64 cachedBytes() const { return m_cache.totalCost(); }
    // Pictures decoded on the GUI thread; always 0 unless something is wrong.
    static int guiThreadDecodes() { return s_guiThreadDecodes.load(); }

signals:
    // On the GUI thread; success false when the file is missing or no picture.
    void finished(const QString& path, bool success);

private:
    TimelineThumbnailCache();
    void finish(const QString& path, const std::optional<QImage>& image);

    QCache<QString, QImage> m_cache;
    QSet<QString> m_loading;
    QThreadPool m_pool;
    static std::atomic<int> s_guiThreadDecodes;
};
