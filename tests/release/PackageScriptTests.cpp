// What scripts/package needs before it builds: only the packages of its own
// list, each of them also in the list of everything the project needs, and
// nothing that asks for root while they are all installed.

#include "ReleaseTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using namespace release;

QStringList packageList(const QString& name) {
    QFile file(QStringLiteral(PENMOOR_SOURCE_TREE "/scripts/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QStringList packages;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#'))) packages << entry;
    }
    return packages;
}

TEST(PackageScript, NeedsOnlyItsOwnListAndNoRootOnceThatIsInstalled) {
    const QStringList build = packageList(QStringLiteral("debian-build-packages.txt"));
    const QStringList all = packageList(QStringLiteral("debian-packages.txt"));
    ASSERT_FALSE(build.isEmpty());
    for (const QString& package : build) EXPECT_TRUE(all.contains(package)) << package.toStdString();
    // No test tool, fuzzing compiler or retraining library comes with the package build.
    for (const char* tool : {"libgtest-dev", "libbenchmark-dev", "clang-14", "python3-sklearn", "xvfb", "gnome-keyring"})
        EXPECT_FALSE(build.contains(QLatin1String(tool))) << tool;

    // Every one is installed here, so a user who is not root passes the check.
    // Root checks as nobody, from copies in a folder everyone may enter: the
    // source tree may live where nobody may not (root's home).
    QTemporaryDir reachable(QStringLiteral("/tmp/penmoor-package-script-XXXXXX"));
    ASSERT_TRUE(reachable.isValid());
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto enterable = readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(reachable.path(), enterable));
    const QString bootstrap = reachable.filePath(QStringLiteral("bootstrap"));
    const QString list = reachable.filePath(QStringLiteral("debian-build-packages.txt"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PENMOOR_SOURCE_TREE "/scripts/bootstrap"), bootstrap));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PENMOOR_SOURCE_TREE "/scripts/debian-build-packages.txt"), list));
    ASSERT_TRUE(QFile::setPermissions(bootstrap, enterable) && QFile::setPermissions(list, readable));
    QStringList command{bootstrap, list};
    if (::geteuid() == 0)
        command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")} + command;
    const ProgramRun check = run(::geteuid() == 0 ? QStringLiteral("setpriv") : command.takeFirst(), command);
    ASSERT_TRUE(check.finished);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}

}  // namespace
