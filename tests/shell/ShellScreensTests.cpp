// The main split view in a narrow window, and pictures of the shell's screens.

#include "LaunchRoadTestSupport.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

#include <QTest>
#include <QToolButton>

namespace {

// Runs the shell window through its launch, checks which column of the split view shows at 500 and
// at 1000 pixels, and saves pictures of the screens on the way. The helpers build on the launch
// fixture: openSplitView makes a journal before starting the window, while resizing and restyling
// pump events so that layout and palette settle before anything is read. The picture test goes
// through idle, loading, crash prompt and split view in one body, dropping the scene before the
// window is started afresh.
class ShellScreensTest : public LaunchRoadFixture {
protected:
    // Answers null when the split view does not appear in time or the presented controller is of
    // another type, so callers must assert on the result before using it.
    MainSplitViewControllerV3* openSplitView() {
        makeJournals({QStringLiteral("Travel")});
        startWindow();
        if (!waitForPresented(ShellStoryboard::splitIdentifier)) return nullptr;
        return qobject_cast<MainSplitViewControllerV3*>(launch->presentedViewController());
    }
    void resizeWindow(int width) {
        window->resize(width, 700);
        pumpEvents();
    }
    // Light and dark pictures of the window (with a sheet over it, when given).
    void saveScreenshots(const QString& name, QWidget* sheet = nullptr) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/shell");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto& [style, suffix] : {std::pair{UserInterfaceStyle::Light, "light"},
                                            std::pair{UserInterfaceStyle::Dark, "dark"}}) {
            window->setOverrideUserInterfaceStyle(style);
            // The sheet is given its palette by hand, after the window has changed style, so that
            // both match in the picture.
            if (sheet) sheet->setPalette(window->palette());
            pumpEvents();
            // grab renders a widget with its children, so a sheet in a window of its own needs the
            // combined picture.
            const QImage image = sheet ? windowWithSheet(*window, sheet) : window->grab().toImage();
            const QString path = dir + QStringLiteral("/%1-%2.png").arg(name, QString::fromLatin1(suffix));
            EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        }
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
        pumpEvents();
    }
};

TEST_F(ShellScreensTest, NarrowWindowWithoutSelectionShowsTheTimelineOnly) {
    MainSplitViewControllerV3* split = openSplitView();
    ASSERT_NE(split, nullptr);
    ViewController* timeline = split->primaryViewController();
    ViewController* pager = split->secondaryViewController();
    ASSERT_TRUE(timeline && pager);

    resizeWindow(500);
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(split->viewControllers(), QList<ViewController*>{timeline});
    EXPECT_TRUE(timeline->isVisible());
    EXPECT_FALSE(pager->isVisible());

    resizeWindow(1000);
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_TRUE(timeline->isVisible());
    EXPECT_TRUE(pager->isVisible());
}

TEST_F(ShellScreensTest, NarrowWindowWithSelectionKeepsThePagerInFront) {
    MainSplitViewControllerV3* split = openSplitView();
    ASSERT_NE(split, nullptr);
    ViewController* timeline = split->primaryViewController();
    ViewController* pager = split->secondaryViewController();
    // Selecting before the window narrows is what makes this case differ from the previous test:
    // the pager then stays in front, not the timeline.
    OpenJournalModel::selectEntry(0);

    resizeWindow(500);
    EXPECT_EQ(split->viewControllers().size(), 1);
    EXPECT_TRUE(pager->isVisible());
    EXPECT_FALSE(timeline->isVisible());
    ASSERT_TRUE(split->backButton()->isVisible());
    EXPECT_EQ(split->backButton()->text(), QStringLiteral("Timeline"));
    // One bar over the page: the pager's own carries the way back.
    auto* stack = qobject_cast<NavigationController*>(pager);
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->navigationBar()->isAncestorOf(split->backButton()));
    int backButtons = 0;
    // findChildren also returns hidden buttons at any depth, so only the visible ones with this
    // text are counted.
    for (QToolButton* button : split->findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Timeline")) ++backButtons;
    EXPECT_EQ(backButtons, 1);
    saveScreenshots(QStringLiteral("split-view-narrow-pager"));

    QTest::mouseClick(split->backButton(), Qt::LeftButton);
    pumpEvents();
    EXPECT_TRUE(timeline->isVisible());
    EXPECT_FALSE(pager->isVisible());
    // Checks the controller's own appearance state, beyond its widget being visible.
    EXPECT_TRUE(timeline->isAppeared());
}

TEST_F(ShellScreensTest, Screenshots) {
    // Idle: the full-screen timeline is not there, so the road ends with the button.
    Storyboard::removeAll(ShellStoryboard::name);
    ShellStoryboard::registerScreens();
    SettingsV3::set(SettingsV3::Key::prefersSplitView, false);
    makeJournals({QStringLiteral("Travel")});
    startWindow(QSize(800, 700));
    ASSERT_TRUE(waitUntilIdle());
    saveScreenshots(QStringLiteral("launch-idle"));

    // Loading, held at "Preparing entries...".
    model->state().completeLoads = false;
    launch->prepareAndOpenJournal();
    // The model fills heldCompletion only after listing and bulk loading have ended, so from here
    // the screen is held for as long as the pictures need.
    ASSERT_TRUE(waitUntil([&] { return bool(model->state().heldCompletion); }));
    EXPECT_EQ(launch->mainLabel()->text(), QStringLiteral("Preparing entries..."));
    saveScreenshots(QStringLiteral("launch-loading"));
    scene.reset();

    // The crash prompt.
    UserDefaults::standard().set(QStringLiteral("crashString"), QStringLiteral("Index out of range"));
    startWindow(QSize(800, 700));
    auto* prompt = qobject_cast<AlertController*>(launch->presentedViewController());
    ASSERT_NE(prompt, nullptr);
    // prompt->window() is the top-level widget holding the prompt, which is what has to be laid
    // over the window.
    saveScreenshots(QStringLiteral("crash-prompt"), prompt->window());
    scene.reset();

    // The split view with stand-in columns.
    Storyboard::removeAll(ShellStoryboard::name);
    ShellStoryboard::registerScreens();
    registerStandIns();
    SettingsV3::set(SettingsV3::Key::prefersSplitView, true);
    // Undoes the hold set for the loading picture; otherwise the load would never complete and the
    // split view would not be presented.
    model->state().completeLoads = true;
    startWindow();
    ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    saveScreenshots(QStringLiteral("split-view"));
}

}  // namespace
