/*
 * Answers typed requests for settings from the UserDefaults store, steered by one table that gives
 * a key its text key, value type and range. A typed reader goes through readWithDefaults(), which
 * asks for the safe-mode value, then the stored value converted by the helpers of
 * settingsv3_detail, then the defaults. During static initialisation two callbacks built on the
 * same table are handed to UserDefaults, so hand-written values are typed and range-checked by the
 * same rules. Export and import walk lists of keys straight against the store, past the readers.
 * No setting is cached here; what stays in memory is the constant tables and the lists of cases.
 */
#include "core/SettingsV3.h"

#include "core/Date.h"
#include "core/Log.h"
#include "platform/NumberKind.h"
#include "platform/UserDefaults.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using Key = SettingsV3::Key;

// The type the readers read a key's value as.
enum class Type { boolean, integer, single, text };

// One row of the key table. Its type must agree with what getDefault() and safeValue() return for
// the key, because the readers compare those types exactly.
struct KeyInfo {
    // Not needed to find the row, which is indexed by the key's number; it lets the compile-time
    // check prove that the row sits at that index.
    Key::Value key;
    // The name under which the value is stored, which may differ from the enumerator
    // ("AllowTouchID" for allowBiometrics). With another text here, values stored under the old
    // one are no longer found.
    const char* rawValue;
    Type type;
    // The values the key's readers can use, both ends included; none: no end.
    std::optional<double> min = std::nullopt;
    // Leaving both ends out, as most rows do, makes allows() accept any value;
    // entryPageMaxContentWidth sets the lower end alone.
    std::optional<double> max = std::nullopt;
};

// The table order is the declaration order of Key; checked at compile time below.
constexpr KeyInfo kKeys[Key::count] = {
    {Key::useiCloudIfPossible, "useICloudIfPossible", Type::boolean},
    {Key::lastUsedICloud, "lastUsedICloud", Type::boolean},
    {Key::allowBiometrics, "AllowTouchID", Type::boolean},
    {Key::allowPasswordReset, "allowPasswordReset", Type::boolean},
    {Key::allowAppleWatchTimelineData, "allowAppleWatchTimelineData", Type::boolean},
    {Key::autoDailyFeedback, "shouldProvideAutoMessage", Type::boolean},
    {Key::autoMoodDetection, "autoMoodDetection", Type::boolean},
    {Key::autoWeatherSelection, "autoWeatherSelection", Type::boolean},
    {Key::disableMoodWeatherByDefault, "NoMoodWeatherDefault", Type::boolean},
    {Key::textSizePreview, "TextSizePreview", Type::single, 10, 50},
    {Key::textSizeEditing, "TextSizeEditing", Type::single, 10, 50},
    {Key::entryPageMaxContentWidth, "entryPageMaxContentWidth", Type::single, 512},
    {Key::prefersPageCurlAnimation, "prefersPageCurlAnimation", Type::boolean},
    {Key::prefersLatestFirstTimeline, "prefersLatestFirstTimeline", Type::boolean},
    {Key::prefersLatestFirstEntryPage, "prefersLatestFirstEntryPage", Type::boolean},
    {Key::prefersCurrentDayDefaultVisibleTimeline, "prefersCurrentDayDefaultVisibleTimeline", Type::boolean},
    {Key::prefersSplitView, "prefersSplitView", Type::boolean},
    {Key::prefersFullScreenEditing, "prefersFullScreenEditing", Type::boolean},
    {Key::showEntryPageStatusAboveSoftwareKeyboard, "showEntryPageStatusAboveSoftwareKeyboard", Type::boolean},
    {Key::preferredDateFormatTimeline, "preferredDateFormatTimeline", Type::text},
    {Key::preferredDateFormatEntryPage, "preferredDateFormatEntryPage", Type::text},
    {Key::prefersMacNativeToolbar, "prefersMacNativeToolbar", Type::boolean},
    {Key::defaultTimelineHeaderViewMode, "defaultTimelineHeaderViewMode", Type::integer, 0, 3},
    {Key::shouldHideEntryPreview, "hideEntryPreview", Type::boolean},
    {Key::shouldAllowMultiJournal, "allowMultiJournal", Type::boolean},
    {Key::autoReopenMostRecentDiaryGroup, "autoReopenMostRecentDiaryGroup", Type::boolean},
    {Key::notificationTime, "NotificationTime", Type::text},
    {Key::shouldRandomizeNotifications, "shouldRandomizeNotifications", Type::boolean},
    {Key::allowDebuggingViaInterface, "allowDebuggingViaInterface", Type::boolean},
    {Key::lightThemeStyle, "lightThemeStyle", Type::text},
    {Key::lightThemeColor, "lightThemeColor", Type::text},
    {Key::darkThemeStyle, "darkThemeStyle", Type::text},
    {Key::darkThemeColor, "darkThemeColor", Type::text},
    {Key::shouldUseDarkMode, "darkMode", Type::boolean},
    {Key::darkModePrefersSystem, "darkModePrefersSystem", Type::boolean},
    {Key::skipLegacyWarningUpToMajorOS, "skipLegacyWarningUpToMajorOS", Type::integer},
};

