/*
 * Checks the plain logic behind the settings' choices, without opening a page. Colour scheme tests
 * write raw values to the shared user defaults, then read the chosen segment and store a new one,
 * so their fixture empties the defaults before and after. The width tests map numbers to segments
 * and back, and the swatch tests turn a theme's palette, together with a fixed appearance, into a
 * sorted strip of colours. Most of them walk a table of cases and name the failing one through a
 * trace.
 */
#include "core/SettingsV3.h"
#include "platform/UserDefaults.h"
#include "settings/ColorSchemeChoice.h"
#include "settings/PageWidthChoice.h"
#include "settings/ThemeSwatches.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class ColorSchemeChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().removeAll(); }
    void TearDown() override { UserDefaults::standard().removeAll(); }
    // An empty value removes the key, because "not stored" is a state of its own here, different
    // from a stored false.
    static void storeRaw(const char* key, std::optional<bool> value) {
        if (value) UserDefaults::standard().set(QString::fromLatin1(key), *value);
        else UserDefaults::standard().remove(QString::fromLatin1(key));
    }
    static std::optional<bool> raw(const char* key) {
        return UserDefaults::standard().boolValue(QString::fromLatin1(key));
    }
};

TEST_F(ColorSchemeChoiceTest, StoredStateShowsItsSegmentAndEverySegmentStoresItsState) {
    // An explicit darkMode wins over the system preference: true with true shows segment 3.
    // Choosing Auto or System clears darkMode, as in the second case, where false becomes unset.
    // Choosing Light or Dark leaves the preference as it was: clicking 3 on unset and false gives
    // true and false.
    const struct {
        std::optional<bool> darkMode, prefersSystem;
        int shows;
        int click;
        std::optional<bool> darkModeAfter, prefersSystemAfter;
    } cases[] = {
        {std::nullopt, std::nullopt, 2, 1, std::nullopt, false},
        {false, std::nullopt, 0, 2, std::nullopt, true},
        {true, std::nullopt, 3, 0, false, std::nullopt},
        {std::nullopt, false, 1, 3, true, false},
        {true, true, 3, 7, true, true},  // no such segment: nothing changes
    };
    EXPECT_EQ(ColorSchemeChoice::titles(), (QStringList{"Light", "Auto", "System", "Dark"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shows " << c.shows << ", click " << c.click);
        UserDefaults::standard().removeAll();
        storeRaw("darkMode", c.darkMode);
        storeRaw("darkModePrefersSystem", c.prefersSystem);
        EXPECT_EQ(ColorSchemeChoice::selectedIndex(), c.shows);
        // Storing reports whether the segment exists. Clicking 7 returns false, and the next
        // checks show both keys and the selection unchanged.
        EXPECT_EQ(ColorSchemeChoice::store(c.click), c.click >= 0 && c.click < 4);
        EXPECT_EQ(raw("darkMode"), c.darkModeAfter);
        EXPECT_EQ(raw("darkModePrefersSystem"), c.prefersSystemAfter);
        EXPECT_EQ(ColorSchemeChoice::selectedIndex(), c.click < 4 ? c.click : c.shows);
    }
}

TEST(PageWidthChoiceTest, StoredWidthsSelectBySegmentThresholds) {
    // Each upper limit belongs to the narrower segment: 1024 is still 0 and 1024.5 is 1; 1280 is 1
    // and 1281 is 2. Widths below zero fall into the first segment. The phone has four segments,
    // so 2561, which is 4 on the desktop, stays at 3 there.
    const struct {
        double width;
        int desktop;
        int phone;
    } cases[] = {
        {-5, 0, 0},      {0, 0, 0},       {968, 0, 0},     {1024, 0, 0},   {1024.5, 1, 1},  {1100, 1, 1},
        {1280, 1, 1},    {1281, 2, 2},    {1650, 2, 2},    {2248, 3, 3},   {2560, 3, 3},    {2561, 4, 3},
        {10000, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(PageWidthChoice::segmentFor(c.width, false), c.desktop);
        EXPECT_EQ(PageWidthChoice::segmentFor(c.width, true), c.phone);
    }
    EXPECT_EQ(PageWidthChoice::titles(false), (QStringList{"Narrow", "Average", "Wide", "Ultrawide", "Full-width"}));
    EXPECT_EQ(PageWidthChoice::titles(true).size(), 4);
    // The width a segment stores must lead back to the same segment, or the control would jump
    // after a choice. For example, segment 1 stores 1280, which is exactly its upper limit.
    const double stored[] = {968, 1280, 1650, 2248, 10000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PageWidthChoice::widthFor(i, false), stored[i]);
        EXPECT_EQ(PageWidthChoice::segmentFor(stored[i], false), i) << "a stored choice shows itself";
    }
    // The phone has no fifth segment, so index 4 has no width there although the desktop has one;
    // indexes outside the range give nothing as well.
    EXPECT_EQ(PageWidthChoice::widthFor(4, true), std::nullopt);
    EXPECT_EQ(PageWidthChoice::widthFor(-1, false), std::nullopt);
    EXPECT_EQ(PageWidthChoice::widthFor(5, false), std::nullopt);
}

// A fixed palette, so the colours that fill a theme's gaps do not depend on the desktop running
// the tests.
QPalette swatchAppearance() {
    QPalette p;
    p.setColor(QPalette::Highlight, QColor(0, 122, 255));
    p.setColor(QPalette::Window, QColor(242, 242, 247));
    p.setColor(QPalette::WindowText, QColor(20, 20, 20));
    return p;
}

TEST(ThemeSwatchesTest, EqualColoursOnceDarkestFirstAndTheAppearanceFillsGaps) {
    const QColor red(230, 60, 50), navy(10, 20, 80), cream(250, 240, 220);
    // Black and white are in each expected strip, so five more colours make the longest one,
    // seven. The order is by luma and not by the sum of the channels: (128, 0, 128) comes before
    // (0, 128, 0), though its sum is 256 against 128. The sixth palette value gives no swatch: the
    // third case puts red there and expects none.
    const struct {
        const char* name;
        ThemesV3::ColorProperties palette;
        QList<QColor> strip;
    } cases[] = {
        {"nothing given: highlight, window, window text, white, black",
         {},
         {Qt::black, QColor(20, 20, 20), QColor(0, 122, 255), QColor(242, 242, 247), Qt::white}},
        {"bar text equal to tint counts once, equal bars once",
         {navy, red, cream, cream, red, red},
         {Qt::black, navy, red, cream, Qt::white}},
        {"tint stands in for a missing bar text, the window for a missing bar",
         {std::nullopt, std::nullopt, Qt::white, Qt::black, Qt::white, red},
         {Qt::black, QColor(242, 242, 247), Qt::white}},
        {"seven distinct colours",
         {navy, red, cream, QColor(0, 128, 0), QColor(128, 0, 128), std::nullopt},
         {Qt::black, navy, QColor(128, 0, 128), QColor(0, 128, 0), red, cream, Qt::white}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QColor> strip = ThemeSwatches::colors(c.palette, swatchAppearance());
        // Compares plain RGBA values, since QColor's own equality also looks at how a colour is
        // specified.
        QList<QRgb> got, want;
        for (const QColor& color : strip) got << color.rgba();
        for (const QColor& color : c.strip) want << color.rgba();
        EXPECT_EQ(got, want);
    }
}

// Goes through each style, colour and appearance, so a newly added theme is checked without a
// change here. It tests the rules of the strip, not exact colours.
TEST(ThemeSwatchesTest, EveryThemeGivesAtMostSevenSwatchesFromBlackToWhite) {
    for (const UserInterfaceStyle appearance : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        for (const ThemesV3::TStyle style : ThemesV3::TStyle::allCases()) {
            for (const ThemesV3::TColor color : ThemesV3::TColor::allCases()) {
                SCOPED_TRACE((style.rawValue() + QLatin1Char(' ') + color.rawValue()).toStdString());
                const QList<QColor> strip =
                    ThemeSwatches::colors(ThemesV3::obtainColorProperties(style, color, appearance), swatchAppearance());
                ASSERT_FALSE(strip.isEmpty());
                EXPECT_LE(strip.size(), 7);
                for (int i = 1; i < strip.size(); ++i)
                    EXPECT_LE(ThemeSwatches::luma(strip[i - 1]), ThemeSwatches::luma(strip[i]));
                EXPECT_EQ(ThemeSwatches::luma(strip.first()), 0.0) << "black, or a colour as dark, comes first";
                // Compared with the luma of white and not with a literal, so the scale of luma()
                // does not matter here.
                EXPECT_DOUBLE_EQ(ThemeSwatches::luma(strip.last()), ThemeSwatches::luma(Qt::white));
            }
        }
    }
}

}  // namespace
