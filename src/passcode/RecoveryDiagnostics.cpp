/*
 * Looks for reasons why a diary seems empty or wrong and builds one text of advice from what it
 * finds. runDiagnostics only adds a pause before runStorageDiagnosis, which lists the entries,
 * tries to convert old data and checks the storage settings on the global queue. It then has all
 * entries loaded, and finishDiagnosticsRun checks their dates, applies the representation fixes
 * and closes the text. The findings travel through these steps as one value, copied from step to
 * step, and the completion gets the text on the main thread.
 */
#include "passcode/Recovery.h"

#include "core/DeviceNetwork.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/LegacyDataConversion.h"
#include "platform/FolderCloudDrive.h"
#include "platform/GlobalQueue.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

const QString Recovery::DiagnosticTexts::oldDataFailed =
    QStringLiteral("Data found from old version of the app, but FAILED to recover!\n\n");
const QString Recovery::DiagnosticTexts::oldDataConverted =
    QStringLiteral("Data found from old version of the app and is recovered!\n\n");
const QString Recovery::DiagnosticTexts::cloudAccountOff = QStringLiteral(
    "Cloud Storage is not set up. If you kept your diary in a synced folder before, it may still be there.\n\n"
    " - Choose that folder again in 'Edit' > 'Settings...' > 'Storage Location & Usage'.\n\n"
    " - Make sure your sync client is running.");
const QString Recovery::DiagnosticTexts::cloudSettingOff = QStringLiteral(
    "You may have stored your data in Cloud Storage instead of Local Storage.\n\n"
    " - Try going to 'Edit' > 'Settings...' > 'Storage Location & Usage' and choosing 'Cloud Storage' instead.\n\n");
const QString Recovery::DiagnosticTexts::otherLocation = QStringLiteral(
    "You have data in storage locations other than what is currently used.\n\n"
    " - Choose the same storage location you used previously in settings.\n\n"
    " - If you want to use the current location, please migrate your data.\n\n");
const QString Recovery::DiagnosticTexts::notDownloaded = QStringLiteral(
    "Your data may be in Cloud Storage and not downloaded yet.\n\n"
    " - Make sure your sync client is running and has finished syncing.\n\n");
const QString Recovery::DiagnosticTexts::datesCorrupted = QStringLiteral(
    "Possible Date Corruption Detected"
    " - Dates of entries restored from a backup, a cloud copy or another device may have been damaged. If you "
    "exported the journal as a ZIP archive before, you can import it.\n\n");
const QString Recovery::DiagnosticTexts::nothingFound = QStringLiteral(
    "Diagnostics couldn't find any data loss. You can try 'View' > 'Refresh Journal' (Ctrl+R) in the Timeline "
    "to reload data.\n\nIf you deleted any diary data yourself, don't expect this recovery tool to work. "
    "If you need help, choose 'Report a Problem...'.");

namespace {

constexpr int kDiagnosticsStartDelayMs = 500;
// Thirty minutes, compared strictly: dates exactly this far apart are not close.
constexpr double kCloseDateSeconds = 1800;

void logDiagnosticsStep(const QString& message) { writeLog(message, false, true); }

// What a run has found so far. The old-data finding stays in front; the
// storage findings replace one another behind it; the date finding follows.
struct DiagnosticsFindings {
    // Has to be set with every finding, as it alone decides whether the "nothing found" text is
    // added at the end.
    bool issueFound = false;
    QString oldData;
    QString storage;
    QString dates;
    QString text() const { return oldData + storage + dates; }
};

// Steps after the load: the date check, the representation fixes (which save
// entries, so never on the main thread) and the closing text.
QString finishDiagnosticsRun(const QList<EntryV3::Ptr>& entries, DiagnosticsFindings findings) {
    // Entries that are not available are left out, so they neither add to a run of close dates nor
    // break one.
    QList<std::optional<Date>> availableDates;
    for (const EntryV3::Ptr& entry : entries)
        if (entry->available()) availableDates << entry->_date();
    // Twenty available entries in a row within half an hour of the first count as a sign of
    // damaged dates. The fixes, which save entries, are run only when there is no such sign.
    if (Recovery::longestCloseDateRun(availableDates) >= Recovery::dateCorruptionRunLength) {
        logDiagnosticsStep(QStringLiteral("Date corruption might have happened :("));
        findings.dates = Recovery::DiagnosticTexts::datesCorrupted;
        findings.issueFound = true;
    } else {
        logDiagnosticsStep(QStringLiteral("Running automatic entry repr fixes..."));
        fixEntryRepresentations(entries, false);
        logDiagnosticsStep(QStringLiteral("Done automatic entry repr fixes."));
    }
    // Without an issue this is empty, since each finding also sets the flag; the closing text then
    // stands alone.
    QString message = findings.text();
    if (!findings.issueFound) {
        logDiagnosticsStep(QStringLiteral("No issues detected."));
        message += Recovery::DiagnosticTexts::nothingFound;
    }
    logDiagnosticsStep(QStringLiteral(".. DIAGNOSTICS COMPLETE .."));
    return message;
}

}  // namespace

