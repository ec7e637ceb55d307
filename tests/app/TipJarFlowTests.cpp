// The tip jar on a computer with no store, the tutorial from the Help menu
// and the acknowledgements, as a person reaches them.

#include "AppFlowSupport.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"
#include "settings/ui/AcknowledgementsViewController.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "settings/ui/TipJarViewController.h"
#include "settings/ui/TutorialViewController.h"
#include "shell/ui/MainMenuBar.h"

#include <QMenu>
#include <QPushButton>

namespace {

using namespace appflow;

// A single test visits the tip jar, the tutorial and the acknowledgements in one run of the
// program, by mouse and keyboard. The fixture's helpers bring a window to the front, wait for an
// alert by its title, press one of its buttons and find the tutorial page now showing. The
// settings and the tutorial are each closed, and the main window made active again, before the
// next visit starts, so that keys and menus reach the right window.
class TipJarFlowTest : public AppFlow {
protected:
    // Takes a widget at any depth and activates the window that holds it. A window that never
    // becomes active is recorded as a failure, but the test goes on.
    void activate(QWidget* widget) {
        QWidget* top = widget->window();
        top->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(top)) << "the window never became active";
        pumpEvents(4);
    }
    // Waits up to 10 seconds and then gives null, so asking for an alert that never comes costs
    // the full wait.
    AlertController* alertTitled(const QString& title) {
        AlertController* found = nullptr;
        waitUntil(
            [&] {
                for (AlertController* a : visibleWidgets<AlertController>())
                    if (a->title() == title) found = a;
                return found != nullptr;
            },
            10000);
        return found;
    }
    // Null is accepted and fails the test, so a result of alertTitled can be passed straight in. A
    // match returns early; FAIL is reached only when no button has this exact text.
    void pressAlertButton(AlertController* alert, const QString& button) {
        ASSERT_NE(alert, nullptr);
        activate(alert);
        for (QPushButton* b : alert->buttons())
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                pumpEvents(4);
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }
    TutorialViewController* tutorialPage() const {
        for (TutorialViewController* page : visibleWidgets<TutorialViewController>())
            if (page->isAppeared()) return page;
        return nullptr;
    }
};

TEST_F(TipJarFlowTest, NoStoreSaysSoPlainlyAndTheTutorialWalksThrough) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);

    // Ctrl+, then the home's "Tip Jar".
    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<SettingsTableViewControllerV3>().isEmpty(); }, 10000));
    activate(visibleWidgets<SettingsTableViewControllerV3>().first());
    TableViewCell* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = settingsRow(QStringLiteral("Tip Jar"))) != nullptr; }, 10000));
    QTest::mouseClick(row, Qt::LeftButton);
    TipJarViewController* jar = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto jars = visibleWidgets<TipJarViewController>();
            // Set again at each poll, to null if no page is visible, so no pointer to a vanished
            // page is kept. The buttons are judged only once pricingLoaded is true.
            jar = jars.isEmpty() ? nullptr : jars.first();
            return jar && jar->isAppeared() && jar->pricingLoaded();
        },
        10000))
        << "no tip jar";
    screenshots(QStringLiteral("tip-jar"));

    // No store on this computer: it says so, and no button pretends otherwise.
    EXPECT_NE(visibleNamed<QLabel>(jar->noStoreLabel()->text()), nullptr);
    for (const QString& name : {QStringLiteral("Small Tip"), QStringLiteral("Medium Tip"), QStringLiteral("Large Tip"),
                                QStringLiteral("Continuous Tip"), QStringLiteral("Restore Purchases")}) {
        // A missing button stops the test, while an enabled one is recorded and the remaining
        // names are still checked.
        QWidget* button = visibleNamed(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        EXPECT_FALSE(button->isEnabled()) << name.toStdString();
    }
    activate(jar);
    press(QKeySequence(Qt::Key_Escape));
    // One Escape from the tip jar must close the whole settings window, not just go back a page.
    ASSERT_TRUE(waitUntil([] { return visibleWidgets<SettingsNavigationController>().isEmpty(); }, 10000))
        << "Esc left the settings open";
    activate(window);

    // Help > Tutorial, then the keyboard alone.
    MainMenuBar* bar = MainMenuBar::of(window);
    ASSERT_NE(bar, nullptr);
    QMenu* help = bar->menu(QStringLiteral("helpMenu"));
    QAction* tutorial = bar->action(QStringLiteral("tutorialAction"));
    ASSERT_TRUE(help && tutorial);
    help->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return help->isVisible(); }));
    // A click on a disabled action would do nothing, and the failure would then look like a
    // missing tutorial.
    ASSERT_TRUE(tutorial->isEnabled());
    // actionGeometry is in the menu's own coordinates, which is what mouseClick expects for a
    // click on the menu.
    QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier, help->actionGeometry(tutorial).center());
    ASSERT_TRUE(waitUntil([&] { return tutorialPage() != nullptr; }, 10000)) << "no tutorial";
    activate(tutorialPage());
    // Pages count from 0, so three presses lead from page() 0 to 3, and the message adds one: page
    // 3 is reported as page 4. Waiting after each press ties a failure to the press that caused
    // it.
    for (int page = 1; page <= 3; ++page) {
        press(QKeySequence(Qt::Key_Right));
        ASSERT_TRUE(waitUntil([&] { return tutorialPage() && tutorialPage()->page() == page; }, 10000))
            << "Right did not reach page " << page + 1;
    }
    screenshots(QStringLiteral("tutorial"));
    click(QStringLiteral("Done"));
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<TutorialViewController>().isEmpty(); }, 10000))
        << "Done left the tutorial open";
    activate(window);

    // About & Help lists the acknowledgements, where that screen is built.
    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<SettingsTableViewControllerV3>().isEmpty(); }, 10000));
    activate(visibleWidgets<SettingsTableViewControllerV3>().first());
    // The settings were closed and opened again, so the row is looked up anew and the earlier
    // pointer is not used.
    ASSERT_TRUE(waitUntil([&] { return (row = settingsRow(QStringLiteral("About & Help"))) != nullptr; }, 10000));
    QTest::mouseClick(row, Qt::LeftButton);
    pumpEvents(6);
    // Either outcome of the click passes: an alert that can be dismissed, or a page with an
    // Acknowledgements row that opens. The second path starts only after the wait for the alert
    // has run out.
    if (AlertController* unavailable = alertTitled(QStringLiteral("Setting Unavailable"))) {
        pressAlertButton(unavailable, QStringLiteral("OK"));
    } else {
        TableViewCell* acknowledgements = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (acknowledgements = settingsRow(QStringLiteral("Acknowledgements"))); }, 10000));
        QTest::mouseClick(acknowledgements, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return !visibleWidgets<AcknowledgementsViewController>().isEmpty(); }, 10000));
        screenshots(QStringLiteral("acknowledgements"));
    }
}

}  // namespace
