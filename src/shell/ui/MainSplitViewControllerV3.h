#pragma once

#include "platform/ui/SplitViewController.h"

// The main split view: the timeline ("TimelineNVC") as the primary column and
// the entry pager stack as the secondary, chosen by the page-curl setting when
// the view loads. Collapsing in a narrow window keeps the pager in front only
// while an entry is selected. The window toolbar shows while it is on screen.
class MainSplitViewControllerV3 : public SplitViewController, public SplitViewController::Delegate {
    Q_OBJECT
public:
    explicit MainSplitViewControllerV3(QWidget* parent = nullptr);

    // The entry pager in the secondary column (the top of its stack), none
    // without one.
    ViewController* entryPager() const;

    bool splitViewControllerCollapseSecondaryOntoPrimary(SplitViewController* split, ViewController* secondary,
                                                         ViewController* primary) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};