// Guards the lookups that use kKeys[int(key)] without searching. Swapped rows fail to compile, and
// so does a forgotten last row: it would be zero-filled, so its key would read 0 instead of 35.
// The loop runs up to Key::count, so count has to grow together with the enumeration.
constexpr bool tableInDeclarationOrder() {
    for (int i = 0; i < Key::count; ++i)
        if (kKeys[i].key != i) return false;
    return true;
}
static_assert(tableInDeclarationOrder(), "key table out of declaration order");

// Latin-1 decoding is enough because the raw values in the table are plain ASCII.
QString rawValueOf(Key key) { return QString::fromLatin1(kKeys[int(Key::Value(key))].rawValue); }

// Whole numbers are qint64 and fractional ones float, the same types that integer() and single()
// put into the defaults.
QMetaType metaTypeOf(Type type) {
    switch (type) {
    case Type::boolean: return QMetaType::fromType<bool>();
    case Type::integer: return QMetaType::fromType<qint64>();
    case Type::single: return QMetaType::fromType<float>();
    case Type::text: return QMetaType::fromType<QString>();
    }
    return {};
}

// "a whole number from 0 to 3", "a number of at least 512".
QString rangeInWords(const KeyInfo& info) {
    // Format 'g' with 10 significant digits drops trailing zeros, so the limit 512.0 is shown as
    // "512".
    const auto number = [](double v) { return QString::number(v, 'g', 10); };
    QString words = info.type == Type::integer ? QStringLiteral("a whole number") : QStringLiteral("a number");
    if (info.min && info.max) return words + QStringLiteral(" from %1 to %2").arg(number(*info.min), number(*info.max));
    if (info.min) return words + QStringLiteral(" of at least ") + number(*info.min);
    // Reached when there is no lower end, so the caller must pass a key with at least one limit.
    // The value check below does: allows() refuses nothing for a key without limits.
    return words + QStringLiteral(" of at most ") + number(*info.max);
}

// A line a person writes by hand in the settings file, such as
// "defaultTimelineHeaderViewMode": 1, is read by the key's type; a number
// outside the key's range is left in the file unused, and told.
[[maybe_unused]] const bool plainValuesTyped = [] {
    // The lambda runs for its side effects while static objects are initialised. It depends on no
    // other object of this file being ready, since kKeys is a compile-time constant. A text that
    // names no setting gets an invalid type.
    UserDefaults::setPlainValueTypes([](const QString& rawValue) {
        const std::optional<Key> key = Key::fromRawValue(rawValue);
        return key ? key->valueType() : QMetaType();
    });
    // Gives back a null text for an unknown key or an accepted value, otherwise the reason for the
    // refusal. A 7 for defaultTimelineHeaderViewMode yields "the setting takes a whole number from
    // 0 to 3".
    UserDefaults::setValueCheck([](const QString& rawValue, const QVariant& value) {
        const std::optional<Key> key = Key::fromRawValue(rawValue);
        if (!key || key->allows(value)) return QString();
        return QStringLiteral("the setting takes ") + rangeInWords(kKeys[int(Key::Value(*key))]);
    });
    return true;
}();

