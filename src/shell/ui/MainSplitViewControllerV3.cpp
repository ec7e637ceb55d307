/*
 * Fills the two columns of a split view when it loads, and acts as its own delegate to decide what
 * a narrow window shows. The screens come from the storyboard by identifier, and a column whose
 * screen cannot be made is logged and left unset while the other is still tried. The toolbar
 * follows the appear and disappear calls.
 */
#include "shell/ui/MainSplitViewControllerV3.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"

namespace {

ViewController* instantiateColumn(const QString& identifier) {
    ViewController* column = Storyboard(ShellStoryboard::name).instantiateViewController(identifier);
    if (!column) {
        qWarning("The split view has no \"%s\" screen; its column stays empty.", qUtf8Printable(identifier));
        print(QStringLiteral("Split view column unavailable: ") + identifier);
    }
    return column;
}

}  // namespace

MainSplitViewControllerV3::MainSplitViewControllerV3(QWidget* parent) : SplitViewController(parent) {
    setBackTitle(tr("Timeline"));
}

void MainSplitViewControllerV3::viewDidLoad() {
    SplitViewController::viewDidLoad();
    setDelegate(this);
    setPreferredDisplayMode(DisplayMode::allVisible);
    if (ViewController* timeline = instantiateColumn(ShellStoryboard::timelineIdentifier))
        setPrimaryViewController(timeline);
    // Read once per load: within this class a later change of the setting does not swap a pager
    // that is already in place.
    const bool pageCurl = SettingsV3::boolValue(SettingsV3::Key::prefersPageCurlAnimation);
    if (ViewController* pager = instantiateColumn(pageCurl ? ShellStoryboard::pageCurlPagerIdentifier
                                                           : ShellStoryboard::scrollPagerIdentifier))
        showDetailViewController(pager);
}

void MainSplitViewControllerV3::viewDidAppear(bool animated) {
    SplitViewController::viewDidAppear(animated);
    VCManager::setTitleBarToolbarVisible(true, this);
}

void MainSplitViewControllerV3::viewWillDisappear(bool animated) {
    SplitViewController::viewWillDisappear(animated);
    VCManager::setTitleBarToolbarVisible(false, this);
}

ViewController* MainSplitViewControllerV3::entryPager() const {
    ViewController* secondary = secondaryViewController();
    // The cast gives null for a bare controller and for an empty column alike, so the last line
    // returns the column as it is, null included.
    if (auto* navigation = qobject_cast<NavigationController*>(secondary)) return navigation->topViewController();
    return secondary;
}

bool MainSplitViewControllerV3::splitViewControllerCollapseSecondaryOntoPrimary(SplitViewController*, ViewController*,
                                                                               ViewController*) {
    // True leaves the timeline in front. The test is for the presence of a selection, not its
    // value, so a selected first entry counts.
    return !OpenJournalModel::selectedIndex().has_value();
}
