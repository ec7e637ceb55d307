// The Debian package (ctest package_deb): its control fields, exactly the
// install tree's files owned by root, a stripped program whose libraries all
// resolve, and that program answering --version.

#include "ReleaseTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

using namespace release;

TEST(PackageDeb, HoldsTheInstallTreeAndItsDependencies) {
    QTemporaryDir packages;
    ASSERT_TRUE(packages.isValid());
    const ProgramRun cpack = run(QStringLiteral(PENMOOR_CPACK),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packages.path(),
                           QStringLiteral("--config"), QStringLiteral(PENMOOR_BUILD_TREE "/CPackConfig.cmake")},
                          QProcessEnvironment::systemEnvironment(), 280000);
    ASSERT_TRUE(cpack.finished);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out.toStdString() << cpack.err.toStdString();
    const QStringList debs = QDir(packages.path()).entryList({QStringLiteral("penmoor_*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << cpack.out.toStdString();
    const QString deb = packages.filePath(debs.first());

    const ProgramRun info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb});
    ASSERT_EQ(info.exitCode, 0);
    const QString control = QString::fromUtf8(info.out);
    const auto field = [&](const char* name) {
        const QRegularExpression line(QStringLiteral("^ %1: (.*)$").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption);
        return line.match(control).captured(1).trimmed();
    };
    EXPECT_EQ(field("Package"), QStringLiteral("penmoor"));
    EXPECT_EQ(field("Version"), QStringLiteral(PENMOOR_PROJECT_VERSION "-1"));
    EXPECT_EQ(field("Section"), QStringLiteral("misc"));
    const QString depends = field("Depends");
    // The web module's libraries too: the program loads it on first use.
    for (const char* package : {"libqt6widgets6", "libqt6webenginewidgets6", "libqt6pdfwidgets6", "qt6-qpa-plugins",
                                "xdg-utils"})
        EXPECT_TRUE(depends.contains(QLatin1String(package))) << package << " not in " << depends.toStdString();
    EXPECT_EQ(field("Recommends"), QStringLiteral("gnome-keyring, fonts-noto-color-emoji"));
    EXPECT_FALSE(control.contains(QLatin1String("postinst"))) << "no maintainer scripts";

    // Files and folders, each owned by root with the usual modes.
    const ProgramRun contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(contents.exitCode, 0);
    QStringList files;
    QSet<QString> folders;
    QStringList shownFolders;
    for (const QString& file : tableFiles())
        for (QString folder = QFileInfo(QStringLiteral("./usr/") + file).path(); folder != QLatin1String(".");
             folder = QFileInfo(folder).path())
            folders.insert(folder + QLatin1Char('/'));
    for (const QString& line : QString::fromUtf8(contents.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 6) << line.toStdString();
        const QString& mode = columns.at(0);
        const QString& path = columns.last();
        EXPECT_EQ(columns.at(1), QStringLiteral("root/root")) << line.toStdString();
        if (mode.startsWith(QLatin1Char('d'))) {
            if (path == QLatin1String("./")) continue;
            EXPECT_EQ(mode, QStringLiteral("drwxr-xr-x")) << line.toStdString();
            shownFolders << path;
        } else {
            const bool program = path == QLatin1String("./usr/bin/penmoor");
            EXPECT_EQ(mode, program ? QStringLiteral("-rwxr-xr-x") : QStringLiteral("-rw-r--r--")) << line.toStdString();
            files << path.mid(6);
        }
    }
    files.sort();
    EXPECT_EQ(files, tableFiles());
    QStringList expectedFolders = folders.values();
    expectedFolders.sort();
    shownFolders.sort();
    EXPECT_EQ(shownFolders, expectedFolders);

    // The program as installed: no debug sections, every library found, and it answers.
    QTemporaryDir unpacked;
    ASSERT_TRUE(unpacked.isValid());
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked.path()}).exitCode, 0);
    const QString program = unpacked.path() + QStringLiteral("/usr/bin/penmoor");
    const ProgramRun sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), program});
    ASSERT_EQ(sections.exitCode, 0);
    EXPECT_FALSE(sections.out.contains(".debug_")) << "the program is not stripped";
    for (const QString& file : {program, unpacked.path() + QStringLiteral("/usr/" PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-web.so")}) {
        const ProgramRun libraries = run(QStringLiteral("ldd"), {file});
        ASSERT_EQ(libraries.exitCode, 0) << file.toStdString();
        EXPECT_FALSE(libraries.out.contains("not found")) << libraries.out.toStdString();
    }
    const ProgramRun version = run(program, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("Penmoor " PENMOOR_PROJECT_VERSION " (build " PENMOOR_PROJECT_BUILD ")\n"));
}

}  // namespace
