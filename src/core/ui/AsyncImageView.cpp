/*
 * Loads thumbnails on a pool of worker threads and hands each result back to the main thread,
 * where finishLoad shows it. Each load has its own ImageLoadOperation, a cancel flag shared by
 * view and worker; a newer load, a directly set image or the view's destruction raises it. The
 * view's members are touched on the main thread only, and the worker gets copies of what it needs.
 */
#include "core/ui/AsyncImageView.h"

#include "core/ImageUtilities.h"
#include "platform/BackgroundThread.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace {

// Thumbnails decode on threads of their own, away from the global pool.
QThreadPool& thumbnailPool() {
    // Half the cores: the main thread keeps one to paint on while they work.
    static QThreadPool* pool =
        BackgroundThread::newPool(QStringLiteral("Thumbnails"), std::max(2, QThread::idealThreadCount() / 2));
    // One pool serves all views and is made on first use: eight cores give four threads, and two
    // cores still give two.
    return *pool;
}

}  // namespace

AsyncImageView::AsyncImageView(QWidget* parent) : ImageView(parent) {}

AsyncImageView::~AsyncImageView() { cancelRunningLoad(); }

// Only raises the flag; a decode under way runs on and its result is dropped. The worker holds its
// own reference, so letting go of the operation here is fine.
void AsyncImageView::cancelRunningLoad() {
    if (m_operation) m_operation->cancel();
    m_operation.reset();
}

// The loading code calls ImageView::setImage directly, because this override would cancel the load
// and forget the remembered image.
void AsyncImageView::setImage(const QImage& image) {
    cancelRunningLoad();
    m_cachedURL.reset();
    m_cachedImage = QImage();
    ImageView::setImage(image);
}

void AsyncImageView::loadImage(const QString& path, Completion completion) {
    // Comes before the look at the remembered image, or an older load could finish later and
    // replace it.
    cancelRunningLoad();
    if (!m_cachedImage.isNull() && m_cachedURL == path) {
        ImageView::setImage(m_cachedImage);
        if (completion) completion(true, Outcome::shown);
        return;
    }
    // Forgotten before the new load starts, so after a failed load the same path is read again.
    m_cachedURL.reset();
    m_cachedImage = QImage();
    auto operation = std::make_shared<ImageLoadOperation>();
    m_operation = operation;

    QPointer<AsyncImageView> view(this);
    thumbnailPool().start(
        [view, operation, path, rules = m_rules, completion = std::move(completion)]() mutable {
            BackgroundThread::yieldToForeground();
            std::optional<QImage> image;
            Outcome outcome = Outcome::cancelled;
            // A load superseded while it waited for a thread reads nothing.
            if (!operation->isCancelled()) {
                ImageUtilities::ThumbnailResult result = ImageUtilities::thumbnailOfFileWithOutcome(path, rules);
                image = std::move(result.image);
                outcome = result.outcome;
            }
            // Decoded into the format the screen paints fastest.
            if (image) *image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Catches a cancel that came during decoding. One can still arrive before the queued
            // call runs, so finishLoad checks again.
            if (operation->isCancelled()) {
                image.reset();
                outcome = Outcome::cancelled;
            }
            // Sent to the application and not to the view, so the completion is still called, with
            // cancelled, when the view is gone.
            QMetaObject::invokeMethod(
                qApp,
                [view, operation, path, image = std::move(image), outcome, completion = std::move(completion)] {
                    if (view) {
                        view->finishLoad(operation, path, image, outcome, completion);
                    } else if (completion) {
                        completion(false, Outcome::cancelled);
                    }
                },
                Qt::QueuedConnection);
        },
        QThread::HighestPriority);
}

void AsyncImageView::finishLoad(const std::shared_ptr<ImageLoadOperation>& operation, const QString& path,
                                const std::optional<QImage>& image, Outcome outcome,
                                const Completion& completion) {
    if (image && !operation->isCancelled()) {
        m_cachedURL = path;
        m_cachedImage = *image;
        ImageView::setImage(*image);
        if (completion) completion(true, Outcome::shown);
        return;
    }
    // Called before the check below: a completion that starts another load or sets an image
    // cancels this operation, and the new content is then not cleared.
    if (completion) completion(false, operation->isCancelled() ? Outcome::cancelled : outcome);
    // A load that was superseded leaves alone what the newer load or image shows.
    if (!operation->isCancelled()) ImageView::setImage(QImage());
}
