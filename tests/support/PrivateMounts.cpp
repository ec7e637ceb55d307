#include "support/PrivateMounts.h"

#include <QFileInfo>

#include <unistd.h>

namespace testsupport {

namespace {
const char* const kPrivateMountsMarker = "PENMOOR_PRIVATE_MOUNTS";
}

bool inPrivateMounts() { return qEnvironmentVariableIsSet(kPrivateMountsMarker); }

PrivateMountsRun runInPrivateMounts(const QString& gtestFilter, int timeoutMs, const QProcessEnvironment& environment) {
    PrivateMountsRun run;
    if (::geteuid() != 0) {
        run.unavailable = QStringLiteral("not running as root");
        return run;
    }
    QProcess self;
    QProcessEnvironment marked = environment;
    marked.insert(QString::fromLatin1(kPrivateMountsMarker), QStringLiteral("1"));
    self.setProcessEnvironment(marked);
    self.setProcessChannelMode(QProcess::MergedChannels);
    self.start(QStringLiteral("unshare"),
               {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                QStringLiteral("--gtest_filter=") + gtestFilter});
    if (!self.waitForFinished(timeoutMs)) {
        self.kill();
        self.waitForFinished();
    }
    run.output = self.readAll();
    run.exitStatus = self.exitStatus();
    run.exitCode = self.exitCode();
    // unshare's own refusals: no namespace allowed, or a "/" that is no mount
    // point and so cannot be made private (a chroot).
    if (run.output.startsWith("unshare:")) run.unavailable = QString::fromLocal8Bit(run.output.trimmed());
    return run;
}

}  // namespace testsupport
