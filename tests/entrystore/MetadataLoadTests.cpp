/*
 * Loads entries from many forms of metadata file and checks the result against a second entry that
 * is filled from the same JSON, parsed as a whole by Qt. This reference decides what each field
 * should be, so the cases carry no expected values. Where the dictionary gives no value, the
 * loaded entry falls back to the folder date, the text file or an empty value. A second test runs
 * the same cases through a save and checks that keys the entry does not use survive.
 */
#include "EntryTestSupport.h"

#include "platform/FolderCreationDate.h"

using namespace entrytest;

namespace {

struct MetadataCase {
    const char* name;
    QByteArray json;
    // False for bytes that give no JSON object. That includes "[1, 2]" and "null", which are valid
    // JSON but not a dictionary.
    bool parses = true;
};

// gtest finds this by argument lookup, so it must stay in the namespace of MetadataCase. Without
// it, failures would print the raw bytes of the struct.
void PrintTo(const MetadataCase& c, std::ostream* out) { *out << c.name; }

const QList<MetadataCase>& metadataCases() {
    // The "count" value is 2^53 + 1, which a double cannot hold: a path through double would turn
    // 9007199254740993 into 9007199254740992. The repeated key case makes the loader choose the
    // same "mood" as Qt's parser.
    static const QList<MetadataCase> cases = {
        {"all fields",
         R"({"dateSecFrom1970": 1700000000.25, "timezoneIdentifier": "Europe/Berlin", "timezoneSecFromGMT": 3600,
             "mood": "😃", "weather": "☀️", "moodCanBeAutoDetermined": true, "tags": ["a", "b c", "ä"],
             "attachmentOrder": ["b.jpg", "a.jpg"], "otherVersion": {"nested": [1, 2.5, null, "x", {"k": false}]},
             "count": 9007199254740993, "ratio": -0.0, "nothing": null})"},
        {"empty object", "{}"},
        {"none markers", R"({"dateSecFrom1970": 1700000000, "mood": "🚫", "weather": "🚫", "tags": []})"},
        {"wrong types",
         R"({"dateSecFrom1970": "1700000000", "timezoneIdentifier": 5, "mood": 7, "weather": null,
             "moodCanBeAutoDetermined": 1, "tags": "a,b", "attachmentOrder": {"a.jpg": 1}})"},
        {"lists with wrong items", R"({"dateSecFrom1970": 1700000000, "tags": ["a", 2], "attachmentOrder": [null]})"},
        {"unknown zone name", R"({"dateSecFrom1970": 1700000000, "timezoneIdentifier": "Nowhere/Atlantis"})"},
        {"offset without zone name", R"({"dateSecFrom1970": 1700000000, "timezoneSecFromGMT": 3600})"},
        {"offset as integral double", R"({"dateSecFrom1970": 1700000000, "timezoneSecFromGMT": 3600.0})"},
        {"offset with a fraction", R"({"dateSecFrom1970": 1700000000, "timezoneSecFromGMT": 3600.5})"},
        {"offset out of range", R"({"dateSecFrom1970": 1700000000, "timezoneSecFromGMT": 1e20})"},
        {"offset as text", R"({"dateSecFrom1970": 1700000000, "timezoneSecFromGMT": "3600"})"},
        {"integer date", R"({"dateSecFrom1970": 1500000000, "moodCanBeAutoDetermined": false})"},
        {"huge date", R"({"dateSecFrom1970": 1e300})"},
        {"text keys of the wide form",
         R"({"dateSecFrom1970": 1700000000, "plainText": "from the metadata", "attributedText": "{\\rtf1 rich}",
             "entryGroup": "Elsewhere", "entryID": "OTHER", "available": true})"},
        {"unreadable rich text key", R"({"dateSecFrom1970": 1700000000, "attributedText": "no rtf"})"},
        {"repeated key", R"({"mood": "😢", "dateSecFrom1970": 1700000000, "mood": "😃"})"},
        {"not json", "{ not json", false},
        {"array", "[1, 2]", false},
        {"null", "null", false},
        {"empty file", "", false},
    };
    return cases;
}

// Differs from the dates in the cases, so a date taken from the folder cannot be mistaken for one
// from the metadata. The file text below differs from the "plainText" value for the same reason.
constexpr double kFolderDate = 1600000000.0;
const QString kFileText = QStringLiteral("text of the file");

class MetadataLoad : public EntryStoreTest, public ::testing::WithParamInterface<MetadataCase> {};

