#pragma once

#include "core/ui/MyNavigationController.h"
#include "passcode/DebugFiles.h"
#include "platform/ui/PreviewController.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QMenu>
#include <QTimer>

#include <optional>

class AlertController;
class DebugFileListModel;
class QListView;


// One folder level of the support file browser over Penmoor's own storage:
// the top level lists the storage folders, every other page one folder.
// Click or Return opens (a folder as the next page, a file in the in-app
// preview); the context menu (right click, Menu key, Shift+F10 or a long
// press) previews, edits as text, copies, renames and deletes.
class DebugFileBrowserViewController : public ViewController, public PreviewControllerDataSource {
    Q_OBJECT
public:
    static inline const QString kStoryboard = QStringLiteral("DebugFileBrowserStoryboard");
    static inline const QString kIdentifier = QStringLiteral("fileM");
    static inline const QString kPageIdentifier = QStringLiteral("filePage");
    static inline const QString kEditorIdentifier = QStringLiteral("textEditor");
    static constexpr int kLongPressMs = 500;

    explicit DebugFileBrowserViewController(QWidget* parent = nullptr);

    // The folder listed; none on the top level.
    std::optional<QString> url() const { return m_url; }
    void setUrl(const std::optional<QString>& url) { m_url = url; }
    std::optional<QString> selectedText() const { return m_selectedText; }
    std::optional<QString> selectedURL() const { return m_selectedURL; }
    QList<DebugFiles::Item> contents() const { return m_contents; }

    void loadContents();
    QListView* listView() const { return m_list; }
    // The open context menu, while one is.
    QMenu* contextMenu() const { return m_menu; }
    // Opens the row as a click does; shows the row's menu.
    void openRow(int row);
    void showMenuForRow(int row, const QPoint& globalPosition);
    void renameRow(int row);
    void deleteRow(int row);
    void dismissBrowser();

    int numberOfPreviewItems(PreviewController* controller) override;
    QUrl previewItemAt(PreviewController* controller, int index) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isTopLevel() const { return !m_url.has_value(); }
    std::optional<DebugFiles::Item> itemAt(int row) const;
    void select(int row);
    void preview();
    void editAsText();
    void askForName(int row, bool copying);
    void finishNamed(const QString& path, const QString& name, bool copying);
    void showOutcome(DebugFiles::Outcome outcome);
    void showSimpleAlert(const QString& title, const QString& message);
    void markChanged();

    std::optional<QString> m_url;
    std::optional<QString> m_selectedText;
    std::optional<QString> m_selectedURL;
    QList<DebugFiles::Item> m_contents;
    QList<DebugFiles::Root> m_roots;
    QListView* m_list = nullptr;
    DebugFileListModel* m_model = nullptr;
    QPointer<QMenu> m_menu;
    QTimer m_longPress;
    QPoint m_pressPosition;
};

// The browser's stack ("fileM"): Done, Escape and Ctrl+W close it; when
// anything changed, the open journal is read afresh as it closes.
class DebugFileBrowserNavigationController : public MyNavigationController {
    Q_OBJECT
public:
    explicit DebugFileBrowserNavigationController(ViewController* root = nullptr, QWidget* parent = nullptr);
    void setFilesChanged() { m_filesChanged = true; }
    bool filesChanged() const { return m_filesChanged; }

protected:
    void viewDidDisappear(bool animated) override;

private:
    bool m_filesChanged = false;
};

namespace DebugFileBrowserStoryboard {
// "fileM" with its pages and the text editor, and the segues "nextPage" and "OpenAsTXT".
void registerScreens();
}  // namespace DebugFileBrowserStoryboard
