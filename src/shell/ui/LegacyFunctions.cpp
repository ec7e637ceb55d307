/*
 * Finds, repairs and removes a passcode string kept in the user defaults under one key. The three
 * methods share nothing but that stored value: the repair rewrites it in place, one reader leaves
 * it there, and the other deletes it as it reads. Trimming applies to what the readers return, not
 * to what is stored.
 */
#include "shell/ui/LegacyFunctions.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "platform/UserDefaults.h"
#include "shell/PasscodeHash.h"

#include <QCoreApplication>
#include <QThread>

namespace {
const QString kAppPassword = QStringLiteral("AppPassword");
}

void LegacyFunctions::repairLegacyPasscode() {
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<QString> passcode = defaults.stringValue(kAppPassword);
    // An absent, empty or fully numeric value brings neither the alert nor the write.
    if (!passcode || passcode->isEmpty() || readsCompletelyAsNumber(*passcode)) return;
    // The passcode lookup also runs on workers; screens are made on the main thread.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            auto* alert = new AlertView(QStringLiteral("Error:\nPasscode contains non-numerical characters"),
                                        QStringLiteral("Your passcode has been corrupted with non-numerical characters "
                                                       "for some unknown reason. Those characters are removed."),
                                        QStringLiteral("OK"));
            alert->show();
            // The alert stays on screen once shown; its builder is not needed after that.
            alert->deleteLater();
        },
        QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    // Does not wait for a queued alert, so on a worker the value may be rewritten before the alert
    // appears.
    defaults.set(kAppPassword, decimalDigitsOnly(*passcode));
    defaults.synchronize();
}

std::optional<QString> LegacyFunctions::legacyPasscode() {
    const std::optional<QString> passcode = UserDefaults::standard().stringValue(kAppPassword);
    if (!passcode) return std::nullopt;
    return passcode->trimmed();
}

std::optional<QString> LegacyFunctions::takeLegacyPasscode() {
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<QString> passcode = defaults.stringValue(kAppPassword);
    if (!passcode) return std::nullopt;
    // Removed before the empty check, so an empty value leaves the defaults too, although the
    // caller gets none for it.
    defaults.remove(kAppPassword);
    print(QStringLiteral("Bad password found, dropped from bad database."));
    if (passcode->isEmpty()) {
        print(QStringLiteral("No password."));
        return std::nullopt;
    }
    return passcode->trimmed();
}
