#include "shell/ui/SettingsSaveNotice.h"

#include "core/Log.h"
#include "platform/GlobalQueue.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "shell/ui/VCManager.h"

#include <QApplication>
#include <QTimer>

#include <atomic>

namespace SettingsSaveNotice {

namespace {
// The failures the store reported and the ones already told; a screen that
// told of one itself counts it as told.
std::atomic<int> reported{0};
std::atomic<int> told{0};
constexpr int kScreenWaitMs = 200;
}  // namespace

QString text(const QString& reason) {
    QString sentence = reason.trimmed();
    if (sentence.endsWith(QLatin1Char('.'))) sentence.chop(1);
    return QStringLiteral("Penmoor could not save its settings: ") + sentence + QLatin1Char('.');
}

void markTold() { told.store(reported.load() + 1); }

namespace {

// Main thread. A failure early in the start comes before any screen: it
// waits for the first one.
void tell(int number, const QString& reason) {
    if (told.load() >= number) return;
    ViewController* over = VCManager::topViewController(false);
    if (!over) {
        QTimer::singleShot(kScreenWaitMs, qApp, [number, reason] { tell(number, reason); });
        return;
    }
    told.store(number);
    auto* alert = new AlertController(QStringLiteral("Settings Not Saved"), text(reason));
    alert->setObjectName(QStringLiteral("settingsNotSavedAlert"));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    over->present(alert, true);
}

}  // namespace

void install() {
    // A failure before this (the start's first writes) is handed over at once.
    UserDefaults::setWriteFailureHandler([](const QString& path, const QString& reason) {
        print(QStringLiteral("The settings cannot be written to ") + path + QStringLiteral(": ") + reason);
        const int number = ++reported;
        GlobalQueue::mainAsync([number, reason] { tell(number, reason); });
    });
}

}  // namespace SettingsSaveNotice
