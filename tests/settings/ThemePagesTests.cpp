/*
 * Clicks through the theme settings pages and checks the result in three places: widget palettes,
 * the stored defaults and the themes reported by ThemesV3. The tests store their starting values
 * and apply the interface style before opening a page, so what the page first shows can be
 * predicted. On the Themes page section 1 leads to the pickers, row 0 to the light one and row 1
 * to the dark one; inside a picker section 0 holds the styles and section 1 the colours. Checks on
 * the launch window beside checks on the picker show whether a picker keeps its own brightness.
 */
#include "settings/SettingsPagesTestSupport.h"

#include "core/ThemesV3.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/SegmentedControl.h"
#include "settings/ThemeSwatches.h"
#include "shell/ui/VCManager.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

class ThemePagesTest : public SettingsPagesTest {
protected:
    // Reads the palette rather than painted pixels, so no repaint is needed first. Lightness runs
    // from 0 to 255, which puts the cut at the middle.
    static bool looksDark(const QWidget* widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }
    // The swatch colours of a colour row, left to right.
    QList<QColor> swatches(int r) const {
        QList<QColor> colors;
        SettingTableViewCellV3* cell = row(1, r);
        // A missing row gives an empty list, which the caller's minimum size check reports as a
        // failure instead of a crash.
        if (!cell) return colors;
        for (int i = 0; i < cell->colorStackLayout()->count(); ++i)
            if (QWidget* swatch = cell->colorStackLayout()->itemAt(i)->widget())
                colors << swatch->palette().color(QPalette::Window);
        return colors;
    }
    // ASSERT macros need a void function, so a timeout here is only recorded and the test
    // continues with whatever page is shown.
    SettingsSubmenuTemplateTableViewControllerV3* openPicker(int r, const QString& pageId) {
        openPage(QStringLiteral("Themes"));
        clickRow(1, r);
        EXPECT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared() && shownPage()->pageId() == pageId; },
                              5000));
        pumpEvents(4);
        return shownPage();
    }
};

TEST_F(ThemePagesTest, ColourSchemeShowsTheStoredChoiceAndAClickRepaintsAtOnce) {
    ASSERT_EQ(InterfaceStyle::systemStyle(), UserInterfaceStyle::Light) << "the cases assume a light desktop";
    // An empty optional means the key is absent, which differs from a stored false. In the second
    // case, clicking System from Light removes darkMode and writes true to darkModePrefersSystem;
    // in the third, clicking Light from Dark writes only darkMode.
    const struct {
        std::optional<bool> darkMode, prefersSystem;
        const char* shows;
        const char* click;
        std::optional<bool> darkModeAfter, prefersSystemAfter;
    } cases[] = {
        {std::nullopt, std::nullopt, "System", "Auto", std::nullopt, false},
        {false, std::nullopt, "Light", "System", std::nullopt, true},
        {true, std::nullopt, "Dark", "Light", false, std::nullopt},
        {std::nullopt, false, "Auto", "Dark", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shows) + " -> " + c.click);
        // Both keys are cleared first, since the click in the previous case left its own values
        // behind.
        UserDefaults::standard().remove(QStringLiteral("darkMode"));
        UserDefaults::standard().remove(QStringLiteral("darkModePrefersSystem"));
        if (c.darkMode) UserDefaults::standard().set(QStringLiteral("darkMode"), *c.darkMode);
        if (c.prefersSystem) UserDefaults::standard().set(QStringLiteral("darkModePrefersSystem"), *c.prefersSystem);
        VCManager::applyInterfaceStyle();
        ASSERT_NE(openPage(QStringLiteral("Themes")), nullptr);
        SegmentedControl* scheme = row(0, 0)->mainSegmentedControl();
        ASSERT_NE(scheme, nullptr);
        EXPECT_EQ(scheme->accessibleName(), QStringLiteral("Current Theme"));
        ASSERT_EQ(scheme->numberOfSegments(), 4);
        EXPECT_EQ(scheme->titleForSegment(scheme->selectedSegmentIndex()), QString::fromLatin1(c.shows));
        // The segment is found by its title, so the click doesn't depend on the order of the
        // segments.
        int target = -1;
        for (int i = 0; i < 4; ++i)
            if (scheme->titleForSegment(i) == QLatin1String(c.click)) target = i;
        QTest::mouseClick(scheme->segmentButton(target), Qt::LeftButton);
        // In the same turn: no event loop has run since the click.
        const bool dark = c.darkModeAfter.value_or(false);
        // An absent darkMode counts as light because the desktop was asserted to be light, so only
        // the click on Dark expects a dark window.
        EXPECT_EQ(looksDark(launch), dark) << "the main window";
        // grab() renders the bar on the spot, so this sees real pixels without waiting for a paint
        // event.
        EXPECT_EQ(stack()->navigationBar()->grab().toImage().pixelColor(3, 3).lightness() < 128, dark) << "the settings' bar";
        EXPECT_TRUE(home()->requiresFullReload());
        EXPECT_EQ(scheme->selectedSegmentIndex(), target);
        // Returns the optional itself, so an absent key and a stored false compare as different.
        const auto raw = [](const char* key) { return UserDefaults::standard().boolValue(QString::fromLatin1(key)); };
        EXPECT_EQ(raw("darkMode"), c.darkModeAfter);
        EXPECT_EQ(raw("darkModePrefersSystem"), c.prefersSystemAfter);
        EXPECT_EQ(stored("darkMode").has_value(), c.darkModeAfter.has_value()) << "on disk";
        launch->dismiss(false);
        pumpEvents(6);
    }
}

