/*
 * Checks which entry a jump to a date lands on, given the dates in list order, the edge to show it
 * at and the timeline's direction. Each case turns its stamps into dates under a fixed locale and
 * time zone and compares one closestIndex() result. The answer is an index in the ascending list,
 * not a row.
 */
#include "SearchTestSupport.h"

#include "timeline/TimelineJump.h"

#include <gtest/gtest.h>

namespace {

using searchtest::Stamp;

struct JumpCase {
    const char* name;
    std::vector<std::optional<Stamp>> entries;  // ascending, undated last
    Stamp target;
    bool byDay;
    bool toBottom;
    bool latestFirst;
    // No value when the list is empty or holds no dated entry.
    std::optional<qsizetype> expected;
};

class TimelineJumpTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(TimelineJumpTest, ChoosesTheNearestEntry) {
    // Pinned because the time zone decides where one day ends and the next begins, which the
    // by-day cases depend on.
    searchtest::IcuLocaleScope scope("en_US", "Europe/Berlin");
    const JumpCase c = GetParam();
    QList<std::optional<Date>> dates;
    // Undated entries stay in the list as empty values, so the positions still match the expected
    // indexes.
    for (const auto& stamp : c.entries) dates << (stamp ? std::optional(searchtest::dateAt(*stamp)) : std::nullopt);
    EXPECT_EQ(TimelineJump::closestIndex(dates, searchtest::dateAt(c.target), c.byDay, false, c.toBottom, c.latestFirst),
              c.expected)
        << c.name;
}

const std::vector<std::optional<Stamp>> kNoons = {Stamp{2026, 3, 1, 12, 0}, Stamp{2026, 3, 5, 12, 0},
                                                  Stamp{2026, 3, 9, 12, 0}};
const std::vector<std::optional<Stamp>> kTwins = {Stamp{2026, 3, 1, 12, 0}, Stamp{2026, 3, 5, 12, 0},
                                                  Stamp{2026, 3, 5, 12, 0}};
// By the clock, 7 March 15:00 is 41 hours from the third entry and 45 from the second; counted in
// days, all three tie. The tie goes to the topmost on screen: index 2 with latest first, index 0
// with oldest first.
const std::vector<std::optional<Stamp>> kDays = {Stamp{2026, 3, 5, 9, 0}, Stamp{2026, 3, 5, 18, 0},
                                                 Stamp{2026, 3, 9, 8, 0}, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Table, TimelineJumpTest,
    ::testing::Values(
        // now 6 March: 5 March is one day away, 9 March three
        JumpCase{"TodayLatestFirstTop", kNoons, {2026, 3, 6, 12, 0}, false, false, true, 1},
        JumpCase{"TodayOldestFirstBottom", kNoons, {2026, 3, 6, 12, 0}, false, true, false, 1},
        // equal times: the later in the list in both orders
        JumpCase{"TwinsLatestFirstTop", kTwins, {2026, 3, 6, 12, 0}, false, false, true, 2},
        JumpCase{"TwinsOldestFirstBottom", kTwins, {2026, 3, 6, 12, 0}, false, true, false, 2},
        // by day to 7 March: all three two days away
        JumpCase{"ByDayLatestFirstTop", kDays, {2026, 3, 7, 15, 0}, true, false, true, 2},
        JumpCase{"ByDayOldestFirstTop", kDays, {2026, 3, 7, 15, 0}, true, false, false, 0},
        JumpCase{"UndatedOnly", {std::nullopt, std::nullopt}, {2026, 3, 7, 15, 0}, false, false, true, std::nullopt},
        JumpCase{"Empty", {}, {2026, 3, 7, 15, 0}, false, false, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
