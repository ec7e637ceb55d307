// Colour themes: stored themes, the palette, the dark-mode decision and the
// conversion of the theme of old versions.

#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using TStyle = ThemesV3::TStyle;
using TColor = ThemesV3::TColor;
using Theme = ThemesV3::Theme;
using Colors = ThemesV3::ColorProperties;

// QColor stores each channel as a 16-bit integer, so equality compares rounded values, not the
// doubles written in the tables.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor white(double w) { return rgb(w, w, w); }
// Fixed to the light appearance, even for expected values of dark styles. Style and appearance are
// separate inputs: the vibrant dark green row still expects the light variant of the system green
// in its last place.
QColor sys(ThemesV3::SystemColor c) { return ThemesV3::systemColor(c, UserInterfaceStyle::Light); }

// Joins both parts as, for example, "vibrantLight/red", so a failed comparison prints readable
// names.
std::string describe(const Theme& t) { return (t.style.rawValue() + QLatin1Char('/') + t.color.rawValue()).toStdString(); }

// Isolates tests that share two pieces of process-wide state: the standard UserDefaults and the
// launch screen style provider. SetUp clears both, so each test starts from the built-in defaults.
// TearDown drops only the provider; values left in the store stay until something clears them.
class ThemesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeAll();
        ThemesV3::setLaunchScreenStyleProvider({});
    }
    void TearDown() override { ThemesV3::setLaunchScreenStyleProvider({}); }
    // An invalid QVariant, written {} in the tables, leaves the key absent instead of storing an
    // empty value. That is how a row expresses "nothing stored".
    static void store(const char* key, const QVariant& value) {
        if (value.isValid()) UserDefaults::standard().set(QString::fromLatin1(key), value);
    }
    static std::optional<QString> stored(const char* key) {
        return UserDefaults::standard().stringValue(QString::fromLatin1(key));
    }
};

// The raw values double as the stored form of a theme, so renaming a case makes existing settings
// unreadable. The list comparison also fixes the order of allCases().
TEST_F(ThemesTest, RawValuesAreTheCaseNamesInDeclarationOrder) {
    QStringList styles;
    for (TStyle s : TStyle::allCases()) styles << s.rawValue();
    EXPECT_EQ(styles, (QStringList{"vibrantLight", "pastelLight", "pastelDark", "vibrantDark", "minimalLight",
                                   "minimalDark"}));
    QStringList colors;
    for (TColor c : TColor::allCases()) colors << c.rawValue();
    EXPECT_EQ(colors, (QStringList{"system", "red", "orange", "yellow", "green", "blue", "pink", "purple", "brown",
                                   "gray"}));
    for (TColor c : TColor::allCases()) EXPECT_EQ(TColor::fromRawValue(c.rawValue()), c);
    // Lookup is case-sensitive. fromRawValue reports an unknown name as no value, whereas parse
    // substitutes red or the fallback passed by the caller.
    EXPECT_FALSE(TStyle::fromRawValue(QStringLiteral("VibrantLight")).has_value());
    EXPECT_EQ(TColor::parse(QStringLiteral("teal")), TColor::red);
    EXPECT_EQ(TColor::parse(QStringLiteral("teal"), TColor(TColor::blue)), TColor::blue);
    EXPECT_EQ(TColor::getDefaultLight(), TColor::red);
    EXPECT_EQ(TColor::getDefaultDark(), TColor::red);
}

struct ReadCase {
    const char* name;
    QVariant lightStyle, lightColor, darkStyle, darkColor;
    Theme light, dark;
};

TEST_F(ThemesTest, StoredThemesFallBackPartByPart) {
    // Style and colour are validated separately, so one bad part does not discard the other:
    // "VibrantLight" with "blue" reads as vibrantLight with blue. In the last row the bool and the
    // integer count as unusable, and only the valid dark style survives.
    const ReadCase cases[] = {
        {"nothing stored", {}, {}, {}, {}, {TStyle::vibrantLight, TColor::red}, {TStyle::minimalDark, TColor::red}},
        {"wrong case and a good colour", QStringLiteral("VibrantLight"), QStringLiteral("blue"), {}, {},
         {TStyle::vibrantLight, TColor::blue}, {TStyle::minimalDark, TColor::red}},
        {"good style, unknown colour", QStringLiteral("pastelLight"), QStringLiteral("teal"),
         QStringLiteral("pastelDark"), QStringLiteral("green"), {TStyle::pastelLight, TColor::red},
         {TStyle::pastelDark, TColor::green}},
        {"values of another type", true, qint64(3), QStringLiteral("vibrantDark"), false,
         {TStyle::vibrantLight, TColor::red}, {TStyle::vibrantDark, TColor::red}},
    };
    for (const ReadCase& c : cases) {
        // Needed for each row, because store() skips absent values and would otherwise leave those
        // of the previous row in place.
        UserDefaults::standard().removeAll();
        store("lightThemeStyle", c.lightStyle);
        store("lightThemeColor", c.lightColor);
        store("darkThemeStyle", c.darkStyle);
        store("darkThemeColor", c.darkColor);
        EXPECT_EQ(describe(ThemesV3::getLightTheme()), describe(c.light)) << c.name;
        EXPECT_EQ(describe(ThemesV3::getDarkTheme()), describe(c.dark)) << c.name;
    }
}

