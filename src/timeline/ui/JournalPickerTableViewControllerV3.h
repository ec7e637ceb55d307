#pragma once

#include "core/ui/ContextMenuBridge.h"
#include "core/ui/MyStaticTableViewController.h"
#include "entrystore/EntryV3.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AlertController;
class QAction;
class QMenu;
class QProgressBar;

// The screen on which the user chooses the journal to open, the root of the
// "JournalPickerNVC" stack. It lists the journals of the active storage root
// with their entry counts and, in a second section, the journals of the other
// root that hold entries. Normal mode opens a journal and offers rename,
// merge, delete and the preferred journal per row; merge mode picks the
// journal to merge into; transfer mode picks the journal an entry moves to.
//
// Listing and counting run on the thread pool: the names show first, each
// count as it arrives ("(…)" until then), and a reload drops the answers of
// the one before. Merge, delete and migration also run there, with the
// table and buttons disabled meanwhile. Everything else is on the main thread.
class JournalPickerTableViewControllerV3 : public MyStaticTableViewController {
    Q_OBJECT
public:
    static const QString storyboardIdentifier;  // "JournalPicker", the stack's root

    explicit JournalPickerTableViewControllerV3(QWidget* parent = nullptr);
    ~JournalPickerTableViewControllerV3() override;

    // The picker inside a destination of a segue to "JournalPickerNVC" (or the
    // picker itself); none for anything else.
    static JournalPickerTableViewControllerV3* of(ViewController* destination);

    // ---- State (main thread)
    std::optional<QString> storageURL;           // the active root at the last list load
    QStringList journals;                        // journals of the active root, listing order
    QList<std::optional<int>> journalEntryCounts;  // same index; none while still counting
    std::optional<QString> altStorageURL;        // the other root, when there is one
    QStringList altStorageJournals;              // its journals that hold entries
    QList<int> altStorageJournalEntryCounts;     // same index

    std::optional<int> mergeReferenceIndex() const { return m_mergeReferenceIndex; }
    void setMergeReferenceIndex(std::optional<int> index);
    bool mergeMode() const { return m_mergeMode; }
    void setMergeMode(bool on);

    // Set by the opener before the picker is shown, then transferMode = true.
    EntryV3::Ptr transferEntryReference;
    // Runs once, after the picker has closed at the end of transfer mode.
    std::function<void()> transferCompletionCallback;
    bool transferMode() const { return m_transferMode; }
    void setTransferMode(bool on);

    QAction* settingsBarButtonItem() const { return m_settingsItem; }
    QAction* cancelBarButtonItem() const { return m_cancelItem; }
    QAction* addBarButtonItem() const { return m_addItem; }
    QProgressBar* progressBar() const { return m_progress; }
    // The last row menu opened (until it closes).
    QMenu* contextMenu() const;

    // Names or counts still on their way, or a merge, deletion or migration running.
    bool isCounting() const { return m_namesPending || m_countsPending > 0 || m_altPending; }
    bool isBusy() const { return m_busy; }
    bool isMigrating() const { return m_migrating; }

    // ---- Operations
    virtual void cancelAndDismiss();
    virtual void reloadJournalList();
    virtual void loadJournalLists();
    virtual void addJournalTapped();
    virtual void promptRenameJournal(const QString& name);
    // The actions of a row (open, rename, merge, delete, preferred); none for
    // rows of the inactive section and in merge or transfer mode.
    virtual std::optional<ContextMenuBridge> contextMenuBridge(const IndexPath& indexPath);

    void settingsTapped();
    void endMerge();
    void endTransfer();

    // Tests hold the counting here: runs on the pool after the names were
    // handed over and before the first count. None: no hook.
    static void setCountHook(std::function<void()> hook);

    // ---- Table
    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForHeader(const TableView* tableView, int section) const override;
    QString titleForFooter(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;
    void contextMenuRequested(TableView* tableView, const IndexPath& indexPath, const QPoint& globalPos) override;
    void accessoryButtonTapped(TableView* tableView, const IndexPath& indexPath) override;
    bool canDeleteRow(const TableView* tableView, const IndexPath& indexPath) const override;
    void commitDeleteRow(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listing;
    void namesArrived(quint64 generation, const Listing& listing);
    void countArrived(quint64 generation, int index, const QString& name, int count);
    void otherRootArrived(quint64 generation, const QString& root, const QStringList& names, const QList<int>& counts);
    void whenNamesArrive(std::function<void()> action);
    void listsMayBeComplete();

    // The journal index a displayed row of section 0 stands for.
    int hiddenJournalIndex() const;
    int journalIndexForRow(int row) const;
    std::optional<int> rowForJournalIndex(int index) const;
    void configureCell(TableViewCell* cell, const IndexPath& indexPath);
    QString countText(const std::optional<int>& count) const;
    // "1 entry inside", "2 entries inside": what a screen reader and the info sheet say.
    static QString entriesInsideText(int count);

    void openJournal(const QString& name);
    void inactiveJournalSelected(const QString& name);
    void togglePreferred(const QString& name);
    void enterMerge(const QString& name);
    void mergeSelected(int row);
    void performMerge(const QString& source, const QString& target);
    void confirmDelete(const QString& name);
    void performDelete(const QString& name);
    void migrate(const QString& name);
    void checkTransferEntry();
    void transferSelected(int row);
    void finishTransfer();

    // A prompt for a journal name; onName gets the text as typed. The field
    // starts with `typed`.
    AlertController* makeNamePrompt(const QString& title, const QString& message, const QString& actionTitle,
                                    std::function<void(const QString& typed)> onName, const QString& typed);
    // The prompts again with the refused text and why it was refused.
    void promptAddJournal(const QString& typed, const QString& refusal);
    void promptRenameJournal(const QString& name, const QString& typed, const QString& refusal);
    void presentAlert(AlertController* alert, std::function<void()> completion = {});
    void showError(const QString& title, const QString& message);
    // Closes the stack this picker is in, then runs the continuation.
    void dismissPicker(std::function<void()> then);
    void setBusy(bool busy);
    void modeChanged();
    void updateBarItems();
    void updateProgress();
    void postScreenChanged();
    void focusFirstRow();

    QAction* m_settingsItem = nullptr;
    QAction* m_cancelItem = nullptr;
    QAction* m_addItem = nullptr;
    QProgressBar* m_progress = nullptr;
    QPointer<QMenu> m_contextMenu;

    std::optional<int> m_mergeReferenceIndex;
    bool m_mergeMode = false;
    bool m_transferMode = false;
    bool m_busy = false;
    bool m_migrating = false;
    bool m_activeIsCloud = false;
    bool m_closing = false;

    quint64 m_generation = 0;
    bool m_namesPending = false;
    int m_countsPending = 0;
    bool m_altPending = false;
    QList<std::function<void()>> m_afterNames;
    QHash<QString, QList<std::function<void()>>> m_afterCount;
    std::optional<QString> m_flashAfterLoad;
    bool m_focusPending = true;
};
