#pragma once

#include <QString>

#include <optional>

// The texts and small decisions of the passcode reset and of recovery
// mode's cool-down, apart from their screen.
namespace PasscodeReset {

// The failure kind (0 to 12) of a refusal's error code, by the middle of its
// three "-"-separated parts, matched exactly; 12 for anything else.
int resetFailureKind(const QString& errorCode);
// The reason text of a kind, ending in a blank line.
QString failureReason(int kind);
// The whole refusal message: reason, "(Error Code: …)" and the warning.
QString refusalMessage(const QString& errorCode);

// After a successful reset recovery mode stays closed this long.
constexpr double coolDownSeconds = 300.0;
// The minutes still to wait, or none. lastRecoveryDate and now in seconds
// since 1970. A reset time in the future (the clock was set back) does not
// close recovery mode: the wait would be longer than the cool-down.
std::optional<int> coolDownMinutes(std::optional<double> lastRecoveryDate, double now);

}  // namespace PasscodeReset
