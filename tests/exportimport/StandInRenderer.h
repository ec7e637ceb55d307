#pragma once

// Stand-ins for Penmoor's renderer program, each in a folder of its own that
// the renderer is then looked for in: they write their process id into "pid"
// there first.

#include "support/TestEnvironment.h"
#include "webmodule/RendererProcess.h"

#include <QFile>

#include <sys/types.h>

namespace standin {

// A stand-in whose shell body is `body`; made executable unless not.
inline QString rendererRunning(const QByteArray& body, bool executable = true) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("renderer"));
    const QString program = folder + QLatin1Char('/') + RendererProcess::kFileName;
    testsupport::writeFile(program, "#!/bin/sh\necho $$ > \"${0%/*}/pid\"\n" + body);
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) permissions |= QFile::ExeOwner;
    QFile::setPermissions(program, permissions);
    RendererProcess::setBuildFolder(folder);
    return folder;
}

// A stand-in that says `said` and then waits to be ended; with nothing to
// say, it ends at once.
inline QString rendererSaying(const QByteArray& said) {
    QByteArray escaped;
    for (const char byte : said) escaped += '\\' + QByteArray::number(uchar(byte), 8).rightJustified(3, '0');
    return rendererRunning(said.isEmpty() ? QByteArray("exit 3\n") : "printf '" + escaped + "'\nexec sleep 600\n");
}

// The stand-in's process id, once it wrote it; 0 before.
inline pid_t pidIn(const QString& folder) {
    QFile file(folder + QStringLiteral("/pid"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return pid_t(file.readAll().trimmed().toLongLong());
}

// The process is gone (reaped), not only ended.
inline bool gone(pid_t pid) { return pid > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }

}  // namespace standin