// A load takes from "Diary_INFO.json" what applying its whole dictionary
// gives, and keeps the same dictionary for the keys it does not use.
TEST_P(MetadataLoad, LoadedFieldsEqualThoseOfTheWholeDictionary) {
    const MetadataCase& c = GetParam();
    const QString id = QStringLiteral("ENTRY");
    writeEntry(id, kFileText.toUtf8(), c.json);
    ASSERT_TRUE(FolderCreationDate::write(folder(id), kFolderDate, EntryV3::creationDateFileName));
    // For bytes that do not parse, and for an array, object() is empty, so the loop below creates
    // no files.
    const QJsonDocument document = QJsonDocument::fromJson(c.json);
    // Gives each listed name a real attachment file. Items of another type are passed over, and
    // toArray() yields nothing where the order is itself an object.
    for (const QJsonValue name : document.object().value(EntryV3::Key::attachmentOrder).toArray())
        if (name.isString()) testsupport::writeFile(file(id, name.toString()), "attachment");

    const EntryV3::Ptr loaded = entry(id);
    // The query succeeds even when the metadata cannot be parsed; unreadable() is what tells the
    // two outcomes apart.
    ASSERT_TRUE(loaded->queryData(false, false));
    EXPECT_EQ(loaded->unreadable(), !c.parses);
    EXPECT_EQ(loaded->metadataLoaded(), c.parses);
    if (!c.parses) return;

    // Built directly and never queried, so its fields come from the dictionary alone.
    const EntryV3::Ptr reference = std::make_shared<EntryV3>(root, QStringLiteral("Reference"), id);
    reference->loadDictionary(document.object().toVariantMap(), true);

    // With "{}" the reference has no date, so the loaded entry must show the folder's 1600000000.
    EXPECT_EQ(loaded->_date(), reference->_date().value_or(Date(kFolderDate)));
    // An offset can change with the season, so it is taken at one fixed moment. Europe/Berlin
    // gives "Europe/Berlin 3600" there, and a missing zone gives "none" so that two absent zones
    // compare equal.
    const auto zone = [](const EntryV3::Ptr& e) {
        const std::optional<TimeZone> z = e->_timezone();
        return z ? z->identifier() + QLatin1Char(' ') + QString::number(z->secondsFromGMT(Date(1700000000.0)))
                 : QStringLiteral("none");
    };
    EXPECT_EQ(zone(loaded).toStdString(), zone(reference).toStdString());
    EXPECT_EQ(loaded->_mood(), reference->_mood());
    EXPECT_EQ(loaded->_weather(), reference->_weather());
    EXPECT_EQ(loaded->_moodAutoSelectAllowed(), reference->_moodAutoSelectAllowed());
    EXPECT_EQ(loaded->_tags(), reference->_tags().value_or(QStringList()));
    EXPECT_EQ(loaded->attachmentNames(), reference->_attachmentNamesOrder().value_or(QStringList()));
    // Text in the metadata takes precedence over the text file, which counts only when the
    // dictionary has none.
    EXPECT_EQ(loaded->plainText(), reference->plainText() ? reference->plainText() : kFileText);
    EXPECT_EQ(loaded->usesAttributedTextStorage(), reference->usesAttributedTextStorage().value_or(false));
    EXPECT_EQ(loaded->_importedDictionaryCache(), reference->_importedDictionaryCache());
    EXPECT_EQ(loaded->dictionaryRepresentation(true, {}, EntryV3::Key::all),
              reference->dictionaryRepresentation(true, {}, EntryV3::Key::all));
}

// Covers both TEST_P bodies of this suite, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(Files, MetadataLoad, ::testing::ValuesIn(metadataCases()),
                         caseName<MetadataCase>);

// The keys other versions wrote travel on with the next save as the load read
// them, even when the file has changed since: what is kept is what was read.
TEST_P(MetadataLoad, ASaveWritesTheOtherKeysAsTheLoadReadThem) {
    const MetadataCase& c = GetParam();
    if (!c.parses) GTEST_SKIP() << "an unreadable entry is not saved";
    const QString id = QStringLiteral("ENTRY");
    writeEntry(id, kFileText.toUtf8(), c.json);
    const EntryV3::Ptr loaded = entry(id);
    ASSERT_TRUE(loaded->queryData(false, false));
    // Replaces the file behind the loaded entry. A save that read it again would write "changed
    // since" in place of the nested value of the first case.
    testsupport::writeFile(file(id, EntryV3::metadataFileName), R"({"otherVersion": "changed since"})");

    // Gives the entry a change, so there is something to save.
    loaded->setMood(QStringLiteral("😐"));
    ASSERT_TRUE(loaded->save(true, false));
    const QJsonObject read = QJsonDocument::fromJson(c.json).object();
    const QJsonObject saved = savedMetadata(id);
    for (auto it = read.begin(); it != read.end(); ++it) {
        if (EntryV3::Key::all.contains(it.key())) continue;
        EXPECT_EQ(saved.value(it.key()), it.value()) << qPrintable(it.key());
    }
    // The reverse check: a saved key must be one of the entry's own or come from the first read.
    // With "{}" this catches an "otherVersion" picked up from the replaced file.
    for (auto it = saved.begin(); it != saved.end(); ++it)
        EXPECT_TRUE(EntryV3::Key::all.contains(it.key()) || read.contains(it.key())) << qPrintable(it.key());
}

}  // namespace
