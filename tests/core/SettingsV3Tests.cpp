/*
 * Checks the settings layer from its key table up to its readers, the date format presets and the
 * menu items. Most tests are tables: a case plants a value in the UserDefaults store, sets
 * SAFE_MODE, calls the reader that fits the expected type and compares the result. The readers go
 * through safe value, stored value, caller default and key default, and skip candidates that do
 * not fit their type. The store, the SAFE_MODE flag and ICU's default locale and zone are shared
 * by the process, so tests must reset or restore them. Some tests also write the settings file and
 * reload it, to check what survives a restart.
 */
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/SettingsV3Menu.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <vector>

namespace {

using Key = SettingsV3::Key;
using TimelineFormat = SettingsV3::Presets::TimelineDateFormat;
using EntryPageFormat = SettingsV3::Presets::EntryPageDateFormat;

// Every test starts from an empty store with safe mode off.
class SettingsV3Test : public ::testing::Test {
protected:
    void SetUp() override {
        SAFE_MODE = false;
        UserDefaults::standard().removeAll();
    }
    void TearDown() override { SAFE_MODE = false; }

    // Writes under the raw key directly into the store, past SettingsV3::set, so a test can plant
    // a value of a type that the key does not expect.
    static void storeRaw(Key key, const QVariant& value) { UserDefaults::standard().set(key.rawValue(), value); }

