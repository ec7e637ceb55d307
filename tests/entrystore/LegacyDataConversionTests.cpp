/*
 * Checks the conversion of notes kept in the user defaults into entries of the legacy journal on
 * disk. A test writes notes with storeNotes, runs convertLegacyData, then reads the entries back
 * from their folders and looks at which legacy keys are left. "notesData" lists the notes by date,
 * and each date's string is the prefix of that note's own keys, so the list and the keys have to
 * agree. Failures are provoked through the optional function that makes each new entry, and a
 * second run without it must finish the work.
 */
#include "core/Date.h"
#include "support/LogMessages.h"
#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "entrystore/LegacyDataConversion.h"
#include "platform/TestCloudDrive.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using testsupport::logMessages;

// The single flat colour survives JPEG compression nearly unchanged, so a test can recognise the
// picture from one pixel after conversion.
QByteArray pngOf(QColor color) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One note as the oldest version kept it; a null text writes no such key.
struct LegacyNote {
    // Seconds since 1970. The date also forms the note's key prefix, so two notes stored together
    // need different dates.
    double date;
    QString mood;
    QString text;
    QString weather;
    QList<QByteArray> images;
};

const double kFirst = 1425464531;   // 2015-03-04 10:22:11 +0000
const double kSecond = 1425550000;  // 2015-03-05 10:06:40 +0000

class LegacyDataConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());  // no cloud account: the local root
    }
    void TearDown() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    static void storeNotes(const QList<LegacyNote>& notes) {
        UserDefaults& defaults = UserDefaults::standard();
        QVariantList dates;
        for (const LegacyNote& n : notes) {
            // Dates are stored as QDateTime values in UTC, from milliseconds; a list holding
            // anything else is the subject of NotesDataOfAnotherFormIsLeftAlone.
            dates << QDateTime::fromMSecsSinceEpoch(qint64(n.date * 1000), Qt::UTC);
            const QString key = Date(n.date).stringValue();
            // Null and empty differ here: QString() writes no key at all, while "" writes a key
            // with an empty value.
            if (!n.mood.isNull()) defaults.set(key + "@Emotion", n.mood);
            if (!n.text.isNull()) defaults.set(key + "@Note", n.text);
            if (!n.weather.isNull()) defaults.set(key + "@Weather", n.weather);
            QVariantList images;
            for (const QByteArray& blob : n.images) images << blob;
            if (!n.images.isEmpty()) defaults.set(key + "@Images", images);
        }
        defaults.set("notesData", dates);
    }

    static QString legacyFolder() { return EntryV3::getEntryGroupURL(std::nullopt, legacyJournalName); }

    // The entries of "Legacy" as a fresh process reads them, oldest first.
    static QList<EntryV3::Ptr> legacyEntries() {
        // Without this the entries could come from memory, and the test would not show what was
        // really written to disk.
        EntryV3::resetCaches();
        QList<EntryV3::Ptr> entries;
        for (const QString& id : QDir(legacyFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            EntryV3::Ptr e = std::make_shared<EntryV3>(std::nullopt, legacyJournalName, id);
            // Data is loaded before sorting, as the folder names are IDs and the listing order
            // says nothing about dates.
            EXPECT_TRUE(e->queryData(true, true));
            entries << e;
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a < *b; });
        return entries;
    }

    static QStringList legacyKeys() {
        QStringList keys;
        // Matches the keys by the "+0000@" between the date string and the suffix, plus the date
        // list itself. Other settings, such as "AppPassword", are not counted.
        for (const QString& key : UserDefaults::standard().allKeys())
            if (key.contains("+0000@") || key == "notesData") keys << key;
        return keys;
    }
};

TEST_F(LegacyDataConversionTest, TwoNotesBecomeEntriesOfLegacyWithJpegImages) {
    UserDefaults::standard().set("AppPassword", QStringLiteral("4711-secret"));
    storeNotes({{kFirst, "😀", "First day.", "🌧", {pngOf(Qt::red)}},
                {kSecond, "😢", "Second day.", "⛅️", {pngOf(Qt::blue)}}});

    EXPECT_TRUE(convertLegacyData());

    const QList<EntryV3::Ptr> entries = legacyEntries();
    ASSERT_EQ(entries.size(), 2);
    // The image lists are left empty because pictures are compared by pixel below, not by bytes.
    const LegacyNote expected[] = {{kFirst, "😀", "First day.", "🌧", {}}, {kSecond, "😢", "Second day.", "⛅️", {}}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const EntryV3::Ptr& e = entries[i];
        EXPECT_TRUE(e->available());
        EXPECT_EQ(e->date(), Date(expected[i].date));
        EXPECT_EQ(e->plainText(), expected[i].text);
        EXPECT_EQ(e->mood(), expected[i].mood);
        EXPECT_EQ(e->weather(), expected[i].weather);
        ASSERT_EQ(e->attachmentNames().size(), 1);
        const QString name = e->attachmentNames().first();
        EXPECT_TRUE(name.endsWith(".jpg")) << name.toStdString();
        // The format is taken from the file itself, since the name ending alone would not show
        // that the PNG was encoded anew.
        QImageReader reader(*e->getUrlForAttachment(name));
        EXPECT_EQ(reader.format(), "jpeg");
        const QColor pixel = reader.read().pixelColor(1, 1);
        const QColor want = i == 0 ? QColor(Qt::red) : QColor(Qt::blue);
        // JPEG is lossy, so the red and blue deviations are added and must stay below 16. A red
        // pixel read as (254, 0, 0) gives 1, whereas mixing up the two notes' pictures would give
        // about 510.
        EXPECT_LT(std::abs(pixel.red() - want.red()) + std::abs(pixel.blue() - want.blue()), 16);
    }
    EXPECT_EQ(legacyKeys(), QStringList());
    // The legacy passcode stays for the keychain conversion and never reaches the log.
    EXPECT_EQ(UserDefaults::standard().stringValue("AppPassword"), QStringLiteral("4711-secret"));
    const QStringList log = logMessages();
    EXPECT_FALSE(log.join('\n').contains("4711-secret"));
    EXPECT_TRUE(log.contains("Getting Data"));
    EXPECT_EQ(log.count("Save Complete true"), 2);
}

