/*
 * Exercises the round trip of an entry's metadata between the file in its folder, the entry object
 * and the dictionary form. A typical test writes text and metadata files, loads the entry through
 * the fixture, edits or imports something, and then compares the object or the saved JSON with
 * what went in. Files have to be in place before the entry is loaded, because its values are read
 * from them at that point. The time zone tests also depend on ICU's process-wide default zone,
 * which a scope object swaps and puts back.
 */
#include "EntryTestSupport.h"

#include "platform/FolderCreationDate.h"

#include <QJsonArray>

#include <unicode/timezone.h>

#include <memory>

using namespace entrytest;

namespace {

// The four strings differ in UTF-16 length: kHappy and kSad are one surrogate pair (2 units), kSun
// is one unit plus the variation selector U+FE0F (2), and kRain is a pair plus the selector (3).
// Code that splits text by QChar or by code point would cut them apart, which matters in
// LegacyInfoFile.
const QString kHappy = QString::fromUtf16(u"\U0001F642");
const QString kSad = QString::fromUtf16(u"\U0001F622");
const QString kSun = QString::fromUtf16(u"\u2600\uFE0F");
const QString kRain = QString::fromUtf16(u"\U0001F327\uFE0F");

// Makes a zone the current one for the scope.
class CurrentZone {
public:
    // createDefault returns a copy that the caller owns, so the old zone stays valid after the
    // default is replaced in the body.
    explicit CurrentZone(const char* id) : m_previous(icu::TimeZone::createDefault()) {
        // adoptDefault takes ownership of the new zone, so nothing here deletes it. ICU answers an
        // unknown id with a GMT-like zone instead of null, so a misspelt id would not fail at this
        // point.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    }
    // Hands the saved zone back to ICU, which owns it from then on; deleting it here as well would
    // free it twice.
    ~CurrentZone() { icu::TimeZone::adoptDefault(m_previous); }

private:
    // Owned by this object from construction until the destructor gives it to ICU.
    icu::TimeZone* m_previous;
};

// Produces valid RTF with the project's own writer, so that an import of it must give the plain
// text "rich". The dereference relies on rtfString returning a value for this short text.
QString boldRtf() {
    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Helvetica-Bold"), 12};
    AttributedString text(QStringLiteral("rich"), bold);
    return *text.rtfString();
}

}  // namespace

class EntryMetadata : public EntryStoreTest {};

// Loads keys the entry has no meaning for, changes only the text, saves, and reads the file back.
// Both value and type are checked, since a number or bool that came back as another type would
// alter data belonging to someone else.
TEST_F(EntryMetadata, UnknownKeysSurviveLoadAndSaveWithTheirTypes) {
    // The raw string is closed and reopened around the mood so that the emoji goes in as UTF-8
    // bytes. The fraction .25 is exact in binary, which lets the date be compared for equality
    // below.
    const QByteArray json = R"({
        "dateSecFrom1970": 1700000000.25,
        "foo": {"x": 1},
        "bar": 3,
        "ratio": 2.5,
        "flag": true,
        "list": [1, "a", false],
        "mood": ")" + kHappy.toUtf8() + R"("
    })";
    writeEntry(QStringLiteral("ENTRY_A"), "text", json);
    EntryV3::Ptr e = entry(QStringLiteral("ENTRY_A"));
    ASSERT_TRUE(e->queryData(false, false));
    e->setPlainText(QStringLiteral("edited"));
    ASSERT_TRUE(e->save(true, false));

    const QByteArray written = testsupport::readFile(file(QStringLiteral("ENTRY_A"), EntryV3::metadataFileName));
    const QVariantMap saved = QJsonDocument::fromJson(written).object().toVariantMap();
    EXPECT_EQ(saved.value("foo"), (QVariantMap{{"x", qlonglong(1)}}));
    // The type is checked apart from the value because QVariant compares numbers across types: a
    // double 3.0 would equal the integer 3.
    EXPECT_EQ(saved.value("bar").typeId(), QMetaType::LongLong);
    EXPECT_EQ(saved.value("bar"), qlonglong(3));
    // Looks at the raw bytes, since the parsed value does not show how the number was spelled; 3.0
    // would fail here. The newline covers "bar" as the last key of the object, the comma any other
    // position.
    EXPECT_TRUE(written.contains("\"bar\": 3\n") || written.contains("\"bar\": 3,")) << written.constData();
    EXPECT_EQ(saved.value("ratio"), 2.5);
    EXPECT_EQ(saved.value("flag").typeId(), QMetaType::Bool);
    EXPECT_EQ(saved.value("list"), (QVariantList{qlonglong(1), QStringLiteral("a"), false}));
    EXPECT_EQ(saved.value("dateSecFrom1970"), 1700000000.25);
    EXPECT_EQ(saved.value("mood"), kHappy);
}

