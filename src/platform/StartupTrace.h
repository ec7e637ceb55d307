#pragma once

// Moments of a start written for the start-up benchmark: only when the
// environment variable PENMOOR_STARTUP_TRACE names a file, each as a line
// "<event> <CLOCK_MONOTONIC nanoseconds>" appended to it. Without the variable
// nothing is written and a mark costs one load. Any thread.
namespace StartupTrace {

bool isEnabled();
void mark(const char* event);

}  // namespace StartupTrace
