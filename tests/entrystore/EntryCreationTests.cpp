/*
 * Tests how entries come into being: created new, fetched by group and id, or built from a
 * dictionary. Creation makes the journal folder if needed, writes metadata and text at once, and
 * puts the object into the cache, so that a later fetch returns the same object. Settings, the
 * kept weather code and the drive's state decide the default mood, weather and root, and the tests
 * set these before they create an entry. Illegal names give an error on creation and an entry
 * without location on fetching.
 */
#include "EntryTestSupport.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/OpenWeatherAPI.h"
#include "platform/FolderCreationDate.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace entrytest;

namespace {

const QString kSmile = QStringLiteral("\U0001F642");
const QString kSun = QStringLiteral("\u2600\uFE0F");

QString logText() {
    writeLog(std::nullopt);
    return QString::fromUtf8(testsupport::readFile(logURL()));
}

// Hidden and system files are included, so a leftover temporary file would show up in the
// comparison.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class EntryCreation : public EntryStoreTest {
protected:
    QJsonObject metadataOf(const EntryV3::Ptr& e) const {
        // Needs an entry with a location, since the optional path is dereferenced. A missing or
        // unreadable file gives an empty object, so the key checks fail instead of crashing.
        return QJsonDocument::fromJson(testsupport::readFile(*e->entryMetadataURL())).object();
    }
};

