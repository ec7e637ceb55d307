/*
 * Tells a crash from a normal end by a mark that outlives the process. performLaunchChecks reads
 * "applicationIsActive" as the previous run left it, records the finding in the defaults store,
 * writes the banner and only then sets the mark for this run. The mark has to be read before it is
 * set again, or every start would look like one after a crash. crashPromptPending looks only at
 * whether "crashString" exists, so the presence of the key, not its text, carries the answer.
 */
#include "shell/LaunchChecks.h"

#include "core/HardwareModel.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"

#include <QSysInfo>

namespace {

const QString kUnknownVersion = QStringLiteral("?.?.?");

QString orUnknown(const QString& text) { return text.isEmpty() ? kUnknownVersion : text; }

}  // namespace

QString launchBanner(const QString& version, const QString& build, const QString& hardwareModel) {
    QString banner = QStringLiteral("APP LAUNCH ") + orUnknown(version) + QStringLiteral(" (") + orUnknown(build) +
                     QStringLiteral(") COMPLETE, RUNNING ON '") + hardwareModel + QStringLiteral("' - ") +
                     QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion() +
                     QStringLiteral(" (Qt ") + QString::fromLatin1(qVersion()) + QLatin1Char(')');
    // A model or system name with a line break would split the banner.
    banner.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return banner;
}

QString applicationBuildNumber() {
#ifdef PENMOOR_BUILD
    return orUnknown(QStringLiteral(PENMOOR_BUILD));
#else
    return kUnknownVersion;
#endif
}

bool crashPromptPending() { return UserDefaults::standard().contains(QStringLiteral("crashString")); }

void performLaunchChecks(const QString& version, const QString& build) {
    UserDefaults& defaults = UserDefaults::standard();
    // A store without the key, as at a first start, counts as a run that ended normally.
    const bool previousRunActive = defaults.boolValue(QStringLiteral("applicationIsActive")).value_or(false);
    if (!previousRunActive) {
        defaults.set(QStringLiteral("safe_mode_failed"), false);
        // A safe-mode run that ended normally leaves its mark behind; kept, a
        // later crash of a normal run would be taken for a safe-mode crash.
        defaults.remove(QStringLiteral("safe_mode_enabled"));
    } else {
        QString warning;
        // The safe-mode mark is taken away as it is read and turned into "safe_mode_failed", so it
        // speaks for one run only.
        if (defaults.boolValue(QStringLiteral("safe_mode_enabled")).value_or(false)) {
            defaults.remove(QStringLiteral("safe_mode_enabled"));
            defaults.set(QStringLiteral("safe_mode_failed"), true);
            warning = QStringLiteral("WARNING: CRASH MAY BE DETECTED (SAFE MODE), log above is complete.");
        } else {
            warning = QStringLiteral("WARNING: CRASH MAY BE DETECTED, log above may be incomplete.");
        }
        writeLog(warning, true, false);
        // A crash that stored no message still needs the key, since crashPromptPending tests for
        // its presence; a message already there is kept.
        if (!defaults.stringValue(QStringLiteral("crashString")))
            defaults.set(QStringLiteral("crashString"), QString());
        print(QStringLiteral("Last crash detected: ") +
              defaults.stringValue(QStringLiteral("crashString")).value_or(QStringLiteral("<unknown>")));
    }
    print(QStringLiteral("----------"));
    writeLog(launchBanner(version, build, hardwareModelIdentifier()), true, true);
    defaults.set(QStringLiteral("applicationIsActive"), true);
    // Without the mark on disk a crash of this run goes unnoticed at the next start.
    if (!defaults.synchronize())
        writeLog(QStringLiteral("The crash flag cannot be written, so a crash of this run will not be detected: ") +
                     defaults.lastWriteError(),
                 true, true);
}
