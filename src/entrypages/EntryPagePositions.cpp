/*
 * Maps list indexes to pager positions and back: with n = 5, latest first, index 4 gives page 1,
 * and page 1 gives 4.
 */
#include "entrypages/EntryPagePositions.h"

namespace EntryPagePositions {

qint64 pagePosition(std::optional<qint64> index, qint64 n, bool latestFirst) {
    if (!index) return 0;
    return latestFirst ? n - *index : *index + 1;
}

std::optional<qint64> entryIndex(qint64 pagePosition, qint64 n, bool latestFirst) {
    if (pagePosition == 0) return std::nullopt;
    return latestFirst ? n - pagePosition : pagePosition - 1;
}

}  // namespace EntryPagePositions