TEST_F(EntryCreation, NewEntryIsSavedAtOnceInItsOwnFolder) {
    const double before = Date::now().timeIntervalSince1970();
    EntryV3::Ptr e = EntryV3::newEntry(QStringLiteral("Default"), root);
    const double after = Date::now().timeIntervalSince1970();

    const QString id = e->entryID().value_or(QString());
    static const QRegularExpression idForm(
        QStringLiteral("^ENTRY_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(idForm.match(id).hasMatch()) << id.toStdString();
    const QString folder = root + QStringLiteral("/Penmoor/Default/") + id;
    EXPECT_EQ(e->entryRootURL(), folder);
    EXPECT_EQ(e->storageRootURL(), root);
    EXPECT_EQ(e->entryGroup(), QStringLiteral("Default"));

    EXPECT_EQ(filesIn(folder), (QStringList{EntryV3::metadataFileName, EntryV3::plainTextFileName}));
    EXPECT_EQ(testsupport::readFile(folder + '/' + EntryV3::plainTextFileName), QByteArray());
    const QJsonObject json = metadataOf(e);
    QStringList keys = json.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"attachmentOrder", "dateSecFrom1970", "mood", "moodCanBeAutoDetermined", "tags",
                                 "timezoneIdentifier", "timezoneSecFromGMT", "weather"}));
    EXPECT_EQ(json.value("mood").toString(), kSmile);
    EXPECT_EQ(json.value("weather").toString(), kSun);
    EXPECT_EQ(json.value("tags").toArray(), QJsonArray());
    EXPECT_EQ(json.value("attachmentOrder").toArray(), QJsonArray());
    // The fallback is the opposite of the expected value, so a missing key fails as well.
    EXPECT_EQ(json.value("moodCanBeAutoDetermined").toBool(false), true);
    EXPECT_EQ(json.value("timezoneIdentifier").toString(), TimeZone::current().identifier());
    const double date = json.value("dateSecFrom1970").toDouble();
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);

    EXPECT_TRUE(e->available());
    EXPECT_FALSE(e->hasModifications());
    EXPECT_EQ(e->plainText(), QString());
    EXPECT_EQ(EntryV3::get(QStringLiteral("Default"), id, root), e);
    // The given root is not the cloud container, and the setting records that as an explicit
    // false, not as an absent value.
    EXPECT_EQ(SettingsV3::optionalBool(SettingsV3::Key::lastUsedICloud), false);
    EXPECT_TRUE(logText().contains(QStringLiteral("Diary group 'Default' created")));

    // A second entry in the existing journal gets its own folder.
    EntryV3::Ptr second = EntryV3::newEntry(QStringLiteral("Default"), root);
    EXPECT_NE(second->entryID(), e->entryID());
    EXPECT_EQ(QDir(root + QStringLiteral("/Penmoor/Default")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(EntryCreation, DefaultsFollowTheSettings) {
    const QString rain = OpenWeatherAPI::weatherEmoji(QStringLiteral("500d")).value();
    struct Case {
        const char* name;
        bool noDefaults;
        bool autoWeather;
        bool autoMood;
        std::optional<QString> keptWeather;
        std::optional<QString> mood;
        std::optional<QString> weather;
    };
    // The kept code counts only with automatic weather on: the first row has "500d" but still gets
    // the sun, the second gets the rain symbol. An absent or unknown code falls back to the sun,
    // and the last row shows that switched-off defaults win over both, leaving mood and weather
    // empty.
    const Case cases[] = {
        {"plain defaults", false, false, true, QStringLiteral("500d"), kSmile, kSun},
        {"kept weather", false, true, true, QStringLiteral("500d"), kSmile, rain},
        {"no weather known yet", false, true, false, std::nullopt, kSmile, kSun},
        {"unknown weather code", false, true, true, QStringLiteral("bogus"), kSmile, kSun},
        {"defaults off", true, true, true, QStringLiteral("500d"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsV3::set(SettingsV3::Key::disableMoodWeatherByDefault, c.noDefaults);
        SettingsV3::set(SettingsV3::Key::autoWeatherSelection, c.autoWeather);
        SettingsV3::set(SettingsV3::Key::autoMoodDetection, c.autoMood);
        // The stored code outlives a pass of the loop, so a case without one has to remove what
        // the case before it set.
        if (c.keptWeather)
            UserDefaults::standard().set(OpenWeatherAPI::currentWeatherKey, *c.keptWeather);
        else
            UserDefaults::standard().remove(OpenWeatherAPI::currentWeatherKey);

        EntryV3::Ptr e = EntryV3::newEntry(kGroup, root);
        EXPECT_EQ(e->mood(), c.mood);
        EXPECT_EQ(e->weather(), c.weather);
        EXPECT_EQ(e->moodAutoSelectAllowed(), c.autoMood);
        const QJsonObject json = metadataOf(e);
        EXPECT_EQ(json.contains("mood"), c.mood.has_value());
        EXPECT_EQ(json.contains("weather"), c.weather.has_value());
        if (c.weather) {
            EXPECT_EQ(json.value("weather").toString(), *c.weather);
        }
        // The fallback is turned against the expectation: with autoMood true a missing key reads
        // as false, with autoMood false as true, so neither case passes without the key.
        EXPECT_EQ(json.value("moodCanBeAutoDetermined").toBool(!c.autoMood), c.autoMood);
    }
}

TEST_F(EntryCreation, JournalErrorsStopCreationBeforeAnyFolder) {
    const QStringList before = EntryV3::listGroups(root);
    // A parent path, a dot inside a name and an empty name are refused before anything is created,
    // so the journal list stays as it was.
    for (const QString& name : {QStringLiteral("../Escape"), QStringLiteral("a.b"), QString()}) {
        EXPECT_THROW(EntryV3::newEntry(name, root), EntryV3::IllegalGroupNameError) << name.toStdString();
    }
    EXPECT_EQ(EntryV3::listGroups(root), before);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Escape")));

    // A file stands where the journal folder would go. The name is legal, so the failure comes
    // from making the folder and has its own error type; no half-made entry may remain in the
    // cache.
    testsupport::writeFile(root + QStringLiteral("/Penmoor/Blocked"), "a file");
    EXPECT_THROW(EntryV3::newEntry(QStringLiteral("Blocked"), root), EntryV3::GroupActionError);
    EXPECT_TRUE(EntryV3::cachedEntries().isEmpty());
}

TEST_F(EntryCreation, DefaultRootIsRecordedAndKept) {
    struct Case {
        const char* name;
        bool cloud;
    };
    const Case cases[] = {{"local", false}, {"cloud", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left in the process, so the default root is worked out from
        // the settings and drive state set below.
        EntryV3::resetProcessState();
        const QString container = testsupport::makeTempDir(QStringLiteral("cloud"));
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, c.cloud);
        drive->setIdentityToken(QStringLiteral("account"));
        drive->setContainerURL(container);

        EntryV3::Ptr e = EntryV3::newEntry(QStringLiteral("Default"));
        const QString expectedRoot = c.cloud ? container : EntryV3::localRootURL();
        EXPECT_EQ(e->storageRootURL(), expectedRoot);
        EXPECT_TRUE(QFileInfo(*e->entryMetadataURL()).isFile());
        EXPECT_TRUE(e->entryRootURL()->startsWith(expectedRoot + QStringLiteral("/Penmoor/Default/")));
        EXPECT_EQ(SettingsV3::optionalBool(SettingsV3::Key::lastUsedICloud), c.cloud);
    }
}

TEST_F(EntryCreation, NewEntryJoinsTheEndOfACachedJournalList) {
    const QString journal = EntryV3::getEntryGroupURL(root, kGroup);
    EntryV3::Ptr listed = EntryV3::get(kGroup, QStringLiteral("ENTRY_OLD"), root);
    EntryV3::setCachedGroupEntries(journal, {listed});
    EntryV3::Ptr e = EntryV3::newEntry(kGroup, root);
    EXPECT_EQ(EntryV3::cachedGroupEntries(journal), (QList<EntryV3::Ptr>{listed, e}));
}

TEST_F(EntryCreation, GetHandsOutOneObjectPerFolder) {
    const QString id = QStringLiteral("ENTRY_1");
    ASSERT_TRUE(QDir().mkpath(folder(id)));
    // The quarter second has an exact binary form, so the date can be compared for equality after
    // the trip through the disk.
    ASSERT_TRUE(FolderCreationDate::write(folder(id), 1500000000.25, EntryV3::creationDateFileName));

    EntryV3::Ptr a = EntryV3::get(kGroup, id, root);
    EXPECT_EQ(EntryV3::get(kGroup, id, root), a);
    EXPECT_EQ(EntryV3::cachedEntry(folder(id)), a);
    // The date comes from the folder alone, before metadata or text has been loaded.
    EXPECT_EQ(a->date(), Date(1500000000.25));
    EXPECT_FALSE(a->loaded());
    EXPECT_EQ(a->storageRootURL(), root);

    const QString otherRoot = testsupport::makeTempDir(QStringLiteral("other"));
    // Group and id are the same, but the root is part of the key, so this is another object. It
    // exists without a folder; only the loading fails.
    EntryV3::Ptr b = EntryV3::get(kGroup, id, otherRoot);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->date(), std::nullopt);  // no such folder there
    EXPECT_FALSE(b->loaded());
    EXPECT_EQ(EntryV3::get(kGroup, id, otherRoot), b);
    EXPECT_FALSE(b->queryData(false, false));

    // Without a root, the default root's folder; the entry keeps that root.
    EntryV3::Ptr c = EntryV3::get(kGroup, id);
    EXPECT_EQ(c->storageRootURL(), EntryV3::defaultRootURL());
    EXPECT_EQ(EntryV3::get(kGroup, id, EntryV3::defaultRootURL()), c);
}

TEST_F(EntryCreation, GetRefusesNamesThatLeaveTheirFolder) {
    testsupport::writeFile(root + QStringLiteral("/Penmoor/secret/Diary_TEXT.txt"), "private");
    testsupport::writeFile(root + QStringLiteral("/Penmoor/secret/Diary_INFO.json"), R"({"dateSecFrom1970": 1})");
    struct Case {
        QString group;
        QString id;
    };
    const Case cases[] = {
        {kGroup, QStringLiteral("../../secret")},
        {kGroup, QStringLiteral("..")},
        {QStringLiteral(".."), QStringLiteral("secret")},
        {QStringLiteral("a/b"), QStringLiteral("ENTRY_1")},
        {kGroup, QString()},
    };
    for (const Case& c : cases) {
        // get still hands out an object for a refused name; it has no location, loads nothing and
        // is not cached, so callers must not take a returned entry as proof of a valid name.
        EntryV3::Ptr e = EntryV3::get(c.group, c.id, root);
        EXPECT_EQ(e->entryRootURL(), std::nullopt);
        EXPECT_FALSE(e->queryData(true, true));
        EXPECT_EQ(e->plainText(), std::nullopt);
    }
    EXPECT_TRUE(EntryV3::cachedEntries().isEmpty());
}

TEST_F(EntryCreation, FromDictionary) {
    const QString id = QStringLiteral("ENTRY_W");
    const QString path = EntryV3::getEntryRootURL(std::nullopt, kGroup, id);
    EntryV3::createGroup(kGroup);
    testsupport::writeFile(path + '/' + EntryV3::plainTextFileName, "from disk");
    testsupport::writeFile(path + '/' + EntryV3::metadataFileName,
                           R"({"dateSecFrom1970": 1600000000, "mood": "x", "kept": 7})");
    EntryV3::Ptr existing = EntryV3::get(kGroup, id);

    // Leaves out date and text, so the text checked below can only have come from disk.
    EntryV3::Dictionary upload{{"entryGroup", kGroup}, {"entryID", id}, {"mood", QStringLiteral("\U0001F622")}};

    // The cached object, loaded first, with the upload applied as a change.
    EntryV3::Ptr same = EntryV3::fromDictionary(upload, true, false);
    EXPECT_EQ(same, existing);
    EXPECT_EQ(same->plainText(), QStringLiteral("from disk"));
    EXPECT_EQ(same->mood(), QStringLiteral("\U0001F622"));
    EXPECT_TRUE(same->hasModifications());
    EXPECT_TRUE(same->save(true, true));

    // Saved straight away.
    upload["weather"] = QStringLiteral("\U0001F327");
    EXPECT_EQ(EntryV3::fromDictionary(upload, true, true), existing);
    EXPECT_FALSE(existing->hasModifications());
    const QJsonObject saved =
        QJsonDocument::fromJson(testsupport::readFile(path + '/' + EntryV3::metadataFileName)).object();
    EXPECT_EQ(saved.value("weather").toString(), QStringLiteral("\U0001F327"));

    // Not reusing: a second object for the folder, which now stands in the cache.
    EntryV3::Ptr second = EntryV3::fromDictionary(upload, false, false);
    EXPECT_NE(second, existing);
    EXPECT_TRUE(second->loaded());
    EXPECT_EQ(EntryV3::cachedEntry(path), second);

    // Without ids: a loaded entry with no location, not cached, that a save refuses.
    const int cachedBefore = EntryV3::cachedEntries().size();
    // The last argument asks for a save, but without group and id there is no folder to write to;
    // the entry only carries the given values.
    EntryV3::Ptr loose = EntryV3::fromDictionary({{"dateSecFrom1970", 1.0}, {"plainText", "x"}}, true, true);
    EXPECT_TRUE(loose->loaded());
    EXPECT_EQ(loose->entryGroup(), std::nullopt);
    EXPECT_FALSE(loose->save(false, false));
    EXPECT_EQ(EntryV3::cachedEntries().size(), cachedBefore);

    // Ids that would leave the journal folder form no path and write nothing.
    const EntryV3::Dictionary hostile{{"entryGroup", kGroup}, {"entryID", "../../escaped"},
                                      {"dateSecFrom1970", 1.0}, {"plainText", "x"}};
    // Runs with and without reuse, since either way the entry must end up without a path even
    // though a save was requested.
    for (bool useExisting : {true, false}) {
        EntryV3::Ptr e = EntryV3::fromDictionary(hostile, useExisting, true);
        EXPECT_EQ(e->entryRootURL(), std::nullopt);
    }
    EXPECT_FALSE(QFileInfo::exists(EntryV3::defaultRootURL() + QStringLiteral("/escaped")));
    EXPECT_EQ(EntryV3::cachedEntries().size(), cachedBefore);
}
