/*
 * Declares the object that holds a web view and its page together and hands the widget out through
 * view().
 */
#pragma once

#include "entrypages/ui/FileViewerWebView.h"

#include <QPointer>

class FileViewerWebPage;
class QWebEngineView;

// A file viewer's web view on Qt WebEngine, with its FileViewerWebPage.
class FileViewerWebEngineView : public FileViewerWebView {
    Q_OBJECT
public:
    explicit FileViewerWebEngineView(QWidget* parent);
    ~FileViewerWebEngineView() override;

    QWidget* view() const override;
    FileViewerWebPage* page() const { return m_page; }

    void showFile(const QUrl& url, bool imagePage) override;
    QUrl allowedUrl() const override;
    void stopShowing() override;
    void reload() override;
    QUrl url() const override;
    void setBackgroundColor(const QColor& color) override;
    void runScript(const QString& script, std::function<void(const QVariant&)> answer = {}) override;

private:
    // Turns null when the parent widget deletes the view first.
    QPointer<QWebEngineView> m_view;
    // Made without a parent and deleted in the destructor.
    FileViewerWebPage* m_page = nullptr;
};
