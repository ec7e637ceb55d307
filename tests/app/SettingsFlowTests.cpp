// The settings: every road a person takes to them (Ctrl+, , Edit > Settings...
// and the timeline's gear) opens the one settings sheet, and Esc closes it.

#include "AppFlowSupport.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QMenu>
#include <QMenuBar>

namespace {

using namespace appflow;

class SettingsFlowTest : public AppFlow {
protected:
    // The settings homes on screen (a sheet is a child of the window it belongs to: counted once).
    static QList<SettingsTableViewControllerV3*> homes() {
        QList<SettingsTableViewControllerV3*> found;
        for (SettingsTableViewControllerV3* home : visibleWidgets<SettingsTableViewControllerV3>())
            if (!found.contains(home)) found << home;
        return found;
    }
    void expectOneHomeThenClose(const char* road) {
        SCOPED_TRACE(road);
        ASSERT_TRUE(waitUntil([] { return homes().size() == 1 && homes().first()->isAppeared(); }, 10000))
            << "no settings after " << road;
        // The same road again does not open a second one.
        press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QTest::qWait(150);
        pumpEvents(6);
        EXPECT_EQ(homes().size(), 1);
        // A window manager activates the sheet as it opens; offscreen, nothing does.
        QWidget* sheet = homes().first()->window();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(waitUntil([] { return homes().isEmpty(); }, 10000)) << "Esc left the settings open";
        window->activateWindow();
        QApplication::setActiveWindow(window);
        pumpEvents(6);
    }
};

TEST_F(SettingsFlowTest, EveryRoadOpensOneHome) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);

    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(waitUntil([] { return homes().size() == 1 && homes().first()->isAppeared(); }, 10000));
    screenshots(QStringLiteral("settings-home"));
    expectOneHomeThenClose("Ctrl+,");

    // Edit > Settings..., with the mouse.
    QMenuBar* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* edit = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == QLatin1String("Edit")) edit = a->menu();
    ASSERT_NE(edit, nullptr);
    bar->setActiveAction(edit->menuAction());
    ASSERT_TRUE(waitUntil([&] { return edit->isVisible(); }, 5000));
    QAction* settings = nullptr;
    for (QAction* a : edit->actions())
        if (a->text() == QLatin1String("Settings...")) settings = a;
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->actionGeometry(settings).center());
    pumpEvents(4);
    expectOneHomeThenClose("Edit > Settings...");

    click(QStringLiteral("Settings"));
    expectOneHomeThenClose("the timeline's Settings");
}

}  // namespace