// Feeds in keys that belong in the file together with five that belong only to the wide dictionary
// form: entryGroup, entryID, plainText, available and attributedText. The save must drop those
// five even though they were in the file that was loaded.
TEST_F(EntryMetadata, SavedFileHoldsTheEightKeysAndNeverTheWideForm) {
    QJsonObject meta{{"mood", kHappy},
                     {"weather", kSun},
                     {"tags", QJsonArray{"a", "b"}},
                     {"moodCanBeAutoDetermined", true},
                     {"attachmentOrder", QJsonArray{"x.png", "y.png"}},
                     {"timezoneIdentifier", "Europe/Berlin"},
                     {"entryGroup", "Elsewhere"},
                     {"entryID", "ENTRY_OTHER"},
                     {"plainText", "from the metadata"},
                     {"available", false},
                     {"attributedText", "not rtf"}};
    // Both names in attachmentOrder get a real file, so the order compared after the save is that
    // of attachments that exist.
    testsupport::writeFile(file(QStringLiteral("ENTRY_A"), QStringLiteral("x.png")), "x");
    testsupport::writeFile(file(QStringLiteral("ENTRY_A"), QStringLiteral("y.png")), "y");
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("from the text file"), meta);
    // The metadata is read after the text, and the location is never taken over.
    EXPECT_EQ(e->plainText(), QStringLiteral("from the metadata"));
    EXPECT_EQ(e->entryGroup(), kGroup);
    EXPECT_EQ(e->entryID(), QStringLiteral("ENTRY_A"));

    ASSERT_TRUE(e->save(false, false));
    const QJsonObject saved = savedMetadata(QStringLiteral("ENTRY_A"));
    // Both lists are sorted so that only the set of keys counts. Comparing whole lists makes a
    // surplus key fail as well as a missing one.
    QStringList keys = saved.keys();
    keys.sort();
    QStringList expected{"attachmentOrder", "dateSecFrom1970", "moodCanBeAutoDetermined", "mood",
                         "tags",            "timezoneIdentifier", "timezoneSecFromGMT",  "weather"};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(saved.value("attachmentOrder").toArray(), (QJsonArray{"x.png", "y.png"}));
    // The input names a zone but no offset, so the expected number is worked out from the zone at
    // the entry's own date, not at the time of the test run.
    EXPECT_EQ(saved.value("timezoneSecFromGMT").toInteger(),
              TimeZone::withIdentifier(QStringLiteral("Europe/Berlin"))->secondsFromGMT(*e->date()));
}

