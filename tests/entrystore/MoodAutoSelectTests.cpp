/*
 * Checks how an entry picks its own mood from its text, and when it must keep its hands off. The
 * entry needs to be loaded and its flag set; the detected mood then changes the entry in memory,
 * and saving is a separate step. The later tests pass in a classifier factory that runs other code
 * first, which opens a gap in the middle of autoselectMood. A mood or flag set in that gap has to
 * win over the result, on one thread as well as between an autosave and the main thread.
 */
#include "EntryTestSupport.h"

#include "entrystore/EntryV3.h"
#include "entrystore/TextMoodClassifier.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <future>
#include <thread>

using entrytest::EntryStoreTest;

namespace {

// Reads up to the terminating zero, so the text must not contain one.
QString u16(const char16_t* text) { return QString::fromUtf16(text); }

// An absent argument leaves its key out, which makes "flag unset" a different case from a stored
// false.
QJsonObject allowing(std::optional<bool> allowed, std::optional<QString> mood = std::nullopt) {
    QJsonObject metadata;
    if (allowed) metadata.insert(EntryV3::Key::moodCanBeAutoDetermined, *allowed);
    if (mood) metadata.insert(EntryV3::Key::mood, *mood);
    return metadata;
}

}  // namespace

class MoodAutoSelect : public EntryStoreTest {};

TEST_F(MoodAutoSelect, SetsTheDetectedMoodWithoutSaving) {
    struct Case {
        const char* text;
        const char16_t* mood;
    };
    // Each entry starts with U+1F610, which no case expects, so a run that did nothing would fail.
    // Text without any finding, and empty text, give the neutral U+1F642 rather than no mood.
    const Case cases[] = {
        {"Such a wonderful, happy day, I am thrilled!", u"\U0001F603"},
        {"I feel sad and lonely tonight, I cried.", u"\U0001F62D"},
        {"I'm so anxious and nervous about the exam.", u"\U0001F631"},
        {"Went to the supermarket and bought bread.", u"\U0001F642"},  // nothing found: neutral
        {"", u"\U0001F642"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString id = QStringLiteral("ENTRY_%1").arg(++n);
        EntryV3::Ptr entry = loadedEntry(id, QString::fromUtf8(c.text), allowing(true, u16(u"\U0001F610")));
        // Read after the entry is set up and compared again at the end, to show that the choice
        // stays in memory until a save.
        const QByteArray savedBefore = testsupport::readFile(file(id, EntryV3::metadataFileName));

        EXPECT_EQ(entry->autoselectMood(), u16(c.mood));
        EXPECT_EQ(entry->mood(), u16(c.mood));
        EXPECT_TRUE(entry->hasModifications());
        EXPECT_EQ(testsupport::readFile(file(id, EntryV3::metadataFileName)), savedBefore);
    }
}

TEST_F(MoodAutoSelect, LeavesTheEntryAloneWhenNotAllowedOrNotAvailable) {
    struct Case {
        const char* name;
        std::optional<bool> allowed;
        bool load;
    };
    const Case cases[] = {
        {"flag unset", std::nullopt, true},
        {"flag false", false, true},
        {"not loaded", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(++n);
        EntryV3::Ptr e;
        if (c.load) {
            e = loadedEntry(id, QStringLiteral("I am so happy!"), allowing(c.allowed, u16(u"\U0001F610")));
        } else {
            // Only written, never queried, so the entry exists on disk but is not available.
            writeEntry(id, "I am so happy!", "{}");
            e = entry(id);
        }
        // Kept as an optional, because an entry that is not loaded may have no mood at all, and
        // that must stay so too.
        const std::optional<QString> before = e->mood();
        EXPECT_EQ(e->autoselectMood(), std::nullopt);
        EXPECT_EQ(e->mood(), before);
        EXPECT_FALSE(e->hasModifications());
    }
}

// The mood is returned even though nothing changes, so a returned value does not mean that there
// is something to save.
TEST_F(MoodAutoSelect, KeepsTheMoodWhenItAlreadyMatches) {
    EntryV3::Ptr entry = loadedEntry(QStringLiteral("ENTRY_same"), QStringLiteral("I love you, my darling."),
                                     allowing(true, u16(u"\U0001F60D")));
    EXPECT_EQ(entry->autoselectMood(), u16(u"\U0001F60D"));
    EXPECT_FALSE(entry->hasModifications());
}

TEST_F(MoodAutoSelect, ReadsTheCharactersOfRichText) {
    const QString id = QStringLiteral("ENTRY_rich");
    writeEntry(id, QByteArray(), QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, 1700000000.0},
                                                           {EntryV3::Key::moodCanBeAutoDetermined, true}})
                                     .toJson());
    // Has to be on disk before the query below. The telling word sits inside a bold group, so the
    // classifier must be given the readable characters and not the RTF source.
    testsupport::writeFile(file(id, EntryV3::attributedTextFileName),
                           "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 I am {\\b furious}, this is so unfair and I hate it.}");
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    ASSERT_TRUE(e->available());
    ASSERT_EQ(e->usesAttributedTextStorage(), true);
    EXPECT_EQ(e->autoselectMood(), u16(u"\U0001F621"));
}