    // What a restart of the program reads back from disk.
    static void restartStore() {
        // The store must be written before it is reloaded, or the reload would not see the latest
        // changes. A failed assertion here leaves just this helper; the calling test goes on.
        ASSERT_TRUE(UserDefaults::standard().synchronize());
        UserDefaults::standard().reload();
    }
};

// The reader of the expected value's type, called with the case's default.
QVariant readAs(QMetaType::Type type, Key key, const QVariant& callerDefault) {
    // An invalid QVariant means that the case gives no default. It is passed on as std::nullopt,
    // which lets the reader fall through to the key's own default.
    const bool hasDefault = callerDefault.isValid();
    // The exact type decides: an expected 17.0f goes to floatValue, while 17.0 goes to
    // doubleValue. That matters because the two readers treat the same key differently.
    switch (type) {
    case QMetaType::Bool:
        return SettingsV3::boolValue(key, hasDefault ? std::optional<bool>(callerDefault.toBool()) : std::nullopt);
    case QMetaType::LongLong:
        return SettingsV3::intValue(key, hasDefault ? std::optional<qint64>(callerDefault.toLongLong()) : std::nullopt);
    case QMetaType::Float:
        return SettingsV3::floatValue(key, hasDefault ? std::optional<float>(callerDefault.toFloat()) : std::nullopt);
    case QMetaType::Double:
        return SettingsV3::doubleValue(key, hasDefault ? std::optional<double>(callerDefault.toDouble()) : std::nullopt);
    case QMetaType::QString:
        return SettingsV3::stringValue(key,
                                       hasDefault ? std::optional<QString>(callerDefault.toString()) : std::nullopt);
    // ADD_FAILURE records the problem without leaving the function, so an invalid value is
    // returned for the caller to compare.
    default: ADD_FAILURE() << "no reader for type " << type; return {};
    }
}

// Brings the optional readers to one return type. An empty optional becomes an invalid QVariant,
// which equals none, and a value keeps its exact type.
QVariant optionalAs(QMetaType::Type type, Key key) {
    // The lambda is generic because the readers return optionals of five different types.
    auto wrap = [](const auto& opt) { return opt ? QVariant::fromValue(*opt) : QVariant(); };
    switch (type) {
    case QMetaType::Bool: return wrap(SettingsV3::optionalBool(key));
    case QMetaType::LongLong: return wrap(SettingsV3::optionalInt(key));
    case QMetaType::Float: return wrap(SettingsV3::optionalFloat(key));
    case QMetaType::Double: return wrap(SettingsV3::optionalDouble(key));
    case QMetaType::QString: return wrap(SettingsV3::optionalString(key));
    default: ADD_FAILURE() << "no reader for type " << type; return {};
    }
}

// Makes a Float variant; a plain literal such as 17.0 would make a Double and pick the other
// reader.
QVariant f(float v) { return QVariant(v); }
// Makes a LongLong variant. A plain int literal would give the type Int, for which readAs and
// optionalAs have no branch.
QVariant i(qint64 v) { return QVariant(v); }
QVariant s(const char* v) { return QVariant(QString::fromUtf8(v)); }
// An invalid QVariant. Depending on the column of a table it means nothing stored, no default
// given, no safe value or no result.
const QVariant none;

// Pins the raw texts, defaults and safe values of the keys. The raw texts are the names under
// which values lie in the store, so changing one would cut a key off from what is already saved.
TEST_F(SettingsV3Test, KeyTableRawValuesDefaultsAndSafeValues) {
    struct Row {
        Key key;
        const char* raw;
        QVariant def;
        QVariant safe;
    };
    // The rows must stand in the order of the enumeration, because the loop compares a row's
    // position with the key's number and with allCases(). A safe value can be the opposite of the
    // default: hideEntryPreview is false by default and true in safe mode.
    const std::vector<Row> table = {
        {Key::useiCloudIfPossible, "useICloudIfPossible", true, none},
        {Key::lastUsedICloud, "lastUsedICloud", false, none},
        {Key::allowBiometrics, "AllowTouchID", true, none},
        {Key::allowPasswordReset, "allowPasswordReset", true, none},
        {Key::allowAppleWatchTimelineData, "allowAppleWatchTimelineData", false, false},
        {Key::autoDailyFeedback, "shouldProvideAutoMessage", false, false},
        {Key::autoMoodDetection, "autoMoodDetection", true, false},
        {Key::autoWeatherSelection, "autoWeatherSelection", true, false},
        {Key::disableMoodWeatherByDefault, "NoMoodWeatherDefault", false, none},
        {Key::textSizePreview, "TextSizePreview", f(17), none},
        {Key::textSizeEditing, "TextSizeEditing", f(17), none},
        {Key::entryPageMaxContentWidth, "entryPageMaxContentWidth", f(1280), none},
        {Key::prefersPageCurlAnimation, "prefersPageCurlAnimation", false, false},
        {Key::prefersLatestFirstTimeline, "prefersLatestFirstTimeline", true, none},
        {Key::prefersLatestFirstEntryPage, "prefersLatestFirstEntryPage", true, none},
        {Key::prefersCurrentDayDefaultVisibleTimeline, "prefersCurrentDayDefaultVisibleTimeline", true, none},
        {Key::prefersSplitView, "prefersSplitView", true, false},
        {Key::prefersFullScreenEditing, "prefersFullScreenEditing", false, false},
        {Key::showEntryPageStatusAboveSoftwareKeyboard, "showEntryPageStatusAboveSoftwareKeyboard", true, none},
        {Key::preferredDateFormatTimeline, "preferredDateFormatTimeline", s("MMMMd"), none},
        {Key::preferredDateFormatEntryPage, "preferredDateFormatEntryPage", s("EEEEddMMMMyyyyhhmma"), none},
        {Key::prefersMacNativeToolbar, "prefersMacNativeToolbar", false, none},
        {Key::defaultTimelineHeaderViewMode, "defaultTimelineHeaderViewMode", i(0), i(0)},
        {Key::shouldHideEntryPreview, "hideEntryPreview", false, true},
        {Key::shouldAllowMultiJournal, "allowMultiJournal", false, true},
        {Key::autoReopenMostRecentDiaryGroup, "autoReopenMostRecentDiaryGroup", false, false},
        {Key::notificationTime, "NotificationTime", none, none},
        {Key::shouldRandomizeNotifications, "shouldRandomizeNotifications", true, none},
        {Key::allowDebuggingViaInterface, "allowDebuggingViaInterface", false, none},
        {Key::lightThemeStyle, "lightThemeStyle", none, none},
        {Key::lightThemeColor, "lightThemeColor", none, none},
        {Key::darkThemeStyle, "darkThemeStyle", none, none},
        {Key::darkThemeColor, "darkThemeColor", none, none},
        {Key::shouldUseDarkMode, "darkMode", none, none},
        {Key::darkModePrefersSystem, "darkModePrefersSystem", true, none},
        {Key::skipLegacyWarningUpToMajorOS, "skipLegacyWarningUpToMajorOS", i(0), none},
    };
    // Fatal, because the loop uses the row number as an index into allCases(). It also makes a new
    // key fail here until it gets a row.
    ASSERT_EQ(table.size(), Key::allCases().size());
    for (size_t n = 0; n < table.size(); ++n) {
        const Row& row = table[n];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(int(Key::Value(row.key)), int(n));
        EXPECT_EQ(Key::allCases()[n], row.key);
        EXPECT_EQ(row.key.rawValue(), QString::fromLatin1(row.raw));
        EXPECT_EQ(Key::fromRawValue(QString::fromLatin1(row.raw)), std::optional<Key>(row.key));
        // Same value and the same type: a Float default must not read as a Double.
        EXPECT_EQ(row.key.getDefault(), row.def);
        // QVariant compares numbers across types, so the line above would accept 17.0 for 17.0f.
        // The type id closes that gap.
        EXPECT_EQ(row.key.getDefault().typeId(), row.def.typeId());
        EXPECT_EQ(row.key.safeValue(), row.safe);
        EXPECT_EQ(row.key.safeValue().typeId(), row.safe.typeId());
    }
}

TEST_F(SettingsV3Test, RawKeyLookupIsExact) {
    EXPECT_EQ(Key::fromRawValue(QStringLiteral("AllowTouchID")), std::optional<Key>(Key::allowBiometrics));
    EXPECT_EQ(Key::fromRawValue(QStringLiteral("darkMode")), std::optional<Key>(Key::shouldUseDarkMode));
    // These fail for different reasons: two are enumerators instead of raw texts, one has the
    // wrong case, one has a trailing space and one is empty. The lookup neither trims nor folds
    // case.
    for (const char* text : {"allowBiometrics", "allowtouchid", "AllowTouchID ", "", "shouldUseDarkMode"})
        EXPECT_FALSE(Key::fromRawValue(QString::fromLatin1(text)).has_value()) << text;
}

// Covers the order in which a reader looks for its value: the safe value in safe mode, then the
// stored value, the caller's default, the key's default and a last resort. The last resort is true
// for Bool, zero for numbers and an empty text for strings. A candidate of the wrong type is
// passed over and the search goes on.
TEST_F(SettingsV3Test, ReaderOrderWithAndWithoutSafeMode) {
    struct Case {
        const char* what;
        Key key;
        QVariant stored;         // none: nothing stored
        QVariant callerDefault;  // none: no default given
        bool safeMode;
        QVariant expected;       // its type picks the reader
    };
    // Numbers serve when they convert without loss. A stored 2.0 reads as the integer 2, but 2.5
    // is skipped and the caller's 1 is used. As a float 20.5 is exact and accepted, while 0.1 is
    // not and gives the default 17. For Bool, 0 counts as false, but 2 is neither true nor false
    // and is skipped. Texts such as "2" or "false" are not parsed.
    const std::vector<Case> cases = {
        // bool
        {"bool key default", Key::useiCloudIfPossible, none, none, false, true},
        {"bool key default false", Key::lastUsedICloud, none, none, false, false},
        {"bool no default at all", Key::shouldUseDarkMode, none, none, false, true},
        {"bool caller default beats key default", Key::useiCloudIfPossible, none, false, false, false},
        {"bool stored beats caller default", Key::useiCloudIfPossible, true, false, false, true},
        {"bool safe value beats stored", Key::prefersSplitView, true, true, true, false},
        {"bool safe true beats stored false", Key::shouldAllowMultiJournal, false, false, true, true},
        {"bool safe mode without safe value", Key::allowBiometrics, false, none, true, false},
        {"bool safe mode, nothing stored", Key::allowBiometrics, none, none, true, true},
        {"bool stored without safe mode", Key::prefersSplitView, true, none, false, true},
        {"bool wrong-typed stored, caller default", Key::allowBiometrics, s("false"), false, false, false},
        {"bool wrong-typed stored, key default", Key::lastUsedICloud, s("true"), none, false, false},
        {"bool wrong-typed stored, last resort", Key::shouldUseDarkMode, s("false"), none, false, true},
        {"bool stored number 0", Key::useiCloudIfPossible, i(0), none, false, false},
        {"bool stored number 2 is not a Bool", Key::lastUsedICloud, i(2), none, false, false},
        // int
        {"int key default", Key::skipLegacyWarningUpToMajorOS, none, none, false, i(0)},
        {"int caller default", Key::skipLegacyWarningUpToMajorOS, none, i(14), false, i(14)},
        {"int stored", Key::skipLegacyWarningUpToMajorOS, i(15), i(14), false, i(15)},
        {"int safe value", Key::defaultTimelineHeaderViewMode, i(2), i(3), true, i(0)},
        {"int stored, safe mode off", Key::defaultTimelineHeaderViewMode, i(2), none, false, i(2)},
        {"int whole double serves", Key::defaultTimelineHeaderViewMode, 2.0, none, false, i(2)},
        {"int fractional double skipped", Key::defaultTimelineHeaderViewMode, 2.5, i(1), false, i(1)},
        {"int text skipped", Key::defaultTimelineHeaderViewMode, s("2"), none, false, i(0)},
        {"int Bool safe value skipped", Key::prefersSplitView, i(7), none, true, i(7)},
        {"int no default at all", Key::notificationTime, none, none, false, i(0)},
        // float
        {"float key default desktop", Key::textSizePreview, none, none, false, f(17)},
        {"float editing default", Key::textSizeEditing, none, none, false, f(17)},
        {"float width default", Key::entryPageMaxContentWidth, none, none, false, f(1280)},
        {"float caller default", Key::textSizeEditing, none, f(12), false, f(12)},
        {"float stored double", Key::textSizeEditing, 20.5, f(12), false, f(20.5)},
        {"float stored integer", Key::textSizeEditing, i(21), none, false, f(21)},
        {"float double that loses precision skipped", Key::textSizeEditing, 0.1, none, false, f(17)},
        {"float text skipped", Key::textSizeEditing, s("20"), none, false, f(17)},
        {"float no safe values in safe mode", Key::textSizeEditing, 19.0, none, true, f(19)},
        {"float Int safe value skipped", Key::defaultTimelineHeaderViewMode, none, none, true, f(0)},
        // double: the Float defaults are not Doubles
        {"double Float default skipped", Key::textSizePreview, none, none, false, 0.0},
        {"double stored", Key::textSizePreview, 0.1, none, false, 0.1},
        {"double stored integer", Key::textSizePreview, i(3), none, false, 3.0},
        {"double caller default", Key::textSizePreview, s("x"), 4.25, false, 4.25},
        // string
        {"string key default", Key::preferredDateFormatEntryPage, none, none, false, s("EEEEddMMMMyyyyhhmma")},
        {"string timeline default", Key::preferredDateFormatTimeline, none, none, false, s("MMMMd")},
        {"string no default", Key::notificationTime, none, none, false, s("")},
        {"string caller default", Key::notificationTime, none, s("21:00"), false, s("21:00")},
        {"string stored", Key::notificationTime, s("07:30"), s("21:00"), false, s("07:30")},
        {"string stored in safe mode", Key::notificationTime, s("07:30"), none, true, s("07:30")},
        {"string number not turned into text", Key::lightThemeStyle, i(3), none, false, s("")},
        {"string Bool safe value skipped", Key::shouldAllowMultiJournal, s("x"), none, true, s("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, since several cases use the same key and an older stored value
        // would hide the defaults.
        UserDefaults::standard().removeAll();
        // An invalid value is not written at all, so the key is truly absent in the cases that
        // test defaults.
        if (c.stored.isValid()) storeRaw(c.key, c.stored);
        SAFE_MODE = c.safeMode;
        const QVariant got = readAs(QMetaType::Type(c.expected.typeId()), c.key, c.callerDefault);
        EXPECT_EQ(got.typeId(), c.expected.typeId());
        EXPECT_EQ(got, c.expected);
        // Switched off before the next case clears and fills the store.
        SAFE_MODE = false;
    }
}

TEST_F(SettingsV3Test, OptionalReadersAndGetIgnoreSafeModeAndDefaults) {
    struct Case {
        Key key;
        QVariant stored;
        QVariant expected;  // none: expect none; its type picks the reader (Bool when none)
        // Named separately, because an expected value of none carries no type from which a reader
        // could be chosen. It also lets the stored 13.5 be read once as Float and once as Double.
        QMetaType::Type reader;
    };
    const std::vector<Case> cases = {
        {Key::shouldUseDarkMode, none, none, QMetaType::Bool},
        {Key::shouldUseDarkMode, false, false, QMetaType::Bool},
        {Key::prefersSplitView, true, true, QMetaType::Bool},
        {Key::useiCloudIfPossible, none, none, QMetaType::Bool},
        {Key::shouldAllowMultiJournal, s("yes"), none, QMetaType::Bool},
        {Key::defaultTimelineHeaderViewMode, i(3), i(3), QMetaType::LongLong},
        {Key::textSizePreview, none, none, QMetaType::Float},
        {Key::textSizePreview, 13.5, f(13.5), QMetaType::Float},
        {Key::textSizePreview, 13.5, 13.5, QMetaType::Double},
        {Key::notificationTime, none, none, QMetaType::QString},
        {Key::preferredDateFormatTimeline, none, none, QMetaType::QString},
        {Key::notificationTime, s("21:00"), s("21:00"), QMetaType::QString},
    };
    // Both passes use the same expectations. prefersSplitView has the safe value false, yet its
    // stored true must come back in safe mode as well, and useiCloudIfPossible must give none
    // although its default is true.
    for (bool safeMode : {false, true}) {
        SAFE_MODE = safeMode;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key.rawValue().toStdString() + (safeMode ? " safe" : ""));
            UserDefaults::standard().removeAll();
            if (c.stored.isValid()) storeRaw(c.key, c.stored);
            EXPECT_EQ(optionalAs(c.reader, c.key), c.expected);
        }
    }
    // SAFE_MODE is still on from the second pass of the loop, so the checks below run in safe
    // mode; TearDown switches it off.
    UserDefaults::standard().removeAll();
    storeRaw(Key::prefersSplitView, true);
    // The stored true wins over the safe value and over the false passed as fallback.
    EXPECT_TRUE(SettingsV3::get<bool>(Key::prefersSplitView, false));
    EXPECT_EQ(SettingsV3::getOptional<bool>(Key::prefersSplitView), std::optional<bool>(true));
    // With nothing stored, get returns the fallback it was given, and getOptional returns nothing
    // even though the key has a default.
    EXPECT_EQ(SettingsV3::get<QString>(Key::notificationTime, QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(SettingsV3::getOptional<int>(Key::useiCloudIfPossible), std::nullopt);
}

// Values written by another screen straight into the store, read back after a
// restart: the wrong-typed ones are skipped by the readers, never parsed.
TEST_F(SettingsV3Test, WrongTypedStoredValuesAreSkippedAfterRestart) {
    struct Case {
        Key key;
        QVariant stored;
        QVariant expected;  // from the reader of its type, no caller default
    };
    // The near misses show where the line runs. For Bool, 1 and 0.0 are accepted, but 0.5 and -1
    // are not. For integers 2.0 is accepted, but 1e30 lies beyond the 64-bit range. A stored Bool
    // does not count as a number, and a number does not count as text.
    const std::vector<Case> cases = {
        {Key::useiCloudIfPossible, s("false"), true},
        {Key::lastUsedICloud, s("true"), false},
        {Key::lastUsedICloud, s("1"), false},
        {Key::allowBiometrics, 0.5, true},
        {Key::allowBiometrics, i(-1), true},
        {Key::autoMoodDetection, QVariantList{false}, true},
        {Key::defaultTimelineHeaderViewMode, s("3"), i(0)},
        {Key::defaultTimelineHeaderViewMode, true, i(0)},
        {Key::skipLegacyWarningUpToMajorOS, 1e30, i(0)},
        {Key::textSizePreview, s("12"), f(17)},
        {Key::textSizePreview, true, f(17)},
        {Key::entryPageMaxContentWidth, QByteArray("1280"), f(1280)},
        {Key::preferredDateFormatTimeline, i(5), s("MMMMd")},
        {Key::notificationTime, false, s("")},
        // Numbers that convert without loss still serve.
        {Key::lastUsedICloud, i(1), true},
        {Key::useiCloudIfPossible, 0.0, false},
        {Key::defaultTimelineHeaderViewMode, 2.0, i(2)},
        {Key::textSizePreview, i(19), f(19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.rawValue().toStdString() + " = " + c.stored.toString().toStdString());
        UserDefaults::standard().removeAll();
        storeRaw(c.key, c.stored);
        restartStore();
        // Makes sure that the value survived the restart. Without this, a value lost on the way to
        // disk would also give the default, and the case would pass for the wrong reason.
        ASSERT_TRUE(UserDefaults::standard().contains(c.key.rawValue()));
        EXPECT_EQ(readAs(QMetaType::Type(c.expected.typeId()), c.key, none), c.expected);
        // The stored value stays as it is: reading never rewrites it.
        EXPECT_EQ(SettingsV3::getRaw(c.key).typeId(), UserDefaults::standard().object(c.key.rawValue()).typeId());
    }
}

// A line a person writes into the settings file by hand, as plain JSON, is
// read as its key's type. A line that cannot be read is told, unused, and
// stays in the file as written through later writes; the typed form stays
// readable.
TEST_F(SettingsV3Test, LinesWrittenByHandAreReadByTheKeysType) {
    struct Case {
        // One member of a JSON object without the braces, which the loop adds.
        const char* line;
        Key key;
        QVariant expected;  // from the reader of its type, no caller default
        // True when loading must leave exactly one notice about the line; otherwise there must be
        // none.
        bool told;
        // A part of the notice is enough, so a case may give just "from 0 to 3" out of the longer
        // sentence.
        const char* why = "";  // in the notice, when told
    };
    // A line is read by the type of its key, so 16.3 gives the nearest float here, although the
    // Float reader skips a stored double that is not exact. {"int": 2} is the typed form.
    // hideEntryPreveiw is misspelt on purpose: the line is told as unread and the real key keeps
    // its default. The ranges include their ends: 3 and 50 are accepted, while 7, -1, 9.5 and 51
    // are not.
    const std::vector<Case> cases = {
        {R"("defaultTimelineHeaderViewMode": 1)", Key::defaultTimelineHeaderViewMode, i(1), false},
        {R"("defaultTimelineHeaderViewMode": 2.0)", Key::defaultTimelineHeaderViewMode, i(2), false},
        {R"("defaultTimelineHeaderViewMode": {"int": 2})", Key::defaultTimelineHeaderViewMode, i(2), false},
        {R"("prefersLatestFirstTimeline": false)", Key::prefersLatestFirstTimeline, false, false},
        {R"("hideEntryPreview": 1)", Key::shouldHideEntryPreview, true, false},
        {R"("TextSizeEditing": 16.3)", Key::textSizeEditing, f(16.3f), false},
        {R"("NotificationTime": "08:30")", Key::notificationTime, s("08:30"), false},
        {R"("defaultTimelineHeaderViewMode": "2")", Key::defaultTimelineHeaderViewMode, i(0), true},
        {R"("defaultTimelineHeaderViewMode": 1.5)", Key::defaultTimelineHeaderViewMode, i(0), true},
        {R"("defaultTimelineHeaderViewMode": {"int": "1"})", Key::defaultTimelineHeaderViewMode, i(0), true},
        {R"("prefersLatestFirstTimeline": "false")", Key::prefersLatestFirstTimeline, true, true},
        {R"("TextSizeEditing": null)", Key::textSizeEditing, f(17), true},
        {R"("NotificationTime": 830)", Key::notificationTime, s(""), true},
        {R"("hideEntryPreveiw": true)", Key::shouldHideEntryPreview, false, true},
        // Numbers outside a key's range: the default meanwhile.
        {R"("defaultTimelineHeaderViewMode": 3)", Key::defaultTimelineHeaderViewMode, i(3), false},
        {R"("defaultTimelineHeaderViewMode": 7)", Key::defaultTimelineHeaderViewMode, i(0), true,
         "the setting takes a whole number from 0 to 3"},
        {R"("defaultTimelineHeaderViewMode": -1)", Key::defaultTimelineHeaderViewMode, i(0), true,
         "the setting takes a whole number from 0 to 3"},
        {R"("defaultTimelineHeaderViewMode": {"int": 7})", Key::defaultTimelineHeaderViewMode, i(0), true,
         "from 0 to 3"},
        {R"("TextSizePreview": 50)", Key::textSizePreview, f(50), false},
        {R"("TextSizePreview": 9.5)", Key::textSizePreview, f(17), true, "the setting takes a number from 10 to 50"},
        {R"("TextSizeEditing": {"double": 51})", Key::textSizeEditing, f(17), true, "from 10 to 50"},
        {R"("entryPageMaxContentWidth": 10000)", Key::entryPageMaxContentWidth, f(10000), false},
        {R"("entryPageMaxContentWidth": 300)", Key::entryPageMaxContentWidth, f(1280), true,
         "the setting takes a number of at least 512"},
    };
    const QString file = UserDefaults::standard().filePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        UserDefaults::standard().removeAll();
        // Writes the empty store out first, so that no change from an earlier case is still
        // waiting when the file is replaced below.
        ASSERT_TRUE(UserDefaults::standard().synchronize());
        // Taking the notices also empties the list, so those of earlier cases are not counted for
        // this one.
        UserDefaults::takeUnreadValueNotices();
        const QByteArray line(c.line);
        // Cuts out the text between the first two quotes. For a line that starts with
        // "TextSizeEditing" the closing quote is at index 16, so 15 characters are taken from
        // index 1.
        const QByteArray key = line.mid(1, line.indexOf('"', 1) - 1);
        testsupport::writeFile(file, "{\n    " + line + "\n}\n");
        UserDefaults::standard().reload();

        // Taken before a reader runs, so the notice must come from loading the file and not from a
        // later read.
        const QStringList notices = UserDefaults::takeUnreadValueNotices();
        EXPECT_EQ(readAs(QMetaType::Type(c.expected.typeId()), c.key, none), c.expected);
        // Fatal, because the checks below use notices.first(), which needs a list that is not
        // empty.
        ASSERT_EQ(notices.size(), c.told ? 1 : 0) << notices.join(QLatin1Char('\n')).toStdString();
        if (c.told) {
            EXPECT_TRUE(notices.first().startsWith(QLatin1Char('"') + QString::fromLatin1(key) + QLatin1Char('"')))
                << notices.first().toStdString();
            // The notice must name the file as well as the key, so that a person can find the line
            // to correct.
            EXPECT_TRUE(notices.first().contains(file)) << notices.first().toStdString();
            EXPECT_TRUE(notices.first().contains(QString::fromLatin1(c.why))) << notices.first().toStdString();
        }

        // Another setting changes: the line stays, as written when it was not read.
        SettingsV3::set(Key::lastUsedICloud, true);
        restartStore();
        const QJsonObject written = QJsonDocument::fromJson(testsupport::readFile(file)).object();
        ASSERT_TRUE(written.contains(QString::fromLatin1(key))) << testsupport::readFile(file).toStdString();
        if (c.told) {
            // Compares the parsed values and not the bytes, so spacing may change. Lines that were
            // understood are checked for presence alone, above.
            EXPECT_EQ(written.value(QString::fromLatin1(key)),
                      QJsonDocument::fromJson("{" + line + "}").object().value(QString::fromLatin1(key)));
        }
        EXPECT_EQ(readAs(QMetaType::Type(c.expected.typeId()), c.key, none), c.expected);
        // The restart loaded the file again, so a line that still cannot be read is told once
        // more.
        EXPECT_EQ(UserDefaults::takeUnreadValueNotices().size(), c.told ? 1 : 0);
    }

    // Set by the program, an unread line gives way to the typed value.
    UserDefaults::standard().removeAll();
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    // A text under a key that takes a whole number, so loading leaves it unread.
    testsupport::writeFile(file, R"({"defaultTimelineHeaderViewMode": "month"})");
    UserDefaults::standard().reload();
    // Drops the notice about "month"; the check at the end then sees just what the restart
    // reports.
    UserDefaults::takeUnreadValueNotices();
    SettingsV3::set(Key::defaultTimelineHeaderViewMode, 2);
    restartStore();
    EXPECT_EQ(SettingsV3::intValue(Key::defaultTimelineHeaderViewMode), 2);
    EXPECT_TRUE(UserDefaults::takeUnreadValueNotices().isEmpty());
}

TEST_F(SettingsV3Test, SetNoneAndResetRemoveTheStoredValue) {
    // False differs from the key's default, so a return to the default is visible in the reader's
    // result.
    SettingsV3::set(Key::useiCloudIfPossible, false);
    EXPECT_FALSE(SettingsV3::boolValue(Key::useiCloudIfPossible));
    // An invalid QVariant does not store an empty value but removes the entry, after which the
    // default, true, applies again.
    SettingsV3::set(Key::useiCloudIfPossible, QVariant());
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("useICloudIfPossible")));
    EXPECT_TRUE(SettingsV3::boolValue(Key::useiCloudIfPossible));

    SettingsV3::set(Key::notificationTime, QStringLiteral("08:15"));
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("NotificationTime")), QStringLiteral("08:15"));
    SettingsV3::reset(Key::notificationTime);
    // The optional reader is used because stringValue would give an empty text both for a missing
    // value and for an empty one.
    EXPECT_FALSE(SettingsV3::optionalString(Key::notificationTime).has_value());
    EXPECT_TRUE(SettingsV3::synchronise());
}

