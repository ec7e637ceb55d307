/*
 * Turns the style and colour names kept in the settings into themes, and themes into the colours
 * to paint with. Reads go through readTheme, which replaces unknown names by defaults; writes go
 * through storeTheme, which stores style and colour together. For a palette, derive lists what a
 * colour offers and obtainColorProperties picks from it by style. The dark-mode decision combines
 * the settings, the launch screen provider and the screen brightness. That provider is the only
 * changeable value held here, and until it is set the system counts as light.
 */
#include "core/ThemesV3.h"

#include "core/SettingsV3.h"
#include "platform/UserDefaults.h"

namespace {

// The order must match TStyle::Value: rawValue indexes this table with the enum value, and
// fromRawValue turns the index back into one. The texts are also what the settings store, so a
// renamed entry makes stored choices fall back to the default style.
const std::array<const char*, 6> kStyleNames = {"vibrantLight", "pastelLight", "pastelDark",
                                                "vibrantDark",  "minimalLight", "minimalDark"};
// Same rule for TColor::Value: index 4 is green in both. A stored name missing here is read as
// red.
const std::array<const char*, 10> kColorNames = {"system", "red",  "orange", "yellow", "green",
                                                 "blue",   "pink", "purple", "brown",  "gray"};

using Color = std::optional<QColor>;

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor white(double w) { return QColor::fromRgbF(float(w), float(w), float(w)); }

// What one theme colour gives the styles to choose from.
struct Derived {
    // Bar background of the vibrant styles.
    Color accent;
    // Date badge of the light styles and of vibrantDark; minimalLight replaces it for gray.
    Color badge;
    // Bar background of pastelLight, under black text.
    Color pale;
    // Bar background of pastelDark, under white text.
    Color deep;
    // Date badge of pastelDark; for pink and brown it differs slightly from deep.
    Color deepBadge;
    // Tint of the minimal styles.
    Color systemColor;
    // Becomes keyColor in every style, except that the pastel styles replace it for brown.
    Color key;
};

// The braces below fill Derived by position, so its field order must not change alone. Only the
// colours taken through sys follow the appearance; the rgb and white ones are fixed.
Derived derive(ThemesV3::TColor color, UserInterfaceStyle appearance) {
    using S = ThemesV3::SystemColor;
    const auto sys = [appearance](S c) { return ThemesV3::systemColor(c, appearance); };
    switch (color) {
    case ThemesV3::TColor::system:
        // No bar colours and no tint, so the platform's own show; the badge and the key colour are
        // still red.
        return {{}, sys(S::red), {}, {}, white(0.2), {}, sys(S::red)};
    case ThemesV3::TColor::red:
        return {sys(S::red), sys(S::red), rgb(1.0, 0.9, 0.9), rgb(0.15, 0.05, 0.05), rgb(0.15, 0.05, 0.05),
                sys(S::red), sys(S::red)};
    case ThemesV3::TColor::orange:
        return {sys(S::orange), sys(S::orange), rgb(1.0, 0.95, 0.9), rgb(0.2, 0.15, 0.0), rgb(0.2, 0.15, 0.0),
                sys(S::orange), sys(S::orange)};
    case ThemesV3::TColor::yellow:
        return {sys(S::yellow), sys(S::yellow), rgb(1.0, 1.0, 0.9), rgb(0.15, 0.15, 0.0), rgb(0.15, 0.15, 0.0),
                sys(S::yellow), sys(S::yellow)};
    case ThemesV3::TColor::green:
        // Bar and badge use a fixed darker green, while tint and key colour follow the appearance.
        return {rgb(0.0, 0.75, 0.0), rgb(0.0, 0.75, 0.0), rgb(0.9, 0.95, 0.9), rgb(0.0, 0.2, 0.0),
                rgb(0.0, 0.2, 0.0),  sys(S::green),      sys(S::green)};
    case ThemesV3::TColor::blue:
        return {sys(S::blue), sys(S::blue), rgb(0.9, 0.95, 1.0), rgb(0.05, 0.1, 0.2), rgb(0.05, 0.1, 0.2),
                sys(S::blue), sys(S::blue)};
    case ThemesV3::TColor::pink:
        return {sys(S::pink), sys(S::pink), rgb(1.0, 0.93, 0.98), rgb(0.2, 0.1, 0.2), rgb(0.2, 0.0, 0.2),
                sys(S::pink), sys(S::pink)};
    case ThemesV3::TColor::purple:
        return {sys(S::purple), sys(S::purple), rgb(1.0, 0.88, 0.97), rgb(0.2, 0.0, 0.1), rgb(0.2, 0.0, 0.1),
                sys(S::purple), sys(S::purple)};
    case ThemesV3::TColor::brown:
        // The badge is red here, not brown.
        return {sys(S::brown), sys(S::red), rgb(1.0, 0.92, 0.9), rgb(0.1, 0.02, 0.0), rgb(0.1, 0.0, 0.0),
                sys(S::brown), sys(S::brown)};
    case ThemesV3::TColor::gray:
        // The key colour is none, which leaves accents to the platform default.
        return {white(0.1), white(0.1), white(0.9), white(0.1), white(0.1), sys(S::gray), {}};
    }
    return {};
}

ThemesV3::Theme readTheme(SettingsV3::Key styleKey, SettingsV3::Key colorKey, ThemesV3::TStyle defaultStyle) {
    // The style falls back to the default of its side, the colour to red on both sides.
    const ThemesV3::TStyle style =
        ThemesV3::TStyle::fromRawValue(SettingsV3::stringValue(styleKey)).value_or(defaultStyle);
    const ThemesV3::TColor color = ThemesV3::TColor::parse(SettingsV3::stringValue(colorKey));
    return {style, color};
}

void storeTheme(SettingsV3::Key styleKey, SettingsV3::Key colorKey, const ThemesV3::Theme& current,
                std::optional<ThemesV3::TStyle> style, std::optional<ThemesV3::TColor> color) {
    // Both keys are written even when only one part was given. With an unknown light style stored,
    // setting just the colour to blue stores vibrantLight along with it.
    SettingsV3::set(styleKey, style.value_or(current.style).rawValue());
    SettingsV3::set(colorKey, color.value_or(current.color).rawValue());
}

ThemesV3::LaunchScreenStyleProvider& launchScreenStyle() {
    // Created on first use and empty until a provider is set. It is returned by reference so that
    // the setter can replace it.
    static ThemesV3::LaunchScreenStyleProvider provider;
    return provider;
}

}  // namespace

