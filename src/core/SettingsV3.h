#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

// The typed front of the user-defaults store. Every setting is a `Key` whose
// raw value is its text key in the store; each key has a default and some
// have a value that wins while safe mode is on. No state of its own: every
// read goes to the store, so changes written by others are seen at once.
//
// Reader order: safe-mode value (when SAFE_MODE is on and it has the reader's
// type), stored value of the reader's type, caller default, key default of the
// reader's type, then true / 0 / empty text. A stored value of another type is
// skipped, never parsed: a number serves the numeric readers when it converts
// without loss (the Boolean reader takes only 0 and 1); a text serves only the
// text reader.
class SettingsV3 {
public:
    // A setting. Callers name it as SettingsV3::Key::prefersSplitView; the
    // declaration order (index 0 to 35) is part of the interface.
    class Key {
    public:
        enum Value : int {
            useiCloudIfPossible,                      //  0 "useICloudIfPossible"
            lastUsedICloud,                           //  1 "lastUsedICloud"
            allowBiometrics,                          //  2 "AllowTouchID"
            allowPasswordReset,                       //  3 "allowPasswordReset"
            allowAppleWatchTimelineData,              //  4 "allowAppleWatchTimelineData"
            autoDailyFeedback,                        //  5 "shouldProvideAutoMessage"
            autoMoodDetection,                        //  6 "autoMoodDetection"
            autoWeatherSelection,                     //  7 "autoWeatherSelection"
            disableMoodWeatherByDefault,              //  8 "NoMoodWeatherDefault"
            textSizePreview,                          //  9 "TextSizePreview"
            textSizeEditing,                          // 10 "TextSizeEditing"
            entryPageMaxContentWidth,                 // 11 "entryPageMaxContentWidth"
            prefersPageCurlAnimation,                 // 12 "prefersPageCurlAnimation"
            prefersLatestFirstTimeline,               // 13 "prefersLatestFirstTimeline"
            prefersLatestFirstEntryPage,              // 14 "prefersLatestFirstEntryPage"
            prefersCurrentDayDefaultVisibleTimeline,  // 15 "prefersCurrentDayDefaultVisibleTimeline"
            prefersSplitView,                         // 16 "prefersSplitView"
            prefersFullScreenEditing,                 // 17 "prefersFullScreenEditing"
            showEntryPageStatusAboveSoftwareKeyboard, // 18 "showEntryPageStatusAboveSoftwareKeyboard"
            preferredDateFormatTimeline,              // 19 "preferredDateFormatTimeline"
            preferredDateFormatEntryPage,             // 20 "preferredDateFormatEntryPage"
            prefersMacNativeToolbar,                  // 21 "prefersMacNativeToolbar"
            defaultTimelineHeaderViewMode,            // 22 "defaultTimelineHeaderViewMode"
            shouldHideEntryPreview,                   // 23 "hideEntryPreview"
            shouldAllowMultiJournal,                  // 24 "allowMultiJournal"
            autoReopenMostRecentDiaryGroup,           // 25 "autoReopenMostRecentDiaryGroup"
            notificationTime,                         // 26 "NotificationTime"
            shouldRandomizeNotifications,             // 27 "shouldRandomizeNotifications"
            allowDebuggingViaInterface,               // 28 "allowDebuggingViaInterface"
            lightThemeStyle,                          // 29 "lightThemeStyle"
            lightThemeColor,                          // 30 "lightThemeColor"
            darkThemeStyle,                           // 31 "darkThemeStyle"
            darkThemeColor,                           // 32 "darkThemeColor"
            shouldUseDarkMode,                        // 33 "darkMode"
            darkModePrefersSystem,                    // 34 "darkModePrefersSystem"
            skipLegacyWarningUpToMajorOS,             // 35 "skipLegacyWarningUpToMajorOS"
        };
        static constexpr int count = 36;

        constexpr Key(Value value) : m_value(value) {}  // NOLINT: implicit on purpose
        constexpr operator Value() const { return m_value; }

        // The text key in the user-defaults store.
        QString rawValue() const;
        // The type the readers read the value as: bool, qint64, float or QString.
        QMetaType valueType() const;
        // Whether a value lies in the key's range (the header modes 0 to 3,
        // the text sizes 10 to 50, page widths from 512): a value outside it
        // in the settings file is left there unused, and told. Keys without
        // a range, and values that are no number, are not refused.
        bool allows(const QVariant& value) const;
        // The key whose raw value equals the text exactly (case-sensitive).
        static std::optional<Key> fromRawValue(const QString& rawValue);

        // The default as a value of the key's type (bool, qint64, float or
        // QString); an invalid QVariant when the key has none. The two
        // idiom-dependent defaults are worked out at each call.
        QVariant getDefault() const;
        // The value the readers return while safe mode is on; invalid when none.
        QVariant safeValue() const;

        // The 36 keys in declaration order.
        static const std::array<Key, count>& allCases();

    private:
        Value m_value;
    };

    // The date-format templates the settings screens offer. Their raw values
    // are ICU skeletons, turned into a localised pattern when formatting.
    class Presets {
    public:
        class TimelineDateFormat {
        public:
            enum Value : int { dayMonth, dayMonthTime, dayMonthDow, dayMonthDowTime };
            constexpr TimelineDateFormat(Value value) : m_value(value) {}  // NOLINT
            constexpr operator Value() const { return m_value; }

