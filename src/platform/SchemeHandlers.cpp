/*
 * Runs xdg-mime to learn whether a scheme has a default program. hasHandler blocks and remembers
 * its answer, while askHandler starts a new process each time and reports through a callback. Both
 * judge the result with namesHandler.
 */
#include "platform/SchemeHandlers.h"

#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace SchemeHandlers {

namespace {

QStringList queryArguments(const QString& scheme) {
    return {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme};
}

bool namesHandler(QProcess& process) {
    // A clean exit that printed nothing also means no program.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           !process.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

bool hasHandler(const QString& scheme) {
    static QHash<QString, bool> answers;
    if (const auto it = answers.constFind(scheme); it != answers.constEnd()) return *it;
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), queryArguments(scheme));
    bool found = false;
    if (process.waitForFinished(1000)) found = namesHandler(process);
    else process.kill();
    // A query that timed out or could not start is remembered as false too.
    answers.insert(scheme, found);
    return found;
}

void askHandler(const QString& scheme, QObject* context, std::function<void(bool found)> answer, int limitMs) {
    auto* process = new QProcess;
    QPointer<QObject> receiver(context);
    // Shared by the copies of finish, so that only the first of the exit, a failed start or the
    // time limit answers.
    auto answered = std::make_shared<bool>(false);
    auto finish = [process, receiver, answer, answered](bool found) {
        if (*answered) return;
        *answered = true;
        process->deleteLater();
        if (receiver) answer(found);
    };
    QObject::connect(process, &QProcess::finished, process, [process, finish] { finish(namesHandler(*process)); });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // A process that never started sends no finished signal; a crash does.
        if (error == QProcess::FailedToStart) finish(false);
    });
    process->start(QStringLiteral("xdg-mime"), queryArguments(scheme));
    if (limitMs >= 0) {
        QTimer::singleShot(limitMs, process, [process, finish] {
            // Answered before the kill, so the finished signal that follows changes nothing.
            // deleteLater leaves process valid for the next line.
            finish(false);
            process->kill();
        });
    }
}

}  // namespace SchemeHandlers
