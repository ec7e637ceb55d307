/*
 * Decides whether a passcode reset may go ahead. verifyIdentityForPasscodeReset moves to the
 * global queue, where one evaluateResetEligibility gathers the inputs and the other judges them
 * without reading the diary or the settings itself. If the owner can be checked by the system, the
 * judgement is left to that check; otherwise the age of the last passcode change, the usual hours
 * of use and the latest entry decide. Each outcome is delivered as a RecoveryProgress on the main
 * thread.
 */
#include "passcode/Recovery.h"

#include "core/Log.h"
#include "core/TimeOfDay.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/GlobalQueue.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <map>

const QString Recovery::notUsualTimeErrorCode = QStringLiteral("06-sT0-ERR");
const QString Recovery::recentEngagementErrorCode = QStringLiteral("06-dT0-ERR");
const QString Recovery::ownerAuthenticationReason = QStringLiteral("Please authenticate to confirm recovery.");

namespace {

// In seconds: one day here, 365 days for the usage window and 8 hours for recent engagement.
constexpr double kRecentPasscodeChangeSeconds = 86400;
constexpr double kUsageWindowSeconds = 31536000;
constexpr int kMinimumCountedEntries = 24;
constexpr double kRecentEngagementSeconds = 28800;

void logIdentityStep(const QString& message) { writeLog(message, false, true); }

}  // namespace

Recovery::Eligibility Recovery::evaluateResetEligibility(const EligibilityInput& input) {
    // Passed here means only that the heuristic does not object: the second value tells the caller
    // that the owner still has to authenticate.
    if (input.ownerCheckEvaluable) return {true, true, std::nullopt};
    const Date now = input.now;
    logIdentityStep(QStringLiteral("Attempt identity verification: ") + now.stringValue());

    // With no change ever stored the time is 0, the difference is decades and this shortcut does
    // not apply.
    if (now.timeIntervalSince1970() - input.lastModifiedPassword < kRecentPasscodeChangeSeconds) {
        logIdentityStep(QStringLiteral("Success, changed password recently"));
        return {true, false, std::nullopt};
    }

    // Usage profile: the hours of the entries within a year of the latest one.
    QList<Date> dated;
    for (const std::optional<Date>& date : input.entryDates)
        if (date) dated << *date;
    // The year is counted back from the latest entry, not from now, so a diary left alone for long
    // still gives a profile. Now serves only when no entry has a date.
    Date reference = now;
    if (!dated.isEmpty()) {
        reference = dated.first();
        for (const Date& date : dated)
            if (date > reference) reference = date;
    }
    std::map<int, int> countByHour;
    int total = 0;
    for (const Date& date : dated) {
        const double distance = date.timeIntervalSince1970() - reference.timeIntervalSince1970();
        if (std::abs(distance) >= kUsageWindowSeconds) continue;
        ++countByHour[int(TimeOfDay(date).hour)];
        ++total;
    }
    // The average number of entries per hour of the day, rounded down. With 100 entries it is 4,
    // so an hour with 4 entries is usual and one with 3 is not.
    const int threshold = total / 24;

    // Too few entries do not refuse the reset; the hour is simply not judged. From 24 entries on
    // the threshold is at least 1.
    if (total < kMinimumCountedEntries) {
        logIdentityStep(QStringLiteral("No or too little data detected."));
    } else {
        const auto found = countByHour.find(input.hour);
        // An hour without entries has no place in the map and so is not usual.
        const bool usualHour = found != countByHour.end() && found->second >= threshold;
        if (usualHour) {
            logIdentityStep(QStringLiteral("Seems to correlate with usual timings."));
        } else {
            logIdentityStep(QStringLiteral("Does not seem to correlate with usual timings."));
            // Refuses only while the app is locked; when it is open, an unusual hour is just
            // logged.
            if (input.locked) return {false, false, notUsualTimeErrorCode};
        }
    }

    // Recent engagement, over the latest entry as the entry store picks it:
    // an undated entry counts as the latest, and then tells nothing.
    const bool anyUndated = dated.size() != input.entryDates.size();
    if (!dated.isEmpty() && !anyUndated) {
        Date latest = dated.first();
        for (const Date& date : dated)
            if (date > latest) latest = date;
        // An entry exactly 8 hours old still counts as recent, and so does one dated in the
        // future, whose age is negative.
        if (now.timeIntervalSince1970() - latest.timeIntervalSince1970() > kRecentEngagementSeconds) {
            logIdentityStep(QStringLiteral("Last engagement older than 8hr ago"));
        } else if (input.locked) {
            logIdentityStep(QStringLiteral("Failed, too near to recent engagement."));
            return {false, false, recentEngagementErrorCode};
        } else {
            logIdentityStep(QStringLiteral("Near to recent engagement, but app is unlocked. Supposing to be alright."));
        }
    }

    logIdentityStep(QStringLiteral("Success, identity verifiation passed."));
    return {true, false, std::nullopt};
}

Recovery::Eligibility Recovery::evaluateResetEligibility(bool ownerCheckEvaluable) {
    EligibilityInput input;
    input.ownerCheckEvaluable = ownerCheckEvaluable;
    // Returns before the diary and the settings are read, as the answer does not depend on them.
    if (ownerCheckEvaluable) return evaluateResetEligibility(input);
    input.now = now();
    // Taken from the stored time rather than a second reading of the clock, so the hour and the
    // time agree.
    input.hour = int(TimeOfDay(input.now).hour);
    input.lastModifiedPassword =
        UserDefaults::standard().doubleValue(QStringLiteral("lastModifiedPassword")).value_or(0);
    for (const EntryV3::Ptr& entry : retrieveAllEntries()) input.entryDates << entry->_date();
    input.locked = appLocked();
    return evaluateResetEligibility(input);
}

void Recovery::verifyIdentityForPasscodeReset(bool ownerCheckEvaluable,
                                              std::function<void(RecoveryProgress)> completion) {
    // Every way out below goes through this wrapper, which brings the result to the main thread
    // and allows for an empty completion.
    auto complete = [completion](RecoveryProgress result) {
        GlobalQueue::mainAsync([completion, result] {
            if (completion) completion(result);
        });
    };
    GlobalQueue::async(QualityOfService::userInitiated, [ownerCheckEvaluable, complete] {
        const Eligibility eligibility = evaluateResetEligibility(ownerCheckEvaluable);
        if (!eligibility.passed) {
            // The fallback "0" has no three parts, so PasscodeReset would give it the general
            // reason.
            complete(RecoveryProgress::disallowedByAI(eligibility.errorCode.value_or(QStringLiteral("0"))));
            return;
        }
        if (!eligibility.deviceOwnerAuthenticationRequired) {
            complete(RecoveryProgress::success());
            return;
        }
        // A system that can no longer check the password refuses here, never
        // lets the reset through unchecked.
        DeviceOwnerAuthentication::evaluate(ownerAuthenticationReason, [complete](bool success, std::optional<QString>) {
            // A failed owner check is reported as incorrect, without an error code, unlike a
            // refusal by the heuristic.
            complete(success ? RecoveryProgress::success() : RecoveryProgress::incorrect());
        });
    });
}
