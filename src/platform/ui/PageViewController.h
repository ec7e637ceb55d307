#pragma once

#include "platform/ui/ViewController.h"

#include <functional>

class PageViewController;
class PageTransitionView;
class QStackedWidget;

// Where the pages before and after a page come from. The data source owns
// nothing here: it hands out pages it keeps (or makes) itself.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual ViewController* viewControllerBefore(PageViewController* pager, ViewController* page) = 0;
    virtual ViewController* viewControllerAfter(PageViewController* pager, ViewController* page) = 0;
};

// Told when a turn the user asked for (turnToNextPage / turnToPreviousPage)
// has ended. completed is false when the turn was given up, for instance cut
// short by another turn; the pages shown are then the pager's to say.
class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void didFinishAnimating(PageViewController* pager, bool finished,
                                    const QList<ViewController*>& previousViewControllers, bool completed) = 0;
};

// Shows one page (a ViewController) at a time and turns to another one, with
// a slide ("scroll") or a fold ("page curl") drawn from snapshots of both.
//
// A turn: the incoming page gets viewWillAppear before its snapshot is taken,
// the outgoing one viewWillDisappear at the start; at the end the incoming
// page is shown, both get their did-hooks and the outgoing page is let go of
// (deleted unless it does not delete on removal). A pager that is not on
// screen turns at once. A new turn while one is running first ends the
// running one (its completion gets false); a size change ends it at its end
// page (its completion gets true).
class PageViewController : public ViewController {
    Q_OBJECT
public:
    enum class TransitionStyle { Scroll, PageCurl };
    enum class NavigationOrientation { Horizontal, Vertical };
    enum class NavigationDirection { Forward, Reverse };

    static constexpr int kScrollDurationMs = 300;
    static constexpr int kPageCurlDurationMs = 400;

    explicit PageViewController(TransitionStyle style = TransitionStyle::Scroll,
                                NavigationOrientation orientation = NavigationOrientation::Horizontal,
                                QWidget* parent = nullptr);
    ~PageViewController() override;

    TransitionStyle transitionStyle() const { return m_style; }
    NavigationOrientation navigationOrientation() const { return m_orientation; }

    PageViewControllerDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(PageViewControllerDataSource* dataSource) { m_dataSource = dataSource; }
    PageViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PageViewControllerDelegate* delegate) { m_delegate = delegate; }

    // The page shown (a list of at most one, as pages come one at a time).
    QList<ViewController*> viewControllers() const;
    // Shows the page; with none, shows nothing. The completion gets true once
    // the turn has run to its end, false when it was cut short.
    void setViewControllers(const QList<ViewController*>& controllers, NavigationDirection direction,
                            bool animated, std::function<void(bool finished)> completion = {});
    bool isTurning() const { return m_turn != nullptr; }

    // A turn as the user makes it (keys, buttons, wheel): the data source's
    // neighbour, animated, and the delegate told when it ends. False when
    // there is no page that way.
    bool turnToNextPage();
    bool turnToPreviousPage();

protected:
    QList<ViewController*> childViewControllersForAppearance() const override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Turn;

    bool turnByUser(NavigationDirection direction);
    void finishTurn(bool finished);
    void showAtOnce(ViewController* from, ViewController* to);
    QPixmap snapshot(QWidget* page) const;
    void addPage(ViewController* page);
    void releasePage(ViewController* page);
    bool isOnScreen() const;

    TransitionStyle m_style;
    NavigationOrientation m_orientation;
    PageViewControllerDataSource* m_dataSource = nullptr;
    PageViewControllerDelegate* m_delegate = nullptr;
    QStackedWidget* m_pages = nullptr;
    PageTransitionView* m_transitionView = nullptr;
    QPointer<ViewController> m_current;
    Turn* m_turn = nullptr;
};
