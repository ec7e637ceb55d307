/*
 * Runs the settings sheet for tests and lets them drive it through its real widgets. A test opens
 * the sheet, pushes a page by its identifier, then reads and clicks what is shown. The lookups for
 * stack, home, page and window start again from the launch screen's presented controller at each
 * call, so they follow a sheet that closes or is opened anew and give null in between. Helpers
 * that act also pump the event loop, so that queued work has run before the test looks. Set-up and
 * tear-down pair the process-wide registrations, which would otherwise leak into the next test.
 */
#pragma once

// The settings sheet as the program has it (registered in "MainV3", opened
// through the lock service) over a window whose root is a stand-in launch
// screen, with a real settings file and fixture pages.

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsStoryboard.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/LockServiceTestSupport.h"
#include "shell/OpenJournalModel.h"
#include "support/LogMessages.h"

#include <QApplication>
#include <QDir>
#include <QTest>

class SettingsSheetTest : public LockServiceTest {
protected:
    // The base set-up comes first because the window used below belongs to it. "MainV3" is emptied
    // before the screens are registered, so nothing left under that name mixes with them.
    void SetUp() override {
        LockServiceTest::SetUp();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        SettingsStoryboard::registerScreens();
        OpenJournalModel::Hooks model;
        model.unloadEntries = [this] { ++unloads; };
        OpenJournalModel::install(model);
        window->resize(900, 800);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        VCManager::setAppLocked(false);
    }
    // The sheet is dismissed and its events are run while the hooks and screens are still in
    // place; the base goes last, since launch is used until then. The journal hook captures this
    // fixture, so it must be uninstalled before the fixture is destroyed.
    void TearDown() override {
        for (const QString& id : registeredPages) SettingsPageRegistry::unregisterPage(id);
        SAFE_MODE = false;
        if (launch->presentedViewController()) launch->dismiss(false);
        pumpEvents(6);
        OpenJournalModel::uninstall();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        LockServiceTest::TearDown();
    }

    // The id is noted so that tear-down can unregister the page, as the registry outlives the
    // fixture.
    void registerPage(const QString& id, SettingsPageRegistry::Builder builder) {
        SettingsPageRegistry::registerPage(id, std::move(builder));
        registeredPages << id;
    }

    // Opens the sheet as the menu does and waits for the home to show.
    void openSettings(const std::optional<QString>& autoNavigateTo = std::nullopt) {
        // The home is looked up afresh at each poll, as it may not exist yet when this call
        // returns. A failed ASSERT leaves just this helper, and the calling test runs on.
        VCManager::openSettings(autoNavigateTo);
        ASSERT_TRUE(waitUntil([&] { return home() && home()->isAppeared(); }, 10000)) << "no settings home";
        // A window manager activates the sheet as it opens; offscreen, nothing does.
        sheet()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet()));
        pumpEvents();
    }
    // Null when nothing is presented, or when what is presented is another kind of controller.
    SettingsNavigationController* stack() const {
        return qobject_cast<SettingsNavigationController*>(launch->presentedViewController());
    }
    SettingsTableViewControllerV3* home() const { return stack() ? stack()->home() : nullptr; }
    ViewController* topScreen() const { return stack() ? stack()->topViewController() : nullptr; }
    SettingsSubmenuTemplateTableViewControllerV3* shownPage() const {
        return qobject_cast<SettingsSubmenuTemplateTableViewControllerV3*>(topScreen());
    }
    PresentationDialog* sheet() const { return stack() ? qobject_cast<PresentationDialog*>(stack()->window()) : nullptr; }

    // Pushes a page for the identifier as the home's segue would.
    SettingsSubmenuTemplateTableViewControllerV3* pushPage(const QString& identifier, const QString& title = QStringLiteral("Fixture")) {
        // Needs an open sheet, since the stack is used directly. The master and the identifier are
        // set before the push, so the page has them by the time it appears.
        auto* page = new SettingsSubmenuTemplateTableViewControllerV3;
        page->setMasterSettingsViewController(home());
        page->setReferenceIdentifier(identifier);
        page->setTitle(title);
        stack()->pushViewController(page, false);
        waitUntil([&] { return page->isAppeared(); }, 5000);
        pumpEvents(4);
        return page;
    }

    // The alerts over the sheet's chain.
    QList<AlertController*> alerts() const {
        // Two walks are needed: one goes up the chain from the launch screen, the other up the
        // chain of each screen inside the stack, where an alert presented by a pushed page may
        // hang. An alert reached by both would be listed twice, which does not matter to a search
        // by title or a check for none.
        QList<AlertController*> found;
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* alert = qobject_cast<AlertController*>(p)) found << alert;
        if (stack())
            for (ViewController* screen : stack()->viewControllers())
                for (ViewController* p = screen->presentedViewController(); p; p = p->presentedViewController())
                    if (auto* alert = qobject_cast<AlertController*>(p)) found << alert;
        return found;
    }

    // Chooses the alert's button with this title, as a click on it would.
    void pressAlertButton(AlertController* alert, const QString& button) {
        ASSERT_NE(alert, nullptr);
        for (int i = 0; i < alert->actions().size(); ++i)
            if (alert->actions()[i].title() == button) {
                // Returns right after the action, because the alert may be gone by then and must
                // not be read again.
                alert->triggerAction(i);
                pumpEvents(6);
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }

    // A key to the focused control of the sheet (or of the alert over it),
    // which a window manager keeps active.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* top = sheet();
        // The last alert found wins over the sheet, so a key goes to the alert while one is open.
        for (AlertController* alert : alerts()) top = alert->window();
        if (top && QApplication::activeWindow() != top) {
            top->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(top)) << "the window never became active";
        }
        QWidget* target = top ? top->focusWidget() : QApplication::focusWidget();
        if (!target) target = top;
        ASSERT_NE(target, nullptr) << "no keyboard focus";
        QTest::keyClick(target, Qt::Key(key), modifiers);
        pumpEvents(4);
    }

    // The window with the sheet over it and, when given, an alert over both.
    void saveScreenshots(const QString& name, QWidget* sheetWidget, QWidget* alertWidget = nullptr) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/settings");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto& [style, suffix] :
             {std::pair{UserInterfaceStyle::Light, "light"}, std::pair{UserInterfaceStyle::Dark, "dark"}}) {
            window->setOverrideUserInterfaceStyle(style);
            for (MyNavigationController* s : MyNavigationController::visibleInstances()) s->updateAppearance(false);
            if (SettingsSubmenuTemplateTableViewControllerV3* page = shownPage()) page->tableView()->reloadData();
            pumpEvents(6);
            QTest::qWait(200);
            // An alert is a window of its own, so it is painted on by hand over a dimmed picture:
            // centred across, with a third of the free height above it. In a 900 by 800 image a
            // 300 by 200 alert lands at (300, 200).
            QImage image = windowWithSheet(*window, sheetWidget);
            if (alertWidget) {
                QPainter painter(&image);
                painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
                const QImage alert = alertWidget->grab().toImage();
                painter.drawImage(QPoint((image.width() - alert.width()) / 2, (image.height() - alert.height()) / 3), alert);
            }
            const QString path = dir + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix));
            EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        }
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
    }

    // Counts the calls of the journal's unloadEntries hook.
    int unloads = 0;
    QStringList registeredPages;
};