// Goes through the list once and compares each date with the first date of its run, not with the
// one before. Minutes 0, 20 and 40 therefore give 2: 40 is too far from 0 and opens a new run,
// although it is only 20 from its neighbour. The order of the list matters, and the dates are not
// sorted here.
int Recovery::longestCloseDateRun(const QList<std::optional<Date>>& availableDates) {
    std::optional<double> reference;
    int run = 0;
    int longest = 0;
    for (const std::optional<Date>& date : availableDates) {
        // An undated entry is passed over: it does not count, but the run goes on behind it.
        if (!date) continue;
        const double seconds = date->timeIntervalSince1970();
        // The distance counts in both directions, so newest-first and oldest-first lists work
        // alike.
        if (reference && std::abs(seconds - *reference) < kCloseDateSeconds) {
            ++run;
        } else {
            // The very first date also comes here, as there is no reference yet.
            reference = seconds;
            run = 1;
        }
        // Updated at every date, so a run that lasts to the end of the list is counted too.
        longest = std::max(longest, run);
    }
    return longest;
}

void Recovery::runDiagnostics(std::function<void(const QString&)> completion) {
    logDiagnosticsStep(QStringLiteral(".. DIAGNOSTICS STARTING .."));
    // The application object is the timer's context: the callback runs in that object's thread and
    // is dropped if the object is gone before the pause ends.
    QTimer::singleShot(kDiagnosticsStartDelayMs, QCoreApplication::instance(),
                       [completion = std::move(completion)] { runStorageDiagnosis(completion); });
}

void Recovery::runStorageDiagnosis(std::function<void(const QString&)> completion) {
    GlobalQueue::async(QualityOfService::userInitiated, [completion = std::move(completion)] {
        const QList<EntryV3::Ptr> entries = retrieveAllEntries();
        DiagnosticsFindings findings;

        // Conversion has three outcomes: true adds the success text, an exception adds the failure
        // text, and false leaves the findings as they are. Catching the exception here lets the
        // storage checks below still run.
        try {
            if (convertLegacyData()) {
                findings.issueFound = true;
                logDiagnosticsStep(QStringLiteral("Recovered data from old app version"));
                findings.oldData += DiagnosticTexts::oldDataConverted;
            }
        } catch (const std::exception& error) {
            findings.issueFound = true;
            logDiagnosticsStep(QStringLiteral("Failed to recover data from old app version: ") +
                               QString::fromUtf8(error.what()));
            findings.oldData += DiagnosticTexts::oldDataFailed;
        }

        // Cloud advice only for a diary that was kept in a cloud folder: a
        // diary that was always local has lost nothing there.
        const bool cloudUsedBefore =
            !UserDefaults::standard().stringValue(FolderCloudDrive::folderKey()).value_or(QString()).isEmpty();
        const bool cloudConnected = EntryV3::_cloudToken().has_value();
        // From here on the storage text is assigned, not appended, so the last check that applies
        // wins. With the cloud both disconnected and switched off in the settings, the advice
        // about the setting replaces this one.
        if (!cloudConnected && cloudUsedBefore) {
            findings.issueFound = true;
            findings.storage = DiagnosticTexts::cloudAccountOff;
            logDiagnosticsStep(QStringLiteral("Cloud Storage disconnected"));
        }
        const bool cloudWanted = SettingsV3::boolValue(SettingsV3::Key::useiCloudIfPossible);
        if (!cloudWanted && cloudUsedBefore) {
            findings.issueFound = true;
            findings.storage = DiagnosticTexts::cloudSettingOff;
            logDiagnosticsStep(QStringLiteral("Cloud Storage disabled"));
        }
        // While locked, whoever is at the keyboard learns nothing of the other location.
        if (!appLocked() && EntryV3::hasEntriesInAlternativeStorageURLs()) {
            findings.issueFound = true;
            findings.storage = DiagnosticTexts::otherLocation;
        }
        // Needs the cloud connected and wanted, so it cannot meet either of the two cloud findings
        // above; it can only replace the one about another location.
        if (cloudConnected && cloudWanted && (DeviceNetwork::isConnectedViaCellular() || entries.isEmpty())) {
            findings.issueFound = true;
            findings.storage = DiagnosticTexts::notDownloaded;
            logDiagnosticsStep(QStringLiteral("Data may not be downloaded."));
        }

        // The date check and the fixes wait for this load to finish, as they work on the entries'
        // data.
        EntryV3::queryAllData(entries, false, false, {}, [entries, findings, completion] {
            // Back to the global queue, because finishing the run saves entries and must not hold
            // up the main thread.
            GlobalQueue::async(QualityOfService::userInitiated, [entries, findings, completion] {
                const QString message = finishDiagnosticsRun(entries, findings);
                GlobalQueue::mainAsync([completion, message] {
                    if (completion) completion(message);
                });
            });
        });
    });
}
