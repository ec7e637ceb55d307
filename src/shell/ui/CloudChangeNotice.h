#pragma once

// Tells the person, before the program stops for a cloud folder that now
// holds another diary, that their words are saved; the stop waits for the
// OK (from any thread; a worker waits a bounded time for it).
namespace CloudChangeNotice {

inline constexpr int kWorkerWaitMs = 120000;

void install();

}  // namespace CloudChangeNotice
