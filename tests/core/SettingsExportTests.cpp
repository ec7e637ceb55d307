/*
 * Checks how settings are turned into a QVariantMap and taken back from one. For a key, exportData
 * gives the stored value, then the key's default, then a marker text if the caller passed one.
 * importData works the other way: it stores values, and removes those that carry the marker or are
 * named as reference keys but missing from the data. The tests share the process-wide store and
 * the global SAFE_MODE flag, which the fixture resets before each test. The last test sends a full
 * export through JSON and back.
 */
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Key = SettingsV3::Key;

// An ordinary string. It means "no value" just where the same text is also passed as the marker;
// without that it is stored like other text.
const QString kNull = QStringLiteral("<null>");

class SettingsExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        SAFE_MODE = false;
        UserDefaults::standard().removeAll();
    }
    // SAFE_MODE is global, so it is switched off here even when a test ends early, and does not
    // reach the next one.
    void TearDown() override { SAFE_MODE = false; }

    static UserDefaults& store() { return UserDefaults::standard(); }
    static QList<Key> allKeys() { return QList<Key>(Key::allCases().begin(), Key::allCases().end()); }
};

TEST_F(SettingsExportTest, ExportTakesStoredValueThenDefaultThenMarker) {
    store().set(QStringLiteral("AllowTouchID"), false);
    store().set(QStringLiteral("prefersSplitView"), true);
    store().set(QStringLiteral("TextSizeEditing"), QStringLiteral("big"));  // wrong type, exported as stored
    struct Case {
        const char* what;
        QList<Key> keys;
        // With std::nullopt a key that has neither a value nor a default is left out of the result
        // instead of being marked.
        std::optional<QString> marker;
        // Named by the raw key texts, which can differ from the enumerators: allowBiometrics
        // appears as AllowTouchID and shouldUseDarkMode as darkMode.
        QVariantMap expected;
    };
    const std::vector<Case> cases = {
        {"no keys", {}, kNull, {}},
        {"no value, no default, marker", {Key::notificationTime, Key::shouldUseDarkMode}, kNull,
         {{"NotificationTime", kNull}, {"darkMode", kNull}}},
        {"no value, no default, no marker", {Key::notificationTime, Key::shouldUseDarkMode}, std::nullopt, {}},
        {"defaults", {Key::useiCloudIfPossible, Key::textSizePreview}, std::nullopt,
         {{"useICloudIfPossible", true}, {"TextSizePreview", 17.0f}}},
        {"stored values unchanged", {Key::allowBiometrics, Key::textSizeEditing}, kNull,
         {{"AllowTouchID", false}, {"TextSizeEditing", QStringLiteral("big")}}},
    };
    // The same expectations must hold in both modes. The stored true of prefersSplitView is the
    // telling case, because its safe value is false.
    for (bool safeMode : {false, true}) {
        // Safe mode plays no part: prefersSplitView stays true.
        SAFE_MODE = safeMode;
        for (const Case& c : cases) EXPECT_EQ(SettingsV3::exportData(c.keys, c.marker), c.expected) << c.what;
        EXPECT_EQ(SettingsV3::exportData({Key::prefersSplitView}, std::nullopt).value(QStringLiteral("prefersSplitView")),
                  QVariant(true));
    }
}

TEST_F(SettingsExportTest, ExportOfAllKeysIsInByteOrderAndSerialisesAsJson) {
    const QVariantMap all = SettingsV3::exportData(allKeys(), kNull);
    // With a marker no key is left out, so the size must equal the number of keys.
    EXPECT_EQ(all.size(), Key::count);
    QByteArrayList keys;
    // QVariantMap sorts by UTF-16 code units. The comparison is made on UTF-8 bytes to show that
    // both orders agree for these keys.
    for (const QString& k : all.keys()) keys.append(k.toUtf8());
    QByteArrayList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    // Upper-case keys first, as in byte order.
    EXPECT_EQ(all.firstKey(), QStringLiteral("AllowTouchID"));
    // In byte order T (0x54) comes before a (0x61), so TextSizePreview precedes allowMultiJournal,
    // unlike in an alphabetical list that ignores case.
    EXPECT_LT(keys.indexOf("TextSizePreview"), keys.indexOf("allowMultiJournal"));

    // The float default 17.0f must appear as the plain number 17, and the marker as a normal JSON
    // string.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(all)).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(json.contains("\"NotificationTime\":\"<null>\"")) << json.constData();
    EXPECT_TRUE(json.contains("\"TextSizePreview\":17")) << json.constData();
    EXPECT_TRUE(json.contains("\"preferredDateFormatEntryPage\":\"EEEEddMMMMyyyyhhmma\"")) << json.constData();
}

TEST_F(SettingsExportTest, ExportByRawKeysDropsUnknownTexts) {
    store().set(QStringLiteral("allowAppleWatchTimelineData"), true);
    // Four texts go in and two entries come out. AllowTouchID has nothing stored and gives its
    // default, true. The text allowBiometrics is an enumerator and not a raw key, so it is
    // dropped. NotificationTime is a known key, but without value, default or marker it is left
    // out too.
    const QVariantMap out = SettingsV3::exportData(QStringList{QStringLiteral("AllowTouchID"), QStringLiteral("allowBiometrics"),
                                                               QStringLiteral("allowAppleWatchTimelineData"),
                                                               QStringLiteral("NotificationTime")});
    EXPECT_EQ(out, (QVariantMap{{"AllowTouchID", true}, {"allowAppleWatchTimelineData", true}}));
}

