/*
 * Picks the nearest date in one pass that remembers the first and the last index at the smallest
 * distance so far.
 */
#include "timeline/TimelineJump.h"

#include <cmath>
#include <limits>

namespace {

Date normalised(Date date, bool byDay, bool byMonth) {
    // The month wins when both are asked for.
    if (byMonth) return date.startOfMonth();
    if (byDay) return date.startOfDay();
    return date;
}

}  // namespace

std::optional<qsizetype> TimelineJump::closestIndex(const QList<std::optional<Date>>& dates, Date target, bool byDay,
                                                    bool byMonth, bool toBottom, bool latestFirst) {
    const double goal = normalised(target, byDay, byMonth).timeIntervalSince1970();
    double best = std::numeric_limits<double>::max();
    std::optional<qsizetype> first, last;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        if (!dates[i]) continue;
        const double distance = std::fabs(goal - normalised(*dates[i], byDay, byMonth).timeIntervalSince1970());
        // A strictly nearer date discards the earlier ties: distances 5, 2, 2, 7 end with first =
        // 1 and last = 2.
        if (distance < best) {
            best = distance;
            first = last = i;
        } else if (distance == best) {
            last = i;
        }
    }
    return toBottom == latestFirst ? first : last;
}
