/*
 * Checks the search from query text to ordered result: how a query is cut into terms, how entries
 * are grouped and scored, and how the groups are joined into one list. The fixture builds entries
 * from short specs and remembers a label for each, so expected results can be written as lists of
 * labels in order. Locale and time zone are fixed for each test because queries can hold dates.
 * Later tests compare the text cache, searching long lists, and texts still unread after loading
 * with the plain case.
 */
#include "SearchTestSupport.h"

#include "timeline/EntrySearch.h"
#include "timeline/SearchTextCache.h"

#include <QHash>

#include <vector>

using namespace searchtest;

namespace {

const QString kGroup = QStringLiteral("Search");

// One entry of a case. Without text the entry has no text at all (neither
// plain nor rich); without a date it is undated.
struct Spec {
    const char* label;
    // An empty string is a text too: only nullopt makes the entry text-less.
    std::optional<QString> text;
    // Leaving the date out gives this default, while writing {} for it gives an empty optional and
    // so an undated entry.
    std::optional<Stamp> date = Stamp{2024, 6, 1, 10, 0};
    QStringList tags = {};
    QString mood = {};
};

class EntrySearchTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        // Set after the base fixture is ready and released before it is torn down, so the two are
        // undone in reverse order.
        icu = std::make_unique<IcuLocaleScope>("en_US", "Europe/Berlin");
    }
    void TearDown() override {
        icu.reset();
        JournalTest::TearDown();
    }

    // Builds one entry in one of two ways. With both text and date it goes through newEntry and
    // the setters; otherwise it is filled from a dictionary that holds just the keys the spec
    // gives, so that a missing date or text is really missing.
    EntryV3::Ptr make(const Spec& spec) {
        EntryV3::Ptr e;
        if (spec.text && spec.date) {
            e = EntryV3::newEntry(kGroup, root);
            e->setPlainText(*spec.text);
            e->setDate(dateAt(*spec.date));
            if (!spec.tags.isEmpty()) e->setTags(spec.tags);
            // An empty mood is passed on as no value, not as an empty string.
            e->setMood(spec.mood.isEmpty() ? std::optional<QString>() : spec.mood);
        } else {
            // Undated or text-less: only a dictionary can leave those out.
            e = std::make_shared<EntryV3>();
            EntryV3::Dictionary d;
            if (spec.text) d.insert(EntryV3::Key::plainText, *spec.text);
            if (spec.date) d.insert(EntryV3::Key::dateSecFrom1970, dateAt(*spec.date).timeIntervalSince1970());
            if (!spec.tags.isEmpty()) d.insert(EntryV3::Key::tags, spec.tags);
            if (!spec.mood.isEmpty()) d.insert(EntryV3::Key::mood, spec.mood);
            e->loadDictionary(d, false);
        }
        // Keyed by address. If a new entry gets the address of one already freed, the insert
        // replaces the old label.
        labels.insert(e.get(), QString::fromUtf8(spec.label));
        return e;
    }
    QList<EntryV3::Ptr> makeAll(const std::vector<Spec>& specs) {
        QList<EntryV3::Ptr> list;
        for (const Spec& s : specs) list.append(make(s));
        return list;
    }
    // Keeps the order of the list, so comparing labels also checks the ranking. An entry not made
    // by make() would show as an empty label.
    QStringList labelsOf(const QList<EntryV3::Ptr>& list) const {
        QStringList out;
        for (const auto& e : list) out.append(labels.value(e.get()));
        return out;
    }

    std::unique_ptr<IcuLocaleScope> icu;
    QHash<const EntryV3*, QString> labels;
};

// The parts a query must be cut into. For dates only the number is checked here.
struct QueryCase {
    const char* query;
    QStringList phrases;
    QStringList tokens;
    QStringList tagTerms;
    int dates;
};

