#pragma once

#include "core/ui/ContextMenuBridge.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/ViewController.h"
#include "shell/OpenEntryEditors.h"
#include "timeline/ui/EntryPreviewTarget.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class AlertController;
class EntryAttachmentStripView;
class MyTextView;
class QLabel;
class QMenu;
class QMimeData;
class QTimer;
class QVBoxLayout;

// One page of the entry pager: the header (date with weather and mood, and
// the time-zone note), the entry's text in a MyTextView, and under it the info
// and status lines and the place of the attachment strip. Typing is saved 1 s
// after the last change, and at once before anything could show another text
// (a reload, the page going away, a theme change, the application going
// inactive or quitting).
class EntryContentViewControllerV3 : public ViewController, public EntryPreviewTarget, public OpenEntryEditors::Editor {
    Q_OBJECT
public:
    // Posted when the text starts or stops being edited.
    static const QString navBarStateNotification;  // "ZRPNEntryPageNavBarStateUpdate"

    explicit EntryContentViewControllerV3(QWidget* parent = nullptr);
    ~EntryContentViewControllerV3() override;

    EntryV3::Ptr refEntry;
    std::optional<qint64> refIndex;
    bool refReadonlyMode = false;

    // The timeline's context-menu preview: the entry, read-only.
    void showEntryForPreview(const EntryV3::Ptr& entry, qint64 index) override;

    bool available() const { return m_available; }
    // The text of a new entry takes the keyboard, now and after this turn
    // (a page that can be edited and is on screen).
    void takeKeyboardForNewEntry();
    bool autosaveFailed() const { return m_autosaveFailed; }

    QLabel* topTextLabel() const { return m_topTextLabel; }
    QLabel* topSubtextLabel() const { return m_topSubtextLabel; }
    QWidget* topLabelsContainer() const { return m_topLabelsContainer; }
    MyTextView* contentTextView() const { return m_textView; }
    QWidget* bottomContainer() const { return m_bottomContainer; }
    // Where the attachment strip goes (empty until the strip exists).
    QVBoxLayout* attachmentStripSlot() const { return m_attachmentSlot; }
    QLabel* bottomLeftInfoLabel() const { return m_infoLabel; }
    QLabel* bottomRightStatusLabel() const { return m_statusLabel; }
    QTimer* autosaveTimer() const { return m_autosaveTimer; }
    QTimer* periodicPendingUpdateTimer() const { return m_pendingUpdateTimer; }
    // The widest the text column gets (from the content width setting).
    int contentMaxWidth() const;
    // Words of the text, counted per paragraph.
    int wordCount() const;

    virtual void reloadUI();
    virtual void updateHeader();
    virtual void updateStatusLabel();
    virtual void updateContentWidth();
    virtual void updateInsetsAndAttachmentFade();

    // A pending autosave runs now: the timer stops, the editor's text goes
    // into the entry and the save is queued.
    void flushPendingAutosave();

    // What another writer asks of the page (main thread).
    EntryV3::Ptr editedEntry() const override;
    bool hasUnsavedWords() const override;
    void entryChangedElsewhere() override;
    void handTypedWordsToEntry() override;
    void entrySavedElsewhere() override;

    // ---- Attachment strip (EntryContentViewControllerV3Attachments.cpp)

    // Asks for files to add and answers with their paths (none when cancelled).
    using FileChooser = std::function<void(QWidget* parent, std::function<void(const QStringList& paths)> chosen)>;
    // Replaces the file dialog (an empty chooser brings the dialog back).
    static void setFileChooser(FileChooser chooser);
    static const QString fileDialogFilter;