TEST_F(ThemesTest, GetThemeTakesTheDarkThemeOnlyForDarkTraits) {
    // Differs from the default dark theme in both parts, so the last check passes only if the
    // stored theme is really read. A missing trait collection and an unspecified style both select
    // the light theme.
    ThemesV3::setDarkTheme(Theme{TStyle::pastelDark, TColor::pink});
    const Theme light = ThemesV3::getLightTheme();
    EXPECT_EQ(ThemesV3::getTheme(std::nullopt), light);
    EXPECT_EQ(ThemesV3::getTheme(TraitCollection{UserInterfaceStyle::Light}), light);
    EXPECT_EQ(ThemesV3::getTheme(TraitCollection{UserInterfaceStyle::Unspecified}), light);
    EXPECT_EQ(ThemesV3::getTheme(TraitCollection{UserInterfaceStyle::Dark}), (Theme{TStyle::pastelDark, TColor::pink}));
}

TEST_F(ThemesTest, StoringOnePartKeepsTheOtherAndWritesBoth) {
    // An omitted part is filled from the current theme. Nothing is stored yet, so the default
    // style minimalDark is written out next to the requested blue.
    ThemesV3::setDarkTheme(std::nullopt, TColor(TColor::blue));
    EXPECT_EQ(stored("darkThemeStyle"), QStringLiteral("minimalDark"));
    EXPECT_EQ(stored("darkThemeColor"), QStringLiteral("blue"));

    ThemesV3::setLightTheme(std::nullopt, TColor(TColor::green));
    // The green from the preceding call must survive here, which shows that the omitted part comes
    // from the store and not from the default red.
    ThemesV3::setLightTheme(TStyle(TStyle::minimalLight), std::nullopt);
    EXPECT_EQ(ThemesV3::getLightTheme(), (Theme{TStyle::minimalLight, TColor::green}));

    // Resetting removes both keys of one theme and leaves the other theme alone; reading then
    // yields the defaults again.
    ThemesV3::resetLightTheme();
    EXPECT_FALSE(stored("lightThemeStyle"));
    EXPECT_FALSE(stored("lightThemeColor"));
    EXPECT_TRUE(stored("darkThemeStyle"));
    ThemesV3::resetDarkTheme();
    EXPECT_EQ(ThemesV3::getDarkTheme(), (Theme{TStyle::minimalDark, TColor::red}));
}

// The expected colours are positional, so reordering the members of ColorProperties silently
// changes the meaning of each row. An empty {} stands for a colour the theme leaves unset, which
// differs from black or white.
struct PaletteCase {
    const char* name;
    Theme theme;
    Colors expected;
};

