#pragma once

#include "platform/ui/PreviewController.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <QPointer>

class ViewController;

// Previews one file in the in-app preview and tells its owner when the
// preview was closed. The owner keeps it alive until then.
class QuickLookPreviewer : public QObject, public PreviewControllerDataSource, public PreviewControllerDelegate {
    Q_OBJECT
public:
    explicit QuickLookPreviewer(const QUrl& url, QObject* parent = nullptr);
    ~QuickLookPreviewer() override;

    PreviewController* controller() const { return m_controller; }
    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    std::function<void()> dismissHandler() const { return m_dismissHandler; }
    void setDismissHandler(std::function<void()> handler) { m_dismissHandler = std::move(handler); }

    // Presents the preview over the screen, animated.
    void present(ViewController* over);

    // PreviewControllerDataSource: always the one file.
    int numberOfPreviewItems(PreviewController* controller) override;
    QUrl previewItemAt(PreviewController* controller, int index) override;
    // PreviewControllerDelegate
    void previewControllerDidDismiss(PreviewController* controller) override;

private:
    QPointer<PreviewController> m_controller;
    QUrl m_url;
    std::function<void()> m_dismissHandler;
};