    EntryAttachmentStripView* attachmentsCollectionView() const { return m_attachmentStrip; }
    // Small cells and a collapsed strip: a window under 700 px tall.
    bool attachmentsLayoutCompact() const;
    // Shows the entry's attachments in their order (with the add cell when the
    // entry can change).
    void reloadAttachments();
    // Tab: the page (its text), the attachment cells, the tags, the status.
    void orderTabStops();
    void openAttachment(int index);
    void showRearrangeHint();
    bool removeAttachment(int index);
    // "Open", and on an entry that can change "Rearrange" and "Delete".
    ContextMenuBridge attachmentMenu(int index);
    QMenu* showAttachmentMenu(int index, const QPoint& globalPosition);
    AlertController* makeAddAttachmentSheet(QWidget* sourceView);
    void presentFilePicker();
    // Copies the files into the entry off the main thread, then shows and saves them.
    // Picked or dropped files are copied as they are (a link the user chose is
    // followed); another entry's attachments come with sourceRules, by which
    // a link or FIFO put there is refused unread.
    void importAttachments(const QList<QUrl>& urls,
                           const std::optional<SafeFile::PathRules>& sourceRules = std::nullopt);
    // What a drag of the attachment carries; none when it cannot be dragged.
    QMimeData* attachmentDragData(int index) const;
    Qt::DropAction attachmentDropAction(const QMimeData* data) const;
    void performAttachmentDrop(const QMimeData* data, int gap);

public slots:
    void toggleTextEditing();
    void showMetadataEditor();
    void refresh();
    void dismissKeyboard();
    void autosave();

signals:
    // An autosave finished (after its result was shown).
    void autosaveFinished(bool success);
    // An import or drop finished and the strip shows its result.
    void attachmentImportFinished(int stored);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override;
    void viewWillTransitionToSize(const QSize& size) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class FadeOverlay;

    void buildView();
    void showText(const AttributedString& text);
    void textDidChange(int position, int removed, int added);
    void countWordsAfterChange(int position, int added);
    // Brings the changed range into editor form (the whole text when the range breaks it).
    void applyEditorForm(int start, int end);
    void queueSave(const EntryV3::Ptr& entry);
    void saveSynchronously();
    // The typed words into the entry, unsaved; whether there were any to give.
    bool giveTypedWordsToEntry();
    void updateUIForEntriesWithPendingUpdates();
    void keyboardRectangleChanged();
    void updateLinkHighlights();
    double editingFontSize() const;
    QColor labelColor() const;
    void updateTextPalette();
    // The editor's text with its colours as shown.
    AttributedString documentText() const;
    bool documentShowsEntryText() const;
    std::optional<QString> closeGuardReason();

    void buildAttachmentStrip();
    void startAttachmentDrag(int index);
    // The page's autosave after a change of the attachment list or order.
    void saveAttachmentChange(const EntryV3::Ptr& entry);
    // From a worker: the import's result goes to the page on the main thread.
    static void handBackImport(const QPointer<EntryContentViewControllerV3>& page, const EntryV3::Ptr& entry,
                               const QStringList& stored, const QStringList& failed, std::optional<int> gap);
    void finishAttachmentImport(const EntryV3::Ptr& entry, const QStringList& stored, const QStringList& failed,
                                std::optional<int> gap);
    void showAttachmentNotAdded(const QStringList& names);
    std::optional<QString> entryFolderPath() const;

    bool m_available = false;
    bool m_autosaveFailed = false;
    QTimer* m_pendingUpdateTimer = nullptr;
    QTimer* m_autosaveTimer = nullptr;

    QWidget* m_column = nullptr;
    QWidget* m_topLabelsContainer = nullptr;
    QLabel* m_topTextLabel = nullptr;
    QLabel* m_topSubtextLabel = nullptr;
    MyTextView* m_textView = nullptr;
    QWidget* m_bottomContainer = nullptr;
    QVBoxLayout* m_attachmentSlot = nullptr;
    QLabel* m_infoLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    FadeOverlay* m_fade = nullptr;
    EntryAttachmentStripView* m_attachmentStrip = nullptr;
    // The attachment the "showAttachments" segue opens.
    std::optional<int> m_selectedAttachment;

    // The entry whose text the editor holds, and whether it changed since it
    // last went into that entry.
    EntryV3::Ptr m_shownEntry;
    bool m_textDirty = false;
    bool m_keyboardWhenShown = false;
    bool m_settingContent = false;
    bool m_applyingForm = false;
    quint64 m_saveGeneration = 0;
    // Saves queued and not finished yet.
    int m_savesInFlight = 0;
    // The sum of the paragraphs' word counts (-1: to be summed) and the
    // number of paragraphs it was summed over.
    mutable int m_wordTotal = -1;
    mutable int m_countedBlocks = 0;
};
