#pragma once

#include "platform/MailComposer.h"

#include <QString>
#include <QUrl>

class QObject;
class TableViewCell;

// The support mails of the recovery and information screens, the alert when
// no mail program can take one, and the rows that open the build's web pages.

// "Could Not Send Email", naming the support address when the build has one.
void showSendSupportMailErrorAlert();
QString sendSupportMailErrorMessage(const QString& supportAddress);

// The first subject when the user has tipped before ("hasTippedBefore"), else the second.
QString supportMailSubject(const QString& tipped, const QString& otherwise);

// Flushes the diagnostics log, then hands the mail to MailComposer with the
// build's support address; when no mail program takes it, the error alert.
void sendSupportMail(QObject* context, const QString& subject, const QString& body,
                     const QList<MailComposer::Attachment>& attachments);

// A row that opens a web page of the build: off, with "Not set in this
// build." as detail and tooltip, when the build has no address for it.
void configureLinkCell(TableViewCell* cell, const QString& title, const QUrl& url, const QString& toolTip);
// Opens the address in the browser; nothing for an empty one.
void openBuildLink(const QUrl& url);
