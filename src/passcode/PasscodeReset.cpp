/*
 * Turns a refusal's error code into the message shown to the user, and a reset time into the
 * minutes recovery mode stays closed. refusalMessage runs the code through resetFailureKind and
 * failureReason in turn. Nothing here keeps state, so the results depend on the arguments alone.
 */
#include "passcode/PasscodeReset.h"

#include <QHash>
#include <QStringList>

namespace PasscodeReset {

namespace {

const QString kGeneralReason = QStringLiteral(
    "Unknown or undisclosed error in verification. Your passcode unfortunately cannot be reset at this time and "
    "state.\n\n");
const QString kInsufficientInfo = QStringLiteral("Insufficient identity info available for verification.\n\n");

}  // namespace

int resetFailureKind(const QString& errorCode) {
    // The lookup is case-sensitive, and has to be: dT0 is kind 9 while dt0 is kind 10.
    static const QHash<QString, int> kinds{
        {QStringLiteral("si0"), 0},  {QStringLiteral("sP0"), 1},    {QStringLiteral("dP0"), 2},
        {QStringLiteral("dDt0"), 3}, {QStringLiteral("dE0"), 4},    {QStringLiteral("dEDl0"), 5},
        {QStringLiteral("dE1"), 6},  {QStringLiteral("stFull"), 7}, {QStringLiteral("sT0"), 8},
        {QStringLiteral("dT0"), 9},  {QStringLiteral("dt0"), 10},   {QStringLiteral("sV0"), 11},
        {QStringLiteral("0"), 12}};
    const QStringList parts = errorCode.split(QLatin1Char('-'));
    // "06-sT0-ERR" has three parts and its middle one gives kind 8; a bare "0" has one part and
    // ends here as 12.
    if (parts.size() != 3) return 12;
    return kinds.value(parts[1], 12);
}

QString failureReason(int kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("System settings were tampered with and prevents proper passcode reset.\n\n");
    case 1:
    case 4:
    case 6:
        return kInsufficientInfo;
    case 8:
        return QStringLiteral(
            "It is not common for you to access your diary at this time. Try again at a time you usually use the "
            "app.\n\n");
    case 9:
        return QStringLiteral(
            "You have recently accessed and created entries in your diary, meaning you could access the app in some "
            "manner. If you can indeed unlock the app e.g. by biometrics, use Recovery Mode (in Penmoor Settings) "
            "while the app is unlocked instead. If you have been using another device that syncs this diary, try "
            "resetting you passcode here before you next use the app there.\n\n");
    // Kinds without a text of their own, such as 2, 7 and 12, share the general reason, as does a
    // number outside the range.
    default:
        return kGeneralReason;
    }
}

QString refusalMessage(const QString& errorCode) {
    return failureReason(resetFailureKind(errorCode)) + QStringLiteral("(Error Code: ") + errorCode +
           QStringLiteral(")") +
           QStringLiteral("\n\nWhatever you do to get your password, do NOT attempt to delete or reinstall the app as "
                          "doing so will NOT remove the password, and could even cause you to lose data in the "
                          "process.");
}

std::optional<int> coolDownMinutes(std::optional<double> lastRecoveryDate, double now) {
    if (!lastRecoveryDate) return std::nullopt;
    const double elapsed = now - *lastRecoveryDate;
    // An elapsed time of exactly 300 s still counts as closed.
    if (elapsed < 0 || elapsed > coolDownSeconds) return std::nullopt;
    // Adding 1 before the cut to a whole number rounds a part minute up and keeps the result from
    // being 0: with 290 s left, 4.83 + 1 gives 5, and with 0 s left it gives 1.
    return static_cast<int>((coolDownSeconds - elapsed) / 60.0 + 1.0);
}

}  // namespace PasscodeReset