TEST_F(LegacyDataConversionTest, NoteContentVariants) {
    // The explicit length is needed because the first byte is zero and would end a C string at
    // once. 16 covers the two leading bytes, the 13 characters of " not an image" and the
    // literal's closing zero.
    const QByteArray notAnImage("\x00\x01 not an image", 16);
    struct Case {
        const char* name;
        LegacyNote note;
        QString mood;
        QString weather;
        QList<QPair<QString, QByteArray>> attachments;  // extension, bytes (empty: any JPEG)
    } const cases[] = {
        {"bytes that are no image stay as they are", {kFirst, "🙂", "x", "☀️", {notAnImage}}, "🙂", "☀️",
         {{"png", notAnImage}}},
        {"no mood or weather: empty, not the defaults", {kFirst, QString(), "text only", QString(), {}}, "", "", {}},
        {"two images keep their order of storage", {kFirst, "😀", "", "🌧", {pngOf(Qt::green), notAnImage}}, "😀",
         "🌧", {{"jpg", {}}, {"png", notAnImage}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one process, so entries or keys left by the row before would break the
        // exact counts below.
        QDir(legacyFolder()).removeRecursively();
        UserDefaults::standard().removeAll();
        storeNotes({c.note});

        EXPECT_TRUE(convertLegacyData());

        const QList<EntryV3::Ptr> entries = legacyEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0]->mood(), c.mood);
        EXPECT_EQ(entries[0]->weather(), c.weather);
        EXPECT_EQ(entries[0]->plainText(), c.note.text.isNull() ? QString("") : c.note.text);
        // Looks at the folder directly and accepts both endings, so a picture stored twice or
        // under the wrong ending changes the count.
        const QStringList names = QDir(*entries[0]->entryRootURL()).entryList({"*.jpg", "*.png"}, QDir::Files);
        ASSERT_EQ(names.size(), c.attachments.size());
        for (const auto& [extension, bytes] : c.attachments) {
            // This filter matches part of a name, which is precise enough because a row expects at
            // most one file per extension.
            const QStringList matching = names.filter("." + extension);
            ASSERT_EQ(matching.size(), 1) << extension.toStdString();
            // Only bytes that were not an image are compared exactly; the encoder's output for a
            // JPEG is not predicted.
            if (!bytes.isEmpty()) { EXPECT_EQ(*entries[0]->loadAttachment(matching.first()), bytes); }
        }
        EXPECT_EQ(legacyKeys(), QStringList());
    }
}

// A key that no list mentions is still removed, but it yields no entry, no journal folder and a
// result of false.
TEST_F(LegacyDataConversionTest, WithoutLegacyNotesNothingIsCreated) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(Date(kFirst).stringValue() + "@Note", QStringLiteral("orphan"));  // no "notesData" lists it
    // Only lines written after this point are compared, so earlier setup output cannot disturb the
    // exact match.
    const qsizetype before = logMessages().size();

    EXPECT_FALSE(convertLegacyData());

    EXPECT_FALSE(QFileInfo::exists(legacyFolder()));
    EXPECT_EQ(legacyKeys(), QStringList());
    EXPECT_EQ(logMessages().mid(before), QStringList{"Getting Data"});
}

TEST_F(LegacyDataConversionTest, NotesDataOfAnotherFormIsLeftAlone) {
    UserDefaults& defaults = UserDefaults::standard();
    const QString noteKey = Date(kFirst).stringValue() + "@Note";
    defaults.set(noteKey, QStringLiteral("kept"));
    // The first element is a valid date and the second a string. One wrong element is enough to
    // leave everything in place: the valid note is not converted either, and its key survives,
    // unlike the orphan in the test before.
    defaults.set("notesData", QVariantList{QDateTime::fromSecsSinceEpoch(qint64(kFirst), Qt::UTC),
                                           QStringLiteral("2015-03-05")});

    EXPECT_FALSE(convertLegacyData());

    EXPECT_FALSE(QFileInfo::exists(legacyFolder()));
    EXPECT_EQ(defaults.stringValue(noteKey), QStringLiteral("kept"));
    EXPECT_TRUE(defaults.contains("notesData"));
}