// Pins the order in which a zone is chosen: a known identifier first, whatever the offset says,
// then a fixed zone made from the offset, then the current zone.
TEST_F(EntryMetadata, TimeZoneFromIdentifierAndOffset) {
    const double winter = 1705312800.0;  // 2024-01-15 10:00 UTC
    struct Case {
        const char* name;
        const char* current;
        std::optional<QString> identifier;
        std::optional<int> offset;
        QString expected;
    };
    // Berlin is at 3600 on this January date, so 7200 is its summer offset. Athens is at 7200 in
    // January and would fit that offset, yet Berlin must still win because it is named. For the
    // fixed zones, 19800 is 5 * 3600 + 30 * 60, giving GMT+0530, and -12600 is -(3 * 3600 + 30 *
    // 60), giving GMT-0330.
    const Case cases[] = {
        {"zone agrees with offset", "America/New_York", "Europe/Berlin", 3600, "Europe/Berlin"},
        {"offset of the saving moment, current zone fits it", "Europe/Athens", "Europe/Berlin", 7200,
         "Europe/Berlin"},
        {"offset of the saving moment, nothing fits it", "America/New_York", "Europe/Berlin", 7200,
         "Europe/Berlin"},
        {"fixed-offset identifier", "UTC", "GMT+0530", 19800, "GMT+0530"},
        {"unknown identifier, no offset", "Asia/Tokyo", "Mars/Olympus_Mons", std::nullopt, "Asia/Tokyo"},
        {"unknown identifier, offset", "Asia/Tokyo", "Mars/Olympus_Mons", 19800, "GMT+0530"},
        {"offset only", "UTC", std::nullopt, -12600, "GMT-0330"},
        {"identifier only", "UTC", "Europe/Berlin", std::nullopt, "Europe/Berlin"},
        {"nothing", "Asia/Tokyo", std::nullopt, std::nullopt, "Asia/Tokyo"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the entry is loaded, because the cases without a usable identifier or offset
        // fall back to the zone current at that time. It is put back at the end of each pass.
        CurrentZone zone(c.current);
        QJsonObject meta{{"dateSecFrom1970", winter}};
        // An empty optional leaves the key out altogether, which is a different input from a null
        // value.
        if (c.identifier) meta.insert("timezoneIdentifier", *c.identifier);
        if (c.offset) meta.insert("timezoneSecFromGMT", *c.offset);
        EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_%1").arg(n++), QStringLiteral("x"), meta);
        ASSERT_TRUE(e->timezone());
        EXPECT_EQ(e->timezone()->identifier(), c.expected);
    }
}

// An entry written at 10:00 local time in January or July, saved in January or
// July: files of earlier versions hold the offset of the saving moment, and
// both kinds must show 10:00 again; a save now stores the offset of the date.
TEST_F(EntryMetadata, ZoneOffsetFollowsTheEntryDateWhateverTheSeasonOfSaving) {
    struct Zone {
        const char* id;
        int winterOffset;
        int summerOffset;
    };
    // Two zones on opposite sides of GMT, so that a mistake in the sign of the offset shows up.
    const Zone zones[] = {{"Europe/Berlin", 3600, 7200}, {"America/New_York", -18000, -14400}};
    // 10:00 UTC on these days; the local wall clock is 10:00 minus the offset.
    const double january = 1705312800.0;  // 2024-01-15
    const double july = 1721037600.0;     // 2024-07-15
    int n = 0;
    for (const Zone& zone : zones) {
        // Two zones, two dates, two saving seasons and two current zones make 16 entries, each
        // with its own id from n.
        for (const bool datedInSummer : {false, true}) {
            for (const bool savedInSummer : {false, true}) {
                for (const char* current : {"UTC", zone.id}) {
                    SCOPED_TRACE(QStringLiteral("%1, dated in %2, saved in %3, current zone %4")
                                     .arg(QLatin1String(zone.id), datedInSummer ? "July" : "January",
                                          savedInSummer ? "July" : "January", QLatin1String(current))
                                     .toStdString());
                    CurrentZone currentZone(current);
                    const int offsetAtDate = datedInSummer ? zone.summerOffset : zone.winterOffset;
                    // Gives the UTC time at which the local clock shows 10:00. Berlin in July:
                    // 1721037600 - 7200 = 1721030400, which is 08:00 UTC. New York in January:
                    // 1705312800 + 18000 = 1705330800, which is 15:00 UTC.
                    const double localTen = (datedInSummer ? july : january) - offsetAtDate;
                    // Differs from offsetAtDate whenever the two seasons differ, which imitates a
                    // file holding the offset of the saving moment.
                    const int offsetWhenSaved = savedInSummer ? zone.summerOffset : zone.winterOffset;
                    const QString id = QStringLiteral("ENTRY_%1").arg(n++);
                    EntryV3::Ptr e = loadedEntry(id, QStringLiteral("x"),
                                                 QJsonObject{{"dateSecFrom1970", localTen},
                                                             {"timezoneIdentifier", zone.id},
                                                             {"timezoneSecFromGMT", offsetWhenSaved}});
                    ASSERT_TRUE(e->timezone());
                    EXPECT_EQ(e->timezone()->identifier(), QLatin1String(zone.id));
                    // The offset has to come from the zone's rules at the entry date. A Berlin
                    // entry dated in January with a stored 7200 must still answer 3600.
                    EXPECT_EQ(e->timezone()->secondsFromGMT(*e->date()), offsetAtDate);

                    e->setPlainText(QStringLiteral("edited"));
                    ASSERT_TRUE(e->save(true, false));
                    const QJsonObject saved = savedMetadata(id);
                    // The save replaces the offset that was loaded: the January entry that came in
                    // with 7200 goes out with 3600.
                    EXPECT_EQ(saved.value("timezoneSecFromGMT").toInteger(), offsetAtDate);
                    // A reader of the offset alone sees 10:00 as well.
                    const qint64 local = qint64(saved.value("dateSecFrom1970").toDouble()) +
                                         saved.value("timezoneSecFromGMT").toInteger();
                    // Seconds since midnight on the local clock. Berlin in July: 1721030400 + 7200
                    // = 1721037600, and the remainder by 86400 is 36000, or 10:00.
                    EXPECT_EQ(local % 86400, 10 * 3600);

                    EntryV3::Ptr reread = entry(id);
                    ASSERT_TRUE(reread->queryData(true, true));
                    ASSERT_TRUE(reread->timezone());
                    EXPECT_EQ(reread->timezone()->identifier(), QLatin1String(zone.id));
                }
            }
        }
    }
}

// Clears one value with nullopt and the other with the none marker; both must end as an absent key
// in the file, not as a stored marker.
TEST_F(EntryMetadata, ClearedMoodAndWeatherStayClearedWhileUnknownKeysPass) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("x"),
                                 QJsonObject{{"mood", kHappy}, {"weather", kSun}, {"other", "kept"}});
    e->setMood(std::nullopt);
    e->setWeather(EntryV3::noneMarker);
    ASSERT_TRUE(e->save(true, false));
    const QJsonObject saved = savedMetadata(QStringLiteral("ENTRY_A"));
    EXPECT_FALSE(saved.contains("mood"));
    EXPECT_FALSE(saved.contains("weather"));
    EXPECT_EQ(saved.value("other").toString(), QStringLiteral("kept"));
    // Queries the same object again after the save, so a cleared value that lingered in the file
    // or among the kept unknown keys would come back here.
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_EQ(e->mood(), std::nullopt);
    EXPECT_EQ(e->weather(), std::nullopt);
}

