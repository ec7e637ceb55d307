#pragma once

#include "core/Date.h"

#include <functional>

// Wrong passcodes in a row and the wait they cost: the first five are free,
// then each further try waits 1 s, 2 s, 4 s … up to 60 s. Kept in the
// settings store, so quitting does not wipe the count; a right passcode
// does. The store holds only a count and a time, nothing of the passcode.
// Main thread.
class PasscodeAttempts {
public:
    static constexpr int kFreeAttempts = 5;
    static constexpr int kLongestWaitSeconds = 60;

    PasscodeAttempts() = delete;

    // The wait that follows the given number of wrong passcodes in a row.
    static int waitAfter(int failures);

    static int failures();
    // One more wrong passcode, now.
    static void recordFailure();
    // A right passcode: the count starts again.
    static void recordSuccess();
    // Whole seconds, rounded up, before the next try is taken; 0 when it may
    // be made now. A clock set back never makes it longer than the wait.
    static int secondsLeft();

    static void setClockForTesting(std::function<Date()> now);
};
