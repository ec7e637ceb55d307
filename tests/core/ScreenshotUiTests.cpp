// Renders a themed navigation stack with an alert over it, light and dark,
// to PNG files under the build folder for people to look at.

#include "CoreUiTestSupport.h"
#include "core/ThemesV3.h"
#include "core/ui/AlertView.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/PaddingLabel.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/SystemImage.h"
#include "platform/UserDefaults.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

// A screen with a little content, as a journal list would have.
ViewController* makeJournalScreen() {
    // The rows and actions get the screen as parent, so Qt deletes them with it. The screen itself
    // is created without a parent and is handed to the navigation controller by the test.
    auto* screen = new ViewController;
    screen->setTitle(QStringLiteral("Journals"));
    auto* layout = new QVBoxLayout(screen);
    for (const char* name : {"Default", "Travel", "Dreams"}) {
        auto* row = new PaddingLabel(QString::fromLatin1(name), screen);
        row->setTopInset(6);
        row->setBottomInset(6);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    auto* add = new QAction(SystemImage::named(QStringLiteral("plus")), QStringLiteral("Add Journal"), screen);
    auto* settings = new QAction(SystemImage::named(QStringLiteral("gear")), QStringLiteral("Settings"), screen);
    screen->navigationItem()->setLeftBarButtonItems({settings});
    screen->navigationItem()->setRightBarButtonItems({add});
    // Toolbar items are actions, so the label is wrapped in a QWidgetAction, which takes ownership
    // of it.
    auto* status = new QWidgetAction(screen);
    status->setDefaultWidget(new QLabel(QStringLiteral("3 journals")));
    screen->setToolbarItems({BarItems::makeFlexibleSpace(screen), status, BarItems::makeFlexibleSpace(screen)});
    return screen;
}

// Estimates the lightness, from 0 to 1, by sampling every fourth pixel in both directions. The + 1
// in the divisor keeps it above zero, so an empty image gives 0 instead of a division by zero.
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) sum += image.pixelColor(x, y).lightnessF();
    return sum / ((image.height() / 4 + 1) * (image.width() / 4 + 1));
}

TEST(Screenshot, NavigationStackWithAlertInLightAndDark) {
    // The standard store is shared by the whole process, so what an earlier test left in it is
    // dropped before anything is built.
    UserDefaults::standard().removeAll();
    ThemesV3::setLightTheme(ThemesV3::Theme{ThemesV3::TStyle::vibrantLight, ThemesV3::TColor::red});
    ThemesV3::setDarkTheme(ThemesV3::Theme{ThemesV3::TStyle::pastelDark, ThemesV3::TColor::blue});
    TestShell shell;
    shell.install();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/ui");
    ASSERT_TRUE(QDir().mkpath(dir));

    const struct {
        const char* file;
        UserInterfaceStyle style;
    } cases[] = {{"navigation-alert-light.png", UserInterfaceStyle::Light},
                 {"navigation-alert-dark.png", UserInterfaceStyle::Dark}};
    double lightness[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // Both styles get a new window. The alert is declared later in the same scope and is
        // therefore destroyed before the window it lies over.
        Window window;
        window.setOverrideUserInterfaceStyle(cases[i].style);
        auto* nav = new MyNavigationController(makeJournalScreen());
        nav->setToolbarHidden(false);
        window.setRootViewController(nav);
        window.resize(560, 420);
        window.show();
        pumpEvents();

        AlertView alert(QStringLiteral("Delete “Travel”?"),
                        QStringLiteral("The journal and its 12 entries are deleted. This cannot be undone."),
                        QStringLiteral("Cancel"));
        // The handler is empty because no button is pressed; dismiss() closes the alert at the end
        // of the pass.
        alert.addButton(QStringLiteral("Delete"), AlertView::Style::Destructive, [](const AlertAction&) {});
        alert.show();
        pumpEvents();
        ASSERT_NE(alert.alertController(), nullptr);
        QWidget* sheet = alert.alertController()->window();
        // The alert must have a window of its own. Otherwise window.grab() below would contain it,
        // and windowWithSheet would get the same window twice.
        ASSERT_NE(sheet, &window);

        // The bar is painted in the theme's bar colour.
        const QImage bar = nav->navigationBar()->grab().toImage();
        const ThemesV3::ColorProperties colors = ThemesV3::obtainColorProperties(
            ThemesV3::getTheme(nav->traitCollection()), nav->traitCollection().userInterfaceStyle);
        ASSERT_TRUE(colors.barColor.has_value());
        // rgb() leaves the alpha value out of the comparison.
        EXPECT_EQ(bar.pixelColor(2, 2).rgb(), colors.barColor->rgb()) << cases[i].file;

        const QImage shot = windowWithSheet(window, sheet);
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(cases[i].file);
        ASSERT_TRUE(shot.save(path, "PNG")) << path.toStdString();
        // A successful save() alone would also accept a picture that holds next to nothing, hence
        // the lower bound on the file size.
        EXPECT_GT(QFileInfo(path).size(), 1000);
        // Measured on the window without the alert, so the sheet's own colours do not enter the
        // value.
        lightness[i] = meanLightness(window.grab().toImage());
        alert.dismiss(false);
        pumpEvents();
    }
    // Index 0 is the light case and 1 the dark one. On the scale from 0 to 1 a pair such as 0.9
    // and 0.3 passes, while 0.5 and 0.4 fails.
    EXPECT_GT(lightness[0], lightness[1] + 0.2) << "the dark window is darker";
}

}  // namespace
