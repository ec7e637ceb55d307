// Tag rules over an optional list, and the local drag context.

#include "entrypages/EntryTags.h"
#include "entrypages/LocalDragContext.h"
#include "timeline/EntrySearch.h"

#include "platform/UiTestHelpers.h"

#include <QJsonDocument>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

using List = std::optional<QStringList>;
// An absent list is not the same as an empty one. As input it means the entry has no tag list at
// all, and as an expected result it means there is nothing to store.
const List noList = std::nullopt;

// White space goes wherever it stands, no-break and ideographic spaces included, and the hashes
// then left at the front go too. So "# #x" becomes "x", while "###a#b" keeps its inner hash and
// "x#" its closing one. Case is kept, and input made only of hashes or blanks gives an empty
// string.
TEST(EntryTags, Normalisation) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {" #work ", "work"}, {"# my tag", "mytag"}, {"##", ""},           {"   ", ""},
        {"\t\n", ""},        {"###a#b", "a#b"},     {"a\u00a0b", "ab"},   {"Work", "Work"},
        {"# #x", "x"},       {"x#", "x#"},          {"\u3000日記", "日記"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryTags::normalised(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The calls run while the table is built, so the loop only compares finished results. An absent
// result means nothing to store: a blank name, a tag already present, or no list to rename or
// remove in. Two rows differ from that: removing a missing tag gives the list back unchanged, and
// renaming a missing tag adds the new name. A rename drops the old tag and puts the new one last,
// so a to d turns a, b, c into b, c, d; a to c leaves b, c, as c is already there.
TEST(EntryTags, ChangesGiveTheListToStoreOrNone) {
    const QStringList abc{"a", "b", "c"};
    const struct {
        const char* name;
        List result;
        List expected;
    } cases[] = {
        {"add normalised", EntryTags::adding(QStringList{"a"}, " #my tag "), QStringList{"a", "mytag"}},
        {"add only hashes", EntryTags::adding(QStringList{"a"}, "##"), noList},
        {"add blanks", EntryTags::adding(QStringList{"a"}, "  "), noList},
        {"add present", EntryTags::adding(QStringList{"work"}, "work"), noList},
        {"add other case", EntryTags::adding(QStringList{"work"}, "Work"), QStringList{"work", "Work"}},
        {"add without a list", EntryTags::adding(noList, "x"), QStringList{"x"}},
        {"add to an empty list", EntryTags::adding(QStringList{}, "#x"), QStringList{"x"}},
        {"rename a to d", EntryTags::renaming(abc, "a", "d"), QStringList{"b", "c", "d"}},
        {"rename a to c", EntryTags::renaming(abc, "a", "c"), QStringList{"b", "c"}},
        {"rename a to a", EntryTags::renaming(abc, "a", "a"), QStringList{"b", "c", "a"}},
        {"rename to blanks", EntryTags::renaming(abc, "a", " # "), noList},
        {"rename normalises the new name", EntryTags::renaming(abc, "b", " #new one"), QStringList{"a", "c", "newone"}},
        {"rename a missing tag", EntryTags::renaming(abc, "z", "d"), QStringList{"a", "b", "c", "d"}},
        {"rename without a list", EntryTags::renaming(noList, "a", "d"), noList},
        {"remove every b", EntryTags::removing(QStringList{"a", "b", "b"}, "b"), QStringList{"a"}},
        {"remove a stored spaced tag", EntryTags::removing(QStringList{"my tag", "x"}, "my tag"), QStringList{"x"}},
        {"remove a stored #tag", EntryTags::removing(QStringList{"#x", "x"}, "#x"), QStringList{"x"}},
        {"remove a missing tag", EntryTags::removing(abc, "z"), abc},
        {"remove without a list", EntryTags::removing(noList, "a"), noList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides must agree on presence before either is dereferenced, as reading an empty
        // optional is undefined.
        ASSERT_EQ(c.result.has_value(), c.expected.has_value());
        if (c.expected) { EXPECT_EQ(*c.result, *c.expected); }
    }
}

// A destination outside the list is brought to the nearest end, and from and to are the tag's
// index before and after the move. With three tags, destinations 3 and 99 both put "a" at index 2,
// and -4 puts "c" at 0. A move onto the tag's own place still gives a result, with from equal to
// to.
TEST(EntryTags, MovesClampToTheList) {
    const QStringList abc{"a", "b", "c"};
    const struct {
        const char* tag;
        qsizetype destination;
        QStringList tags;
        qsizetype from, to;
    } cases[] = {
        {"a", 3, {"b", "c", "a"}, 0, 2},   // onto the add item
        {"a", 99, {"b", "c", "a"}, 0, 2},
        {"b", 1, {"a", "b", "c"}, 1, 1},   // onto its own place
        {"c", 0, {"c", "a", "b"}, 2, 0},
        {"c", -4, {"c", "a", "b"}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " to " + std::to_string(c.destination));
        const std::optional<EntryTags::Move> move = EntryTags::moving(abc, c.tag, c.destination);
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(move->tags, c.tags);
        EXPECT_EQ(move->from, c.from);
        EXPECT_EQ(move->to, c.to);
    }
    // Only the destination is forgiving: a tag that is not in the list, or no list, gives no move.
    EXPECT_FALSE(EntryTags::moving(abc, "z", 0).has_value());
    EXPECT_FALSE(EntryTags::moving(noList, "a", 0).has_value());
}

// Whatever the tag editor stores is found by a search for "#" and the tag as
// it shows: the search's tag term runs to the next space as a tag does, its
// closing marks included when the tag holds them, so neither a tag named
// after a piece of it nor a text holding the pieces takes its place.
TEST(EntryTags, AStoredTagIsFoundByItsHashTag) {
    // The marks stand at the start, in the middle and at the end, as each place could cut the
    // search term short. The first two inputs store the same tag, since the leading hash is
    // dropped.
    const char* const typed[] = {"day-out", "#day-out", "c++", "über-café", "a.b", "x#y", "-out", "2024-06-01",
                                 "\U0001F642-day", "l'été", "why?", "(aside)", "fin."};
    // Without tags the key is left out of the dictionary altogether, rather than set to an empty
    // list.
    const auto entry = [](const std::optional<QStringList>& tags, const QString& text) {
        auto made = std::make_shared<EntryV3>();
        EntryV3::Dictionary fields{{EntryV3::Key::plainText, text}};
        if (tags) fields.insert(EntryV3::Key::tags, *tags);
        made->loadDictionary(fields, false);
        return made;
    };
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        const std::optional<QStringList> stored = EntryTags::adding(noList, QString::fromUtf8(text));
        ASSERT_TRUE(stored.has_value());
        const EntryV3::Ptr tagged = entry(stored, QStringLiteral("a quiet day"));
        QList<EntryV3::Ptr> entries{tagged};
        // Tags named after each piece the word breaker would cut the tag into.
        const QRegularExpression between(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption);
        // "2024-06-01" gives decoy entries tagged "2024", "06" and "01", and "c++" gives one
        // tagged "c". The Unicode option keeps letters such as é inside a word, so "l'été" splits
        // into "l" and "été". Empty parts, as before the dash of "-out", are dropped.
        for (const QString& piece : stored->first().split(between, Qt::SkipEmptyParts))
            entries.append(entry(QStringList{piece}, QStringLiteral("x")));
        // The last decoy has no tags but holds the pieces in its text, so "x#y" becomes "x y". The
        // tag is copied first because replace changes the string it is called on.
        entries.append(entry(std::nullopt, QString(stored->first()).replace(between, QStringLiteral(" "))));
        // The whole result is compared, so a decoy that matches fails the test just as a missing
        // tagged entry does.
        EXPECT_EQ(searchEntries(entries, QLatin1Char('#') + stored->first()), QList<EntryV3::Ptr>{tagged});
    }
}

TEST(LocalDragContext, OnlyThisProcessesTokenMakesADragLocal) {
    // The caller owns the returned data; no QDrag takes it over here, so the pointer frees it.
    std::unique_ptr<QMimeData> tag(LocalDragContext::tagDrag(QStringLiteral("/root/Penmoor/J/ENTRY_1"), "my tag"));
    EXPECT_EQ(tag->text(), QStringLiteral("my tag"));
    const std::optional<QJsonObject> read = LocalDragContext::read(*tag);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(LocalDragContext::string(*read, LocalDragContext::entryPathKey), QStringLiteral("/root/Penmoor/J/ENTRY_1"));
    EXPECT_EQ(LocalDragContext::string(*read, LocalDragContext::tagKey), QStringLiteral("my tag"));
    // The token serves to recognise the drag and is taken out of the object that read hands back.
    EXPECT_FALSE(read->contains(QStringLiteral("token")));

    // Another process's token, none, a crafted non-object, and the other key set.
    QJsonObject foreign{{"entryPath", "/root/Penmoor/J/ENTRY_1"}, {"tag", "x"}, {"token", "someone-else"}};
    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"foreign token", QJsonDocument(foreign).toJson()},
        {"no token", QJsonDocument(QJsonObject{{"entryPath", "/p"}, {"tag", "x"}}).toJson()},
        {"not an object", "[\"/p\"]"},
        {"not JSON", "entryPath=/p"},
    };
    for (const auto& c : refused) {
        QMimeData data;
        data.setData(LocalDragContext::mimeType, c.bytes);
        EXPECT_FALSE(LocalDragContext::read(data).has_value()) << c.name;
    }
    // Plain text sets no data under the drag's own MIME type, so there is nothing to read.
    QMimeData plain;
    plain.setText(QStringLiteral("x"));
    EXPECT_FALSE(LocalDragContext::read(plain).has_value());

    // Under another MIME type, with other keys.
    QMimeData attachment;
    // What write stores is accepted by read only under the same MIME type, so one kind of local
    // drag is not taken for another.
    LocalDragContext::write(attachment, QJsonObject{{"entryPath", "/p"}, {"sourceIndex", 2}},
                            QStringLiteral("application/x-penmoor-attachment"));
    EXPECT_FALSE(LocalDragContext::read(attachment).has_value());
    const auto other = LocalDragContext::read(attachment, QStringLiteral("application/x-penmoor-attachment"));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->value(QStringLiteral("sourceIndex")).toInt(), 2);
    // A key the object does not hold gives no string, even though the object itself was accepted.
    EXPECT_FALSE(LocalDragContext::string(*other, LocalDragContext::tagKey).has_value());
}

}  // namespace