UserDefaults& store() { return UserDefaults::standard(); }

// Every case of an enumeration-like class, in declaration order.
template <typename E, size_t... I>
std::array<E, sizeof...(I)> makeCases(std::index_sequence<I...>) {
    // Casts the indices 0, 1, 2 and so on to the enumeration, so the enumerators must count up
    // from 0 without gaps.
    return {E(typename E::Value(I))...};
}

// Typed values as the defaults and safe-mode values hold them.
QVariant boolean(bool v) { return QVariant(v); }
// The qint64 parameter matters: a QVariant made from a plain int literal would have the type int,
// and intValue() would pass over it as a default.
QVariant integer(qint64 v) { return QVariant(v); }
// Likewise float and not double, so that floatValue() recognises the default by its exact type.
QVariant single(float v) { return QVariant(v); }

// The largest qint64, 2^63 - 1, has no exact double and rounds up to this value. Range checks
// therefore compare with "< 2^63" instead of "<= max".
constexpr double kTwoTo63 = 9223372036854775808.0;

std::optional<qint64> exactInt64(double d) {
    // The range is tested before the cast because casting a double outside qint64 is undefined.
    // The lower end -2^63 is itself a valid qint64 and is let through; 3.0 gives 3, while 3.5,
    // infinity and NaN give none.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwoTo63 || d >= kTwoTo63) return std::nullopt;
    return qint64(d);
}

// The exact integer value of an integer QVariant, refusing unsigned values above qint64.
std::optional<qint64> integerOf(const QVariant& v) {
    // These unsigned types can hold more than qint64, so they are compared while still unsigned;
    // converting first could turn a huge value into a negative one. Narrower unsigned types fit in
    // any case.
    if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
        const quint64 u = v.toULongLong();
        if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    return v.toLongLong();
}

}  // namespace

// --- conversions ------------------------------------------------------------

namespace settingsv3_detail {

// Takes a real Boolean as it is and, of the numbers, just 0 and 1, whether whole or floating. A
// stored 2 or 0.5 gives none, so the reader moves on to the defaults instead of treating it as
// true.
std::optional<bool> toBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    switch (numberKind(value)) {
    case NumberKind::Integer: {
        const auto i = integerOf(value);
        if (i && (*i == 0 || *i == 1)) return *i == 1;
        return std::nullopt;
    }
    case NumberKind::Floating: {
        const double d = value.toDouble();
        if (d == 0.0 || d == 1.0) return d == 1.0;
        return std::nullopt;
    }
    case NumberKind::None: return std::nullopt;
    }
    return std::nullopt;
}

// A floating value passes when it has no fraction and fits. The template convert() then narrows
// the result for smaller integer types, so 300 read as an 8-bit integer gives none.
std::optional<qint64> toInt64(const QVariant& value) {
    switch (numberKind(value)) {
    case NumberKind::Integer: return integerOf(value);
    case NumberKind::Floating: return exactInt64(value.toDouble());
    case NumberKind::None: return std::nullopt;
    }
    return std::nullopt;
}

