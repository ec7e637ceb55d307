/*
 * Starts the running test program again under unshare, limited by a gtest filter, and hands back
 * its output and exit state or the reason no private namespace could be made.
 */
#include "support/PrivateMounts.h"

#include <QFileInfo>

#include <gtest/gtest.h>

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
    // The copy inherits this variable, which is how inPrivateMounts() tells it from the first
    // process.
    marked.insert(QString::fromLatin1(kPrivateMountsMarker), QStringLiteral("1"));
    self.setProcessEnvironment(marked);
    self.setProcessChannelMode(QProcess::MergedChannels);
    // The link is resolved here because, opened by unshare, /proc/self/exe would name unshare
    // itself.
    self.start(QStringLiteral("unshare"),
               {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                QStringLiteral("--gtest_filter=") + gtestFilter});
    // After a kill the second wait lets the process end, so that its output and exit status can be
    // read; a killed copy counts as CrashExit.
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

void expectPassedInPrivateMounts(const QString& gtestFilter, int timeoutMs) {
    const PrivateMountsRun run = runInPrivateMounts(gtestFilter, timeoutMs);
    if (!run.unavailable.isEmpty()) GTEST_SKIP() << "No private mount namespace: " << run.unavailable.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << "the test stopped:\n" << run.output.constData();
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
    // Exit code 0 is not enough: a filter that matches nothing, or a test that skips itself, also
    // ends with 0 but prints "0 tests."
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.constData();
}

}  // namespace testsupport