TEST_F(EntrySearchTest, QueryIsCutIntoPhrasesTokensTagsAndDates) {
    // The words of a date stay tokens as well: "March 5" counts as one date and still gives
    // "March" and "5". An unclosed quote runs to the end, empty quotes and a lone # are dropped,
    // and "##twice" keeps a single #.
    const QueryCase cases[] = {
        {"", {}, {}, {}, 0},
        {"   ", {}, {}, {}, 0},
        {R"(harbour "first snow" #travel March 5)", {"first snow"}, {"harbour", "#travel", "March", "5"}, {"#travel"}, 1},
        {"a \"\" b", {}, {"a", "b"}, {}, 0},
        {"a \"open span", {"open span"}, {"a"}, {}, 0},
        {"\"x\"y\"z\"", {"x", "z"}, {"y"}, {}, 0},
        {"\u201Cx y\u201D \u201Cz\"", {"x y", "z"}, {}, {}, 0},
        {"\"#work trip\" \"#home\"", {"#work trip", "#home"}, {}, {"#work trip", "#home"}, 0},
        {"# lone ##twice # gap", {}, {"lone", "#twice", "gap"}, {"#twice"}, 0},
        {"#day-out #c++ #-x", {}, {"#day-out", "#c++", "#-x"}, {"#day-out", "#c++", "#-x"}, 0},
        {"\u2600\uFE0F \U0001F642, it's", {}, {"\u2600\uFE0F", "\U0001F642", "it's"}, {}, 0},
        {"2023-03-05 14:30", {}, {"2023", "03", "05", "14", "30"}, {}, 1},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.query);
        const SearchQuery q = SearchQuery::parse(QString::fromUtf8(c.query));
        EXPECT_EQ(q.phrases, c.phrases);
        EXPECT_EQ(q.tokens, c.tokens);
        // Phrases come before tokens here, whatever their order in the query.
        EXPECT_EQ(q.terms, c.phrases + c.tokens);
        // A tag term is also kept as a token, or as a phrase when it was quoted, which is how
        // "#travel" can match a text too.
        EXPECT_EQ(q.tagTerms, c.tagTerms);
        EXPECT_EQ(q.dates.size(), c.dates);
    }
}

// The expected labels are in result order; entries that must not be found are simply absent.
struct SearchCase {
    const char* name;
    QString query;
    std::vector<Spec> entries;
    QStringList expected;
};

