#pragma once

#include "core/Date.h"
#include "entrystore/EntryV3.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ViewController;

// The troubleshooting routines behind recovery mode (static members only):
// the journal-by-journal data load, the list of all entries, the diagnostics
// run, and the identity check before a passcode reset. Screens are out of
// reach of this library: the lock state and the accessibility states come
// through hooks the program installs at start-up.
class Recovery {
public:
    Recovery() = delete;

    // Presents recovery mode full screen over the screen. Defined by the
    // screen library (passcode/ui), which only the program and its tests link.
    static void presentRecoveryView(ViewController* over);

    // ---- Hooks and seams.
    struct Hooks {
        std::function<bool()> appLocked;            // none: locked
        std::function<bool()> screenReaderRunning;  // none: false
        std::function<bool()> reduceMotionEnabled;  // none: false
    };
    static void installHooks(Hooks hooks);
    static bool appLocked();
    static bool screenReaderRunning();
    static bool reduceMotionEnabled();
    // The clock of every check here; none: the system clock.
    static void setClockForTesting(std::function<Date()> now);
    static Date now();

    // ---- The identity check before a passcode reset.
    struct RecoveryProgress {
        enum class Kind { disallowedByAI, success, incorrect };
        Kind kind = Kind::incorrect;
        QString errorCode;  // disallowedByAI only

        static RecoveryProgress disallowedByAI(const QString& code) { return {Kind::disallowedByAI, code}; }
        static RecoveryProgress success() { return {Kind::success, {}}; }
        static RecoveryProgress incorrect() { return {Kind::incorrect, {}}; }
        bool operator==(const RecoveryProgress&) const = default;
    };

    struct Eligibility {
        bool passed = false;
        bool deviceOwnerAuthenticationRequired = false;
        std::optional<QString> errorCode;  // present only when not passed
        bool operator==(const Eligibility&) const = default;
    };

    // Everything the heuristic looks at, read beforehand.
    struct EligibilityInput {
        bool ownerCheckEvaluable = false;
        Date now;
        int hour = 0;                       // the hour of now on the user's clock
        double lastModifiedPassword = 0;    // seconds since 1970; 0 when never stored
        QList<std::optional<Date>> entryDates;  // in list order; none for an undated entry
        bool locked = true;
    };

    static const QString notUsualTimeErrorCode;      // "06-sT0-ERR"
    static const QString recentEngagementErrorCode;  // "06-dT0-ERR"
    static const QString ownerAuthenticationReason;  // "Please authenticate to confirm recovery."

    // The heuristic over its inputs, with its log lines. Any thread.
    static Eligibility evaluateResetEligibility(const EligibilityInput& input);
    // The same over the diary as it is now (the entries of retrieveAllEntries(),
    // "lastModifiedPassword", the lock hook, the clock). Not on the main thread.
    static Eligibility evaluateResetEligibility(bool ownerCheckEvaluable);

    // Runs the check off the main thread; the completion comes once, on the
    // main thread. ownerCheckEvaluable is the answer the reset flow got when
    // it started (askOwnerCheckEvaluable): asking again here could let a
    // policy that went away in between pass without any check.
    static void verifyIdentityForPasscodeReset(bool ownerCheckEvaluable,
                                               std::function<void(RecoveryProgress)> completion);

    // Whether the account password can be checked, asked off the main thread;
    // the answer comes on the main thread.
    static void askOwnerCheckEvaluable(std::function<void(bool evaluable)> answer);

    // The reset flow up to the check: asks whether the owner can be checked
    // and, when not, loads every journal first (the heuristic needs the
    // dates), reporting "Please wait...\n\nLoading <tag>... <percent>%" where
    // the tag stands for the journal's name. ready comes on the main thread
    // with the answer to pass to verifyIdentityForPasscodeReset.
    static void prepareIdentityCheck(std::function<void(const QString& message)> progressMessage,
                                     std::function<void(bool ownerCheckEvaluable)> ready);
    // "Please wait...\n\nLoading " + the journal's tag + "... " + percent + "%".
    static QString loadingMessage(const QString& journal, int complete, int total);
    // The first six hex digits of the SHA-256 of the name: a journal's name
    // in texts a stranger may read.
    static QString nameTag(const QString& name);

    // ---- Scans.
    // The entries of every journal of the current storage root, journal by
    // journal; a journal that cannot be listed gives none. Not on the main thread.
    static QList<EntryV3::Ptr> retrieveAllEntries();
    // Loads the data of every entry, one journal after another. Listing and
    // loading run off the main thread; progress (complete, total, journal)
    // and the completion (exactly once) come on the main thread.
    using JournalProgress = std::function<void(int complete, int total, const QString& journal)>;
    static void queryGroups(QStringList journals, JournalProgress progressUpdateBlock,
                            std::function<void()> completionBlock);

    // ---- Diagnostics.
    struct DiagnosticTexts {
        static const QString oldDataFailed, oldDataConverted, cloudAccountOff, cloudSettingOff, otherLocation,
            notDownloaded, datesCorrupted, nothingFound;
    };
    // Looks for the usual causes of a diary that seems empty or wrong and
    // re-saves entries kept in an outdated form. The text for the user comes
    // once, on the main thread.
    static void runDiagnostics(std::function<void(const QString& message)> completion);
    // The same without the short pause before the scan starts.
    static void runStorageDiagnosis(std::function<void(const QString& message)> completion);
    // The longest run of entries dated within 30 minutes of the run's first,
    // over the available entries in list order.
    static int longestCloseDateRun(const QList<std::optional<Date>>& availableDates);
    static constexpr int dateCorruptionRunLength = 20;
};
