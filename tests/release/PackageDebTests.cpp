// The Debian package (ctest package_deb) as scripts/package builds it: its
// control fields and description, exactly the install tree's files owned by
// root with a copyright file and a changelog, programs built with Debian's
// hardening flags and stack clash and control flow protection, stripped,
// whose libraries all resolve, nothing lintian warns of, and the program
// answering --version.

#include "ReleaseTestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

using namespace release;

TEST(PackageDeb, HoldsTheInstallTreeAndItsDependencies) {
    const QString staging = QStringLiteral(PENMOOR_PACKAGE_STAGING);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PENMOOR_PACKAGE_DIR"), staging);
    // The compiler flags come from the script alone.
    for (const char* name : {"CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS"}) environment.remove(QLatin1String(name));
    for (const QString& old : QDir(staging).entryList({QStringLiteral("penmoor_*.deb")}, QDir::Files))
        QFile::remove(QDir(staging).filePath(old));
    const ProgramRun package =
        run(QStringLiteral(PENMOOR_SOURCE_TREE "/scripts/package"), {}, environment, 5300 * 1000);
    ASSERT_TRUE(package.finished);
    ASSERT_EQ(package.exitCode, 0) << package.out.right(4000).toStdString() << package.err.right(4000).toStdString();
    const QStringList debs = QDir(staging).entryList({QStringLiteral("penmoor_*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << debs.join(' ').toStdString();
    const QString deb = QDir(staging).filePath(debs.first());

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
                                "libqt6webenginecore6-bin", "xdg-utils"})
        EXPECT_TRUE(depends.contains(QLatin1String(package))) << package << " not in " << depends.toStdString();
    // Each package named once: apt takes a repeat, lintian and a reader do not.
    QSet<QString> named;
    for (const QString& item : depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString package = item.trimmed().section(QLatin1Char(' '), 0, 0);
        EXPECT_FALSE(named.contains(package)) << package.toStdString() << " twice in " << depends.toStdString();
        named.insert(package);
    }
    EXPECT_EQ(field("Recommends"), QStringLiteral("gnome-keyring, fonts-noto-color-emoji"));
    EXPECT_FALSE(control.contains(QLatin1String("postinst"))) << "no maintainer scripts";

    // The description: the summary, then its lines as written, none wider than 80 columns.
    const ProgramRun description = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Description")});
    ASSERT_EQ(description.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(description.out),
              QStringLiteral("private diary for one person\n"
                             " Penmoor is a private diary for one person: dated entries with rich text,\n"
                             " images and files, mood, weather and tags, in one or more journals, read in a\n"
                             " timeline with a calendar or page by page. Every entry is a plain folder of\n"
                             " files on your disk.\n"));
    for (const QString& line : QString::fromUtf8(description.out).split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 80) << line.toStdString();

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
            const bool program = isProgramFile(path.mid(6));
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
    const QString renderer = unpacked.path() + QStringLiteral("/usr/" PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-renderer");
    for (const QString& file :
         {program, unpacked.path() + QStringLiteral("/usr/" PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-web.so"), renderer}) {
        const ProgramRun libraries = run(QStringLiteral("ldd"), {file});
        ASSERT_EQ(libraries.exitCode, 0) << file.toStdString();
        EXPECT_FALSE(libraries.out.contains("not found")) << libraries.out.toStdString();
    }
    const ProgramRun version = run(program, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("Penmoor " PENMOOR_PROJECT_VERSION " (build " PENMOOR_PROJECT_BUILD ")\n"));

    // Position independence, a stack protector, fortified functions, read-only
    // relocations bound at start. Control flow protection cannot show in a
    // linked file here: Debian 12's C library start files (Scrt1.o, crti.o)
    // carry no IBT/SHSTK marking, so the linker drops it from every program;
    // Penmoor's own objects are checked for it below instead. The module's only
    // fortifiable calls are memcpy and memmove inlined from std::string and Qt's
    // containers, into buffers whose size is known only at run time, so
    // hardening-check finds only unprotected ones there.
    const struct {
        QString file;
        QStringList skipped;
    } hardened[] = {
        {program, {QStringLiteral("--nocfprotection")}},
        {unpacked.path() + QStringLiteral("/usr/" PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-web.so"),
         {QStringLiteral("--nocfprotection"), QStringLiteral("--nofortify")}},
        {renderer, {QStringLiteral("--nocfprotection")}},
    };
    for (const auto& binary : hardened) {
        const ProgramRun hardening = run(QStringLiteral("hardening-check"), binary.skipped + QStringList{binary.file});
        EXPECT_EQ(hardening.exitCode, 0) << hardening.out.toStdString() << hardening.err.toStdString();
    }
    // Stack clash probes show only where a frame is large, so the flags come
    // from the build's own record of how every source was compiled.
    QFile commandsFile(staging + QStringLiteral("/compile_commands.json"));
    ASSERT_TRUE(commandsFile.open(QIODevice::ReadOnly));
    const QJsonArray commands = QJsonDocument::fromJson(commandsFile.readAll()).array();
    ASSERT_FALSE(commands.isEmpty());
    QStringList wanted{QStringLiteral("-fstack-clash-protection"), QStringLiteral("-D_FORTIFY_SOURCE=2"),
                       QStringLiteral("-fstack-protector-strong")};
#if defined(__x86_64__) || defined(__i386__)
    wanted << QStringLiteral("-fcf-protection");
#endif
    QStringList objects;
    for (const QJsonValue& entry : commands) {
        const QStringList flags = entry[QStringLiteral("command")].toString().split(QLatin1Char(' '));
        for (const QString& flag : wanted)
            EXPECT_TRUE(flags.contains(flag)) << flag.toStdString() << " missing for "
                                              << entry[QStringLiteral("file")].toString().toStdString();
        const qsizetype output = flags.indexOf(QStringLiteral("-o"));
        if (output >= 0 && output + 1 < flags.size() && flags.at(output + 1).endsWith(QLatin1String(".o")))
            objects << QDir(entry[QStringLiteral("directory")].toString()).filePath(flags.at(output + 1));
    }
#if defined(__x86_64__)
    // Every object compiled for the package is marked for indirect branch
    // tracking and shadow stacks: the marking the start files withhold from
    // the program.
    ASSERT_GT(objects.size(), 1);
    const ProgramRun notes = run(QStringLiteral("readelf"), QStringList{QStringLiteral("-n"), QStringLiteral("-W")} + objects);
    ASSERT_EQ(notes.exitCode, 0) << notes.err.toStdString();
    const QString report = QString::fromUtf8(notes.out);
    for (const QString& object : objects) {
        const qsizetype at = report.indexOf(QStringLiteral("File: ") + object + QLatin1Char('\n'));
        ASSERT_GE(at, 0) << object.toStdString();
        const qsizetype next = report.indexOf(QStringLiteral("\nFile: "), at + 1);
        EXPECT_TRUE(report.mid(at, next < 0 ? -1 : next - at).contains(QStringLiteral("x86 feature: IBT, SHSTK")))
            << object.toStdString();
    }
#endif

    // Debian's machine-readable copyright file names Penmoor's licence, whose
    // text the system keeps; the changelog names this version.
    const QString doc = unpacked.path() + QStringLiteral("/usr/share/doc/penmoor/");
    QFile copyrightFile(doc + QStringLiteral("copyright"));
    ASSERT_TRUE(copyrightFile.open(QIODevice::ReadOnly));
    const QString copyright = QString::fromUtf8(copyrightFile.readAll());
    EXPECT_TRUE(copyright.startsWith(
        QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    EXPECT_TRUE(copyright.contains(QStringLiteral("\nFiles: *\nCopyright: ")));
    EXPECT_EQ(copyright.count(QStringLiteral("\nLicense: " PENMOOR_LICENSE_DEBIAN "\n")), 2) << copyright.toStdString();
    const QRegularExpressionMatch common =
        QRegularExpression(QStringLiteral("/usr/share/common-licenses/[A-Za-z0-9.-]*[A-Za-z0-9]")).match(copyright);
    ASSERT_TRUE(common.hasMatch()) << copyright.toStdString();
    EXPECT_TRUE(QFileInfo::exists(common.captured(0))) << common.captured(0).toStdString();
    const ProgramRun changelog = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), doc + QStringLiteral("changelog.Debian.gz")});
    ASSERT_EQ(changelog.exitCode, 0);
    EXPECT_TRUE(changelog.out.startsWith("penmoor (" PENMOOR_PROJECT_VERSION "-1) ")) << changelog.out.toStdString();

    // Nothing lintian calls an error or a warning.
    const ProgramRun lintian = run(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    ASSERT_TRUE(lintian.finished);
    QStringList tags;
    for (const QString& line : QString::fromUtf8(lintian.out).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: "))) tags << line;
    EXPECT_EQ(tags, QStringList()) << lintian.err.toStdString();
}

}  // namespace