TEST_F(EntrySearchTest, ResultsFollowTheGroupsAndScores) {
    // The same word with é as one character and as e plus a combining accent. Their last one and
    // last two characters serve below as the two forms of é alone.
    const QString cafeNfc = QStringLiteral("caf\u00E9"), cafeNfd = QStringLiteral("cafe\u0301");
    // Tag matches come first, then dates, then texts, and an entry in several groups is listed
    // once, at its first place. With two dates in the query the better one decides: 5 March 2023
    // 14:30 scores 9 tenths against the first date and 4 against the second, so it leads 1 January
    // 2023 14:30, which scores 2 and 7.
    const std::vector<SearchCase> cases = {
        {"empty query", "", {{"A", "anything"}}, {}},
        {"blank query", "   ", {{"A", "a b c"}}, {}},
        {"two words: both before one",
         "harbour snow",
         {{"one", "snow only"}, {"both", "harbour and snow"}, {"none", "nothing here"}},
         {"both", "one"}},
        {"the same words quoted are one phrase",
         "\"harbour snow\"",
         {{"one", "harbour only"}, {"phrase", "the harbour snow day"}, {"apart", "snow harbour"}},
         {"phrase"}},
        {"quoted # phrases: tags, and text needs the #",
         "\"#travel\" \"#work\"",
         {{"first tag", "plain", {}, {"travel"}},
          {"text", "we #travel a lot"},
          {"both tags", "plain", {}, {"travel", "work"}},
          {"words without #", "travel work"}},
         {"both tags", "first tag", "text"}},
        {"#tag unquoted is a tag term",
         "#travel",
         {{"text", "went #travel"}, {"tag", "x", {}, {"travel"}}},
         {"tag", "text"}},
        {"a #tag runs to the next space, as a tag does",
         "#day-out",
         {{"day", "x", {}, {"day"}}, {"words", "a day out"}, {"tag", "x", {}, {"day-out"}}},
         {"tag"}},
        {"mood counts only with text",
         "\U0001F600",
         {{"no text", std::nullopt, Stamp{2024, 1, 1, 9, 0}, {}, "\U0001F600"},
          {"text", "hi", Stamp{2024, 1, 1, 9, 0}, {}, "\U0001F600"}},
         {"text"}},
        {"case matters", "Harbour", {{"lower", "the harbour"}, {"upper", "The Harbour"}}, {"upper"}},
        {"tag, date and text: once, at its tag place",
         "#travel 2023-03-05 14:30 harbour",
         {{"text", "harbour", Stamp{2020, 1, 1, 9, 0}},
          {"date", "none", Stamp{2023, 3, 5, 14, 30}},
          {"all", "harbour", Stamp{2023, 3, 5, 14, 30}, {"travel"}}},
         {"all", "date", "text"}},
        {"0.9 and 0.4 pairs: once, at the 0.9 place",
         "2023-03-05 09:00 2023-07-01 14:30",
         {{"0.9+0.4", "x", Stamp{2023, 3, 5, 14, 30}}, {"0.7+0.2", "x", Stamp{2023, 1, 1, 14, 30}}},
         {"0.9+0.4", "0.7+0.2"}},
        {"equal scores: later date, then input order",
         "snow",
         {{"old", "snow", Stamp{2023, 1, 1, 9, 0}},
          {"new 1", "snow", Stamp{2024, 1, 1, 9, 0}},
          {"new 2", "snow", Stamp{2024, 1, 1, 9, 0}}},
         {"new 1", "new 2", "old"}},
        {"undated last at equal score",
         "snow",
         {{"undated", "snow", std::nullopt}, {"dated", "snow"}, {"undated 2", "snow snow", std::nullopt}},
         {"dated", "undated", "undated 2"}},
        {"curly quotes", "\u201Charbour snow\u201D", {{"one", "harbour"}, {"phrase", "a harbour snow"}}, {"phrase"}},
        {"mixed quotes", "\u201Charbour snow\"", {{"one", "harbour"}, {"phrase", "a harbour snow"}}, {"phrase"}},
        {"NFD text, NFC term", cafeNfc, {{"nfd", "a " + cafeNfd}}, {"nfd"}},
        {"NFC text, NFD term", cafeNfd, {{"nfc", "a " + cafeNfc}}, {"nfc"}},
        {"e is not \u00E9", "e", {{"nfc", cafeNfc.right(1)}, {"nfd", cafeNfd.right(2)}}, {}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<EntryV3::Ptr> entries = makeAll(c.entries);
        // Only the entries passed in are searched, so those made for earlier cases have no effect.
        EXPECT_EQ(labelsOf(searchEntries(entries, c.query)), c.expected);
    }
}

// A #tag ends before the punctuation a person ends a word with, as in a
// list of tags or at the end of a sentence, unless a stored tag holds it.
TEST_F(EntrySearchTest, TagTermsEndBeforeTheMarksThatEndAWord) {
    // The tags "why?" and "why" are both stored, so the cases can tell a mark that belongs to a
    // tag from one that only ends the word.
    const QList<EntryV3::Ptr> entries = makeAll({
        {"party text", "the #new-year party", Stamp{2023, 12, 31, 20, 0}},
        {"ny1", "x", Stamp{2024, 1, 1, 10, 0}, {"new-year"}},
        {"ny2", "x", Stamp{2024, 1, 2, 10, 0}, {"new-year"}},
        {"ny3", "x", Stamp{2024, 1, 3, 10, 0}, {"new-year"}},
        {"walk", "x", Stamp{2024, 1, 4, 10, 0}, {"walk"}},
        {"day-out", "x", Stamp{2024, 1, 5, 10, 0}, {"day-out"}},
        {"why?", "x", Stamp{2024, 1, 6, 10, 0}, {"why?"}},
        {"why", "x", Stamp{2024, 1, 7, 10, 0}, {"why"}},
    });
    // The three tagged entries score the same and are listed latest first; the text match follows
    // although it is found by the same term.
    const QStringList newYear = {"ny3", "ny2", "ny1", "party text"};
    // No entry holds both tags, so each of the four tagged ones scores 1 and the dates decide: 4
    // January before 3, 2 and 1.
    const QStringList both = {"walk", "ny3", "ny2", "ny1", "party text"};
    const struct {
        const char* query;
        QStringList listed;
    } cases[] = {
        {"#new-year #walk", both},
        {"#new-year, #walk", both},
        {"#walk, #new-year", both},
        {"#walk; #new-year.", both},
        {"#new-year,", newYear},
        {"#new-year.", newYear},
        {"#new-year!)", newYear},
        {"#new-year\u3002", newYear},
        {"#new-year\u2019", newYear},
        {"(#walk)", {"walk"}},
        {"#walk: #walk?", {"walk"}},
        {"#day-out", {"day-out"}},
        {"#day-out.", {"day-out"}},
        {"#why?", {"why?"}},
        {"#why?,", {"why?"}},
        {"#why,", {"why"}},
        {"#!", {}},
    };
    // "#why?," loses only its comma and finds the tag "why?", while "#why," finds "why". A term
    // that is nothing but marks, as in "#!", finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(labelsOf(searchEntries(entries, QString::fromUtf8(c.query))), c.listed);
    }
}

