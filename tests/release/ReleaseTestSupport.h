#pragma once

// The install tree of this build, staged once per test program under a
// temporary DESTDIR with the prefix /usr, and small helpers to run programs.

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace release {

inline const QList<int>& iconSizes() {
    static const QList<int> sizes{16, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

// The files of an installed Penmoor, relative to the prefix.
inline QStringList tableFiles() {
    QStringList files{QStringLiteral("bin/penmoor"), QStringLiteral("share/applications/penmoor.desktop"),
                      QStringLiteral("share/icons/hicolor/scalable/apps/penmoor.svg"),
                      QStringLiteral("share/metainfo/org.penmoor.Penmoor.metainfo.xml"),
                      QStringLiteral("share/man/man1/penmoor.1.gz"),
                      QStringLiteral("share/doc/penmoor/copyright"),
                      QStringLiteral("share/doc/penmoor/changelog.Debian.gz"),
                      QStringLiteral("share/lintian/overrides/penmoor"),
                      QStringLiteral(PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-web.so"),
                      QStringLiteral(PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-renderer")};
    for (const int size : iconSizes())
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/penmoor.png").arg(size);
    files.sort();
    return files;
}

// Those of them that are programs, run with mode 0755; the rest are 0644.
inline bool isProgramFile(const QString& file) {
    return file == QLatin1String("bin/penmoor") || file == QLatin1String(PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-renderer");
}

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ProgramRun run(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               int timeoutMs = 120000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun result;
    result.finished = process.waitForStarted(10000) && process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The staging folder with this build installed under it (DESTDIR=<staging>,
// prefix /usr), made at the first call; empty when the install failed.
inline QString stagingFolder() {
    static QTemporaryDir staging;
    static const bool installed = [] {
        if (!staging.isValid()) return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), staging.path());
        const ProgramRun install = run(QStringLiteral(PENMOOR_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(PENMOOR_BUILD_TREE), QStringLiteral("--prefix"),
                                 QStringLiteral("/usr")},
                                environment);
        EXPECT_TRUE(install.finished && install.exitCode == 0) << install.out.toStdString() << install.err.toStdString();
        return install.finished && install.exitCode == 0;
    }();
    return installed ? staging.path() : QString();
}
inline QString stagedPrefix() {
    const QString staging = stagingFolder();
    return staging.isEmpty() ? QString() : staging + QStringLiteral("/usr");
}

// Every file under the folder, relative to it, sorted.
inline QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << root.relativeFilePath(it.next());
    files.sort();
    return files;
}

}  // namespace release
