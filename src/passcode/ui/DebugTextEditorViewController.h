#pragma once

#include "platform/ui/ViewController.h"

#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;

// Edits one of Penmoor's raw files as plain text. A file that is not UTF-8,
// or whose text the editor could not give back exactly, opens read-only, so
// it is never rewritten with anything but what the user typed. Save (Ctrl+S)
// keeps the editor open; Escape leaves without saving.
class DebugTextEditorViewController : public ViewController {
    Q_OBJECT
public:
    explicit DebugTextEditorViewController(QWidget* parent = nullptr);

    std::optional<QString> url() const { return m_url; }
    void setUrl(const std::optional<QString>& url) { m_url = url; }
    // UTF-8 when the file decoded as UTF-8; none in the read-only view.
    bool hasEncoding() const { return m_utf8; }

    QPlainTextEdit* textView() const { return m_textView; }
    QLabel* notice() const { return m_notice; }
    QAction* saveAction() const { return m_saveAction; }
    void save();
    void cancel();

signals:
    // A file under the diary was rewritten.
    void saved(const QString& path);

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void showAlert(const QString& title, const std::optional<QString>& message, bool leaveAfter);

    std::optional<QString> m_url;
    bool m_utf8 = false;
    bool m_loadFailed = false;
    std::optional<QString> m_loadFailure;
    QPlainTextEdit* m_textView = nullptr;
    QLabel* m_notice = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_cancelAction = nullptr;
};