// Shows that neither the flag nor the stored value may be cached between reads. The stored false
// gives way to the safe value true as soon as SAFE_MODE is set. Once it is off again, the true
// written past SettingsV3 is seen at once; the key's default is false, so that result can come
// from the store alone.
TEST_F(SettingsV3Test, ReadersSeeSafeModeAndDirectWritesAtOnce) {
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), false);
    EXPECT_FALSE(SettingsV3::boolValue(Key::shouldAllowMultiJournal));
    SAFE_MODE = true;
    EXPECT_TRUE(SettingsV3::boolValue(Key::shouldAllowMultiJournal));
    SAFE_MODE = false;
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
    EXPECT_TRUE(SettingsV3::boolValue(Key::shouldAllowMultiJournal));
}

TEST_F(SettingsV3Test, PresetsRawValuesLookupAndEquality) {
    const std::vector<std::pair<TimelineFormat, const char*>> timeline = {
        {TimelineFormat::dayMonth, "MMMMd"},
        {TimelineFormat::dayMonthTime, "MMMMdhhmma"},
        {TimelineFormat::dayMonthDow, "MMMMdEEEE"},
        {TimelineFormat::dayMonthDowTime, "MMMMdEEEhhmma"},
    };
    const std::vector<std::pair<EntryPageFormat, const char*>> entryPage = {
        {EntryPageFormat::dayMonthYear, "ddMMMMyyyy"},
        {EntryPageFormat::dayMonthYearDow, "EEEEddMMMMyyyy"},
        {EntryPageFormat::dayMonthYearTime, "ddMMMMyyyyhhmma"},
        {EntryPageFormat::dayMonthYearDowTime, "EEEEddMMMMyyyyhhmma"},
    };
    // One index serves both lists, which have four presets each. The position in the table must
    // match allCases(), and the raw text must lead back to the same preset.
    for (size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(TimelineFormat::allCases()[n], timeline[n].first);
        EXPECT_EQ(timeline[n].first.rawValue(), QLatin1String(timeline[n].second));
        EXPECT_EQ(TimelineFormat::fromRawValue(QLatin1String(timeline[n].second)), timeline[n].first);
        EXPECT_EQ(EntryPageFormat::allCases()[n], entryPage[n].first);
        EXPECT_EQ(entryPage[n].first.rawValue(), QLatin1String(entryPage[n].second));
        EXPECT_EQ(EntryPageFormat::fromRawValue(QLatin1String(entryPage[n].second)), entryPage[n].first);
    }
    // The lookup is exact and separate for each kind: lower-case letters do not match, and MMMMd
    // is a timeline preset that the entry page does not know.
    EXPECT_FALSE(TimelineFormat::fromRawValue(QStringLiteral("mmmmd")).has_value());
    EXPECT_FALSE(EntryPageFormat::fromRawValue(QStringLiteral("MMMMd")).has_value());
    EXPECT_NE(TimelineFormat(TimelineFormat::dayMonth), TimelineFormat(TimelineFormat::dayMonthDow));
    // The defaults of the two date-format keys are presets.
    EXPECT_TRUE(TimelineFormat::fromRawValue(SettingsV3::stringValue(Key::preferredDateFormatTimeline)));
    EXPECT_TRUE(EntryPageFormat::fromRawValue(SettingsV3::stringValue(Key::preferredDateFormatEntryPage)));
}

