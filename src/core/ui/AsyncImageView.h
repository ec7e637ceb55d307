#pragma once

#include "core/ImageUtilities.h"
#include "platform/ui/ImageView.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// An image view that loads a thumbnail of an image file on the thread pool
// and shows it when it is ready. It remembers the last image it loaded (the
// same file again shows at once) and drops the result of a load that a newer
// load or a directly set image has superseded.
class AsyncImageView : public ImageView {
    Q_OBJECT
public:
    // One load, shared between the view and the worker.
    class ImageLoadOperation {
    public:
        bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
        void cancel() { m_cancelled.store(true, std::memory_order_release); }

    private:
        std::atomic<bool> m_cancelled{false};
    };

    using Outcome = ImageUtilities::ThumbnailOutcome;
    // Called on the main thread: true when this load's image is shown, and
    // why not otherwise (found on the worker).
    using Completion = std::function<void(bool shown, Outcome outcome)>;

    explicit AsyncImageView(QWidget* parent = nullptr);
    ~AsyncImageView() override;

    // Shows the thumbnail of an image file. The completion runs once, on the
    // main thread; for the file loaded last it runs before this returns.
    void loadImage(const QString& path, Completion completion = {});

    // How the files are reached (ImageUtilities::anyImageFile unless set).
    void setReadRules(const SafeFile::PathRules& rules) { m_rules = rules; }
    SafeFile::PathRules readRules() const { return m_rules; }

    // Cancels a running load and forgets the remembered image.
    void setImage(const QImage& image) override;

    std::shared_ptr<ImageLoadOperation> imageLoadOperation() const { return m_operation; }
    std::optional<QString> cachedURL() const { return m_cachedURL; }
    QImage cachedImage() const { return m_cachedImage; }

private:
    void cancelRunningLoad();
    void finishLoad(const std::shared_ptr<ImageLoadOperation>& operation, const QString& path,
                    const std::optional<QImage>& image, Outcome outcome, const Completion& completion);

    std::shared_ptr<ImageLoadOperation> m_operation;
    SafeFile::PathRules m_rules = ImageUtilities::anyImageFile;
    std::optional<QString> m_cachedURL;
    QImage m_cachedImage;
};
