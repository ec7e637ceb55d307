/*
 * Checks the emoji lists offered for mood and weather, the word that stands for each choice, and
 * the way from a mood emoji through MoodCategory::classify to a short comment. Emoji are written
 * as escaped UTF-16 and compared as exact strings, variation selectors included. The parts depend
 * on each other: the tests walk the whole mood list through both the naming function and the
 * classifier, so a new choice needs a word of its own and either a category or a place among the
 * exceptions.
 */
#include "entrystore/EmojiChoices.h"
#include "entrystore/EntryV3.h"
#include "entrystore/MoodCategory.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {
// Without a length, fromUtf16 reads up to the terminating zero. Code points above U+FFFF take two
// units, so a single face such as U+1F603 gives a string of size 2.
QString u16(const char16_t* text) { return QString::fromUtf16(text); }
}  // namespace

TEST(EmojiChoices, ListsHaveTheirOrderAndEndWithNone) {
    const QStringList& mood = moodEmojiChoices();
    const QStringList& weather = weatherEmojiChoices();
    ASSERT_EQ(mood.size(), 35);
    ASSERT_EQ(weather.size(), 11);
    EXPECT_EQ(mood.first(), u16(u"\U0001F603"));
    EXPECT_EQ(mood.at(10), u16(u"\U0001F642"));
    EXPECT_EQ(mood.at(17), u16(u"\u2639\uFE0F"));
    EXPECT_EQ(mood.last(), u16(u"\U0001F6AB"));
    EXPECT_EQ(weather.first(), u16(u"\u2600\uFE0F"));
    EXPECT_EQ(weather.at(9), u16(u"\U0001F319"));
    EXPECT_EQ(weather.last(), u16(u"\U0001F6AB"));
    // A set drops duplicates, so the sizes agree only if no emoji is listed twice.
    EXPECT_EQ(QSet<QString>(mood.begin(), mood.end()).size(), mood.size());
    EXPECT_EQ(QSet<QString>(weather.begin(), weather.end()).size(), weather.size());
    // The same list object on every call.
    EXPECT_EQ(&moodEmojiChoices(), &mood);
}

TEST(EmojiChoices, HoldsWhatAutomaticWeatherGivesButNotEveryAutomaticMood) {
    for (const char16_t* emoji : {u"\U0001F319", u"\u2600\uFE0F", u"\u26A1\uFE0F", u"\u2614\uFE0F", u"\u2744\uFE0F",
                                  u"\u2601\uFE0F", u"\u26C5\uFE0F"}) {
        EXPECT_TRUE(weatherEmojiChoices().contains(u16(emoji))) << u16(emoji).toStdString();
    }
    // Exact code points: the sun without its variation selector is another string.
    EXPECT_FALSE(weatherEmojiChoices().contains(u16(u"\u2600")));
    // A mood can therefore hold an emoji that is not among the choices, and code that looks a mood
    // up in the list has to cope with not finding it.
    EXPECT_FALSE(moodEmojiChoices().contains(u16(u"\U0001F62E")));
    EXPECT_FALSE(moodEmojiChoices().contains(u16(u"\U0001F92F")));
}

// A screen reader says a word for each choice, never the emoji, and no two
// choices of a list share one.
TEST(EmojiChoices, EveryChoiceHasItsOwnWord) {
    struct Case {
        const char* list;
        // Held by reference, which relies on the choice functions returning a lasting list and not
        // a temporary.
        const QStringList& choices;
        QString (*nameOf)(const QString&);
    };
    for (const Case& c : {Case{"mood", moodEmojiChoices(), moodEmojiName},
                          Case{"weather", weatherEmojiChoices(), weatherEmojiName}}) {
        SCOPED_TRACE(c.list);
        QSet<QString> names;
        for (const QString& emoji : c.choices) {
            const QString name = c.nameOf(emoji);
            EXPECT_FALSE(name.isEmpty());
            // The naming functions return an emoji they don't know unchanged, so a result equal to
            // the input means that a choice has no word.
            EXPECT_NE(name, emoji);
            // Letters and spaces only also rules out an emoji mixed into the word, as the
            // surrogate halves it consists of are not letters.
            for (const QChar ch : name) EXPECT_TRUE(ch.isLetter() || ch == u' ') << name.toStdString();
            names.insert(name);
        }
        EXPECT_EQ(names.size(), c.choices.size());
    }
    struct Named {
        QString emoji;
        QString mood;
        QString weather;
    };
    // Each function knows only its own list: U+1F642 has a mood word but comes back unchanged from
    // the weather function, and the sun behaves the other way round. The none marker is in both
    // lists, with a different word in each.
    const Named named[] = {
        {u16(u"\U0001F642"), QStringLiteral("Happy"), u16(u"\U0001F642")},
        {u16(u"\u2600\uFE0F"), u16(u"\u2600\uFE0F"), QStringLiteral("Sunny")},
        {u16(u"\U0001F6AB"), QStringLiteral("No Mood"), QStringLiteral("No Weather")},
        // Not a choice (the sun without its variation selector): its own name.
        {u16(u"\u2600"), u16(u"\u2600"), u16(u"\u2600")},
    };
    for (const Named& n : named) {
        EXPECT_EQ(moodEmojiName(n.emoji), n.mood);
        EXPECT_EQ(weatherEmojiName(n.emoji), n.weather);
    }
}

