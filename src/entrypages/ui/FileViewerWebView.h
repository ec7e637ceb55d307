#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

// The web view of a file viewer and its page, made by the web module. The page
// stays on the one file it was given: any other navigation, in any frame, is
// refused; it opens no windows, what would be a download is cancelled and
// reported, and nothing reaches the network.
class FileViewerWebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The view and its page go together, the page first.
    ~FileViewerWebView() override = default;

    // A view for the viewer, or null with the reason when the module is missing.
    static FileViewerWebView* create(QWidget* parent, QString* reason);

    // The web view widget, a child of the parent given at creation.
    virtual QWidget* view() const = 0;

    // Loads the file as the only address the page may show. The image page
    // gets its script and the copy beside it; anything else neither.
    virtual void showFile(const QUrl& url, bool imagePage) = 0;
    // The address the page may show (without its fragment); empty when none.
    virtual QUrl allowedUrl() const = 0;
    // Stops the load and lets no address through any more.
    virtual void stopShowing() = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    // Runs the script in the page; the answer comes on the main thread.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> answer = {}) = 0;

signals:
    // A load of `url` ended (not when it started).
    void loadEnded(const QUrl& url, bool succeeded, const QString& error);
    // The file would have been downloaded rather than shown.
    void downloadRefused();
};