TEST_F(LegacyDataConversionTest, FailureAtTheSecondNoteKeepsTheFirstAndARerunConvertsOnlyTheSecond) {
    storeNotes({{kFirst, "😀", "First day.", "🌧", {pngOf(Qt::red)}},
                {kSecond, "😢", "Second day.", "⛅️", {pngOf(Qt::blue)}}});
    int made = 0;
    // Called once for each note, with the journal's name. It throws before a second entry is made,
    // so exactly one folder is expected afterwards.
    const auto failAtSecond = [&made](const QString& journal) {
        if (++made == 2) throw std::runtime_error("disk full");
        return EntryV3::newEntry(journal, std::nullopt);
    };

    // An exception from the entry maker passes through convertLegacyData to the caller.
    EXPECT_THROW(convertLegacyData(failAtSecond), std::runtime_error);

    QList<EntryV3::Ptr> entries = legacyEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->plainText(), "First day.");
    const QString first = Date(kFirst).stringValue();
    const QString second = Date(kSecond).stringValue();
    // Keys are removed note by note and not at the end of the run. This is what keeps a rerun from
    // converting the first note twice.
    for (const char* suffix : {"@Emotion", "@Note", "@Weather", "@Images"}) {
        EXPECT_FALSE(UserDefaults::standard().contains(first + suffix)) << suffix;
        EXPECT_TRUE(UserDefaults::standard().contains(second + suffix)) << suffix;
    }
    // The list has to shrink together with the keys: of the two dates only kSecond remains, and
    // the next run starts from it.
    const QVariantList listed = UserDefaults::standard().listValue("notesData").value_or(QVariantList());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toDateTime().toSecsSinceEpoch(), qint64(kSecond));

    EXPECT_TRUE(convertLegacyData());

    entries = legacyEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->plainText(), "First day.");
    EXPECT_EQ(entries[1]->plainText(), "Second day.");
    EXPECT_EQ(entries[1]->attachmentNames().size(), 1);
    EXPECT_EQ(legacyKeys(), QStringList());
}

// A failed save is handled differently from a throwing entry maker: the run continues with the
// next note, and only the unsaved note keeps its keys and its place in the list.
TEST_F(LegacyDataConversionTest, ANoteWhoseEntryCannotBeSavedStaysForTheNextRun) {
    struct Case {
        const char* name;
        std::function<void(const EntryV3::Ptr&)> sabotage;
    } const cases[] = {
        {"its folder became a plain file",
         [](const EntryV3::Ptr& e) {
             // With a plain file at the folder's path the entry's files have nowhere to go. The
             // path is read first because it is needed after the folder is gone.
             const QString folder = *e->entryRootURL();
             QDir(folder).removeRecursively();
             testsupport::writeFile(folder, "in the way");
         }},
        {"the object was retired meanwhile", [](const EntryV3::Ptr& e) { e->invalidate(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(legacyFolder()).removeRecursively();
        UserDefaults::standard().removeAll();
        storeNotes({{kFirst, "😀", "First day.", "🌧", {pngOf(Qt::red)}}, {kSecond, "😢", "Second day.", "⛅️", {}}});
        int made = 0;
        // The entry is made normally and spoiled just before it is handed over, so the fault shows
        // up on saving and not on creation. Only the first note is affected.
        const auto failFirst = [&](const QString& journal) {
            EntryV3::Ptr entry = EntryV3::newEntry(journal, std::nullopt);
            if (++made == 1) c.sabotage(entry);
            return entry;
        };
        const qsizetype before = logMessages().size();

        // The result is true although one note was not saved, so it does not tell the caller that
        // all notes were converted; the log and the remaining keys do.
        EXPECT_TRUE(convertLegacyData(failFirst));

        EXPECT_TRUE(logMessages().mid(before).contains("Save Complete false"));
        EXPECT_EQ(UserDefaults::standard().stringValue(Date(kFirst).stringValue() + "@Note"), "First day.");
        // Of two dates one is left, that of the unsaved first note.
        EXPECT_EQ(UserDefaults::standard().listValue("notesData").value_or(QVariantList()).size(), 1);

        EXPECT_TRUE(convertLegacyData());
        QStringList texts;
        for (const EntryV3::Ptr& e : legacyEntries())
            if (!e->plainText().value_or("").isEmpty()) texts << *e->plainText();
        EXPECT_EQ(texts, (QStringList{"First day.", "Second day."}));
        EXPECT_EQ(legacyKeys(), QStringList());
    }
}

}  // namespace
