#pragma once

#include "platform/TraitCollection.h"

#include <QColor>
#include <QHashFunctions>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The colour themes. A theme is a style and a colour; the user keeps one for
// the light and one for the dark appearance (settings "lightThemeStyle",
// "lightThemeColor", "darkThemeStyle", "darkThemeColor"). The palette turns a
// theme into the six colours the screens paint with. Also owns the dark-mode
// decision and the one-time conversion of the single theme of old versions.
//
// No state of its own: every read goes to the settings store, every palette
// request makes new colours. Main thread.
class ThemesV3 {
public:
    class TStyle {
    public:
        enum Value : int { vibrantLight, pastelLight, pastelDark, vibrantDark, minimalLight, minimalDark };
        constexpr TStyle(Value value) : m_value(value) {}  // NOLINT: implicit on purpose
        constexpr operator Value() const { return m_value; }

        QString rawValue() const;
        // Exact, case-sensitive match of the whole text; else none.
        static std::optional<TStyle> fromRawValue(const QString& rawValue);
        static const std::array<TStyle, 6>& allCases();

    private:
        Value m_value;
    };

    class TColor {
    public:
        enum Value : int { system, red, orange, yellow, green, blue, pink, purple, brown, gray };
        constexpr TColor(Value value) : m_value(value) {}  // NOLINT: implicit on purpose
        constexpr operator Value() const { return m_value; }

        QString rawValue() const;
        static std::optional<TColor> fromRawValue(const QString& rawValue);
        static const std::array<TColor, 10>& allCases();
        static TColor getDefaultLight() { return red; }
        static TColor getDefaultDark() { return red; }
        // The case with that raw value, else the given default, else red.
        static TColor parse(const QString& rawValue, std::optional<TColor> defaultValue = std::nullopt);

    private:
        Value m_value;
    };

    struct Theme {
        TStyle style;
        TColor color;
        bool operator==(const Theme& other) const { return style == other.style && color == other.color; }
    };

    // The palette of a theme; a colour that is none means the platform default.
    struct ColorProperties {
        std::optional<QColor> barColor;           // navigation bar background
        std::optional<QColor> barTextColor;       // navigation bar titles and items
        std::optional<QColor> calendarIconColor;  // date badge of a timeline row
        std::optional<QColor> calendarTextColor;  // text of that badge
        std::optional<QColor> tintColor;          // tint of a navigation stack
        std::optional<QColor> keyColor;           // calendar and other accents
        bool operator==(const ColorProperties&) const = default;
    };

    // The platform's named colours, which differ a little between light and dark.
    enum class SystemColor { red, orange, yellow, green, blue, pink, purple, brown, gray };
    static QColor systemColor(SystemColor color, UserInterfaceStyle appearance);

    ThemesV3() = delete;

    static Theme getLightTheme();
    static Theme getDarkTheme();
    // The dark theme when the traits are given and dark; else the light theme.
    static Theme getTheme(const std::optional<TraitCollection>& traitCollection);

    // Stores a theme; a part that is none is taken from the current theme of that side.
    static void setLightTheme(std::optional<TStyle> style, std::optional<TColor> color);
    static void setDarkTheme(std::optional<TStyle> style, std::optional<TColor> color);
    static void setLightTheme(const Theme& theme);
    static void setDarkTheme(const Theme& theme);
    static void resetLightTheme();
    static void resetDarkTheme();

    // The six colours of a theme; the system colours are taken for the given
    // appearance (they adapt to it as the platform's do).
    static ColorProperties obtainColorProperties(const Theme& theme,
                                                 UserInterfaceStyle appearance = UserInterfaceStyle::Light);
    static ColorProperties obtainColorProperties(TStyle style, TColor color,
                                                 UserInterfaceStyle appearance = UserInterfaceStyle::Light);

    // Whether the launch screen shows the dark appearance; false before it exists.
    static bool systemIsDark();
    // Whether a dim screen forces dark mode.
    static bool forceDarkMode();
    // "darkMode" when stored; else the system appearance when
    // "darkModePrefersSystem" is on; else the system appearance or a dim screen.
    static bool shouldUseDarkMode();

    // The main screen's brightness from 0 to 1; Linux offers no reading, so none.
    static std::optional<double> mainScreenBrightness();
    // At least 0.0 and below 0.15; an unknown brightness never forces.
    static bool brightnessForcesDarkMode(std::optional<double> brightness);

    // The shell tells how the launch screen looks, once it exists.
    using LaunchScreenStyleProvider = std::function<std::optional<UserInterfaceStyle>()>;
    static void setLaunchScreenStyleProvider(LaunchScreenStyleProvider provider);

    // Converts the theme of old versions ("Theme" and its four colour keys)
    // into the light and dark themes, once; an unknown theme name changes nothing.
    static void legacyThemeAutoconvert();
    static const std::array<QString, 5>& legacyThemeKeys();
};

inline size_t qHash(ThemesV3::TStyle style, size_t seed = 0) { return qHash(style.rawValue(), seed); }
inline size_t qHash(ThemesV3::TColor color, size_t seed = 0) { return qHash(color.rawValue(), seed); }
