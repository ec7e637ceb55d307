#pragma once

#include <QStringList>

#include <optional>

// The page-width control of the entry text page: the widest the entry page's
// text may run, as segments over "entryPageMaxContentWidth".
//   "Narrow" 968 (w <= 1024), "Average" 1280 (<= 1280), "Wide" 1650 (<= 1650),
//   "Ultrawide" 2248 (<= 2560), "Full-width" 10000 (above; not on a phone,
//   where Ultrawide takes every wider value).
namespace PageWidthChoice {

QStringList titles(bool phoneIdiom);
// The segment a stored width selects; any width, even 0 or a negative one, has one.
int segmentFor(double width, bool phoneIdiom);
// The width a segment stores; none for an index outside the titles.
std::optional<double> widthFor(int segment, bool phoneIdiom);

}  // namespace PageWidthChoice
