#pragma once

#include "platform/ui/PageViewController.h"

#include <QUrl>

#include <optional>

class EntryV3;
class FileWebViewViewController;
class QAction;

// An entry's attachments full screen, one per page, in a navigation stack
// whose bar reads "Attachment 2 of 3". Left/Right (and the bar's arrows) turn
// the pages without wrapping; Close, Escape or Ctrl+W close it. A page's
// viewer is made when the page is first shown.
class EntryAttachmentPageViewController : public PageViewController,
                                          public PageViewControllerDataSource,
                                          public PageViewControllerDelegate {
    Q_OBJECT
public:
    static const QString kStoryboardIdentifier;       // the pager
    static const QString kNavigationIdentifier;       // the navigation stack around it
    static const QString kShowAttachmentsSegue;       // from the entry page

    explicit EntryAttachmentPageViewController(QWidget* parent = nullptr);
    ~EntryAttachmentPageViewController() override;

    // Set by the opener before the view loads.
    QList<QUrl> urls() const { return m_urls; }
    void setUrls(const QList<QUrl>& urls);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // One slot per URL; a viewer once its page has been shown.
    QList<FileWebViewViewController*> fileViewControllers() const;
    // The viewer of a page, made when first asked for; none outside the list.
    FileWebViewViewController* viewerAt(int index);

    // Where the entry's attachments are, in its attachment order; names
    // without a location are left out.
    static QList<QUrl> attachmentUrls(const EntryV3& entry);
    // The entry page's part in preparing the "showAttachments" segue: the
    // destination's first screen must be this pager and an attachment must be
    // selected. True when the pager was configured (the strip then deselects).
    static bool prepare(ViewController* destination, const EntryV3& entry, std::optional<int> selectedItem);

    // Closes the pager (animated).
    void dismissPager();
    // Shows the navigation bar again; it is never hidden by the pager itself.
    void edgePull();

    QAction* closeAction() const { return m_closeAction; }
    QAction* previousAction() const { return m_previousAction; }
    QAction* nextAction() const { return m_nextAction; }

    // PageViewControllerDataSource
    ViewController* viewControllerBefore(PageViewController* pager, ViewController* page) override;
    ViewController* viewControllerAfter(PageViewController* pager, ViewController* page) override;
    // PageViewControllerDelegate
    void didFinishAnimating(PageViewController* pager, bool finished, const QList<ViewController*>& previous,
                            bool completed) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void assign(const QList<QUrl>& urls, int selectedIndex);
    void buildPages();
    int indexOf(ViewController* page) const;
    void updateTitleAndButtons();
    void styleNavigationBar();

    QList<QUrl> m_urls;
    int m_selectedIndex = 0;
    QList<QPointer<FileWebViewViewController>> m_viewers;
    QAction* m_closeAction = nullptr;
    QAction* m_previousAction = nullptr;
    QAction* m_nextAction = nullptr;
};
