#pragma once

#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <optional>

class AlertController;
class QAction;

// The entry text editor: rich text with bold, italic, underline,
// strikethrough and links. Tells the application when editing starts and ends
// by posting a named notification; alerts show over the topmost screen.
// Every format change is one edit of the document (one undo step) and reaches
// the document's contentsChange like typing does.
class MyTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit MyTextView(QWidget* parent = nullptr);

    // Whether the view may take the keyboard focus; nothing changes it.
    bool firstResponderAllowed = true;
    // Posted (no object, no user information) after focus came or went.
    std::optional<QString> notifyTargetNotificationOnFirstResponderUpdate;
    // Runs after every successful link change from the context menu.
    std::function<void()> hyperlinkHandler;

    // Focus: the responder calls of the view. True when the view has (or, for
    // resigning, no longer has) the focus.
    bool isFirstResponder() const;
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // The dialogs; the completion runs after a successful change.
    void manageHyperlinks(std::function<void()> completion = {});
    void insertHyperlink(std::function<void()> completion = {});
    void modifyHyperlink(std::function<void()> completion = {});
    void removeHyperlinks(std::function<void()> completion = {});
    void toggleStrikethrough();
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();

    // Opens a link as the user asked: web and mail links at once, other
    // links after "Open Link?", program files never.
    void openLink(const QUrl& url);
    // What opens a URL on the desktop; tests replace it.
    static void setUrlOpener(std::function<bool(const QUrl&)> opener);

    // The actions of the context menu (also reachable by their shortcuts).
    QAction* boldAction() const { return m_bold; }
    QAction* italicAction() const { return m_italic; }
    QAction* underlineAction() const { return m_underline; }
    QAction* strikethroughAction() const { return m_strikethrough; }
    QAction* hyperlinkAction() const { return m_hyperlink; }
    // The context menu as the user gets it at this moment.
    QMenu* makeContextMenu(const QPoint& position);

signals:
    // A link of the text is being opened (tests watch this).
    void linkOpenRequested(const QUrl& url);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct LinkRun {
        int start = 0;
        int end = 0;
        QString href;
    };
    QList<LinkRun> linkRuns(int start, int end) const;
    // Changes the character format of every fragment between the positions
    // (inside an open edit block of the cursor).
    void modifyFormats(QTextCursor& cursor, int start, int end, const std::function<void(QTextCharFormat&)>& change);
    void applyLink(int start, int end, const QUrl& url, const std::function<void()>& completion);
    void removeLinks(int start, int end, const std::function<void()>& completion);
    void showLinkAlert(const QString& title, const QString& message, const QString& fieldText, bool modifying,
                       int start, int end, std::function<void()> completion);
    void showAlert(AlertController* alert);
    void postFirstResponderUpdate();
    void selectRange(int start, int end);
    // At the end of a link the next typed character starts plain text.
    void endLinkAtCaret();

    // Reading mode is the view without the keyboard. A click on a link there
    // opens it and gives the keyboard back to where it was.
    QPointer<QWidget> m_focusBeforeClick;
    bool m_focusedByThisPress = false;
    bool m_pressFocused = false;
    QString m_readingLinkPress;

    QAction* m_bold = nullptr;
    QAction* m_italic = nullptr;
    QAction* m_underline = nullptr;
    QAction* m_strikethrough = nullptr;
    QAction* m_hyperlink = nullptr;
};
