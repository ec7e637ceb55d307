// Pages of the book and the entries on them, in both reading orders.

#include "entrypages/EntryPagePositions.h"

#include <gtest/gtest.h>

namespace {

// Checks the mapping between page positions and entry indexes as plain arithmetic. Page 0 has no
// entry; page p shows entry p - 1 with the oldest first and n - p with the latest first, so page 2
// of 5 is entry 1 or 3.
struct PageCase {
    qint64 n;
    bool latestFirst;
    qint64 position;
    std::optional<qint64> index;
};

TEST(EntryPagePositions, PagesAndEntriesMapBothWays) {
    const PageCase cases[] = {
        {5, true, 0, std::nullopt}, {5, true, 1, 4},  {5, true, 2, 3},  {5, true, 5, 0},
        {5, false, 0, std::nullopt}, {5, false, 1, 0}, {5, false, 5, 4}, {2, true, 1, 1},
        {2, true, 2, 0},           {2, false, 2, 1}, {1, true, 1, 0},  {1, false, 1, 0},
        {0, true, 0, std::nullopt}, {0, false, 0, std::nullopt},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " latest first " << c.latestFirst << " page " << c.position);
        // Each row is checked in both directions, so the two functions must stay inverses, with
        // nullopt and page 0 as a pair.
        EXPECT_EQ(EntryPagePositions::entryIndex(c.position, c.n, c.latestFirst), c.index);
        EXPECT_EQ(EntryPagePositions::pagePosition(c.index, c.n, c.latestFirst), c.position);
    }
}

// Only page 0 gives nullopt. Page 6 of 5 works out to -1 or 5, so callers must check the range
// themselves.
TEST(EntryPagePositions, PositionsPastEitherEndGiveIndexesOutsideTheList) {
    for (bool latestFirst : {true, false}) {
        const std::optional<qint64> past = EntryPagePositions::entryIndex(6, 5, latestFirst);
        ASSERT_TRUE(past.has_value());
        EXPECT_TRUE(*past < 0 || *past >= 5) << latestFirst;
        const std::optional<qint64> before = EntryPagePositions::entryIndex(-1, 5, latestFirst);
        ASSERT_TRUE(before.has_value());
        EXPECT_TRUE(*before < 0 || *before >= 5) << latestFirst;
    }
}

}  // namespace
