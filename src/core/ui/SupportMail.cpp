/*
 * Sends support mail and sets up the rows that link to web pages, allowing for a build that lacks
 * an address. Sending ends in an error alert only when the composer reports that it is
 * unavailable. Link rows and the opening of links both test for an empty URL, so a row without an
 * address is disabled and opening it would do nothing.
 */
#include "core/ui/SupportMail.h"

#include "core/BuildSettings.h"
#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "platform/UserDefaults.h"
#include "platform/ui/TableViewCell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>

QString sendSupportMailErrorMessage(const QString& supportAddress) {
    QString message = QStringLiteral(
        "Your device does not have an email set up. Please check your email configuration and try again.");
    // Without an address the second sentence is left out, so the message never ends in a blank
    // where the address belongs.
    if (!supportAddress.isEmpty())
        message += QStringLiteral(" If the problem persists, please manually send an email to ") + supportAddress;
    return message;
}

void showSendSupportMailErrorAlert() {
    auto* alert = new AlertView(QStringLiteral("Could Not Send Email"),
                                sendSupportMailErrorMessage(BuildSettings::supportAddress()), QStringLiteral("OK"),
                                qApp);
    alert->show();
}

QString supportMailSubject(const QString& tipped, const QString& otherwise) {
    // A setting that was never stored counts as not tipped.
    return UserDefaults::standard().boolValue(QStringLiteral("hasTippedBefore")).value_or(false) ? tipped : otherwise;
}

void sendSupportMail(QObject* context, const QString& subject, const QString& body,
                     const QList<MailComposer::Attachment>& attachments) {
    writeLog(std::nullopt);
    // The callback captures nothing, so it does not rely on the calling screen still existing when
    // the outcome arrives.
    MailComposer::compose({BuildSettings::supportAddress(), subject, body, attachments}, context,
                          [](MailComposer::Outcome outcome, const QString&) {
                              if (outcome == MailComposer::Outcome::unavailable) showSendSupportMailErrorAlert();
                          });
}

// Each property is written in both cases, so a cell configured earlier for another link keeps
// nothing from it. The detail label is hidden when its text is empty, which is the case for a row
// with an address.
void configureLinkCell(TableViewCell* cell, const QString& title, const QUrl& url, const QString& toolTip) {
    cell->textLabel()->setText(title);
    const bool set = !url.isEmpty();
    cell->setEnabled(set);
    cell->setToolTip(set ? toolTip : BuildSettings::notSetText());
    cell->detailTextLabel()->setText(set ? QString() : BuildSettings::notSetText());
    cell->detailTextLabel()->setVisible(!cell->detailTextLabel()->text().isEmpty());
    cell->setAccessibilityLabels(title, set ? std::nullopt : std::optional<QString>(BuildSettings::notSetText()));
}

void openBuildLink(const QUrl& url) {
    if (!url.isEmpty()) QDesktopServices::openUrl(url);
}