QString ThemesV3::TStyle::rawValue() const { return QString::fromLatin1(kStyleNames[m_value]); }

std::optional<ThemesV3::TStyle> ThemesV3::TStyle::fromRawValue(const QString& rawValue) {
    for (std::size_t i = 0; i < kStyleNames.size(); ++i)
        if (rawValue == QLatin1String(kStyleNames[i])) return TStyle(Value(i));
    return std::nullopt;
}

const std::array<ThemesV3::TStyle, 6>& ThemesV3::TStyle::allCases() {
    // Same order as the enum; a new case must be added to the enum, the name table and this list.
    static const std::array<TStyle, 6> cases = {vibrantLight, pastelLight, pastelDark,
                                                vibrantDark,  minimalLight, minimalDark};
    return cases;
}

QString ThemesV3::TColor::rawValue() const { return QString::fromLatin1(kColorNames[m_value]); }

std::optional<ThemesV3::TColor> ThemesV3::TColor::fromRawValue(const QString& rawValue) {
    for (std::size_t i = 0; i < kColorNames.size(); ++i)
        if (rawValue == QLatin1String(kColorNames[i])) return TColor(Value(i));
    return std::nullopt;
}

const std::array<ThemesV3::TColor, 10>& ThemesV3::TColor::allCases() {
    static const std::array<TColor, 10> cases = {system, red, orange, yellow, green, blue, pink, purple, brown, gray};
    return cases;
}

ThemesV3::TColor ThemesV3::TColor::parse(const QString& rawValue, std::optional<TColor> defaultValue) {
    return fromRawValue(rawValue).value_or(defaultValue.value_or(red));
}

