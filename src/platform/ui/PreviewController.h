#pragma once

#include "platform/ui/NavigationController.h"

#include <QUrl>

class PreviewController;
class QAction;

// The items a preview shows (local files).
class PreviewControllerDataSource {
public:
    virtual ~PreviewControllerDataSource() = default;
    virtual int numberOfPreviewItems(PreviewController* controller) = 0;
    virtual QUrl previewItemAt(PreviewController* controller, int index) = 0;
};

class PreviewControllerDelegate {
public:
    virtual ~PreviewControllerDelegate() = default;
    // The preview was closed; once per close.
    virtual void previewControllerDidDismiss(PreviewController* controller) = 0;
};

// An in-app preview of one file, in its own navigation bar with the file's
// name and Close (Escape, Ctrl+W): an image, a PDF document, text (read-only,
// UTF-8, the first 4 MB) or "No preview available" with the name and size.
// Files are only read: nothing is ever handed to another program.
class PreviewController : public NavigationController {
    Q_OBJECT
public:
    enum class ContentKind { None, Image, Pdf, Text, Unavailable };

    static constexpr qint64 kTextLimit = 4 * 1024 * 1024;

    explicit PreviewController(QWidget* parent = nullptr);
    ~PreviewController() override;

    PreviewControllerDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(PreviewControllerDataSource* dataSource) { m_dataSource = dataSource; }
    PreviewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PreviewControllerDelegate* delegate) { m_delegate = delegate; }

    int currentPreviewItemIndex() const { return m_currentIndex; }
    void setCurrentPreviewItemIndex(int index);
    // Asks the data source again and shows the current item.
    void reloadData();

    ContentKind contentKind() const { return m_kind; }
    // The widget showing the item (ImageView, the PDF module's QPdfView, QPlainTextEdit or the notice).
    QWidget* contentView() const { return m_contentView; }
    QAction* closeAction() const { return m_closeAction; }

    // Dismisses the preview, then tells the delegate.
    void close();

    // How a file would be shown, judged by its content.
    static ContentKind kindOfFile(const QString& path);

protected:
    void viewWillAppear(bool animated) override;
    void dismissRequestedByUser() override;

private:
    void show(const QUrl& item);
    void clearContent();

    PreviewControllerDataSource* m_dataSource = nullptr;
    PreviewControllerDelegate* m_delegate = nullptr;
    int m_currentIndex = 0;
    ContentKind m_kind = ContentKind::None;
    ViewController* m_page = nullptr;
    QWidget* m_contentView = nullptr;
    // Why PDF files get the notice: the PDF module could not be loaded.
    QString m_unavailableReason;
    QAction* m_closeAction = nullptr;
    bool m_closing = false;
};
