#pragma once

// Tells the person, before the program stops for a cloud folder that now
// holds another diary, where their words are; the stop waits for the OK
// (from any thread; a worker waits a bounded time for it). Before that, the
// open pages give their entries the words typed last, so they are kept too.
class QWidget;

namespace CloudChangeNotice {

inline constexpr int kWorkerWaitMs = 120000;
inline constexpr int kHandOverWaitMs = 10000;

void install();

// At the start after such a stop: tells, once, where the words no folder could
// take were kept (journal and folder), over the window's topmost screen.
void tellWhereWordsWereKept(QWidget* window);

}  // namespace CloudChangeNotice