QColor ThemesV3::systemColor(SystemColor color, UserInterfaceStyle appearance) {
    // Any appearance other than Dark gets the light values.
    const bool dark = appearance == UserInterfaceStyle::Dark;
    switch (color) {
    case SystemColor::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case SystemColor::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case SystemColor::yellow: return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case SystemColor::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case SystemColor::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case SystemColor::pink: return dark ? QColor(255, 55, 95) : QColor(255, 45, 85);
    case SystemColor::purple: return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case SystemColor::brown: return dark ? QColor(172, 142, 104) : QColor(162, 132, 94);
    // The same in both appearances.
    case SystemColor::gray: return QColor(142, 142, 147);
    }
    return {};
}

ThemesV3::Theme ThemesV3::getLightTheme() {
    return readTheme(SettingsV3::Key::lightThemeStyle, SettingsV3::Key::lightThemeColor, TStyle::vibrantLight);
}

ThemesV3::Theme ThemesV3::getDarkTheme() {
    return readTheme(SettingsV3::Key::darkThemeStyle, SettingsV3::Key::darkThemeColor, TStyle::minimalDark);
}

ThemesV3::Theme ThemesV3::getTheme(const std::optional<TraitCollection>& traitCollection) {
    const bool dark = traitCollection && traitCollection->userInterfaceStyle == UserInterfaceStyle::Dark;
    return dark ? getDarkTheme() : getLightTheme();
}

void ThemesV3::setLightTheme(std::optional<TStyle> style, std::optional<TColor> color) {
    // The settings are read only when a part is missing; with both given, current is just the new
    // theme.
    const Theme current = style && color ? Theme{*style, *color} : getLightTheme();
    storeTheme(SettingsV3::Key::lightThemeStyle, SettingsV3::Key::lightThemeColor, current, style, color);
}

void ThemesV3::setDarkTheme(std::optional<TStyle> style, std::optional<TColor> color) {
    // As on the light side, but a missing part comes from the dark theme, whose fallback style is
    // minimalDark.
    const Theme current = style && color ? Theme{*style, *color} : getDarkTheme();
    storeTheme(SettingsV3::Key::darkThemeStyle, SettingsV3::Key::darkThemeColor, current, style, color);
}

// Both parts are given, so the stored theme is replaced without being read.
void ThemesV3::setLightTheme(const Theme& theme) { setLightTheme(theme.style, theme.color); }

void ThemesV3::setDarkTheme(const Theme& theme) { setDarkTheme(theme.style, theme.color); }

void ThemesV3::resetLightTheme() {
    SettingsV3::reset(SettingsV3::Key::lightThemeStyle);
    SettingsV3::reset(SettingsV3::Key::lightThemeColor);
}

void ThemesV3::resetDarkTheme() {
    SettingsV3::reset(SettingsV3::Key::darkThemeStyle);
    SettingsV3::reset(SettingsV3::Key::darkThemeColor);
}

ThemesV3::ColorProperties ThemesV3::obtainColorProperties(const Theme& theme, UserInterfaceStyle appearance) {
    return obtainColorProperties(theme.style, theme.color, appearance);
}

ThemesV3::ColorProperties ThemesV3::obtainColorProperties(TStyle style, TColor color,
                                                          UserInterfaceStyle appearance) {
    // Each p below is filled by position: bar, bar text, badge, badge text, tint, key colour.
    const Derived d = derive(color, appearance);
    const QColor whiteColor = Qt::white;
    const QColor blackColor = Qt::black;
    // The pastel styles give brown an orange-red key colour; other colours keep their own, and
    // gray stays none.
    const Color pastelKey = color == TColor::brown ? Color(rgb(0.8, 0.2, 0.0)) : d.key;
    ColorProperties p;
    switch (style) {
    case TStyle::vibrantLight:
    // Both vibrant styles give the same palette; light and dark differ only through the appearance
    // passed in.
    case TStyle::vibrantDark: p = {d.accent, whiteColor, d.badge, whiteColor, {}, d.key}; break;
    case TStyle::pastelLight: p = {d.pale, blackColor, d.badge, whiteColor, {}, pastelKey}; break;
    case TStyle::pastelDark: p = {d.deep, whiteColor, d.deepBadge, whiteColor, {}, pastelKey}; break;
    case TStyle::minimalLight:
        // Bar and bar text stay none, and the theme colour shows as the tint. Gray's own badge is
        // nearly black, so it is swapped here for a white badge with black text.
        p = {{},
             {},
             color == TColor::gray ? Color(whiteColor) : d.badge,
             color == TColor::gray ? blackColor : whiteColor,
             d.systemColor,
             d.key};
        break;
    case TStyle::minimalDark: {
        // The badge is dark whatever the theme colour: 0.1 for gray, 0.2 for the rest.
        QColor icon = rgb(0.2, 0.2, 0.2);
        if (color == TColor::gray) icon = white(0.1);
        if (color == TColor::system) icon = white(0.2);
        p = {{}, {}, icon, whiteColor, d.systemColor, d.key};
        break;
    }
    }
    // The style may have set a text colour without a bar colour: pastelLight with system has black
    // text but no pale bar. Dropping both leaves the whole bar to the platform.
    if (color == TColor::system) {
        p.barColor.reset();
        p.barTextColor.reset();
    }
    return p;
}

