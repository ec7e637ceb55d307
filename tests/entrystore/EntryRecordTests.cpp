/*
 * Checks how EntryV3 behaves in memory: which setter calls count as a change, when text is kept
 * plain or rich, and how entries compare, hash and sort. The tests get an entry from the fixture's
 * helpers, apply setters to it and read back hasModifications() and the accessors. Several run a
 * table of named lambdas and pass the name to SCOPED_TRACE, so a failure tells which row broke.
 * Rows that expect a change get an entry of their own, because a raised change flag would hide the
 * result of the next row; rows that expect none can share one.
 */
#include "EntryTestSupport.h"

#include "core/richtext/AttributedString.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>

using namespace entrytest;

namespace {

// U+1F642 lies outside the basic plane and takes a surrogate pair in UTF-16; kSun is U+2600 plus a
// variation selector. Both have size() 2 although they show as one symbol, so code that handles a
// mood or weather as a single QChar would break them.
const QString kHappy = QString::fromUtf16(u"\U0001F642");
const QString kSun = QString::fromUtf16(u"\u2600\uFE0F");

TextAttributes font(const char* face) {
    TextAttributes a;
    a.font = FontDescriptor{QString::fromLatin1(face), 12.0};
    return a;
}

struct Setter {
    const char* name;
    std::function<void(EntryV3&)> apply;
};

// The unavailable-entry test runs these rows against each state, so a setter new to EntryV3 is
// covered there only once it has a row here.
const Setter kSetters[] = {
    {"date", [](EntryV3& e) { e.setDate(Date(1.0)); }},
    {"timezone", [](EntryV3& e) { e.setTimezone(TimeZone::withIdentifier(QStringLiteral("Asia/Tokyo"))); }},
    {"mood", [](EntryV3& e) { e.setMood(QStringLiteral("x")); }},
    {"weather", [](EntryV3& e) { e.setWeather(QStringLiteral("x")); }},
    {"autoMood", [](EntryV3& e) { e.setMoodAutoSelectAllowed(true); }},
    {"tags", [](EntryV3& e) { e.setTags(QStringList{QStringLiteral("t")}); }},
    {"plainText", [](EntryV3& e) { e.setPlainText(QStringLiteral("new")); }},
    {"attributedText", [](EntryV3& e) { e.setAttributedText(AttributedString(QStringLiteral("new"))); }},
};

}  // namespace

class EntryRecord : public EntryStoreTest {};

// Runs 4 states against 8 setters, 32 pairs in all, and expects a setter to be ignored when the
// entry has no loaded content to change.
TEST_F(EntryRecord, SettersOnUnavailableEntriesChangeNothing) {
    // Unloaded; missing (no metadata); downloading (text still in the cloud); invalidated.
    writeEntry(QStringLiteral("ENTRY_MISSING"), "text", QByteArray());
    // Metadata without a text file would look incomplete; the hidden .icloud placeholder written
    // next is what makes the entry count as downloading and not as missing.
    writeEntry(QStringLiteral("ENTRY_DOWNLOADING"), QByteArray(), "{}");
    testsupport::writeFile(file(QStringLiteral("ENTRY_DOWNLOADING"), QStringLiteral(".Diary_TEXT.txt.icloud")), "");

    struct State {
        const char* name;
        // A factory and not a ready entry, so that each setter meets a fresh object and one
        // wrongly accepted change cannot leak into the next pair.
        std::function<EntryV3::Ptr()> make;
    };
    const State states[] = {
        {"unloaded", [&] { return entry(QStringLiteral("ENTRY_NONE")); }},
        {"missing",
         [&] {
             auto e = entry(QStringLiteral("ENTRY_MISSING"));
             e->queryData(false, false);
             EXPECT_TRUE(e->missing());
             return e;
         }},
        {"downloading",
         [&] {
             auto e = entry(QStringLiteral("ENTRY_DOWNLOADING"));
             e->queryData(false, false);
             EXPECT_TRUE(e->downloading());
             EXPECT_FALSE(e->missing());
             return e;
         }},
        {"invalidated",
         [&] {
             auto e = loadedEntry(QStringLiteral("ENTRY_GONE"));
             e->invalidate();
             return e;
         }},
    };
    for (const State& state : states) {
        for (const Setter& setter : kSetters) {
            SCOPED_TRACE(std::string(state.name) + " / " + setter.name);
            EntryV3::Ptr e = state.make();
            // Compared again after the setter: this catches a value that changed without the
            // change flag being raised.
            const auto before = e->dictionaryRepresentation(false);
            setter.apply(*e);
            EXPECT_FALSE(e->hasModifications());
            EXPECT_EQ(e->dictionaryRepresentation(false), before);
        }
    }
}