TEST_F(ThemesTest, PaletteGivesTheSixColours) {
    using S = ThemesV3::SystemColor;
    const QColor whiteColor = Qt::white;
    const QColor blackColor = Qt::black;
    // The rows concentrate on special cases. Gray leaves the sixth colour unset, while system
    // leaves the first two unset and gives red as the sixth. The fifth is set only for minimal
    // styles with a colour other than system. Vibrant dark green uses the darker rgb(0, 0.75, 0)
    // for its first and third colours but the system green for the sixth.
    const PaletteCase cases[] = {
        {"pastel light gray", {TStyle::pastelLight, TColor::gray}, {white(0.9), blackColor, white(0.1), whiteColor, {}, {}}},
        {"minimal light system", {TStyle::minimalLight, TColor::system}, {{}, {}, sys(S::red), whiteColor, {}, sys(S::red)}},
        {"vibrant light red", {TStyle::vibrantLight, TColor::red}, {sys(S::red), whiteColor, sys(S::red), whiteColor, {}, sys(S::red)}},
        {"vibrant dark green", {TStyle::vibrantDark, TColor::green},
         {rgb(0, 0.75, 0), whiteColor, rgb(0, 0.75, 0), whiteColor, {}, sys(S::green)}},
        {"pastel light brown", {TStyle::pastelLight, TColor::brown},
         {rgb(1.0, 0.92, 0.9), blackColor, sys(S::red), whiteColor, {}, rgb(0.8, 0.2, 0.0)}},
        {"pastel dark pink", {TStyle::pastelDark, TColor::pink},
         {rgb(0.2, 0.1, 0.2), whiteColor, rgb(0.2, 0.0, 0.2), whiteColor, {}, sys(S::pink)}},
        {"pastel dark brown", {TStyle::pastelDark, TColor::brown},
         {rgb(0.1, 0.02, 0.0), whiteColor, rgb(0.1, 0.0, 0.0), whiteColor, {}, rgb(0.8, 0.2, 0.0)}},
        {"minimal light gray", {TStyle::minimalLight, TColor::gray}, {{}, {}, whiteColor, blackColor, sys(S::gray), {}}},
        {"minimal light blue", {TStyle::minimalLight, TColor::blue}, {{}, {}, sys(S::blue), whiteColor, sys(S::blue), sys(S::blue)}},
        {"minimal dark purple", {TStyle::minimalDark, TColor::purple},
         {{}, {}, rgb(0.2, 0.2, 0.2), whiteColor, sys(S::purple), sys(S::purple)}},
        {"minimal dark gray", {TStyle::minimalDark, TColor::gray}, {{}, {}, white(0.1), whiteColor, sys(S::gray), {}}},
        {"minimal dark system", {TStyle::minimalDark, TColor::system}, {{}, {}, white(0.2), whiteColor, {}, sys(S::red)}},
        {"pastel dark system", {TStyle::pastelDark, TColor::system}, {{}, {}, white(0.2), whiteColor, {}, sys(S::red)}},
    };
    for (const PaletteCase& c : cases) EXPECT_EQ(ThemesV3::obtainColorProperties(c.theme), c.expected) << c.name;
}

TEST_F(ThemesTest, PaletteRulesThatHoldForEveryTheme) {
    for (TStyle style : TStyle::allCases()) {
        const Colors system = ThemesV3::obtainColorProperties(style, TColor::system);
        EXPECT_FALSE(system.barColor) << style.rawValue().toStdString();
        EXPECT_FALSE(system.barTextColor) << style.rawValue().toStdString();
        // Both vibrant styles must share one palette, whichever colour is chosen.
        for (TColor color : TColor::allCases())
            EXPECT_EQ(ThemesV3::obtainColorProperties(TStyle::vibrantLight, color),
                      ThemesV3::obtainColorProperties(TStyle::vibrantDark, color));
    }
    // The platform's named colours follow the appearance.
    EXPECT_EQ(ThemesV3::obtainColorProperties({TStyle::vibrantLight, TColor::red}, UserInterfaceStyle::Dark).barColor,
              ThemesV3::systemColor(ThemesV3::SystemColor::red, UserInterfaceStyle::Dark));
    // Guards the check above, which would prove nothing if both appearances gave the same red.
    EXPECT_NE(ThemesV3::systemColor(ThemesV3::SystemColor::red, UserInterfaceStyle::Dark),
              ThemesV3::systemColor(ThemesV3::SystemColor::red, UserInterfaceStyle::Light));
}

// An empty setting means the key is not stored, which is distinct from a stored false.
struct DarkModeCase {
    const char* name;
    std::optional<bool> darkMode;
    std::optional<bool> prefersSystem;
    std::optional<UserInterfaceStyle> launchScreen;  // none: not loaded yet
    bool expected;
};

