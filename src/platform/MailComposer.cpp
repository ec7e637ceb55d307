/*
 * Prepares a mail with attachments and passes it along a chain of ways to send it. compose()
 * copies the files on a background queue, returns to the main thread and tries xdg-email, which
 * falls back to the desktop's mailto: handler. One shared Sending travels through all these
 * callbacks, which keep it alive, and its finish() ends the chain. revealFiles() asks the file
 * manager over D-Bus to show the copies, and opens their folder if that fails.
 */
#include "platform/MailComposer.h"

#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/SchemeHandlers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

// The file names are fixed in this text, so it fits only attachments whose mail names are these
// two.
const QString MailComposer::attachByHandText = QStringLiteral(
    "\n\nPlease attach diagnostics.log and systemSnapshot.log from the folder Penmoor has opened.");

namespace {

// The folder is filled in even when it could not be made; paths lists only the files that were
// really copied.
struct Copies {
    QString folder;
    QStringList paths;
};

// Off the main thread: the log may be large.
Copies copyAttachments(const QList<MailComposer::Attachment>& attachments) {
    const QString base = Paths::temporaryDirectory() + QStringLiteral("/report-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString folder = base;
    // Two reports within the same second get separate folders: the plain name first, then the name
    // with "-2", then "-3".
    for (int n = 2; QFileInfo::exists(folder); ++n) folder = base + QLatin1Char('-') + QString::number(n);
    Copies copies{folder, {}};
    if (!QDir().mkpath(folder)) return copies;
    for (const MailComposer::Attachment& attachment : attachments) {
        // Only a plain file name: a name never leads out of the folder.
        const QString name = QFileInfo(attachment.name).fileName();
        if (name.isEmpty()) continue;
        const QString target = folder + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so once a name is taken in the folder, a later
        // attachment with that name is left out of paths.
        if (QFile::copy(attachment.path, target)) copies.paths << target;
    }
    return copies;
}

// The bus name that replaces the standard one in revealFiles(); no value means the standard name.
std::optional<QString>& fileManagerService() {
    static std::optional<QString> service;
    return service;
}

QString percentEncoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

struct Sending {
    MailComposer::Message message;
    QPointer<QObject> context;
    std::function<void(MailComposer::Outcome, const QString&)> done;
    Copies copies;
    bool finished = false;

    // The first outcome wins and later ones are ignored. The files are shown even if the context
    // is gone; only the call to done depends on it.
    void finish(MailComposer::Outcome outcome) {
        if (finished) return;
        finished = true;
        if (outcome != MailComposer::Outcome::handedOver) MailComposer::revealFiles(copies.paths, copies.folder);
        if (context) done(outcome, copies.folder);
    }
};

// A desktop slow to name its mail program has none worth waiting for: the
// person hears of a failed hand-over at once.
constexpr int kHandlerQueryLimitMs = 1500;

void tryMailtoHandler(std::shared_ptr<Sending> sending) {
    SchemeHandlers::askHandler(QStringLiteral("mailto"), qApp, [sending](bool found) {
        if (!found) {
            sending->finish(MailComposer::Outcome::unavailable);
            return;
        }
        const QString body = sending->message.body + MailComposer::attachByHandText;
        // A named handler may still fail to open, so the result of openUrl decides the outcome,
        // not the earlier answer.
        const bool opened = QDesktopServices::openUrl(QUrl(MailComposer::mailtoURL(sending->message, body)));
        sending->finish(opened ? MailComposer::Outcome::mailtoOpened : MailComposer::Outcome::unavailable);
    }, kHandlerQueryLimitMs);
}

void tryXdgEmail(std::shared_ptr<Sending> sending) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        tryMailtoHandler(sending);
        return;
    }
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), sending->message.subject,
                          QStringLiteral("--body"), sending->message.body};
    for (const QString& path : sending->copies.paths) arguments << QStringLiteral("--attach") << path;
    // An empty recipient adds no argument at all, rather than an empty one.
    if (!sending->message.recipient.isEmpty()) arguments << sending->message.recipient;

    // Only its end tells: a mail program it keeps open (saying nothing, as
    // on success) or a failure however late (told then, and the next way
    // tried).
    auto* process = new QProcess(qApp);
    QObject::connect(process, &QProcess::finished, process, [process, sending](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (sending->finished) return;
        // A crash or a non-zero exit code both lead to the mailto: handler.
        if (status == QProcess::NormalExit && code == 0) sending->finish(MailComposer::Outcome::handedOver);
        else tryMailtoHandler(sending);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, sending](QProcess::ProcessError error) {
        // A process that never started emits no finished signal, so the next way is tried from
        // here. Other errors, such as a crash, also emit finished and are left to the handler
        // above; acting on them here would try the handler twice.
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        if (!sending->finished) tryMailtoHandler(sending);
    });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
}

}  // namespace

void MailComposer::compose(const Message& message, QObject* context,
                           std::function<void(Outcome outcome, const QString& folder)> done) {
    auto sending = std::make_shared<Sending>();
    sending->message = message;
    sending->context = context;
    sending->done = std::move(done);
    // The main thread leaves the Sending alone until the copies are handed back, so the worker can
    // read the message without a lock.
    GlobalQueue::async(QualityOfService::userInitiated, [sending] {
        Copies copies = copyAttachments(sending->message.attachments);
        GlobalQueue::mainAsync([sending, copies = std::move(copies)] {
            sending->copies = copies;
            tryXdgEmail(sending);
        });
    });
}

QString MailComposer::mailtoURL(const Message& message, const QString& body) {
    // Encoding each part keeps its characters from being read as URL syntax: a subject "A & B"
    // becomes "A%20%26%20B", so its ampersand does not begin a new field.
    return QStringLiteral("mailto:") + percentEncoded(message.recipient) + QStringLiteral("?subject=") +
           percentEncoded(message.subject) + QStringLiteral("&body=") + percentEncoded(body);
}

void MailComposer::revealFiles(const QStringList& paths, const QString& folder) {
    // Holds its own copy of the folder, since it may run after this method has returned, when the
    // D-Bus reply arrives.
    const auto openFolder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    if (paths.isEmpty()) {
        openFolder();
        return;
    }
    QStringList uris;
    // ShowItems takes URIs rather than paths, so a space in a file name goes out as "%20".
    for (const QString& path : paths) uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        fileManagerService().value_or(QStringLiteral("org.freedesktop.FileManager1")),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // The call is asynchronous, so a slow file manager does not hold up the caller. A missing
    // service or a refused call comes back as an error reply, and the folder is opened then.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, openFolder] {
                         watcher->deleteLater();
                         if (watcher->isError()) openFolder();
                     });
}

void MailComposer::setFileManagerServiceForTesting(std::optional<QString> service) {
    fileManagerService() = std::move(service);
}