// Loaded as it is, or with its rich text read ahead: the same entry either way.
TEST_F(EntryMetadata, DictionaryImportKeyByKey) {
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "as it is");
        // Each pass works on its own entry, so the imports of the first pass cannot influence the
        // second.
        EntryV3::Ptr e = loadedEntry(readAhead ? QStringLiteral("ENTRY_B") : QStringLiteral("ENTRY_A"), QStringLiteral("x"),
                                     QJsonObject{{"mood", kHappy}, {"weather", kSun}, {"tags", QJsonArray{"t"}}});
        struct Case {
            const char* name;
            EntryV3::Dictionary dictionary;
            std::function<void(const EntryV3&)> check;
        };
        // The cases run in order on one entry and build on each other: the mood cleared by the
        // first is still empty in the third, and the text "rich" from the fourth is what the
        // invalid RTF must leave alone. Moving a case changes what the later ones should expect.
        const Case cases[] = {
            {"none marker clears", {{"mood", EntryV3::noneMarker}},
             [](const EntryV3& x) { EXPECT_EQ(x.mood(), std::nullopt); }},
            {"absent key leaves the value", {{"weather", kRain}},
             [](const EntryV3& x) {
                 EXPECT_EQ(x.weather(), kRain);
                 EXPECT_EQ(x.tags(), QStringList{QStringLiteral("t")});
             }},
            {"wrong types are skipped",
             {{"mood", 5}, {"tags", QStringLiteral("t2")}, {"dateSecFrom1970", QStringLiteral("soon")}, {"weather", kSun}},
             [](const EntryV3& x) {
                 EXPECT_EQ(x.mood(), std::nullopt);  // from the first case
                 EXPECT_EQ(x.tags(), QStringList{QStringLiteral("t")});
                 EXPECT_EQ(x.date(), Date(1700000000.5));
                 // The valid weather sits in the same dictionary as three values of the wrong
                 // type, so one bad key must not stop the others from being imported.
                 EXPECT_EQ(x.weather(), kSun);
             }},
            {"rich text wins over plain text",
             {{"plainText", QStringLiteral("plain")}, {"attributedText", boldRtf()}},
             [](const EntryV3& x) {
                 EXPECT_EQ(x.usesAttributedTextStorage(), true);
                 // With rich text in use the stored plain text is empty, and plainText() still
                 // answers with the characters of the rich text.
                 EXPECT_EQ(x._plainText(), std::nullopt);
                 EXPECT_EQ(x.plainText(), QStringLiteral("rich"));
             }},
            {"invalid rtf leaves the text", {{"attributedText", QStringLiteral("{\\nonsense")}},
             [](const EntryV3& x) { EXPECT_EQ(x.plainText(), QStringLiteral("rich")); }},
            {"plain text replaces rich text", {{"plainText", QStringLiteral("plain")}},
             [](const EntryV3& x) { EXPECT_EQ(x.usesAttributedTextStorage(), false); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (readAhead) {
                // Kept in a non-const variable because loadDictionary writes into it: the entry's
                // former content is handed back through it.
                EntryV3::PreparedDictionary prepared = EntryV3::prepareDictionary(c.dictionary);
                e->loadDictionary(prepared, true);
                // What the entry held before comes back, to be let go of elsewhere.
                EXPECT_TRUE(prepared.replaced);
            } else {
                e->loadDictionary(c.dictionary, true);
            }
            EXPECT_TRUE(e->hasModifications());
            EXPECT_TRUE(e->metadataLoaded());
            c.check(*e);
        }
        // The second argument decides how the import counts: true leaves the entry modified, while
        // false clears the flag set by the imports above, even with an empty dictionary.
        e->loadDictionary({}, false);
        EXPECT_FALSE(e->hasModifications());
    }
}

