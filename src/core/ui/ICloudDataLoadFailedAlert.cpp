#include "core/ui/ICloudDataLoadFailedAlert.h"

#include "core/Date.h"
#include "core/Functions.h"
#include "core/Log.h"

#include <QMessageBox>
#include <QPushButton>

const QString ICloudDataLoadFailedAlert::firstTitle = QStringLiteral("ERROR: iCloud Diary Data Load Failed");
const QString ICloudDataLoadFailedAlert::firstMessage = QStringLiteral(
    "Penmoor has lost access to your iCloud account, and might not be able to load your diary data.\n\n\n"
    "To fix this, you must do and verify the following:\n\n"
    "- Restart your device.\n\n"
    "- Sign in to iCloud in System Settings.\n\n"
    "- In System Settings, [Your Name], iCloud, iCloud Drive is on.\n\n"
    "- In System Settings, [Your Name], iCloud, under apps using iCloud, Diary is on.\n\n\n"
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

bool Functions::presentICloudDataLoadFailedAlert(QWidget* over, std::function<void()> completion) {
    if (!shouldWarnICloudDataLoadFailure()) return false;
    auto* alert = new ICloudDataLoadFailedAlert(over, std::move(completion));
    alert->present();
    return true;
}

ICloudDataLoadFailedAlert::ICloudDataLoadFailedAlert(QWidget* over, std::function<void()> completion, Clock clock)
    : QObject(over), m_over(over), m_completion(std::move(completion)), m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return Date::now().timeIntervalSince1970(); };
}

void ICloudDataLoadFailedAlert::present() {
    m_credit = 0;
    m_shownAt = m_clock();
    showFirst(QStringLiteral("iCloud Drive Access Denied Error Alert presented."));
}

QMessageBox* ICloudDataLoadFailedAlert::makeAlert(const QString& title, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, m_over);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(m_over ? Qt::WindowModal : Qt::ApplicationModal);
    m_alert = box;
    return box;
}

void ICloudDataLoadFailedAlert::showFirst(const QString& shownLog) {
    QMessageBox* box = makeAlert(firstTitle, firstMessage);
    QPushButton* ok = box->addButton(acknowledgeButton, QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // Closing the window counts as the acknowledgement, as Escape does.
    connect(box, &QDialog::finished, this, [this] { firstAnswered(); });
    box->open();
    print(shownLog);
}

void ICloudDataLoadFailedAlert::firstAnswered() {
    const double elapsed = m_clock() - m_shownAt;
    if (elapsed >= readingTime - m_credit) {
        print(QStringLiteral("User dismissed iCloud Drive Access Denied Error Alert in more than 8 seconds."));
        finish();
        return;
    }
    showSecond();
}

void ICloudDataLoadFailedAlert::showSecond() {
    QMessageBox* box = makeAlert(secondTitle, secondMessage);
    m_reread = box->addButton(rereadButton, QMessageBox::AcceptRole);
    m_ignore = box->addButton(ignoreButton, QMessageBox::DestructiveRole);
    m_confirm = box->addButton(confirmButton, QMessageBox::DestructiveRole);
    box->setDefaultButton(static_cast<QPushButton*>(m_reread));
    connect(box, &QDialog::finished, this, [this, box] { secondAnswered(box->clickedButton()); });
    print(QStringLiteral("User attempted to ignore alert. Less than 8s used to read message."));
    box->open();
    print(QStringLiteral("Confirming with user if ignoring of alert is intended."));
}

void ICloudDataLoadFailedAlert::secondAnswered(QAbstractButton* button) {
    if (button == m_reread) {
        m_credit = rereadCredit;
        m_shownAt = m_clock();
        showFirst(QStringLiteral("User requested representation of alert."));
    } else if (button == m_ignore) {
        print(QStringLiteral("User confirmed ignoring of iCloud Drive Access Denied Error Alert."));
        finish();
    } else if (button == m_confirm) {
        print(QStringLiteral("User claims they read the iCloud Drive Access Denied Error Alert."));
        finish();
    }
}

void ICloudDataLoadFailedAlert::finish() {
    m_alert = nullptr;
    std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    deleteLater();
    if (completion) completion();
}
