// The navigation bar's buttons on a coloured bar, light and dark: at rest and
// under the pointer a button is a shade of the bar, and its symbol stands out
// from it.

#include "ColorContrast.h"
#include "UiTestHelpers.h"
#include "platform/SystemImage.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(NavigationBarButtons, AShadeOfTheBarWithTheSymbolReadableAtRestAndUnderThePointer) {
    const struct {
        const char* name;
        UserInterfaceStyle style;
        BarAppearance appearance;
        QColor tint;
    } cases[] = {
        // As the application's bars: red with white symbols in light, the
        // window's colour with red symbols in dark.
        {"light", UserInterfaceStyle::Light, [] {
             // Built by a lambda called on the spot, since the background colour has to be set
             // after the appearance is made.
             BarAppearance red = BarAppearance::withOpaqueBackground();
             red.backgroundColor = QColor(255, 59, 48);
             return red;
         }(), Qt::white},
        {"dark", UserInterfaceStyle::Dark, BarAppearance::withDefaultBackground(), QColor(255, 69, 58)},
    };
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/platform");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* root = new ViewController;
        // The actions are children of root, which keeps them alive for as long as the controller
        // whose bar shows them.
        auto* settings = new QAction(SystemImage::named(QStringLiteral("gear")), QStringLiteral("Settings"), root);
        auto* add = new QAction(SystemImage::named(QStringLiteral("plus")), QStringLiteral("Add"), root);
        root->navigationItem()->setLeftBarButtonItems({settings});
        root->navigationItem()->setRightBarButtonItems({add});
        auto* nav = new NavigationController(root);
        // Local to the loop body, so each style gets a window of its own that is gone before the
        // next one opens.
        Window window;
        window.setRootViewController(nav);
        window.setOverrideUserInterfaceStyle(c.style);
        window.resize(420, 300);
        window.show();
        NavigationBar* bar = nav->navigationBar();
        bar->setStandardAppearance(c.appearance);
        bar->setTintColor(c.tint);
        pumpEvents();
        // The colour the bar is expected to have: its own if the appearance sets a valid one,
        // otherwise the window colour of the palette, which is read only after the style override
        // has been applied.
        const QColor fill = c.appearance.backgroundColor.isValid() ? c.appearance.backgroundColor
                                                                   : window.palette().color(QPalette::Window);

        // The tool bar makes the button for an action itself, so the button has to be looked up by
        // its action.
        auto* button = qobject_cast<QToolButton*>(bar->leftItemsBar()->widgetForAction(settings));
        ASSERT_NE(button, nullptr);
        for (const bool hovered : {false, true}) {
            SCOPED_TRACE(hovered ? "under the pointer" : "at rest");
            // The pointer rests on the button, or below the bar.
            QTest::mouseMove(window.windowHandle(), hovered ? button->mapTo(&window, button->rect().center())
                                                            : QPoint(window.width() / 2, window.height() - 20));
            // Lets the pointer's move reach the button and the button repaint before the picture
            // is taken.
            pumpEvents();
            // Without this check a pointer that never arrived would let both rounds measure the
            // same state and pass.
            ASSERT_EQ(button->underMouse(), hovered);
            const QImage shot = bar->grab().toImage();
            // The grabbed picture is in device pixels while widget positions are not, so both
            // corner and size are scaled. At a ratio of 2, a button at (10, 4) starts at pixel
            // (20, 8).
            const QRect area(button->mapTo(bar, QPoint(0, 0)) * shot.devicePixelRatio(),
                             button->size() * shot.devicePixelRatio());
            // Beside the symbol, halfway down: the button's own colour.
            const QColor panel = shot.pixelColor(area.left() + 3, area.center().y());
            // The difference is taken without its sign, so the button may be lighter or darker
            // than the bar, but only a little.
            EXPECT_LT(std::abs(luminance(panel) - luminance(fill)), 0.15)
                << "a shade of the bar " << fill.name().toStdString() << ", not " << panel.name().toStdString();
            // Two equal colours have a contrast of 1, the lowest there is, so any pixel of the
            // symbol can only raise it.
            double strongest = 1;
            // QRect's right and bottom are the last pixels inside the area, hence the loops
            // include them.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    strongest = std::max(strongest, contrast(shot.pixelColor(x, y), panel));
            // Only the strongest pixel counts, because the edges of a symbol blend into the button
            // and would pull an average down.
            EXPECT_GE(strongest, 2.5) << "the symbol stands out from " << panel.name().toStdString();
            // The expectations above don't end the test, so the picture is saved even when one of
            // them fails.
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/navigation-bar-%1%2.png")
                                            .arg(QString::fromLatin1(c.name), hovered ? "-hover" : "")));
        }

        // An item that changes (here: gets a menu) keeps its tinted symbol.
        add->setMenu(new QMenu(root));
        // Gives the bar time to take up the changed action before its button is looked up and
        // painted.
        pumpEvents();
        auto* addButton = qobject_cast<QToolButton*>(bar->rightItemsBar()->widgetForAction(add));
        ASSERT_NE(addButton, nullptr);
        const QImage shot = addButton->grab().toImage();
        // Starts above the largest possible distance, 3 × 255 = 765, so the first pixel replaces
        // it.
        int nearest = 1000;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                // The distance is the sum of the differences in red, green and blue. Against the
                // dark tint (255, 69, 58), a middle grey of (128, 128, 128) is 127 + 59 + 70 = 256
                // away and fails the limit of 90.
                const QColor seen = shot.pixelColor(x, y);
                nearest = std::min(nearest, std::abs(seen.red() - c.tint.red()) + std::abs(seen.green() - c.tint.green()) +
                                                std::abs(seen.blue() - c.tint.blue()));
            }
        EXPECT_LT(nearest, 90) << "the symbol in the tint, not in its plain grey";
    }
}

}  // namespace

