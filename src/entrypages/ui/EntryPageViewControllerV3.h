#pragma once

#include "platform/ui/PageViewController.h"
#include "timeline/VCEntryDataSourceDelegate.h"

#include <optional>

class ContextMenuBridge;
class EntryContentViewControllerV3;
class EntryCoverViewControllerV3;
class NavigationController;
class QAction;
class SplitViewController;

// The open journal as a book: the cover, then one entry page per entry of
// the visible list. It keeps no list of its own and follows the open
// journal's selection: turning a page selects that page's entry, and a
// selection made elsewhere turns to its page (no selection: the cover).
class EntryPageViewControllerV3 : public PageViewController,
                                  public PageViewControllerDataSource,
                                  public PageViewControllerDelegate,
                                  public VCEntryDataSourceDelegate,
                                  public VCEntryDataSourceUiDelegate {
    Q_OBJECT
public:
    static const QString kPageCurlIdentifier;            // "EntryPageCurlPVC"
    static const QString kScrollIdentifier;              // "EntryScrollPVC"
    static const QString kPageCurlNavigationIdentifier;  // "EntryPageCurlPVCNVC"
    static const QString kScrollNavigationIdentifier;    // "EntryScrollPVCNVC"
    static const QString kExportIdentifier;              // "PDFDirectExportNVC"

    explicit EntryPageViewControllerV3(TransitionStyle style = TransitionStyle::Scroll, QWidget* parent = nullptr);
    ~EntryPageViewControllerV3() override;

    // From the storyboard, by the page-curl setting.
    static ViewController* instantiatePageViewController();
    static ViewController* instantiateNavigationController();
    // Puts the pager screens into the storyboard.
    static void registerScreens();

    // The one cover of the process, made on first use and kept.
    static EntryCoverViewControllerV3* coverPage();

    QAction* refreshBarButtonItem = nullptr;
    QAction* shareBarButtonItem = nullptr;
    QAction* editBarButtonItem = nullptr;
    // Window-wide, also while typing; the menu bar shows these same actions.
    QAction* nextEntryPageAction = nullptr;
    QAction* previousEntryPageAction = nullptr;
    bool pageViewControllerAnimating = false;
    bool requiresPageRefresh = false;

    std::optional<qint64> entryIndex(qint64 pagePosition) const;
    qint64 pagePosition(std::optional<qint64> index) const;
    qint64 currentPagePosition() const;
    EntryContentViewControllerV3* makeContentPage(qint64 index) const;
    // The shown content page; none on the cover.
    EntryContentViewControllerV3* currentContentPage() const;
    bool isTextBeingEdited() const;

    // Also the window toolbar's "Export...", with the share button.
    Q_INVOKABLE virtual void handleBarButtonItem(QAction* sender);
    virtual void updateNavigationBarVisibility();
    // The split view the pager is the detail of, none when shown alone.
    SplitViewController* enclosingSplitView() const;
    // The window toolbar stands in for the navigation bar.
    bool isInToolbarMode() const;
    virtual ContextMenuBridge makeEditMenu(EntryContentViewControllerV3* page);
    virtual void updateEditButtonMenu();
    virtual void updateBarButtons();

    // PageViewControllerDataSource / Delegate
    ViewController* viewControllerBefore(PageViewController* pager, ViewController* page) override;
    ViewController* viewControllerAfter(PageViewController* pager, ViewController* page) override;
    void didFinishAnimating(PageViewController* pager, bool finished,
                            const QList<ViewController*>& previousViewControllers, bool completed) override;

    // VCEntryDataSourceDelegate
    void entryDataSourceDidClearSelection(VCEntryDataSource& dataSource) override;
    void entryDataSourceDidSelect(VCEntryDataSource& dataSource, const EntryV3::Ptr& entry, qint64 index) override;
    // VCEntryDataSourceUiDelegate
    void entryDataSourceReloadEntries(VCEntryDataSource& dataSource, const std::optional<Rows>& rows) override;
    // A setting only the timeline's rows show leaves the page as it is.
    void entryDataSourceSettingDidChange(VCEntryDataSource& dataSource, SettingsV3::Key key) override;
    // Whether the pages show a setting (the pager or a page reads it).
    static bool showsSetting(SettingsV3::Key key);
    void entryDataSourceSelectionDidChange(VCEntryDataSource& dataSource, const EntryV3::Ptr& entry,
                                           std::optional<qint64> to, std::optional<qint64> from) override;
    void entryDataSourceReselectAt(VCEntryDataSource& dataSource, qint64 index) override;
    void entryDataSourceDidInsert(VCEntryDataSource& dataSource, const EntryV3::Ptr& entry, qint64 index) override;
    void entryDataSourceDidRemove(VCEntryDataSource& dataSource, const EntryV3::Ptr& entry, qint64 index) override;

public slots:
    void goToNextPage();
    void goToPreviousPage();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void goToEntryPage(std::optional<qint64> index, std::optional<qint64> previous);
    void goToPageBeside(int step);
    void refreshVisiblePage();
    void refreshCurrentPage();
    void rebindCurrentPage(qint64 index);
    void exportEntryAsPDF(EntryContentViewControllerV3* page);
    void registerWithModel();
};
