#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

// True in the copy of a test program that runs in a mount namespace of its own.
bool inPrivateMounts();

struct PrivateMountsRun {
    // Empty when the copy ran; otherwise why no private namespace could be
    // made here (not root, or a root folder that is no mount point, as in a chroot).
    QString unavailable;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray output;  // standard output and error, merged
};

// Runs this test program again, filtered to `gtestFilter`, in a mount
// namespace whose mounts are private, so a tmpfs or bind mount it makes is
// seen by nobody else and goes with it; in `environment` when given.
PrivateMountsRun runInPrivateMounts(const QString& gtestFilter, int timeoutMs,
                                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Runs the one test `gtestFilter` names there and checks that it passed; the
// calling test is skipped when no private namespace can be made here.
void expectPassedInPrivateMounts(const QString& gtestFilter, int timeoutMs);

}  // namespace testsupport
