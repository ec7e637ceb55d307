#pragma once

#include <QString>

#include <optional>

// What the timeline says when it has no rows: how to add a first entry, or
// that nothing matches the search. Nothing while the journal still loads,
// so a slow folder does not look empty.
QString timelineEmptyText(const std::optional<QString>& filterQuery, bool loading);

// The same for the open journal as it stands now.
QString currentTimelineEmptyText();
