/*
 * Warns about a failed load of the diary and holds back the completion until the user has given an
 * accepted answer. The first alert notes the time it was shown, and its answer either finishes or
 * leads to the second alert. From there the user can go back to the first one with a shorter wait,
 * or finish by ignoring or confirming. Both ways of finishing meet in one method, which logs,
 * schedules the deletion and runs the completion.
 */
#include "core/ui/ICloudDataLoadFailedAlert.h"

#include "core/Date.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "platform/ui/AlertController.h"

const QString ICloudDataLoadFailedAlert::firstTitle = QStringLiteral("ERROR: Cloud Folder Diary Data Load Failed");
const QString ICloudDataLoadFailedAlert::firstMessage = QStringLiteral(
    "Penmoor has lost access to your cloud folder, and might not be able to load your diary data.\n\n\n"
    "To fix this, you must do and verify the following:\n\n"
    "- Check that the cloud folder chosen in Settings, Storage Location & Usage, is there (its drive "
    "mounted, the folder not renamed or moved).\n\n"
    "- Check that your sync client is running and signed in.\n\n"
    "- Restart your computer if the folder still does not show.\n\n\n"
    "If you still have problems or need assistance, feel free to send me an email through the app support "
    "section. I'd be happy to help!");
const QString ICloudDataLoadFailedAlert::acknowledgeButton = QStringLiteral("OK, noted.");
const QString ICloudDataLoadFailedAlert::secondTitle = QStringLiteral("WARNING: DIARY DATA LOAD FAILED");
const QString ICloudDataLoadFailedAlert::secondMessage = QStringLiteral(
    "You seem to have not read the error message just now carefully, which is regarding loading your past "
    "diary data. This is important if you want to retrieve your data.\n\n"
    "Are you sure you read it, or want to ignore it?");
const QString ICloudDataLoadFailedAlert::rereadButton = QStringLiteral("I'll re-read carefully.");
const QString ICloudDataLoadFailedAlert::ignoreButton = QStringLiteral("I'll ignore the error.");
const QString ICloudDataLoadFailedAlert::confirmButton = QStringLiteral("I confirm I've read it.");

// False means no alert was made and the completion is dropped without being called, so the caller
// must carry on by itself. True means the completion is left to the user's answer. The new object
// has the screen as its parent and also schedules its own deletion, so the caller keeps no
// pointer.
bool Functions::presentICloudDataLoadFailedAlert(ViewController* over, std::function<void()> completion) {
    if (!shouldWarnICloudDataLoadFailure()) return false;
    auto* alert = new ICloudDataLoadFailedAlert(over, std::move(completion));
    alert->present();
    return true;
}

ICloudDataLoadFailedAlert::ICloudDataLoadFailedAlert(ViewController* over, std::function<void()> completion,
                                                     Clock clock)
    : QObject(over), m_over(over), m_completion(std::move(completion)), m_clock(std::move(clock)) {
    // An empty clock, which is the default argument, is replaced by the system time, so the other
    // methods can call it without a check.
    if (!m_clock) m_clock = [] { return Date::now().timeIntervalSince1970(); };
}

void ICloudDataLoadFailedAlert::present() {
    m_credit = 0;
    m_shownAt = m_clock();
    showFirst(QStringLiteral("iCloud Drive Access Denied Error Alert presented."));
}

void ICloudDataLoadFailedAlert::showFirst(const QString& shownLog) {
    if (!m_over) return;
    auto* alert = new AlertController(firstTitle, firstMessage);
    alert->addAction(AlertAction(acknowledgeButton, AlertAction::Style::Cancel, [this](const AlertAction&) {
        firstAnswered();
    }));
    m_over->present(alert, true, [shownLog] { print(shownLog); });
}

// The wait is the reading time less the credit. At first that is 8 - 0 = 8 seconds, so an answer
// after 6 seconds brings up the second alert. After a re-read it is 8 - 3 = 5 seconds, and the
// same 6 seconds are enough. Exactly the limit counts as read.
void ICloudDataLoadFailedAlert::firstAnswered() {
    const double elapsed = m_clock() - m_shownAt;
    if (elapsed >= readingTime - m_credit) {
        finish(QStringLiteral("User dismissed iCloud Drive Access Denied Error Alert in more than 8 seconds."));
        return;
    }
    showSecond();
}

void ICloudDataLoadFailedAlert::showSecond() {
    if (!m_over) return;
    auto* alert = new AlertController(secondTitle, secondMessage);
    alert->addAction(AlertAction(rereadButton, AlertAction::Style::Default, [this](const AlertAction&) { reread(); }));
    alert->addAction(AlertAction(ignoreButton, AlertAction::Style::Destructive, [this](const AlertAction&) {
        finish(QStringLiteral("User confirmed ignoring of iCloud Drive Access Denied Error Alert."));
    }));
    alert->addAction(AlertAction(confirmButton, AlertAction::Style::Destructive, [this](const AlertAction&) {
        finish(QStringLiteral("User claims they read the iCloud Drive Access Denied Error Alert."));
    }));
    // Only an answer closes it.
    alert->setModalInPresentation(true);
    print(QStringLiteral("User attempted to ignore alert. Less than 8s used to read message."));
    m_over->present(alert, true, [] { print(QStringLiteral("Confirming with user if ignoring of alert is intended.")); });
}

// The credit is set, not added up, so going back repeatedly never cuts the wait below 5 seconds.
// The clock restarts, so time spent on the earlier alerts does not count.
void ICloudDataLoadFailedAlert::reread() {
    m_credit = rereadCredit;
    m_shownAt = m_clock();
    showFirst(QStringLiteral("User requested representation of alert."));
}

void ICloudDataLoadFailedAlert::finish(const QString& log) {
    print(log);
    // The completion is moved to a local first, so it can still run if it destroys the screen and
    // this object with it. Nothing after the call may touch a member.
    std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    // Deletion waits for the event loop, because this runs inside a callback that still uses the
    // object.
    deleteLater();
    if (completion) completion();
}
