/*
 * Counts wrong passcodes in a row and works out how long the next try has to wait. The count and
 * the time of the last failure are written together by recordFailure and removed together by
 * recordSuccess. secondsLeft only reports the wait, so the caller has to ask it before taking a
 * try.
 */
#include "passcode/PasscodeAttempts.h"

#include "platform/UserDefaults.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

const QString kAttemptFailuresKey = QStringLiteral("passcodeFailedAttempts");
const QString kAttemptLastFailureKey = QStringLiteral("passcodeLastFailedAttempt");

std::function<Date()>& attemptClock() {
    static std::function<Date()> now;
    return now;
}

Date attemptNow() { return attemptClock() ? attemptClock()() : Date::now(); }

}  // namespace

int PasscodeAttempts::waitAfter(int failures) {
    if (failures < kFreeAttempts) return 0;
    const int doublings = failures - kFreeAttempts;
    // 2^6 already passes the cap; no shift that large is ever made.
    if (doublings >= 6) return kLongestWaitSeconds;
    // The 5th failure gives 1 << 0 = 1 s, the 8th 8 s, the 10th 32 s; from the 11th on the cap
    // above applies.
    return std::min(1 << doublings, kLongestWaitSeconds);
}

int PasscodeAttempts::failures() {
    // A count edited by hand into something odd is taken as its nearest sense.
    return std::max(0, int(std::min<qint64>(UserDefaults::standard().integerValue(kAttemptFailuresKey).value_or(0), 1000000)));
}

void PasscodeAttempts::recordFailure() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(kAttemptFailuresKey, qint64(failures()) + 1);
    defaults.set(kAttemptLastFailureKey, attemptNow().timeIntervalSince1970());
}

void PasscodeAttempts::recordSuccess() {
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.contains(kAttemptFailuresKey) && !defaults.contains(kAttemptLastFailureKey)) return;
    defaults.remove(kAttemptFailuresKey);
    defaults.remove(kAttemptLastFailureKey);
}

int PasscodeAttempts::secondsLeft() {
    const int wait = waitAfter(failures());
    if (wait == 0) return 0;
    const double last = UserDefaults::standard().doubleValue(kAttemptLastFailureKey).value_or(0.0);
    // With 7 failures the wait is 4 s; 1.5 s later 2.5 is left, reported as 3. A missing time
    // counts as 0, long past, and leaves no wait.
    const double left = std::clamp(last + wait - attemptNow().timeIntervalSince1970(), 0.0, double(wait));
    return int(std::ceil(left));
}

void PasscodeAttempts::setClockForTesting(std::function<Date()> now) { attemptClock() = std::move(now); }