// The rows share one entry, so the first one that wrongly marks it modified makes the later ones
// fail too; look at the first failing trace. For date, timezone and tags, std::nullopt means
// "leave as is", unlike mood, where it counts as a change in the next test.
TEST_F(EntryRecord, SameValueOrNoneLeavesEntryUnmodified) {
    // The stored values are what the rows set again: moodCanBeAutoDetermined is true so that
    // allowing it once more is no change, and tags hold just "a".
    QJsonObject meta{{"mood", kHappy}, {"weather", kSun}, {"tags", QJsonArray{"a"}},
                     {"moodCanBeAutoDetermined", true}, {"timezoneIdentifier", "Europe/Berlin"}};
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("Hello"), meta);
    const Setter same[] = {
        {"date", [](EntryV3& x) { x.setDate(x.date()); }},
        {"date none", [](EntryV3& x) { x.setDate(std::nullopt); }},
        {"timezone", [](EntryV3& x) { x.setTimezone(x.timezone()); }},
        {"timezone none", [](EntryV3& x) { x.setTimezone(std::nullopt); }},
        {"mood", [](EntryV3& x) { x.setMood(x.mood()); }},
        {"weather", [](EntryV3& x) { x.setWeather(x.weather()); }},
        {"autoMood", [](EntryV3& x) { x.setMoodAutoSelectAllowed(true); }},
        {"tags", [](EntryV3& x) { x.setTags(QStringList{QStringLiteral("a")}); }},
        {"tags none", [](EntryV3& x) { x.setTags(std::nullopt); }},
        {"tags modify", [](EntryV3& x) { x.modifyTags([](auto&) {}); }},
        {"plain text", [](EntryV3& x) { x.setPlainText(QStringLiteral("Hello")); }},
        {"attributed equal to plain", [](EntryV3& x) { x.setAttributedText(AttributedString(QStringLiteral("Hello"))); }},
        {"mood nil not allowed", [](EntryV3& x) { x.updateTrackedValue(EntryV3::TrackedField::mood, std::nullopt, false); }},
    };
    for (const Setter& setter : same) {
        SCOPED_TRACE(setter.name);
        setter.apply(*e);
        EXPECT_FALSE(e->hasModifications());
    }
    // The flag alone would not show a value lost on the way, so the two fields are read once more
    // after the rows have run.
    EXPECT_EQ(e->mood(), kHappy);
    EXPECT_EQ(e->tags(), QStringList{QStringLiteral("a")});
}

TEST_F(EntryRecord, ChangesAreTrackedAndNoneMarkerClears) {
    // Near misses of the rows that change nothing: an empty tag list differs from the stored "a"
    // and is a change, while std::nullopt for tags is not.
    const Setter changes[] = {
        {"date", [](EntryV3& x) { x.setDate(Date(5.0)); }},
        {"timezone", [](EntryV3& x) { x.setTimezone(TimeZone::withIdentifier(QStringLiteral("Asia/Tokyo"))); }},
        {"weather", [](EntryV3& x) { x.setWeather(QStringLiteral("x")); }},
        {"mood none marker", [](EntryV3& x) { x.setMood(EntryV3::noneMarker); }},
        {"mood none", [](EntryV3& x) { x.setMood(std::nullopt); }},
        {"autoMood never set", [](EntryV3& x) { x.setMoodAutoSelectAllowed(false); }},
        {"tags", [](EntryV3& x) { x.setTags(QStringList{}); }},
        {"plain text", [](EntryV3& x) { x.setPlainText(QStringLiteral("Other")); }},
    };
    int n = 0;
    for (const Setter& setter : changes) {
        SCOPED_TRACE(setter.name);
        // A new id for each row, ENTRY_0 to ENTRY_7, keeps files and change flags apart.
        EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_%1").arg(n++), QStringLiteral("Hello"),
                                     QJsonObject{{"mood", kHappy}, {"tags", QJsonArray{"a"}}});
        // The metadata has no auto-select key, and the getter reports that as false. Setting false
        // explicitly is still a change, since "never set" and "set to false" are told apart.
        EXPECT_FALSE(e->moodAutoSelectAllowed());
        setter.apply(*e);
        EXPECT_TRUE(e->hasModifications());
        // Matters for the marker row: the marker is an input to setMood() and must not come back
        // out of mood().
        EXPECT_NE(e->mood(), EntryV3::noneMarker);
    }
}