namespace {

// A bar's items are Tab stops, each named, and a button that opens a menu
// opens it when a screen reader presses it too.
TEST(NavigationBarButtons, TabReachesEveryItemAndAMenuButtonCanBePressed) {
    auto* root = new ViewController;
    auto* close = new QAction(SystemImage::named(QStringLiteral("xmark")), QStringLiteral("Close"), root);
    auto* more = new QAction(SystemImage::named(QStringLiteral("ellipsis.circle")), QStringLiteral("More Actions"), root);
    // QAction::setMenu does not take ownership of a menu, so root is made its parent and frees it.
    auto* menu = new QMenu(root);
    menu->addAction(QStringLiteral("Jump to Today"));
    more->setMenu(menu);
    root->navigationItem()->setLeftBarButtonItems({close});
    root->navigationItem()->setRightBarButtonItems({more});
    auto* nav = new NavigationController(root);
    Window window;
    window.setRootViewController(nav);
    window.resize(420, 300);
    window.show();
    // Keyboard focus belongs to the active window; without this QApplication::focusWidget() could
    // not name the button.
    QApplication::setActiveWindow(&window);
    pumpEvents();
    NavigationBar* bar = nav->navigationBar();
    auto* closeButton = qobject_cast<QToolButton*>(bar->leftItemsBar()->widgetForAction(close));
    auto* moreButton = qobject_cast<QToolButton*>(bar->rightItemsBar()->widgetForAction(more));
    ASSERT_NE(closeButton, nullptr);
    ASSERT_NE(moreButton, nullptr);
    // Starts from a known button, so that a single Tab has to lead from the left items to the
    // right ones.
    closeButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(closeButton, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(moreButton));
    EXPECT_EQ(moreButton->accessibleName(), QStringLiteral("More Actions"));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(moreButton);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    // Checks that a press is offered at all before it is asked for below.
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The menu runs a loop of its own: a timer closes it from inside.
    bool menuShown = false;
    QTimer poll;
    poll.setInterval(20);
    // The menu is the context object, so the connection ends with it. The lambda uses locals by
    // reference, which is sound because timer and locals belong to the same function.
    QObject::connect(&poll, &QTimer::timeout, menu, [&] {
        // Ticks that come before the menu is open do nothing; the next one looks again.
        if (!menu->isVisible()) return;
        menuShown = true;
        menu->close();
    });
    // Has to run before the press: if doAction stays inside the menu's loop, nothing after it
    // would get a chance to close the menu.
    poll.start();
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits as well, for the case that the press returns first and the menu opens from the event
    // loop.
    EXPECT_TRUE(waitUntil([&] { return menuShown; }, 10000)) << "pressing the button opened no menu";
    poll.stop();
}

}  // namespace