// Refuses whole numbers that a double would round. 9007199254740993 (2^53 + 1) becomes
// 9007199254740992, differs when cast back, and gives none.
std::optional<double> toDouble(const QVariant& value) {
    switch (numberKind(value)) {
    case NumberKind::Integer: {
        const auto i = integerOf(value);
        if (!i) return std::nullopt;
        const double d = double(*i);
        // The first test has to come first: the largest qint64 rounds up to 2^63, and casting that
        // back would be undefined.
        if (d >= kTwoTo63 || qint64(d) != *i) return std::nullopt;
        return d;
    }
    case NumberKind::Floating: return value.toDouble();
    case NumberKind::None: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<float> toFloat(const QVariant& value) {
    const std::optional<double> d = toDouble(value);
    if (!d) {
        // Integers beyond 2^53 may still be exact floats (e.g. 2^60).
        const auto i = numberKind(value) == NumberKind::Integer ? integerOf(value) : std::nullopt;
        if (!i) return std::nullopt;
        const float f = float(*i);
        if (double(f) >= kTwoTo63 || qint64(f) != *i) return std::nullopt;
        return f;
    }
    const float f = float(*d);
    // NaN is unequal to itself, so the comparison below would refuse it; it is passed on before
    // that.
    if (std::isnan(*d)) return f;
    // Keeps the conversion lossless: 14.5 survives the trip through float, 14.3 as a double does
    // not and gives none.
    if (double(f) != *d) return std::nullopt;
    return f;
}

// Numbers are not turned into text: a stored 17 gives none here, not "17".
std::optional<QString> toString(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

}  // namespace settingsv3_detail

// --- keys -------------------------------------------------------------------

QString SettingsV3::Key::rawValue() const { return rawValueOf(*this); }

QMetaType SettingsV3::Key::valueType() const { return metaTypeOf(kKeys[int(m_value)].type); }

// Compares as double with both ends included: a header mode of 3 passes and 4 does not, a page
// width of 512 passes and 511 does not.
bool SettingsV3::Key::allows(const QVariant& value) const {
    const KeyInfo& info = kKeys[int(m_value)];
    if (!info.min && !info.max) return true;
    const std::optional<double> number = settingsv3_detail::toDouble(value);
    if (!number) return true;  // not a number: the readers skip it anyway
    return !(info.min && *number < *info.min) && !(info.max && *number > *info.max);
}

// Searches by the stored name and not by the enumerator's: "hideEntryPreview" is found,
// "shouldHideEntryPreview" is not.
std::optional<SettingsV3::Key> SettingsV3::Key::fromRawValue(const QString& rawValue) {
    for (const KeyInfo& info : kKeys)
        if (rawValue == QLatin1String(info.rawValue)) return Key(info.key);
    return std::nullopt;
}

// The variant's type must be the one the table gives for the key, or the matching reader skips the
// default. Six keys have none: the notification time, the four theme texts and shouldUseDarkMode.
QVariant SettingsV3::Key::getDefault() const {
    switch (m_value) {
    case useiCloudIfPossible: return boolean(true);
    case lastUsedICloud: return boolean(false);
    case allowBiometrics: return boolean(true);
    case allowPasswordReset: return boolean(true);
    case allowAppleWatchTimelineData: return boolean(false);
    case autoDailyFeedback: return boolean(false);
    case autoMoodDetection: return boolean(true);
    case autoWeatherSelection: return boolean(true);
    case disableMoodWeatherByDefault: return boolean(false);
    // isPhoneIdiom() returns false, so this gives 17, and prefersFullScreenEditing below gives
    // false.
    case textSizePreview: return single(SettingsV3::isPhoneIdiom() ? 15.0f : 17.0f);
    case textSizeEditing: return single(17.0f);
    case entryPageMaxContentWidth: return single(1280.0f);
    case prefersPageCurlAnimation: return boolean(false);
    case prefersLatestFirstTimeline: return boolean(true);
    case prefersLatestFirstEntryPage: return boolean(true);
    case prefersCurrentDayDefaultVisibleTimeline: return boolean(true);
    case prefersSplitView: return boolean(true);
    case prefersFullScreenEditing: return boolean(SettingsV3::isPhoneIdiom());
    case showEntryPageStatusAboveSoftwareKeyboard: return boolean(true);
    // Date formats default to the preset's raw template text, here "MMMMd", which is also the form
    // fromRawValue() takes back.
    case preferredDateFormatTimeline:
        return Presets::TimelineDateFormat(Presets::TimelineDateFormat::dayMonth).rawValue();
    case preferredDateFormatEntryPage:
        return Presets::EntryPageDateFormat(Presets::EntryPageDateFormat::dayMonthYearDowTime).rawValue();
    case prefersMacNativeToolbar: return boolean(false);
    case defaultTimelineHeaderViewMode: return integer(0);
    case shouldHideEntryPreview: return boolean(false);
    case shouldAllowMultiJournal: return boolean(false);
    case autoReopenMostRecentDiaryGroup: return boolean(false);
    case notificationTime: return {};
    case shouldRandomizeNotifications: return boolean(true);
    case allowDebuggingViaInterface: return boolean(false);
    case lightThemeStyle:
    case lightThemeColor:
    case darkThemeStyle:
    case darkThemeColor:
    case shouldUseDarkMode: return {};
    case darkModePrefersSystem: return boolean(true);
    case skipLegacyWarningUpToMajorOS: return integer(0);
    }
    return {};
}

// These values beat both the stored value and the caller's default while safe mode is on, and the
// store itself is left as it is. Keys that fall to the invalid result are read as usual.
QVariant SettingsV3::Key::safeValue() const {
    switch (m_value) {
    case allowAppleWatchTimelineData:
    case autoDailyFeedback:
    case autoMoodDetection:
    case autoWeatherSelection:
    case prefersPageCurlAnimation:
    case prefersSplitView:
    case prefersFullScreenEditing:
    case autoReopenMostRecentDiaryGroup: return boolean(false);
    case shouldHideEntryPreview:
    case shouldAllowMultiJournal: return boolean(true);
    case defaultTimelineHeaderViewMode: return integer(0);
    default: return {};
    }
}

// Built at the first call and shared afterwards; C++ makes that first initialisation thread-safe,
// and the reference stays valid until the program ends.
const std::array<SettingsV3::Key, SettingsV3::Key::count>& SettingsV3::Key::allCases() {
    static const auto cases = makeCases<Key>(std::make_index_sequence<count>());
    return cases;
}

// --- presets ----------------------------------------------------------------

namespace {

// Indexed by the enumerators of TimelineDateFormat, so the order must follow them; unlike kKeys,
// no compile-time check covers this.
constexpr const char* kTimelineFormats[] = {"MMMMd", "MMMMdhhmma", "MMMMdEEEE", "MMMMdEEEhhmma"};
// Follows EntryPageDateFormat, whose order differs from the timeline's: here the weekday form is
// index 1 and the time form index 2, there it is the other way round.
constexpr const char* kEntryPageFormats[] = {"ddMMMMyyyy", "EEEEddMMMMyyyy", "ddMMMMyyyyhhmma",
                                             "EEEEddMMMMyyyyhhmma"};

// The position in the table becomes the enumerator: "EEEEddMMMMyyyy" is found at index 1 and gives
// dayMonthYearDow. The match is exact, so the same fields in another order give none.
template <typename Preset, size_t N>
std::optional<Preset> presetFromRaw(const char* const (&table)[N], const QString& raw) {
    for (size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(table[i])) return Preset(typename Preset::Value(i));
    return std::nullopt;
}

}  // namespace

QString SettingsV3::Presets::TimelineDateFormat::rawValue() const {
    return QString::fromLatin1(kTimelineFormats[int(m_value)]);
}

std::optional<SettingsV3::Presets::TimelineDateFormat>
SettingsV3::Presets::TimelineDateFormat::fromRawValue(const QString& rawValue) {
    return presetFromRaw<TimelineDateFormat>(kTimelineFormats, rawValue);
}

const std::array<SettingsV3::Presets::TimelineDateFormat, 4>& SettingsV3::Presets::TimelineDateFormat::allCases() {
    static const auto cases = makeCases<TimelineDateFormat>(std::make_index_sequence<4>());
    return cases;
}

// Reads the clock at each call, so a sample shown for long goes stale until it is asked for again.
QString SettingsV3::Presets::TimelineDateFormat::sampleText() const {
    return formatWithTemplate(rawValue(), Date::now().timeIntervalSince1970());
}

QString SettingsV3::Presets::EntryPageDateFormat::rawValue() const {
    return QString::fromLatin1(kEntryPageFormats[int(m_value)]);
}

std::optional<SettingsV3::Presets::EntryPageDateFormat>
SettingsV3::Presets::EntryPageDateFormat::fromRawValue(const QString& rawValue) {
    return presetFromRaw<EntryPageDateFormat>(kEntryPageFormats, rawValue);
}

const std::array<SettingsV3::Presets::EntryPageDateFormat, 4>& SettingsV3::Presets::EntryPageDateFormat::allCases() {
    static const auto cases = makeCases<EntryPageDateFormat>(std::make_index_sequence<4>());
    return cases;
}

QString SettingsV3::Presets::EntryPageDateFormat::sampleText() const {
    return formatWithTemplate(rawValue(), Date::now().timeIntervalSince1970());
}

// ICU picks the pattern that suits the locale for the requested fields, so the order of fields in
// the template does not fix the order in the output: "MMMMd" becomes "MMMM d" in US English and
// "d. MMMM" in German. If an ICU step reports failure, the result is a null text.
QString SettingsV3::Presets::formatWithTemplate(const QString& dateTemplate, double secondsSince1970) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    // createInstance() hands over ownership, hence the unique_ptr.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return {};
    const icu::UnicodeString skeleton(reinterpret_cast<const UChar*>(dateTemplate.utf16()), int32_t(dateTemplate.size()));
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // ICU counts dates in milliseconds since 1970, so 1.5 seconds is passed as 1500.
    formatter.format(secondsSince1970 * 1000.0, out);
    // The length is passed along because ICU's buffer need not end in a zero; the QString makes
    // its own copy before out is destroyed.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// --- readers ----------------------------------------------------------------

namespace {

// The reader rule shared by the five typed readers.
template <typename T>
T readWithDefaults(Key key, const std::optional<T>& callerDefault, T lastResort) {
    // The flag is read anew at each call, so switching safe mode on affects the next read. With
    // prefersSplitView stored as true, boolValue() then returns false.
    if (SAFE_MODE) {
        const QVariant safe = key.safeValue();
        if (safe.isValid() && safe.metaType() == QMetaType::fromType<T>()) return safe.value<T>();
    }
    // Stored values are converted, not matched by exact type: a whole number 16 stored for
    // textSizeEditing serves floatValue() as 16.0.
    if (const std::optional<T> stored = SettingsV3::getOptional<T>(key)) return *stored;
    if (callerDefault) return *callerDefault;
    const QVariant def = key.getDefault();
    // The key's default, in contrast, must have exactly the type T. With nothing stored for
    // textSizeEditing, floatValue() returns 17, while doubleValue() passes over the float default
    // and ends at 0.0.
    if (def.isValid() && def.metaType() == QMetaType::fromType<T>()) return def.value<T>();
    return lastResort;
}

}  // namespace

// Among the Boolean keys, shouldUseDarkMode alone has no default, so with nothing stored and no
// caller default it reads as true. Use optionalBool() to tell "not set" apart.
bool SettingsV3::boolValue(Key key, std::optional<bool> defaultValue) {
    return readWithDefaults<bool>(key, defaultValue, true);
}

qint64 SettingsV3::intValue(Key key, std::optional<qint64> defaultValue) {
    return readWithDefaults<qint64>(key, defaultValue, 0);
}

float SettingsV3::floatValue(Key key, std::optional<float> defaultValue) {
    return readWithDefaults<float>(key, defaultValue, 0.0f);
}

double SettingsV3::doubleValue(Key key, std::optional<double> defaultValue) {
    return readWithDefaults<double>(key, defaultValue, 0.0);
}

QString SettingsV3::stringValue(Key key, const std::optional<QString>& defaultValue) {
    return readWithDefaults<QString>(key, defaultValue, QString());
}

std::optional<bool> SettingsV3::optionalBool(Key key) { return getOptional<bool>(key); }
std::optional<qint64> SettingsV3::optionalInt(Key key) { return getOptional<qint64>(key); }
std::optional<float> SettingsV3::optionalFloat(Key key) { return getOptional<float>(key); }
std::optional<double> SettingsV3::optionalDouble(Key key) { return getOptional<double>(key); }
std::optional<QString> SettingsV3::optionalString(Key key) { return getOptional<QString>(key); }

QVariant SettingsV3::getRaw(Key key) { return store().object(key.rawValue()); }

// Returns nothing to the caller; a value type the store refuses shows up just as a line in the
// diagnostics log.
void SettingsV3::set(Key key, const QVariant& value) {
    if (!store().set(key.rawValue(), value))
        writeLog(QStringLiteral("Setting '%1' not stored: unsupported value type %2")
                     .arg(key.rawValue(), QString::fromLatin1(value.typeName())));
}

void SettingsV3::reset(Key key) { store().remove(key.rawValue()); }

bool SettingsV3::synchronise() { return store().synchronize(); }

// --- export and import ------------------------------------------------------

QVariantMap SettingsV3::exportData(const QList<Key>& keys, const std::optional<QString>& formatNilAs) {
    QList<Key> sorted = keys;
    // Byte order of the raw values, so "AllowTouchID" sorts before "allowMultiJournal".
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Key a, Key b) { return a.rawValue().toUtf8() < b.rawValue().toUtf8(); });
    QVariantMap out;
    for (Key key : sorted) {
        const QString raw = key.rawValue();
        // Reads the store directly, so neither safe mode nor type conversion alters what is
        // exported.
        QVariant value = store().object(raw);
        // Defaults are written out like stored values, so importing the result stores them
        // explicitly, and a later change of a default no longer reaches those keys.
        if (!value.isValid()) value = key.getDefault();
        // With the marker "nil", an unset notificationTime is exported as "nil"; without a marker
        // the key is missing from the result.
        if (!value.isValid() && formatNilAs) value = *formatNilAs;
        if (value.isValid()) out.insert(raw, value);
    }
    return out;
}