// The wide form adds location, text, availability and unknown keys to the stored ones.
// attributedText is missing here because the entry holds plain text.
TEST_F(EntryMetadata, WideFormAndKeyFilters) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("words"),
                                 QJsonObject{{"mood", kHappy}, {"legacyKey", 7}});
    const EntryV3::Dictionary wide = e->dictionaryRepresentation(true);
    EXPECT_EQ(wide.value("entryGroup"), kGroup);
    EXPECT_EQ(wide.value("entryID"), QStringLiteral("ENTRY_A"));
    EXPECT_EQ(wide.value("plainText"), QStringLiteral("words"));
    EXPECT_EQ(wide.value("available"), true);
    EXPECT_EQ(wide.value("legacyKey"), qlonglong(7));
    EXPECT_FALSE(wide.contains("attributedText"));

    EXPECT_FALSE(e->dictionaryRepresentation(false).contains("legacyKey"));
    // The second argument restricts the result to the named keys, and the third names keys to
    // leave out.
    EXPECT_EQ(e->dictionaryRepresentation(true, {"mood", "legacyKey"}).keys(), (QStringList{"legacyKey", "mood"}));
    EXPECT_EQ(e->dictionaryRepresentation(true, {}, {"legacyKey", "available"}).contains("legacyKey"), false);
}