// Looks at the groups before they are joined. A text scores one for each query term it holds, so
// "harbour snow" gets 2 and "snow" gets 1, and the higher score comes first although it was given
// second.
TEST_F(EntrySearchTest, ScoresAreCountsAndDateTenths) {
    const QList<EntryV3::Ptr> entries = makeAll({{"half", "snow"}, {"full", "harbour snow"}});
    SearchTextCache cache;
    const SearchGroups g = searchGroups(entries, SearchQuery::parse("harbour snow"), cache);
    ASSERT_EQ(g.texts.size(), 2);
    EXPECT_EQ(labels.value(g.texts[0].entry.get()), "full");
    EXPECT_EQ(g.texts[0].score, 2);
    EXPECT_EQ(g.texts[1].score, 1);
    EXPECT_TRUE(g.tags.isEmpty());
    EXPECT_TRUE(g.dates.isEmpty());
}

// Every cell of the date score table against 2023-03-05 14:30: year, month
// and day, hour, minute each equal or not.
TEST_F(EntrySearchTest, DateScoreTable) {
    struct Cell {
        bool year;
        int monthDay;  // 2 both equal, 1 exactly one, 0 neither
        bool hour, minute;
        int tenths;    // 0: no match
    };
    // All 24 combinations. Both month and day equal give 7, exactly one gives 4, neither gives 0;
    // an equal year adds 2 and an equal hour 1. An equal minute adds 1 except where exactly one of
    // month and day is equal: everything equal is 7 + 2 + 1 + 1 = 11, but a different day with the
    // rest equal is 4 + 2 + 1 = 7.
    const Cell cells[] = {
        {true, 2, true, true, 11},   {true, 2, true, false, 10},  {true, 2, false, true, 10},  {true, 2, false, false, 9},
        {true, 1, true, true, 7},    {true, 1, true, false, 7},   {true, 1, false, true, 6},   {true, 1, false, false, 6},
        {true, 0, true, true, 4},    {true, 0, true, false, 3},   {true, 0, false, true, 3},   {true, 0, false, false, 2},
        {false, 2, true, true, 9},   {false, 2, true, false, 8},  {false, 2, false, true, 8},  {false, 2, false, false, 7},
        {false, 1, true, true, 5},   {false, 1, true, false, 5},  {false, 1, false, true, 4},  {false, 1, false, false, 4},
        {false, 0, true, true, 2},   {false, 0, true, false, 1},  {false, 0, false, true, 1},  {false, 0, false, false, 0},
    };
    const SearchQuery query = SearchQuery::parse("2023-03-05 14:30");
    ASSERT_EQ(query.dates.size(), 1);
    for (const Cell& cell : cells) {
        // Days move within March; "exactly one" alternates between a
        // different day and a different month.
        const int month = cell.monthDay == 0 ? 4 : 3;
        // Gives 5 March for both equal, 6 March for the month alone and 6 April for neither.
        const int day = cell.monthDay == 2 ? 5 : 6;
        const Stamp stamp{cell.year ? 2023 : 2021, month, day, cell.hour ? 14 : 15, cell.minute ? 30 : 31};
        SCOPED_TRACE(::testing::PrintToString(stamp));
        const EntryV3::Ptr e = make({"cell", "x", stamp});
        // A new cache for each cell, so no score can depend on an entry from an earlier one.
        SearchTextCache cache;
        const SearchGroups g = searchGroups({e}, query, cache);
        if (cell.tenths == 0) {
            EXPECT_TRUE(g.dates.isEmpty());
            // The text "x" holds none of the query's tokens, so without a date match the entry
            // must be missing from the whole result, not just from the date group.
            EXPECT_TRUE(searchEntries({e}, query, cache).isEmpty());
        } else {
            ASSERT_EQ(g.dates.size(), 1);
            EXPECT_EQ(g.dates[0].score, cell.tenths);
        }
    }
    // Exactly one of month and day, the other way round: a different month.
    const EntryV3::Ptr e = make({"month", "x", Stamp{2023, 4, 5, 14, 30}});
    SearchTextCache cache;
    const SearchGroups g = searchGroups({e}, query, cache);
    ASSERT_EQ(g.dates.size(), 1);
    // 5 April shares the day but not the month: 4 + 2 for the year + 1 for the hour, with nothing
    // for the equal minute.
    EXPECT_EQ(g.dates[0].score, 7);
}