TEST_F(ThemesTest, DarkModeDecision) {
    const auto dark = UserInterfaceStyle::Dark;
    const auto light = UserInterfaceStyle::Light;
    // A stored choice wins over everything else. Without one, a dark launch screen gives dark mode
    // even when following the system is switched off, as the sixth row shows. With no style to go
    // by, the answer is light.
    const DarkModeCase cases[] = {
        {"stored false beats a dark system", false, std::nullopt, dark, false},
        {"stored true beats a light system", true, false, light, true},
        {"follows a dark system", std::nullopt, std::nullopt, dark, true},
        {"follows a light system", std::nullopt, true, light, false},
        {"not following, light, brightness unknown", std::nullopt, false, light, false},
        {"not following, dark", std::nullopt, false, dark, true},
        {"no launch screen yet", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const DarkModeCase& c : cases) {
        UserDefaults::standard().removeAll();
        if (c.darkMode) SettingsV3::set(SettingsV3::Key::shouldUseDarkMode, *c.darkMode);
        if (c.prefersSystem) SettingsV3::set(SettingsV3::Key::darkModePrefersSystem, *c.prefersSystem);
        const std::optional<UserInterfaceStyle> launch = c.launchScreen;
        // The lambda holds its own copy of the value, since the provider stays installed after
        // this iteration, until the next row or TearDown replaces it.
        ThemesV3::setLaunchScreenStyleProvider([launch] { return launch; });
        EXPECT_EQ(ThemesV3::shouldUseDarkMode(), c.expected) << c.name;
        // systemIsDark ignores the stored settings: in the first row it is true while
        // shouldUseDarkMode is false. An empty launch style compares unequal to dark, hence false.
        EXPECT_EQ(ThemesV3::systemIsDark(), launch == dark) << c.name;
    }
}

TEST_F(ThemesTest, OnlyADimScreenForcesDarkMode) {
    // Dark mode is forced from 0.0 inclusive up to 0.15 exclusive: 0.1499 forces it, 0.15 does
    // not. A negative or missing reading never does. The -99 below only labels a missing reading
    // in the failure message.
    const std::pair<std::optional<double>, bool> cases[] = {
        {std::nullopt, false}, {-0.1, false}, {0.0, true}, {0.1, true}, {0.1499, true}, {0.15, false}, {0.8, false}};
    for (const auto& [brightness, forces] : cases)
        EXPECT_EQ(ThemesV3::brightnessForcesDarkMode(brightness), forces) << brightness.value_or(-99);
    // Linux gives no brightness reading.
    EXPECT_FALSE(ThemesV3::mainScreenBrightness().has_value());
    // Follows from the missing reading, which must not be treated as a brightness of 0.
    EXPECT_FALSE(ThemesV3::forceDarkMode());
}

TEST_F(ThemesTest, LegacyThemeConvertsOnceForKnownNames) {
    // One old name sets the colour of both new themes, while the styles are always vibrantLight
    // and minimalDark. "Sky Blue" therefore becomes vibrantLight/blue and minimalDark/blue.
    const std::pair<const char*, TColor::Value> known[] = {
        {"Penmoor", TColor::red},         {"Sky Blue", TColor::blue},     {"Leafy Green", TColor::green},
        {"Heat Orange", TColor::orange},  {"Girly Pink", TColor::pink},   {"Woody Brown", TColor::brown},
        {"Plain White", TColor::system},  {"Grayish Black", TColor::gray}};
    for (const auto& [name, color] : known) {
        UserDefaults::standard().removeAll();
        // Filling the old keys first makes the later absence checks meaningful. The theme name is
        // written after this loop so that the filler cannot overwrite it.
        for (const QString& key : ThemesV3::legacyThemeKeys()) UserDefaults::standard().set(key, QStringLiteral("x"));
        UserDefaults::standard().set(QStringLiteral("Theme"), QString::fromUtf8(name));
        ThemesV3::legacyThemeAutoconvert();
        EXPECT_EQ(ThemesV3::getLightTheme(), (Theme{TStyle::vibrantLight, color})) << name;
        EXPECT_EQ(ThemesV3::getDarkTheme(), (Theme{TStyle::minimalDark, color})) << name;
        for (const QString& key : ThemesV3::legacyThemeKeys())
            EXPECT_FALSE(UserDefaults::standard().contains(key)) << key.toStdString();
    }
}

// Without a recognised name the conversion must leave the old keys in place and write no new
// theme. Matching is exact, so "penmoor" is not taken for "Penmoor".
TEST_F(ThemesTest, UnknownOrMissingLegacyThemeChangesNothing) {
    for (const QString& key : ThemesV3::legacyThemeKeys()) UserDefaults::standard().set(key, QStringLiteral("x"));
    UserDefaults::standard().set(QStringLiteral("Theme"), QStringLiteral("penmoor"));  // case differs
    ThemesV3::legacyThemeAutoconvert();
    for (const QString& key : ThemesV3::legacyThemeKeys()) EXPECT_TRUE(UserDefaults::standard().contains(key));
    EXPECT_FALSE(stored("lightThemeStyle"));

    // Second case: the name itself is gone while other old keys, such as barColor, remain. They
    // alone must not trigger a conversion or be cleaned up.
    UserDefaults::standard().remove(QStringLiteral("Theme"));
    ThemesV3::legacyThemeAutoconvert();
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("barColor")));
    EXPECT_FALSE(stored("darkThemeColor"));
}

}  // namespace