// The old file is plain text: mood first, weather last, and between them an optional "a" that
// turns on automatic mood; another letter there leaves it off. A single emoji serves as both mood
// and weather, and an empty file gives "?" for both.
TEST_F(EntryMetadata, LegacyInfoFile) {
    const QString a = QStringLiteral("a");
    struct Case {
        const char* name;
        QString content;
        std::optional<QString> mood;
        std::optional<QString> weather;
        bool autoMood;
    };
    // kSad + kRain is five UTF-16 units but two emoji, so the split has to go by whole characters
    // including the variation selector.
    const Case cases[] = {
        {"mood, a, weather", kSad + a + kRain, kSad, kRain, true},
        {"mood and weather", kSad + kRain, kSad, kRain, false},
        {"one emoji", kSad, kSad, kSad, false},
        {"empty", QString(), QStringLiteral("?"), QStringLiteral("?"), false},
        {"none marker", EntryV3::noneMarker + a + kSun, std::nullopt, kSun, true},
        {"b in the middle", kSad + QStringLiteral("b") + kSun, kSad, kSun, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        writeEntry(id, "text", QByteArray());
        testsupport::writeFile(file(id, EntryV3::legacyMetadataFileName), c.content.toUtf8());
        EntryV3::Ptr e = entry(id);
        ASSERT_TRUE(e->queryData(false, false));
        EXPECT_TRUE(e->available());
        EXPECT_EQ(e->mood(), c.mood);
        EXPECT_EQ(e->weather(), c.weather);
        EXPECT_EQ(e->moodAutoSelectAllowed(), c.autoMood);
        // An entry read from the old file is marked for an update of its stored form and reports
        // that its metadata is not JSON yet.
        EXPECT_TRUE(e->hasPendingRepresentationUpdate());
        EXPECT_FALSE(e->metadataUsesJSONStorage());
        // The old format carries no zone, tags or attachment order, so the entry gets the current
        // zone and lists that are present but empty.
        EXPECT_EQ(e->timezone(), TimeZone::current());
        EXPECT_EQ(e->tags(), QStringList());
        EXPECT_EQ(e->attachmentNames(), QStringList());
    }
}

// The tolerance is 60 seconds in either direction and includes the limit: a difference of 60 is
// accepted, 61 is flagged.
TEST_F(EntryMetadata, FolderDateFarFromMetadataDateIsFlagged) {
    const double created = 1600000000.0;
    struct Case {
        double difference;
        bool unsynced;
    };
    const Case cases[] = {{60.0, false}, {-60.0, false}, {61.0, true}, {-61.0, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        writeEntry(id, "x", QJsonDocument(QJsonObject{{"dateSecFrom1970", created + c.difference}}).toJson());
        // Written once the entry's folder exists and before the entry is queried. The metadata
        // date is still the one the entry reports; the folder date only decides the flag.
        ASSERT_TRUE(FolderCreationDate::write(folder(id), created, EntryV3::creationDateFileName));
        EntryV3::Ptr e = entry(id);
        ASSERT_TRUE(e->queryData(false, false));
        EXPECT_EQ(e->date(), Date(created + c.difference));
        EXPECT_EQ(e->isDateUnsyncedWithFilesystemMetadata(), c.unsynced);
    }
}