TEST_F(SettingsV3Test, TemplatesAreLocalisedThroughThePatternGenerator) {
    // The default locale and time zone belong to the whole process, so both are saved here and put
    // back at the end. The checks in between are not fatal, because leaving the test early would
    // skip that step and let later tests run with en_US and UTC.
    const icu::Locale savedLocale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> savedZone(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));

    // Counted in seconds, whereas ICU's own UDate counts milliseconds.
    const double when = 1614864600;  // 2021-03-04 13:30:00 UTC, a Thursday
    struct Case {
        const char* dateTemplate;
        const char* expected;
    };
    // A template names the fields and their width, and the locale decides their order and
    // punctuation. MMMMdEEEE puts the weekday last but gives "Thursday, March 4", and dd gives the
    // padded 04 where d gives 4.
    const std::vector<Case> cases = {
        {"MMMMd", "March 4"},
        {"MMMMdEEEE", "Thursday, March 4"},
        {"ddMMMMyyyy", "March 04, 2021"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsV3::Presets::formatWithTemplate(QLatin1String(c.dateTemplate), when), QLatin1String(c.expected))
            << c.dateTemplate;
    // Times use the 12-hour clock the template asks for.
    const QString withTime = SettingsV3::Presets::formatWithTemplate(QStringLiteral("EEEEddMMMMyyyyhhmma"), when);
    // The time and PM are looked for separately, because the space that ICU puts between them is
    // not the same in all its releases. A 24-hour result, 13:30, does not contain 1:30 and would
    // fail.
    EXPECT_TRUE(withTime.contains(QStringLiteral("1:30"))) << withTime.toStdString();
    EXPECT_TRUE(withTime.contains(QStringLiteral("PM"))) << withTime.toStdString();
    for (TimelineFormat preset : TimelineFormat::allCases()) EXPECT_FALSE(preset.sampleText().isEmpty());
    for (EntryPageFormat preset : EntryPageFormat::allCases()) EXPECT_FALSE(preset.sampleText().isEmpty());

    icu::Locale::setDefault(savedLocale, status);
    // adoptDefault takes ownership of the zone, so the unique_ptr must release it; otherwise the
    // zone would be deleted twice.
    icu::TimeZone::adoptDefault(savedZone.release());
}

TEST_F(SettingsV3Test, MenuItemFromSubmenuTakesItsHeader) {
    SettingsV3Menu inner;
    inner.items.append(SettingsV3MenuItem{QStringLiteral("Text size"), std::nullopt, Key::textSizeEditing,
                                          {f(10), f(30)}, {}, nullptr});
    // Called before a header is set, so the substitute title is used. The header assigned on the
    // next line reaches the item made after it.
    EXPECT_EQ(SettingsV3MenuItem::withSubmenu(inner).title, QStringLiteral("Untitled Submenu"));
    inner.header = QStringLiteral("Appearance");
    const SettingsV3MenuItem item = SettingsV3MenuItem::withSubmenu(inner);
    EXPECT_EQ(item.title, QStringLiteral("Appearance"));
    // Fatal, because the next line dereferences the submenu.
    ASSERT_TRUE(item.submenu);
    EXPECT_EQ(item.submenu->items.size(), 1);
    // The item that leads to a submenu has no key, choices or range of its own. The inner item
    // keeps its key and its range from 10 to 30.
    EXPECT_FALSE(item.itemKey.has_value());
    EXPECT_TRUE(item.itemChoices.isEmpty());
    EXPECT_FALSE(item.itemRange.min.isValid());
}

}  // namespace
