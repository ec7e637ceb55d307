#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// Hands a mail with attachments to the user's mail program. Linux has no
// system mail composer, so the desktop's own tools stand in for one:
//   1. the attachments are copied, under their mail names, into a new folder
//      "report-yyyyMMdd-HHmmss" of the private temporary folder;
//   2. "xdg-email" on PATH gets the mail as arguments (no shell); it has the
//      mail once it exits with 0; while it runs (a mail program it keeps
//      open) nothing is said, and an exit with a failure, however late,
//      goes on to the next step;
//   3. else, when the desktop names a handler for mailto: links (asked for at
//      most 1.5 s), a mailto:
//      URL opens it, the body asking for the files by name, and the folder
//      of copies is shown in the file manager;
//   4. else the caller is told that no mail could be prepared (the folder of
//      copies is shown all the same, so the files can be sent by hand).
// Nothing here waits on a process: every step answers on the main thread.
class MailComposer {
public:
    struct Attachment {
        QString path;  // the file to send
        QString name;  // its name in the mail
    };
    struct Message {
        QString recipient;  // empty: the user fills it in
        QString subject;
        QString body;
        QList<Attachment> attachments;
    };
    enum class Outcome {
        handedOver,    // xdg-email has the mail
        mailtoOpened,  // the mail program opened without attachments; the files are shown
        unavailable,   // no mail program; the files are shown
    };

    // What the mailto: body gains, since a mailto: link carries no files.
    static const QString attachByHandText;
    MailComposer() = delete;

    // Starts sending; done comes once on the main thread while context lives,
    // with the folder that holds the copies. Main thread.
    static void compose(const Message& message, QObject* context,
                        std::function<void(Outcome outcome, const QString& folder)> done);

    // The mailto: URL of the message: every part percent-encoded.
    static QString mailtoURL(const Message& message, const QString& body);
    // Shows the files in the file manager (FileManager1.ShowItems on the
    // session bus), else opens their folder.
    static void revealFiles(const QStringList& paths, const QString& folder);
    // Tests: the bus name of the file manager asked to show the files;
    // none: "org.freedesktop.FileManager1".
    static void setFileManagerServiceForTesting(std::optional<QString> service);
};
