#pragma once

#include <QtGlobal>

#include <optional>

// The entry pager reads the open journal as a book: position 0 is the cover,
// every further position one entry of the visible list (n entries, kept in
// ascending date order). Latest first puts the newest entry on page 1.
namespace EntryPagePositions {

// None (no selection) gives the cover, 0.
qint64 pagePosition(std::optional<qint64> index, qint64 n, bool latestFirst);
// The cover gives none. Positions past either end give indexes outside
// 0..n-1, which callers refuse.
std::optional<qint64> entryIndex(qint64 pagePosition, qint64 n, bool latestFirst);

}  // namespace EntryPagePositions