TEST_F(EntryRecord, NoneMarkerLeavesNoMood) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("x"), QJsonObject{{"mood", kHappy}});
    e->setMood(EntryV3::noneMarker);
    EXPECT_EQ(e->mood(), std::nullopt);
    EXPECT_TRUE(e->hasModifications());
}

// Rich storage is chosen by what remains after normalising. "a bold word" keeps three runs and is
// rich; "a red" loses its colour, falls back to one regular run and is stored plain.
TEST_F(EntryRecord, PlainOrRichStorageDecision) {
    AttributedString regular(QStringLiteral("one run"), font("Helvetica"));
    AttributedString bold(QStringLiteral("a "), font("Helvetica"));
    bold.append(QStringLiteral("bold"), font("Helvetica-Bold"));
    bold.append(QStringLiteral(" word"), font("Helvetica"));
    TextAttributes underline = font("Helvetica");
    // Zero is a value that was set, not a missing attribute, so even this single run has to be
    // kept as rich text.
    underline.underlineStyle = 0;
    AttributedString underlined(QStringLiteral("underlined"), underline);
    AttributedString coloured(QStringLiteral("a "), font("Helvetica"));
    TextAttributes red = font("Helvetica");
    red.foregroundColor = QColor(Qt::red);
    coloured.append(QStringLiteral("red"), red);  // the colour is normalised away: one run again

    struct Case {
        const char* name;
        std::optional<AttributedString> text;
        bool rich;
        QString characters;
    };
    const Case cases[] = {
        {"one regular run", regular, false, QStringLiteral("one run")},
        {"a bold word", bold, true, QStringLiteral("a bold word")},
        {"underline style 0", underlined, true, QStringLiteral("underlined")},
        {"colour only", coloured, false, QStringLiteral("a red")},
        {"none", std::nullopt, false, QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_%1").arg(n++));
        e->setAttributedText(c.text);
        EXPECT_TRUE(e->hasModifications());
        EXPECT_EQ(e->usesAttributedTextStorage(), c.rich);
        // Exactly one of the two underscore accessors holds a value, which shows the form really
        // stored. plainText() gives the characters for either form, so it could not tell them
        // apart.
        EXPECT_EQ(e->_attributedText().has_value(), c.rich);
        EXPECT_EQ(e->_plainText().has_value(), !c.rich);
        EXPECT_EQ(e->plainText(), c.characters);
    }
}

TEST_F(EntryRecord, TextAccessorsConvertBetweenForms) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("plain words"));
    const std::optional<AttributedString> asRich = e->attributedText();
    ASSERT_TRUE(asRich);
    EXPECT_EQ(asRich->string(), QStringLiteral("plain words"));
    ASSERT_EQ(asRich->runs().size(), 1);
    // Plain text carries no attributes, so the conversion has to supply defaults: Arial, 14
    // points, black.
    const TextAttributes a = asRich->runs().first().attributes;
    ASSERT_TRUE(a.font);
    EXPECT_EQ(a.font->faceName, QStringLiteral("Arial"));
    EXPECT_EQ(a.font->pointSize, 14.0);
    EXPECT_EQ(a.foregroundColor, QColor(Qt::black));

    e->setPlainText(std::nullopt);
    // The comparison needs a stored value: an empty optional would differ from QString(), whereas
    // a null and an empty QString are equal.
    EXPECT_EQ(e->_plainText(), QString());
    EXPECT_FALSE(e->missing()) << "an empty text is a text";
}