TEST_F(ThemePagesTest, TheLightPickerIsLightWhileTheAppIsDarkAndAStyleKeepsTheColour) {
    UserDefaults::standard().set(QStringLiteral("darkMode"), true);
    VCManager::applyInterfaceStyle();
    // Pastel and blue put the expected checks on style row 1 and colour row 5, away from the
    // vibrant and red that apply when nothing is stored.
    ThemesV3::setLightTheme(ThemesV3::TStyle::pastelLight, ThemesV3::TColor::blue);
    ASSERT_TRUE(looksDark(launch));
    SettingsSubmenuTemplateTableViewControllerV3* picker = openPicker(0, QStringLiteral("Themes_LightPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("Light Color Scheme"));
    EXPECT_FALSE(looksDark(picker));
    EXPECT_FALSE(looksDark(row(0, 0)));
    const QStringList styles{"Vibrant Light", "Pastel Light", "Minimal Light"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(row(0, r)->mainLabel()->text(), styles[r]);
        EXPECT_EQ(checked(0, r), r == 1) << styles[r].toStdString();
    }
    const int blue = 5;
    ASSERT_EQ(shownPage()->tableView()->numberOfRows(1), 10);
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(checked(1, r), r == blue);
        const QList<QColor> strip = swatches(r);
        EXPECT_LE(strip.size(), 7);
        EXPECT_GE(strip.size(), 2);
        // Swatches must run from dark to light, with equal neighbours allowed. The minimum of two
        // guarantees at least one comparison.
        for (int i = 1; i < strip.size(); ++i) EXPECT_LE(ThemeSwatches::luma(strip[i - 1]), ThemeSwatches::luma(strip[i]));
    }
    EXPECT_EQ(row(1, blue)->mainLabel()->text(), QStringLiteral("Blue"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row(1, blue))->text(QAccessible::Name).startsWith(QStringLiteral("Blue")));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row(1, blue))->text(QAccessible::Name).contains(QStringLiteral("selected")));

    // Must be taken before the style click, which recolours the rows.
    QList<QList<QColor>> before;
    for (int r = 0; r < 10; ++r) before << swatches(r);
    clickRow(0, 2);  // "Minimal Light"
    pumpEvents(4);
    EXPECT_EQ(ThemesV3::getLightTheme(), (ThemesV3::Theme{ThemesV3::TStyle::minimalLight, ThemesV3::TColor::blue}));
    EXPECT_EQ(UserDefaults(UserDefaults::standard().filePath()).stringValue(QStringLiteral("lightThemeColor")),
              QStringLiteral("blue"));
    EXPECT_TRUE(checked(0, 2));
    EXPECT_FALSE(checked(0, 1));
    EXPECT_TRUE(checked(1, blue)) << "the colour keeps its check";
    int changed = 0;
    // Each differing row adds 1. One is enough, as a colour may look the same in two styles.
    for (int r = 0; r < 10; ++r) changed += swatches(r) != before[r];
    EXPECT_GT(changed, 0) << "the swatches follow the style";
    EXPECT_TRUE(home()->requiresFullReload());
    EXPECT_FALSE(looksDark(shownPage()));

    // The reverse of the style click: the colour moves from row 5 to row 1 while the style stays
    // minimal.
    clickRow(1, 1);  // "Red"
    EXPECT_EQ(ThemesV3::getLightTheme(), (ThemesV3::Theme{ThemesV3::TStyle::minimalLight, ThemesV3::TColor::red}));
    EXPECT_TRUE(checked(1, 1));
    EXPECT_FALSE(checked(1, blue));
    EXPECT_TRUE(checked(0, 2));
}

TEST_F(ThemePagesTest, TheDarkPickerIsDarkWhileTheAppIsLight) {
    UserDefaults::standard().set(QStringLiteral("darkMode"), false);
    VCManager::applyInterfaceStyle();
    SettingsSubmenuTemplateTableViewControllerV3* picker = openPicker(1, QStringLiteral("Themes_DarkPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("Dark Color Scheme"));
    EXPECT_TRUE(looksDark(picker));
    EXPECT_FALSE(looksDark(launch));
    // Nothing stored: the dark theme's defaults are checked.
    EXPECT_EQ(row(0, 2)->mainLabel()->text(), QStringLiteral("Minimal Dark"));
    EXPECT_TRUE(checked(0, 2));
    EXPECT_TRUE(checked(1, 1)) << "red";
    clickRow(0, 0);
    EXPECT_EQ(ThemesV3::getDarkTheme().style, ThemesV3::TStyle::vibrantDark);
    // This test never sets the light theme, so a dark click that wrote to the wrong side would
    // show up here.
    EXPECT_EQ(ThemesV3::getLightTheme(), (ThemesV3::Theme{ThemesV3::TStyle::vibrantLight, ThemesV3::TColor::red}))
        << "the other side stays";
    // Back on the themes page, the unspecified style again.
    stack()->popViewController(false);
    pumpEvents(4);
    ASSERT_EQ(shownPage()->pageId(), QStringLiteral("Themes"));
    // The picker's dark style must not stay behind on the page beneath it, which follows the light
    // app.
    EXPECT_FALSE(looksDark(shownPage()));
}

}  // namespace