TEST_F(EntrySearchTest, DateRangeIsInclusiveDropsUndatedAndKeepsOrder) {
    const Stamp noon{2024, 3, 5, 12, 0};
    const QList<EntryV3::Ptr> entries = makeAll({{"before", "snow", Stamp{2024, 3, 5, 11, 59}},
                                                 {"at", "snow snow", noon},
                                                 {"undated", "snow snow snow", std::nullopt},
                                                 {"after", "snow harbour", Stamp{2024, 3, 5, 12, 1}}});
    // With both bounds at the same instant only the entry of that very minute is left, which shows
    // that both ends are included.
    EXPECT_EQ(labelsOf(entriesInDateRange(entries, dateAt(noon), dateAt(noon))), QStringList{"at"});
    // Bounds far beyond any entry's date still leave out the undated one, and the rest keep their
    // input order.
    EXPECT_EQ(labelsOf(entriesInDateRange(entries, Date(-1e12), Date(1e12))), QStringList({"before", "at", "after"}));
    // On a search result the range keeps the relevance order.
    const QList<EntryV3::Ptr> found = searchEntries(entries, "snow harbour");
    // "after" holds both words and scores 2. The others score 1, however often "snow" is repeated,
    // and so go by date: 12:00, then 11:59, then the undated one.
    EXPECT_EQ(labelsOf(found), QStringList({"after", "at", "before", "undated"}));
    // The range drops "undated" but does not sort again: "after" stays first although it is the
    // latest.
    EXPECT_EQ(labelsOf(entriesInDateRange(found, dateAt({2024, 3, 5, 11, 0}), dateAt({2024, 3, 5, 13, 0}))),
              QStringList({"after", "at", "before"}));
}

// The cache is asked with the entry and its current text. It has to notice by itself that the text
// has changed, as nothing is removed from it between the edit and the next lookup.
TEST_F(EntrySearchTest, CacheSharesUnchangedNfcTextAndRenormalisesEdits) {
    const EntryV3::Ptr e = make({"e", "plain ascii and caf\u00E9"});
    SearchTextCache cache;
    const QString text = *e->_plainText();
    const QString first = cache.normalizedText(e.get(), text);
    // isSharedWith compares the underlying data, so an equal copy would fail here.
    EXPECT_TRUE(first.isSharedWith(text)) << "an NFC text is kept, not copied";
    EXPECT_TRUE(cache.normalizedText(e.get(), *e->_plainText()).isSharedWith(text));

    // The new text has the accent as a separate character, so it can't be passed through as it is
    // and must come back composed.
    e->setPlainText(QStringLiteral("cafe\u0301 again"));
    EXPECT_EQ(cache.normalizedText(e.get(), *e->_plainText()), QStringLiteral("caf\u00E9 again"));
    EXPECT_EQ(labelsOf(searchEntries({e}, QStringLiteral("caf\u00E9"), cache)), QStringList{"e"});
    // The edited text takes the place of the old one, so the entry still uses one slot after two
    // different texts.
    EXPECT_EQ(cache.size(), 1);
    cache.remove(e.get());
    EXPECT_EQ(cache.size(), 0);
}

TEST_F(EntrySearchTest, RichTextIsSearchedByItsCharacters) {
    // The plain text given here is replaced below by rich text, so the last check can show that
    // the old text is no longer searched.
    const EntryV3::Ptr e = make({"rich", "placeholder"});
    TextAttributes underlined;
    underlined.underlineStyle = 1;
    AttributedString rich(QStringLiteral("first "));
    // The underline starts between the two words, so the phrase searched for below runs across a
    // change of attributes.
    rich.append(QStringLiteral("snow"), underlined);
    e->setAttributedText(rich);
    ASSERT_TRUE(e->_attributedText().has_value());
    EXPECT_EQ(labelsOf(searchEntries({e}, QStringLiteral("\"first snow\""))), QStringList{"rich"});
    EXPECT_TRUE(searchEntries({e}, QStringLiteral("placeholder")).isEmpty());
}

