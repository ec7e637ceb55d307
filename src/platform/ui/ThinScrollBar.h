#pragma once

class QScrollBar;

// A scroll bar drawn thin, as a rounded handle on a clear track without
// arrow buttons, for strips that scroll sideways among other controls. The
// wheel, the keys and dragging the handle scroll as before.
namespace ThinScrollBar {

inline constexpr int thickness = 6;

void apply(QScrollBar* bar);

}  // namespace ThinScrollBar
