/*
 * One table drives the titles, the stored widths and the way back from a width to a segment.
 */
#include "settings/PageWidthChoice.h"

#include <array>

namespace PageWidthChoice {

namespace {
struct PageWidthSegment {
    const char* title;
    double stored;
    // Must rise from row to row, since the first match wins; the last row's 0 is never read.
    double upTo;  // the widest stored value that still selects it
};
constexpr std::array<PageWidthSegment, 5> kPageWidthSegments{{
    {"Narrow", 968, 1024},
    {"Average", 1280, 1280},
    {"Wide", 1650, 1650},
    {"Ultrawide", 2248, 2560},
    {"Full-width", 10000, 0},
}};
int pageWidthSegmentCount(bool phoneIdiom) { return phoneIdiom ? 4 : 5; }
}  // namespace

QStringList titles(bool phoneIdiom) {
    QStringList names;
    for (int i = 0; i < pageWidthSegmentCount(phoneIdiom); ++i)
        names << QString::fromLatin1(kPageWidthSegments[i].title);
    return names;
}

// A width of 1100 is above 1024 but within 1280, so it gives 1; 3000 passes all four limits and
// gives 4, or 3 on a phone.
int segmentFor(double width, bool phoneIdiom) {
    for (int i = 0; i < 4; ++i)
        if (width <= kPageWidthSegments[i].upTo) return i;
    return phoneIdiom ? 3 : 4;
}

std::optional<double> widthFor(int segment, bool phoneIdiom) {
    if (segment < 0 || segment >= pageWidthSegmentCount(phoneIdiom)) return std::nullopt;
    return kPageWidthSegments[segment].stored;
}

}  // namespace PageWidthChoice
