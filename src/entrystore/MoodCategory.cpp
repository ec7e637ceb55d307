/*
 * Looks up mood emoji in a fixed table and picks a random short reply for a category. The two
 * halves meet only in the category value: classify() turns an emoji into an ordered list of
 * categories, and generateCommentFromMoodCategory() turns one category into a comment. The tables
 * are constant and no call changes any state here, apart from drawing from Qt's global random
 * generator. An empty list means "nothing to say" in both halves.
 */
#include "entrystore/MoodCategory.h"

#include <QRandomGenerator>

#include <utility>
#include <vector>

namespace {

// One table row: each emoji in `emoji` gets the whole `categories` list, in the order written. The
// emoji U+1F61C, for instance, gives funny first and happy second.
struct EmojiCategories {
    QStringList emoji;
    QList<MoodCategory> categories;
};

// Checked in order; the first row holding the emoji wins.
const std::vector<EmojiCategories>& classificationTable() {
    using C = MoodCategory;
    // Built on the first call and shared afterwards. No emoji stands in two rows now, so row order
    // starts to matter only when one is added twice. The row with an empty category list gives the
    // same result as an emoji that is not listed.
    static const std::vector<EmojiCategories> table = {
        {{QStringLiteral("\U0001F603"), QStringLiteral("\U0001F60A")}, {C::happy}},
        {{QStringLiteral("\U0001F61C"), QStringLiteral("\U0001F602")}, {C::funny, C::happy}},
        {{QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F618")}, {C::like, C::love, C::attracted, C::happy}},
        {{QStringLiteral("\U0001F911"), QStringLiteral("\U0001F60F")}, {}},
        {{QStringLiteral("\U0001F60E")}, {C::cool}},
        {{QStringLiteral("\U0001F642")}, {C::okay, C::happy}},
        {{QStringLiteral("\U0001F610"), QStringLiteral("\U0001F611"), QStringLiteral("\U0001F636")}, {C::neutral}},
        {{QStringLiteral("\U0001F612")}, {C::disapproving}},
        {{QStringLiteral("\U0001F644"), QStringLiteral("\U0001F926\u200D\u2642\uFE0F")}, {C::ridiculous}},
        {{QStringLiteral("\U0001F615")}, {C::confused}},
        {{QStringLiteral("\u2639\uFE0F")}, {C::sad}},
        {{QStringLiteral("\U0001F61E")}, {C::disappointed, C::sad}},
        {{QStringLiteral("\U0001F614")}, {C::sad}},
        {{QStringLiteral("\U0001F622"), QStringLiteral("\U0001F62D")}, {C::crying}},
        {{QStringLiteral("\U0001F634")}, {C::sleepy}},
        {{QStringLiteral("\U0001F912"), QStringLiteral("\U0001F927")}, {C::sick}},
        {{QStringLiteral("\U0001F624"), QStringLiteral("\U0001F620"), QStringLiteral("\U0001F621")}, {C::mad}},
        {{QStringLiteral("\U0001F613")}, {C::disappointed}},
        {{QStringLiteral("\U0001F625")}, {C::disappointed, C::relieved}},
        {{QStringLiteral("\U0001F627"), QStringLiteral("\U0001F630"), QStringLiteral("\U0001F628"),
          QStringLiteral("\U0001F631")},
         {C::scared, C::shocked}},
    };
    return table;
}

// The switch names every enumerator and has no default, so a compiler that checks enum switches
// can point out a category added later without a decision here.
QStringList commentsFor(MoodCategory category) {
    switch (category) {
    case MoodCategory::happy:
        return {QStringLiteral("Yay!"), QStringLiteral("Great!"), QStringLiteral("Yippie!"), QStringLiteral("Good!"),
                QStringLiteral("Happy!")};
    case MoodCategory::funny:
        return {QStringLiteral("Haha!"), QStringLiteral("LOL!"), QStringLiteral("Hahhaha!")};
    case MoodCategory::cool:
        return {QStringLiteral("Cool!")};
    case MoodCategory::sad:
    case MoodCategory::crying:
    case MoodCategory::disappointed:
        return {QStringLiteral("It's ok. :)"), QStringLiteral("It's alright. :)"),
                QStringLiteral("Nevermind, it's ok. :)"), QStringLiteral("Sorry about that. :(")};
    case MoodCategory::mad:
        return {QStringLiteral("Don't be that mad. :("),
                QStringLiteral("Calm down. It's alright. :)"),
                QStringLiteral("Nevermind, it's ok. :)"),
                QStringLiteral("Sorry for your feelings."),
                QStringLiteral("Hey, let's forgive & forget. :)"),
                QStringLiteral("Hey, none of us are perfect. :)"),
                QStringLiteral("You know, people make mistakes. :)")};
    case MoodCategory::scared:
    case MoodCategory::shocked:
        return {QStringLiteral("Oh, no! Sorry that I can't help. :("),
                QStringLiteral("Maybe try to calm down. It's alright. :)"),
                QStringLiteral("Try calming down. It's ok. :)"),
                QStringLiteral("Uh oh! Sorry that I can't help. :(")};
    case MoodCategory::disapproving:
        return {QStringLiteral("Sorry to hear that.")};
    case MoodCategory::sick:
        return {QStringLiteral("Get well soon! :)"), QStringLiteral("Hope you get well soon! :)"),
                QStringLiteral("Be well soon! :)"), QStringLiteral("Rest more, and get well soon! :)")};
    // These categories have no replies; the empty list becomes nullopt in
    // generateCommentFromMoodCategory().
    case MoodCategory::like:
    case MoodCategory::love:
    case MoodCategory::okay:
    case MoodCategory::neutral:
    case MoodCategory::confused:
    case MoodCategory::sleepy:
    case MoodCategory::ridiculous:
    case MoodCategory::relieved:
    case MoodCategory::joking:
    case MoodCategory::attracted:
        return {};
    }
    return {};
}

}  // namespace

// Compares whole strings, so variation selectors and joiners count: U+2639 followed by U+FE0F is
// found as sad, while U+2639 alone gives an empty list.
QList<MoodCategory> MoodCategory::classify(const QString& emoji) {
    for (const EmojiCategories& row : classificationTable()) {
        if (row.emoji.contains(emoji)) return row.categories;
    }
    return {};
}

std::optional<QString> MoodCategory::generateCommentFromMoodCategory() const {
    const QStringList comments = commentsFor(*this);
    // Has to come before the draw, since at() needs a valid index. With the five comments of
    // happy, bounded(5) gives 0 to 4.
    if (comments.isEmpty()) return std::nullopt;
    return comments.at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(comments.size())));
}