// Large lists are matched in chunks on several threads: the result must be
// the one of a single pass.
TEST_F(EntrySearchTest, ChunkedSearchKeepsInputOrder) {
    QList<EntryV3::Ptr> entries;
    QList<EntryV3::Ptr> expected;
    for (int i = 0; i < 5000; ++i) {
        auto e = std::make_shared<EntryV3>();
        EntryV3::Dictionary d;
        // Every seventh entry matches, 715 of the 5000, spread over the whole list so that matches
        // come from every part of it.
        d.insert(EntryV3::Key::plainText, i % 7 == 0 ? QStringLiteral("snow") : QStringLiteral("rain"));
        // Only three different dates, so most matches tie on score and date and their order rests
        // on the input order alone.
        d.insert(EntryV3::Key::dateSecFrom1970, 1700000000.0 + (i % 3) * 86400.0);
        e->loadDictionary(d, false);
        entries.append(e);
    }
    // Builds the expected order directly: the latest day first, and by index within a day, so it
    // begins with entries 14, 35 and 56.
    for (int day = 2; day >= 0; --day)
        for (int i = 0; i < 5000; ++i)
            if (i % 7 == 0 && i % 3 == day) expected.append(entries[i]);
    // The lists hold shared pointers, so this asks for the same entries in the same order, not
    // just for equal texts.
    EXPECT_TRUE(searchEntries(entries, QStringLiteral("snow")) == expected);
}

// Texts loaded from disk are kept as bytes until read: a search over entries
// nobody has read finds what it finds over the same entries read first.
TEST_F(EntrySearchTest, NeverReadTextsAreFoundAsReadOnesAre) {
    const std::vector<Spec> specs = {
        {"harbour", QStringLiteral("Walked to the harbour at dawn.")},
        {"cafe", QStringLiteral("Caf\u00e9 au lait by the harbour, na\u00efve \U0001F600")},
        {"han", QStringLiteral("\u4eca\u65e5\u306f\u6674\u308c, harbour")},
        {"long", QStringLiteral("Rain and wind. ").repeated(500) + QStringLiteral("Late: a caf\u00e9.")},
        {"empty", QString()},
    };
    for (const EntryV3::Ptr& e : makeAll(specs)) ASSERT_TRUE(e->save(false, false));
    const auto loadJournal = [&](bool readFirst) {
        // The reset comes before the entries are retrieved, so that they are loaded from the saved
        // files and not taken from state left by an earlier load.
        EntryV3::resetProcessState();
        QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(kGroup, false, root);
        for (const EntryV3::Ptr& e : entries) {
            // Both kinds of load query the data; only the readFirst one goes on to ask for the
            // text, and that is the single difference between them.
            EXPECT_TRUE(e->queryData(true, false));
            if (readFirst) { EXPECT_TRUE(e->plainText()); }
        }
        return entries;
    };
    // Each load makes new entry objects, so the results are compared by entry ID; addresses and
    // labels would not match.
    const auto idsOf = [](const QList<EntryV3::Ptr>& found) {
        QStringList ids;
        for (const EntryV3::Ptr& e : found) ids.append(e->entryID().value_or(QString()));
        return ids;
    };
    // The quoted query has a small "l" where the long text has "Late: a", so it checks that case
    // counts in unread texts as well.
    for (const QString& query : {QStringLiteral("harbour"), QStringLiteral("caf\u00e9"), QStringLiteral("\u6674"),
                                 QStringLiteral("\"late: a\""), QStringLiteral("nothing")}) {
        // The journal is loaded again for each query, as a search may itself read the texts and
        // leave them no longer unread.
        const QStringList neverRead = idsOf(searchEntries(loadJournal(false), query));
        const QStringList readFirst = idsOf(searchEntries(loadJournal(true), query));
        EXPECT_EQ(neverRead, readFirst) << query.toStdString();
        // Fixes the number for one query, since the comparison above would also hold if both
        // searches found nothing.
        if (query == QLatin1String("harbour")) { EXPECT_EQ(neverRead.size(), 3); }
        if (query == QLatin1String("nothing")) { EXPECT_TRUE(neverRead.isEmpty()); }
    }
}

}  // namespace