            QString rawValue() const;
            static std::optional<TimelineDateFormat> fromRawValue(const QString& rawValue);
            static const std::array<TimelineDateFormat, 4>& allCases();
            // The current moment formatted with this template in the user's locale.
            QString sampleText() const;

        private:
            Value m_value;
        };

        class EntryPageDateFormat {
        public:
            enum Value : int { dayMonthYear, dayMonthYearDow, dayMonthYearTime, dayMonthYearDowTime };
            constexpr EntryPageDateFormat(Value value) : m_value(value) {}  // NOLINT
            constexpr operator Value() const { return m_value; }

            QString rawValue() const;
            static std::optional<EntryPageDateFormat> fromRawValue(const QString& rawValue);
            static const std::array<EntryPageDateFormat, 4>& allCases();
            QString sampleText() const;

        private:
            Value m_value;
        };

        // Formats a date (seconds since 1970) with a template such as "MMMMd",
        // localised for the current locale and time zone.
        static QString formatWithTemplate(const QString& dateTemplate, double secondsSince1970);
    };

    SettingsV3() = delete;

    // Readers with defaults (`bool`, `int`, … of the design; renamed because
    // those are C++ keywords).
    static bool boolValue(Key key, std::optional<bool> defaultValue = std::nullopt);
    static qint64 intValue(Key key, std::optional<qint64> defaultValue = std::nullopt);
    static float floatValue(Key key, std::optional<float> defaultValue = std::nullopt);
    static double doubleValue(Key key, std::optional<double> defaultValue = std::nullopt);
    static QString stringValue(Key key, const std::optional<QString>& defaultValue = std::nullopt);

    // Readers without defaults: what the store holds when it has the type, else
    // none. Neither safe mode nor the key's default plays a part.
    static std::optional<bool> optionalBool(Key key);
    static std::optional<qint64> optionalInt(Key key);
    static std::optional<float> optionalFloat(Key key);
    static std::optional<double> optionalDouble(Key key);
    static std::optional<QString> optionalString(Key key);

    // The stored value unchanged; invalid when none.
    static QVariant getRaw(Key key);

    // The stored value when it is of type T (numbers converted as the readers
    // do), else the given default / none.
    template <typename T>
    static T get(Key key, T defaultValue) {
        return getOptional<T>(key).value_or(std::move(defaultValue));
    }
    template <typename T>
    static std::optional<T> getOptional(Key key) {
        return convert<T>(getRaw(key));
    }

    // Stores a value under the key's raw value; an invalid QVariant (none)
    // removes it. No synchronisation follows.
    static void set(Key key, const QVariant& value);
    // Removes the stored value so the readers fall back to the defaults.
    static void reset(Key key);
    // Asks the store to write pending changes now.
    static bool synchronise();

    // Settings export: for each key (visited by raw value in byte order), the
    // stored value, else the key's default, else the marker when given; keys
    // with none of these are left out. Safe mode plays no part.
    static QVariantMap exportData(const QList<Key>& keys, const std::optional<QString>& formatNilAs);
    // The same for the texts that are raw values of keys, without a marker;
    // other texts are dropped.
    static QVariantMap exportData(const QStringList& rawKeys);

    // Settings import: for each reference key (or, without a list, each key of
    // the data that names a setting), the data's value is stored unchanged;
    // a missing value or the marker removes the stored value. Synchronises once.
    // Without a list, pass std::optional<QList<Key>>() (a bare std::nullopt
    // would not tell the two forms apart).
    static void importData(const QVariantMap& data, const std::optional<QList<Key>>& referenceKeys,
                           const std::optional<QString>& withNilFormat);
    static void importData(const QVariantMap& data, const std::optional<QStringList>& referenceKeyRawValues,
                           const std::optional<QString>& withNilFormat);

    // Converts a stored value to T by the readers' rules; none when it is not of T.
    template <typename T>
    static std::optional<T> convert(const QVariant& value);

    // Whether the device has the phone idiom; never on the desktop.
    static bool isPhoneIdiom() { return false; }
};

// Conversions of stored values. bool, the integer types, float, double and
// QString follow the number rules above; any other T must match exactly.
namespace settingsv3_detail {
std::optional<bool> toBool(const QVariant& value);
std::optional<qint64> toInt64(const QVariant& value);
std::optional<float> toFloat(const QVariant& value);
std::optional<double> toDouble(const QVariant& value);
std::optional<QString> toString(const QVariant& value);
}  // namespace settingsv3_detail

template <typename T>
std::optional<T> SettingsV3::convert(const QVariant& value) {
    using namespace settingsv3_detail;
    if constexpr (std::is_same_v<T, bool>) {
        return toBool(value);
    } else if constexpr (std::is_integral_v<T>) {
        const std::optional<qint64> v = toInt64(value);
        if (!v || !std::in_range<T>(*v)) return std::nullopt;
        return T(*v);
    } else if constexpr (std::is_same_v<T, float>) {
        return toFloat(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return toDouble(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        return toString(value);
    } else {
        if (value.metaType() != QMetaType::fromType<T>()) return std::nullopt;
        return value.value<T>();
    }
}