// ---- A mood chosen while the text is being classified

namespace {

const QString kHappyText = QStringLiteral("Such a wonderful, happy day, I am thrilled!");

// The shipped model, reached after `meanwhile` has run, as a slow first load would let it.
EntryV3::MoodClassifierFactory classifierAfter(std::function<void()> meanwhile) {
    // The closure owns the callable it is given, but the lambdas passed in capture locals by
    // reference, so it must not outlive the test that made it.
    return [meanwhile = std::move(meanwhile)] {
        meanwhile();
        return TextMoodClassifier::shared();
    };
}

}  // namespace

TEST_F(MoodAutoSelect, AChoiceMadeWhileTheTextIsClassifiedWins) {
    struct Case {
        const char* name;
        const char16_t* moodBefore;
        std::function<void(EntryV3&)> choose;
        const char16_t* expected;
        bool stillAutomatic;
    };
    // In the third case the mood is set to the value it already had. Comparing the mood before and
    // after would miss that, so the entry has to notice the act of setting and not only a new
    // value.
    const Case cases[] = {
        // As the metadata editor does it.
        {"mood picked by hand", u"\U0001F610",
         [](EntryV3& e) {
             e.updateTrackedValue(EntryV3::TrackedField::mood, u16(u"\U0001F60E"), true);
             e.setMoodAutoSelectAllowed(false);
         },
         u"\U0001F60E", false},
        {"mood set, choice not yet switched", u"\U0001F610",
         [](EntryV3& e) { e.setMood(u16(u"\U0001F60E")); }, u"\U0001F60E", true},
        {"the mood it had picked again", u"\U0001F642",
         [](EntryV3& e) { e.setMood(u16(u"\U0001F642")); }, u"\U0001F642", true},
        {"automatic choice switched off", u"\U0001F610", [](EntryV3& e) { e.setMoodAutoSelectAllowed(false); },
         u"\U0001F610", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_choice_%1").arg(++n), kHappyText,
                                     allowing(true, u16(c.moodBefore)));
        // The choice runs inside this call. The result is then dropped, which shows as nullopt.
        EXPECT_EQ(e->autoselectMood(classifierAfter([&] { c.choose(*e); })), std::nullopt);
        EXPECT_EQ(e->mood(), u16(c.expected));
        EXPECT_EQ(e->moodAutoSelectAllowed(), c.stillAutomatic);
        // A later run, started after the choice, sets the mood again where still allowed.
        if (c.stillAutomatic) { EXPECT_EQ(e->autoselectMood(), u16(u"\U0001F603")); }
    }
}

// The autosave classifies and saves on a worker while the metadata editor
// stores a mood picked by hand on the main thread.
TEST_F(MoodAutoSelect, AnAutosaveThatClassifiedBeforeAPickDoesNotStoreItsMood) {
    const QString id = QStringLiteral("ENTRY_autosave");
    EntryV3::Ptr e = loadedEntry(id, kHappyText, allowing(true, u16(u"\U0001F642")));
    // The first promise says that the worker has reached the classifier, the second lets it go on.
    // Together they force the order: classification starts, the pick is made and saved,
    // classification ends, the autosave saves.
    std::promise<void> classifying, picked;
    std::shared_future<void> pickedDone = picked.get_future().share();
    std::thread autosave([&] {
        e->autoselectMood(classifierAfter([&] {
            classifying.set_value();
            pickedDone.wait();
        }));
        e->save(true, true);
    });
    // Waits until the worker is inside the factory; if autoselectMood never called it, this would
    // block for good. The calls below run while the worker is held there, so it must not hold a
    // lock that they need.
    classifying.get_future().wait();
    e->updateTrackedValue(EntryV3::TrackedField::mood, u16(u"\U0001F60E"), true);
    e->setMoodAutoSelectAllowed(false);
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that can still be
    // joined, which ends the program.
    EXPECT_TRUE(e->save(true, true));
    picked.set_value();
    // The worker's own save finishes before this returns, so the file read below is the outcome of
    // both saves.
    autosave.join();

    EXPECT_EQ(e->mood(), u16(u"\U0001F60E"));
    const QJsonObject stored =
        QJsonDocument::fromJson(testsupport::readFile(file(id, EntryV3::metadataFileName))).object();
    EXPECT_EQ(stored.value(EntryV3::Key::mood).toString(), u16(u"\U0001F60E"));
    EXPECT_FALSE(stored.value(EntryV3::Key::moodCanBeAutoDetermined).toBool());
}
