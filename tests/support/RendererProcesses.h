#pragma once

// The web engine's renderer processes, found as a person finds them: by their
// command line in /proc and the process that started them.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace testsupport {

// The fields of /proc/PID/stat after the name, from the state on.
inline QList<QByteArray> statFields(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    // "pid (name) state ppid …": the name may hold blanks and brackets.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0) return {};
    return line.mid(end + 2).split(' ');
}

inline pid_t parentOf(pid_t pid) {
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 1 ? pid_t(fields[1].toInt()) : 0;
}

inline std::optional<int> niceOf(pid_t pid) {
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() <= 16) return std::nullopt;
    return fields[16].toInt();
}

// The processes started, through any number of others, from `root`, whose
// command line (its words each ended by a zero byte) `matches` takes.
inline QList<pid_t> processesUnder(pid_t root, const std::function<bool(const QByteArray&)>& matches) {
    QList<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number) continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly) || !matches(commandLine.readAll())) continue;
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == root) {
                found << pid;
                break;
            }
        }
    }
    return found;
}

// The web engine's renderer processes under `root`.
inline QList<pid_t> renderersUnder(pid_t root) {
    // The engine may rewrite its command line into one line of words.
    return processesUnder(root, [](const QByteArray& line) { return line.contains("--type=renderer"); });
}

// Penmoor's renderer programs under `root`, in which those run.
inline QList<pid_t> rendererProgramsUnder(pid_t root) {
    return processesUnder(root, [](const QByteArray& line) {
        return QFileInfo(QString::fromLocal8Bit(line.left(line.indexOf('\0')))).fileName() == "penmoor-renderer";
    });
}

}  // namespace testsupport