TEST_F(SettingsExportTest, ImportStoresRemovesAndIgnoresUnknownKeys) {
    struct Case {
        const char* what;
        QVariantMap data;
        // The keys that the data is meant to cover. One that is listed here but missing from the
        // data is removed from the store; without a list, missing keys stay as they are.
        std::optional<QStringList> referenceKeys;
        std::optional<QString> marker;
        QVariantMap storedAfter;  // the settings keys present afterwards
    };
    // The starting state of each case. In the reference key case darkMode is in the data and
    // becomes false, AllowTouchID is listed but missing and goes away, and NotificationTime is not
    // listed and stays.
    const QVariantMap before{{"AllowTouchID", false}, {"NotificationTime", QStringLiteral("21:00")}, {"darkMode", true}};
    const std::vector<Case> cases = {
        {"only keys present in the data", {{"darkMode", false}, {"unknownKey", 1}}, std::nullopt, std::nullopt,
         {{"AllowTouchID", false}, {"NotificationTime", QStringLiteral("21:00")}, {"darkMode", false}}},
        {"reference keys missing from the data are removed", {{"darkMode", false}},
         QStringList{"darkMode", "AllowTouchID", "notAKey"}, std::nullopt,
         {{"NotificationTime", QStringLiteral("21:00")}, {"darkMode", false}}},
        {"marker removes", {{"NotificationTime", kNull}, {"lightThemeStyle", QStringLiteral("Classic")}}, std::nullopt,
         kNull, {{"AllowTouchID", false}, {"darkMode", true}, {"lightThemeStyle", QStringLiteral("Classic")}}},
        {"marker text without marker is stored", {{"NotificationTime", kNull}}, std::nullopt, std::nullopt,
         {{"AllowTouchID", false}, {"NotificationTime", kNull}, {"darkMode", true}}},
        {"wrong type stored as it comes", {{"AllowTouchID", QStringLiteral("no")}}, std::nullopt, std::nullopt,
         {{"AllowTouchID", QStringLiteral("no")}, {"NotificationTime", QStringLiteral("21:00")}, {"darkMode", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().removeAll();
        for (auto it = before.begin(); it != before.end(); ++it) store().set(it.key(), it.value());
        SettingsV3::importData(c.data, c.referenceKeys, c.marker);
        // Reloading without a synchronize() call in the test shows that importData has written its
        // changes out itself.
        store().reload();  // what was synchronised
        // The whole dictionary is compared, so a stray entry such as unknownKey or notAKey would
        // make the case fail.
        EXPECT_EQ(store().dictionaryRepresentation(), c.storedAfter);
    }
    // A wrong-typed import is ignored by the reader.
    EXPECT_TRUE(SettingsV3::boolValue(Key::allowBiometrics));
}

TEST_F(SettingsExportTest, ExportImportRoundTripThroughJson) {
    // The values differ from the defaults where a default exists, so a lost value would show. 21.5
    // is exact in a float; a number such as 0.1 would be skipped by the Float reader.
    const QVariantMap values{{"AllowTouchID", false},
                             {"NotificationTime", QStringLiteral("07:45")},
                             {"TextSizePreview", 21.5},
                             {"defaultTimelineHeaderViewMode", 2},
                             {"darkMode", false}};
    for (auto it = values.begin(); it != values.end(); ++it) store().set(it.key(), it.value());
    const QVariantMap exported = SettingsV3::exportData(allKeys(), kNull);

    // Through JSON, as the system snapshot writes it.
    const QJsonDocument doc(QJsonObject::fromVariantMap(exported));
    const QVariantMap parsed = QJsonDocument::fromJson(doc.toJson()).object().toVariantMap();

    store().removeAll();
    // The empty optional is given its full type because importData is also called with an optional
    // QStringList, and a bare std::nullopt would not say which of the two is meant.
    SettingsV3::importData(parsed, std::optional<QList<Key>>(), kNull);
    store().reload();

    for (Key key : Key::allCases()) {
        SCOPED_TRACE(key.rawValue().toStdString());
        // The export also contains defaults, so after the import they are stored like values that
        // were set. Keys with neither were exported as the marker, and the import removes them.
        const bool hadValue = values.contains(key.rawValue()) || key.getDefault().isValid();
        EXPECT_EQ(store().contains(key.rawValue()), hadValue);
    }
    EXPECT_EQ(SettingsV3::stringValue(Key::notificationTime), QStringLiteral("07:45"));
    EXPECT_FALSE(SettingsV3::boolValue(Key::allowBiometrics));
    EXPECT_EQ(SettingsV3::floatValue(Key::textSizePreview), 21.5f);
    EXPECT_EQ(SettingsV3::intValue(Key::defaultTimelineHeaderViewMode), 2);
    EXPECT_EQ(SettingsV3::optionalBool(Key::shouldUseDarkMode), std::optional<bool>(false));
    // A Float default comes back from JSON as a number the Float reader still takes.
    EXPECT_EQ(SettingsV3::floatValue(Key::entryPageMaxContentWidth, 1.0f), 1280.0f);
    // This key has no value and no default, so it travelled as the marker and must not come back
    // as the text "<null>".
    EXPECT_FALSE(store().contains(QStringLiteral("lightThemeStyle")));
    // The same export again gives the same dictionary.
    EXPECT_EQ(QJsonDocument(QJsonObject::fromVariantMap(SettingsV3::exportData(allKeys(), kNull))).toJson(), doc.toJson());
}

}  // namespace
