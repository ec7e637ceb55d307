#pragma once

#include "core/Date.h"

#include <QList>

#include <optional>

// Which entry a timeline jump lands on.
namespace TimelineJump {

// The index among the dates (none: undated) nearest to the target, each date
// and the target first taken to the start of their month (byMonth) or day
// (byDay). Among equally near ones the first is taken when scrolling to the
// bottom of a latest-first list or to the top or middle of an oldest-first
// one, else the last: the row highest on screen for top and middle, the
// lowest for bottom. None without a dated entry.
std::optional<qsizetype> closestIndex(const QList<std::optional<Date>>& dates, Date target, bool byDay, bool byMonth,
                                      bool toBottom, bool latestFirst);

}  // namespace TimelineJump