QVariantMap SettingsV3::exportData(const QStringList& rawKeys) {
    QList<Key> keys;
    for (const QString& raw : rawKeys)
        if (const auto key = Key::fromRawValue(raw)) keys.append(*key);
    return exportData(keys, std::nullopt);
}

void SettingsV3::importData(const QVariantMap& data, const std::optional<QList<Key>>& referenceKeys,
                            const std::optional<QString>& withNilFormat) {
    QList<Key> keys;
    // The list decides what may be removed. A listed key that the data lacks loses its stored
    // value, whereas without a list the keys come from the data and other settings stay untouched.
    // An empty list changes no setting.
    if (referenceKeys) {
        keys = *referenceKeys;
    } else {
        for (auto it = data.begin(); it != data.end(); ++it)
            if (const auto key = Key::fromRawValue(it.key())) keys.append(*key);
    }
    for (Key key : keys) {
        const QString raw = key.rawValue();
        const QVariant value = data.value(raw);
        // The type is tested first because toString() would also turn numbers into text: with the
        // marker "0", a whole number 0 is still stored as a value.
        const bool isMarker = withNilFormat && value.typeId() == QMetaType::QString && value.toString() == *withNilFormat;
        if (!value.isValid() || isMarker) {
            store().remove(raw);
        } else {
            set(key, value);
        }
    }
    // One synchronisation after the loop covers the whole import, since set() and remove() are not
    // followed by one here.
    synchronise();
}

void SettingsV3::importData(const QVariantMap& data, const std::optional<QStringList>& referenceKeyRawValues,
                            const std::optional<QString>& withNilFormat) {
    // Keeps "no list" distinct from "a list without known names". The first takes the keys from
    // the data; the second becomes an empty list below and imports nothing.
    if (!referenceKeyRawValues) {
        importData(data, std::optional<QList<Key>>(), withNilFormat);
        return;
    }
    QList<Key> keys;
    for (const QString& raw : *referenceKeyRawValues)
        if (const auto key = Key::fromRawValue(raw)) keys.append(*key);
    importData(data, std::optional<QList<Key>>(keys), withNilFormat);
}