void ThemesV3::setLaunchScreenStyleProvider(LaunchScreenStyleProvider provider) {
    launchScreenStyle() = std::move(provider);
}

bool ThemesV3::systemIsDark() {
    const LaunchScreenStyleProvider& provider = launchScreenStyle();
    // Calling an empty std::function throws, so a missing provider is turned into none first. None
    // compares unequal to Dark, which gives false.
    const std::optional<UserInterfaceStyle> style = provider ? provider() : std::nullopt;
    return style == UserInterfaceStyle::Dark;
}

std::optional<double> ThemesV3::mainScreenBrightness() { return std::nullopt; }

bool ThemesV3::brightnessForcesDarkMode(std::optional<double> brightness) {
    // 0.1 forces dark mode; 0.15 and negative readings do not.
    return brightness && *brightness >= 0.0 && *brightness < 0.15;
}

bool ThemesV3::forceDarkMode() { return brightnessForcesDarkMode(mainScreenBrightness()); }

bool ThemesV3::shouldUseDarkMode() {
    // This tests whether a value is stored, not what it is, so a stored false also ends the
    // decision and keeps dark mode off.
    if (const std::optional<bool> stored = SettingsV3::optionalBool(SettingsV3::Key::shouldUseDarkMode)) return *stored;
    if (SettingsV3::boolValue(SettingsV3::Key::darkModePrefersSystem)) return systemIsDark();
    // While the brightness is none, forceDarkMode is false and the system appearance alone
    // decides.
    return systemIsDark() || forceDarkMode();
}

const std::array<QString, 5>& ThemesV3::legacyThemeKeys() {
    // "Theme" must stay first: the conversion reads the old theme name from index 0. The other
    // keys are only removed.
    static const std::array<QString, 5> keys = {QStringLiteral("Theme"), QStringLiteral("barColor"),
                                                QStringLiteral("barTextColor"), QStringLiteral("noteTextViewColor"),
                                                QStringLiteral("calendarIconColor")};
    return keys;
}

void ThemesV3::legacyThemeAutoconvert() {
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<QString> name = defaults.stringValue(legacyThemeKeys()[0]);
    // This is what makes the conversion run once: a finished run removes the key.
    if (!name) return;
    static const std::array<std::pair<const char*, TColor::Value>, 8> table = {{
        {"Penmoor", TColor::red},
        {"Sky Blue", TColor::blue},
        {"Leafy Green", TColor::green},
        {"Heat Orange", TColor::orange},
        {"Girly Pink", TColor::pink},
        {"Woody Brown", TColor::brown},
        {"Plain White", TColor::system},
        {"Grayish Black", TColor::gray},
    }};
    std::optional<TColor> color;
    // The match is exact and the names are distinct, so at most one entry sets the colour.
    for (const auto& [legacyName, value] : table)
        if (*name == QLatin1String(legacyName)) color = TColor(value);
    // An unknown name leaves the old keys in place, so a later call looks at it again.
    if (!color) return;
    // Both sides get the same colour and differ in style: "Sky Blue" becomes vibrantLight blue and
    // minimalDark blue. Themes already stored are overwritten.
    setLightTheme(TStyle(TStyle::vibrantLight), *color);
    setDarkTheme(TStyle(TStyle::minimalDark), *color);
    // Removal comes after storing, so a run that stops before this point still finds the old name
    // next time.
    for (const QString& key : legacyThemeKeys()) defaults.remove(key);
    defaults.synchronize();
}