TEST(MoodCategoryClassify, GivesTheCategoriesOfEachEmoji) {
    using C = MoodCategory;
    struct Case {
        const char16_t* emoji;
        QList<MoodCategory> categories;
    };
    // The order inside each category list counts, because QList compares element by element:
    // U+1F602 must give funny first and happy second. Only a whole, exact match classifies, so a
    // missing variation selector, a doubled emoji, a weather emoji and the empty string all give
    // an empty list.
    const Case cases[] = {
        {u"\U0001F603", {C::happy}},
        {u"\U0001F60A", {C::happy}},
        {u"\U0001F602", {C::funny, C::happy}},
        {u"\U0001F60D", {C::like, C::love, C::attracted, C::happy}},
        {u"\U0001F618", {C::like, C::love, C::attracted, C::happy}},
        {u"\U0001F911", {}},
        {u"\U0001F60F", {}},
        {u"\U0001F60E", {C::cool}},
        {u"\U0001F642", {C::okay, C::happy}},
        {u"\U0001F636", {C::neutral}},
        {u"\U0001F612", {C::disapproving}},
        {u"\U0001F926\u200D\u2642\uFE0F", {C::ridiculous}},
        {u"\U0001F615", {C::confused}},
        {u"\u2639\uFE0F", {C::sad}},
        {u"\u2639", {}},
        {u"\U0001F61E", {C::disappointed, C::sad}},
        {u"\U0001F62D", {C::crying}},
        {u"\U0001F634", {C::sleepy}},
        {u"\U0001F927", {C::sick}},
        {u"\U0001F624", {C::mad}},
        {u"\U0001F613", {C::disappointed}},
        {u"\U0001F625", {C::disappointed, C::relieved}},
        {u"\U0001F631", {C::scared, C::shocked}},
        {u"\U0001F6AB", {}},
        {u"", {}},
        {u"\u2600\uFE0F", {}},
        {u"\U0001F603\U0001F603", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.emoji).toStdString());
        EXPECT_EQ(MoodCategory::classify(QString::fromUtf16(c.emoji)), c.categories);
    }
    // Every mood choice has categories except the none marker, 🤔 and the two listed without any.
    for (const QString& emoji : moodEmojiChoices()) {
        const bool expectEmpty = emoji == u16(u"\U0001F6AB") || emoji == u16(u"\U0001F911") ||
                                 emoji == u16(u"\U0001F60F") || emoji == u16(u"\U0001F914");
        EXPECT_EQ(MoodCategory::classify(emoji).isEmpty(), expectEmpty) << emoji.toStdString();
    }
}

TEST(MoodCategoryComments, DrawFromTheCategoryList) {
    EXPECT_EQ(MoodCategory(MoodCategory::cool).generateCommentFromMoodCategory(), QStringLiteral("Cool!"));
    EXPECT_EQ(MoodCategory(MoodCategory::disapproving).generateCommentFromMoodCategory(),
              QStringLiteral("Sorry to hear that."));
    // These categories give no comment at all, reported as nullopt and not as an empty string, so
    // callers must test for a value before using it.
    for (MoodCategory::Value silent : {MoodCategory::like, MoodCategory::love, MoodCategory::okay, MoodCategory::neutral,
                                       MoodCategory::confused, MoodCategory::sleepy, MoodCategory::ridiculous,
                                       MoodCategory::relieved, MoodCategory::joking, MoodCategory::attracted}) {
        EXPECT_EQ(MoodCategory(silent).generateCommentFromMoodCategory(), std::nullopt) << int(silent);
    }
    const QSet<QString> happy = {"Yay!", "Great!", "Yippie!", "Good!", "Happy!"};
    QSet<QString> seen;
    // Comments are drawn at random, so the full set shows only over many draws. With five equally
    // likely texts, one given text is missed with odds of (4/5)^200, about 4e-20, and any of the
    // five with about 2e-19.
    for (int i = 0; i < 200; ++i) {
        const std::optional<QString> comment = MoodCategory(MoodCategory::happy).generateCommentFromMoodCategory();
        ASSERT_TRUE(comment.has_value());
        EXPECT_TRUE(happy.contains(*comment)) << comment->toStdString();
        seen.insert(*comment);
    }
    EXPECT_EQ(seen, happy);  // 200 draws miss one of five with odds below 1e-18
    const std::optional<QString> mad = MoodCategory(MoodCategory::mad).generateCommentFromMoodCategory();
    ASSERT_TRUE(mad.has_value());
    // The comment for mad varies from draw to draw, so it is checked by its shape: a smiley at the
    // end or the one sentence without a smiley.
    EXPECT_TRUE(mad->endsWith(QStringLiteral(":)")) || mad->endsWith(QStringLiteral(":(")) ||
                *mad == QStringLiteral("Sorry for your feelings."));
}

TEST(MoodCategoryValues, HaveRawValuesInOrderAndHash) {
    // Pins both ends of the numbering; a value inserted between them would shift the second
    // number.
    EXPECT_EQ(MoodCategory(MoodCategory::happy).rawValue(), 0);
    EXPECT_EQ(MoodCategory(MoodCategory::attracted).rawValue(), 20);
    QSet<MoodCategory> set = {MoodCategory::sad, MoodCategory::sad, MoodCategory::mad};
    // The repeated sad collapses, which needs equality and hashing to agree.
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(std::hash<MoodCategory>()(MoodCategory::mad), std::hash<MoodCategory>()(MoodCategory::mad));
}

TEST(MoodCategoryValues, AreTheEntryModelsMoodCategories) {
    const QList<EntryV3::MoodCategory> categories = EntryV3::MoodCategory::classify(QString::fromUtf16(u"\U0001F60E"));
    EXPECT_EQ(categories, QList<EntryV3::MoodCategory>{EntryV3::MoodCategory::cool});
}
