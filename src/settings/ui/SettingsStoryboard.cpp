/*
 * Gives the settings screens their names in one storyboard, so that they can open one another by
 * string without knowing each other's classes. A screen is entered as an identifier with a factory
 * that makes a new controller, and a segue as a source, a name and a destination identifier. The
 * home later performs these segues by name, and nested pages are instantiated by identifier, so a
 * name changed here must change at its callers too.
 */
#include "settings/ui/SettingsStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "settings/ui/AcknowledgementsViewController.h"
#include "settings/ui/AdvancedPage.h"
#include "settings/ui/EntryTextPage.h"
#include "settings/ui/ExperiencePages.h"
#include "settings/ui/InfoTableViewController.h"
#include "settings/ui/JournalPages.h"
#include "settings/ui/PasscodePage.h"
#include "settings/ui/ReminderNotificationsPage.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "settings/ui/StorageLocationAndUsagePage.h"
#include "settings/ui/ThemePages.h"
#include "settings/ui/TipConfirmationViewController.h"
#include "settings/ui/TipJarViewController.h"
#include "settings/ui/TutorialViewController.h"
#include "settings/ui/WeatherServiceSection.h"

namespace SettingsStoryboard {

void registerScreens() {
    const QString board = QStringLiteral("MainV3");
    Storyboard::registerViewController(board, QStringLiteral("SettingsMainVC"), [] {
        // The stack takes the home as its root. The size goes on the stack because that is the
        // controller presented as the sheet; dismissSheet likewise closes the stack and not the
        // home.
        auto* navigation = new SettingsNavigationController(new SettingsTableViewControllerV3);
        navigation->setPreferredContentSize(QSize(680, 720));
        return navigation;
    });
    Storyboard::registerViewController(board, SettingsSubmenuTemplateTableViewControllerV3::kStoryboardIdentifier,
                                       [] { return new SettingsSubmenuTemplateTableViewControllerV3; });
    // The home uses this segue for a row that has no action of its own. The destination is the
    // same class whichever row was chosen, so the page knows what to show only from the identifier
    // that prepareForSegue gives it.
    Storyboard::registerSegue(board, SettingsTableViewControllerV3::kStoryboardIdentifier, QStringLiteral("showSubmenu"),
                              SettingsSubmenuTemplateTableViewControllerV3::kStoryboardIdentifier,
                              StoryboardSegue::Kind::Show);
    ThemePages::registerPages();
    ExperiencePages::registerPages();
    EntryTextPage::registerPage();
    JournalPages::registerPages();
    ReminderNotificationsPage::registerPage();
    PasscodePage::registerPage();
    StorageLocationAndUsagePage::registerPage();
    AdvancedPage::registerPage();
    WeatherServiceSection::registerSection();

    // Reached from any screen: the home's "Tip Jar" row, the information
    // screen's rows and the Help menu.
    Storyboard::registerViewController(board, TipJarViewController::kStoryboardIdentifier,
                                       [] { return new TipJarViewController; });
    Storyboard::registerViewController(board, TipConfirmationViewController::kStoryboardIdentifier,
                                       [] { return new TipConfirmationViewController; });
    // The empty source makes the segue available from any screen. The name must match the one in
    // the home's cellActions: a segue that can't be performed makes the row answer with the
    // "Setting Unavailable" alert.
    Storyboard::registerSegue(board, QString(), QStringLiteral("showTipJar"), TipJarViewController::kStoryboardIdentifier,
                              StoryboardSegue::Kind::Show);
    // Unlike showTipJar, this segue has a source, so it belongs to the tip jar.
    Storyboard::registerSegue(board, TipJarViewController::kStoryboardIdentifier, QStringLiteral("showConfirmationView"),
                              TipConfirmationViewController::kStoryboardIdentifier, StoryboardSegue::Kind::Show);
    TutorialViewController::registerScreens();
    Storyboard::registerViewController(board, AcknowledgementsViewController::kStoryboardIdentifier,
                                       [] { return new AcknowledgementsViewController; });
    Storyboard::registerSegue(board, QString(), QStringLiteral("showAcknowledgements"),
                              AcknowledgementsViewController::kStoryboardIdentifier, StoryboardSegue::Kind::Show);
    InfoTableViewController::registerScreens();
}

}  // namespace SettingsStoryboard