TEST_F(EntryRecord, EqualityFollowsTheEntryFolder) {
    EntryV3::Ptr a = loadedEntry(QStringLiteral("ENTRY_A"));
    // Not loaded on purpose: equality and hash must work from the folder alone, before there is
    // any content.
    EntryV3::Ptr sameFolder = entry(QStringLiteral("ENTRY_A"));
    EntryV3::Ptr sameContent = loadedEntry(QStringLiteral("ENTRY_B"));
    EXPECT_TRUE(*a == *sameFolder);
    EXPECT_EQ(a->hashValue(), sameFolder->hashValue());
    EXPECT_FALSE(*a == *sameContent);
    EXPECT_TRUE(a->isContentEquals(*sameContent));
    sameContent->setPlainText(QStringLiteral("changed"));
    EXPECT_FALSE(a->isContentEquals(*sameContent));

    // An entry of the default root named with or without its root.
    EntryV3::Ptr implicitRoot = std::make_shared<EntryV3>(std::nullopt, kGroup, QStringLiteral("ENTRY_C"));
    // A missing root and the default root name the same folder. The hashes must agree as well, or
    // equal entries would land in different buckets of a hash container.
    EntryV3::Ptr explicitRoot = std::make_shared<EntryV3>(EntryV3::defaultRootURL(), kGroup, QStringLiteral("ENTRY_C"));
    EXPECT_TRUE(*implicitRoot == *explicitRoot);
    EXPECT_EQ(implicitRoot->hashValue(), explicitRoot->hashValue());

    // Without a folder there is nothing to compare by, so such an entry equals only itself.
    EntryV3 fresh1;
    EntryV3 fresh2;
    EXPECT_TRUE(fresh1 == fresh1);
    EXPECT_FALSE(fresh1 == fresh2);
}

TEST_F(EntryRecord, HashStaysWhileLoadingAndAfterInvalidation) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"));
    const size_t hash = e->hashValue();
    // Changes the content behind the entry's back, so that the reload below brings in new text
    // while the hash has to stay put. A hash that moved would lose the entry inside a hash
    // container.
    testsupport::writeFile(file(QStringLiteral("ENTRY_A"), EntryV3::plainTextFileName), "changed on disk");
    ASSERT_TRUE(e->queryData(true, true));
    EXPECT_EQ(e->plainText(), QStringLiteral("changed on disk"));
    EXPECT_EQ(e->hashValue(), hash);
    e->invalidate();
    EXPECT_EQ(e->hashValue(), hash);
    // Asked twice, in case the first call after invalidation alters what the next one returns.
    EXPECT_EQ(e->hashValue(), hash);
}

TEST_F(EntryRecord, SortsByDateWithUndatedLast) {
    EntryV3::Ptr late = loadedEntry(QStringLiteral("ENTRY_L"), QStringLiteral("x"), {{"dateSecFrom1970", 300.0}});
    EntryV3::Ptr early = loadedEntry(QStringLiteral("ENTRY_E"), QStringLiteral("x"), {{"dateSecFrom1970", 100.0}});
    auto undated1 = std::make_shared<EntryV3>();
    auto undated2 = std::make_shared<EntryV3>();
    QList<EntryV3::Ptr> list{undated1, late, undated2, early};
    // The stable sort keeps undated1 before undated2, as neither is less than the other. The list
    // compares pointers, so a swap of the two would be noticed.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a < *b; });
    EXPECT_EQ(list, (QList<EntryV3::Ptr>{early, late, undated1, undated2}));
    EXPECT_FALSE(*undated1 < *undated2);
    EXPECT_FALSE(*undated2 < *undated1);
}

TEST_F(EntryRecord, LastUpdatedDateFollowsLoadsAndSaves) {
    // The date is static and shared by entries, so this holds only if no load from an earlier test
    // is left over.
    EXPECT_EQ(EntryV3::lastUpdatedDate(), std::nullopt);
    const Date before = Date::now();
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"));
    ASSERT_TRUE(EntryV3::lastUpdatedDate());
    EXPECT_GE(*EntryV3::lastUpdatedDate(), before);
    EXPECT_EQ(EntryV3::lastUpdatedDate(), e->lastQueryDate());
    e->setPlainText(QStringLiteral("new"));
    ASSERT_TRUE(e->save(true, false));
    EXPECT_EQ(EntryV3::lastUpdatedDate(), e->lastSaveDate());
}

TEST_F(EntryRecord, FieldsAreSafeToUseFromSeveralThreads) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"));
    std::atomic<bool> stop{false};
    // Reads until told to stop, so it overlaps both the 50 reloads and the 200 text changes. The
    // final text is not checked, because a reload may replace a text just set.
    std::thread reader([&] {
        while (!stop) {
            (void)e->plainText();
            (void)e->dictionaryRepresentation(true);
            (void)e->hashValue();
        }
    });
    std::thread loader([&] {
        for (int i = 0; i < 50; ++i) e->queryData(true, true);
    });
    for (int i = 0; i < 200; ++i) e->setPlainText(QStringLiteral("text %1").arg(i));
    loader.join();
    // Must come before the join, or the reader would loop for good; it comes after loader.join()
    // so that reading lasts through the reloads.
    stop = true;
    reader.join();
    EXPECT_TRUE(e->available());
}
