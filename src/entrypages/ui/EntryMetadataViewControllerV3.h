#pragma once

#include "core/ui/ContextMenuBridge.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/ViewController.h"

#include <QModelIndex>
#include <QStringList>

#include <functional>
#include <optional>

class AlertController;
class EntryMetadataCollectionView;
class QAction;
class QDateTimeEdit;
class QLabel;
class QMimeData;
class QPushButton;
class QScrollArea;

// The sheet on which the user edits an entry's mood, weather, tags and date.
// Every change goes into the entry at once and is saved, then onUpdateHandler
// runs so the entry page and the timeline show it; closing saves nothing more.
// Mood and weather are chosen from fixed emoji lists ("🚫" stores none);
// "Auto-Select" detects the mood from the text or takes the weather last
// stored by the weather service. Tags are added, renamed, removed and
// rearranged by dragging within the entry. The date is edited as it reads in
// the entry's own time zone.
class EntryMetadataViewControllerV3 : public ViewController {
    Q_OBJECT
public:
    static const QString kStoryboardIdentifier;     // "EntryMetadataViewController"
    static const QString kNavigationIdentifier;     // its navigation stack, the segue's destination
    static const QString kShowMetadataEditorSegue;  // "showMetadataEditor"
    static const QSize kInitialContentSize;         // 400 × 800

    explicit EntryMetadataViewControllerV3(QWidget* parent = nullptr);
    ~EntryMetadataViewControllerV3() override;

    EntryV3::Ptr refEntry;
    std::function<void()> onUpdateHandler;
    QStringList moodList;
    QStringList weatherList;

    QScrollArea* mainScrollView() const { return m_scrollView; }
    EntryMetadataCollectionView* moodCollectionView() const { return m_moodView; }
    EntryMetadataCollectionView* weatherCollectionView() const { return m_weatherView; }
    EntryMetadataCollectionView* tagCollectionView() const { return m_tagView; }
    QDateTimeEdit* datePicker() const { return m_datePicker; }
    QPushButton* autoSelectMoodButton() const { return m_autoMoodButton; }
    QPushButton* autoSelectWeatherButton() const { return m_autoWeatherButton; }
    QAction* closeAction() const { return m_closeAction; }

    virtual void updateAutoSelectButtons();
    virtual void refreshUI(bool animated);
    // Saves a changed entry, then runs the update handler. A failed save
    // shows "Save Failed"; the entry keeps its change for the next save.
    virtual void saveAndNotify();
    virtual void autoSelect(QObject* sender);

    // Tag editing; each saves and notifies, then updates the tag collection.
    void addTag(const QString& text);
    void renameTag(const QString& tag, const QString& to);
    void removeTag(const QString& tag);
    void moveTag(const QString& tag, int destination);
    // "Rename", "Rearrange", "Remove" for the tag at that item; none for the
    // add item, "???" and the other collections.
    std::optional<ContextMenuBridge> tagContextMenu(int row);

    // The entry's folder, as tag drags carry it; none without journal or id.
    std::optional<QString> entryPath() const;
    // A drag of a tag of this very entry (any other is refused).
    bool acceptsTagDrop(const QMimeData& data) const;
    void dropTag(const QMimeData& data, int destination);

public slots:
    // Dismisses the sheet; saves nothing (every change is saved already).
    void closeEditor();
    void tapAutoSelect();
    void onDateChange();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    bool entryIsAvailable() const;
    void buildView();
    void choose(EntryMetadataCollectionView* view, const QModelIndex& index);
    void chooseTag(int row);
    void showTagMenu(const QModelIndex& index, const QPoint& globalPosition);
    // The alert with one text field; the button passes the field's text on.
    void presentTagAlert(const QString& title, const QString& text, const QString& buttonTitle,
                         std::function<void(const QString&)> done);
    void presentMessage(const QString& title, const QString& message);
    // Presents the alert; once it is gone the keyboard goes back to the
    // control of the sheet that had it.
    void presentAlert(AlertController* alert);
    void reloadTags();
    QMimeData* makeTagDrag(int row) const;
    void showDate();
    void fitSheetToContent();

    QScrollArea* m_scrollView = nullptr;
    QWidget* m_content = nullptr;
    EntryMetadataCollectionView* m_moodView = nullptr;
    EntryMetadataCollectionView* m_weatherView = nullptr;
    EntryMetadataCollectionView* m_tagView = nullptr;
    QDateTimeEdit* m_datePicker = nullptr;
    QPushButton* m_autoMoodButton = nullptr;
    QPushButton* m_autoWeatherButton = nullptr;
    QAction* m_closeAction = nullptr;
};
