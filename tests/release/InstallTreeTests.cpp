// `cmake --install` under a staging folder: exactly the files an installed
// Penmoor needs, with their modes, icons that show, a desktop entry and an
// AppStream entry the validators accept, and a man page that renders.

#include "ReleaseTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace {

using namespace release;

// The permission bits together with setuid, setgid and sticky, so 04755 does not pass for 0755.
// lstat looks at a link itself and not at its target. A path that cannot be read gives -1, which
// equals no wanted mode, so a missing file fails the comparison too.
int modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

// The lines a validator printed that are more than information.
QStringList complaints(const QByteArray& output, const QStringList& harmless) {
    QStringList found;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        // A marker counts anywhere in the line, not just at its start. With an empty harmless list
        // nothing is excused, and each non-empty line is a complaint.
        for (const QString& marker : harmless) ok = ok || line.trimmed().startsWith(marker) || line.contains(marker);
        if (!ok) found << line;
    }
    return found;
}

TEST(InstallTree, HoldsExactlyTheProgramsFilesWithTheirModes) {
    const QString staging = stagingFolder();
    ASSERT_FALSE(staging.isEmpty());
    QStringList expected;
    for (const QString& file : tableFiles()) expected << QStringLiteral("usr/") + file;
    // The lists are compared in order, so filesUnder and tableFiles have to sort alike; an extra
    // file fails as much as a missing one.
    EXPECT_EQ(filesUnder(staging), expected);
    for (const QString& file : expected) {
        // mid(4) drops the "usr/" put in front above, giving isProgramFile the path as the table
        // has it.
        const int wanted = isProgramFile(file.mid(4)) ? 0755 : 0644;
        EXPECT_EQ(modeOf(staging + QLatin1Char('/') + file), wanted) << file.toStdString();
    }
}

TEST(InstallTree, IconsHaveTheirSizeAndVisiblePixels) {
    const QString prefix = stagedPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    for (const int size : iconSizes()) {
        SCOPED_TRACE(size);
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/penmoor.png").arg(prefix).arg(size));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Counts pixels that are not fully transparent, faint edges included. A 48-pixel icon, for
        // example, has 2304 pixels and needs more than 768 and fewer than 2304 of them visible.
        int visible = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) visible += qAlpha(icon.pixel(x, y)) > 0 ? 1 : 0;
        // A drawing, not a blank square nor a filled one.
        EXPECT_GT(visible, size * size / 3);
        EXPECT_LT(visible, size * size);
    }
}

TEST(InstallTree, DesktopEntryAndAppStreamEntryValidate) {
    const QString prefix = stagedPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    const ProgramRun desktop = run(QStringLiteral("desktop-file-validate"),
                            {prefix + QStringLiteral("/share/applications/penmoor.desktop")});
    ASSERT_TRUE(desktop.finished);
    EXPECT_EQ(desktop.exitCode, 0);
    // Exit code 0 is not enough: with no harmless markers, a single line of output on either
    // stream fails the test, so mere warnings and hints do too.
    EXPECT_EQ(complaints(desktop.out + desktop.err, {}), QStringList());

    const QString metainfo = prefix + QStringLiteral("/share/metainfo/org.penmoor.Penmoor.metainfo.xml");
    // Without the network the result does not depend on the linked sites being reachable, and
    // without colour no escape codes get into the lines that complaints reads.
    const ProgramRun appstream = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                               QStringLiteral("--no-color"), metainfo});
    ASSERT_TRUE(appstream.finished);
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out.toStdString();
    EXPECT_EQ(complaints(appstream.out + appstream.err, {QStringLiteral("I: "), QStringLiteral("Validation was successful")}),
              QStringList());

    // The one release is this version.
    QFile file(metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // Gathered as a list, so a second release fails the comparison below just as a missing one
    // does.
    QStringList releases;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("release"))
            releases << xml.attributes().value(QLatin1String("version")).toString();
    }
    // atEnd also turns true when the parser hits an error, so the loop may have stopped early.
    // This tells a broken document from one read to its end.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(releases, QStringList{QStringLiteral(PENMOOR_PROJECT_VERSION)});
}

TEST(InstallTree, ManPageRendersEverySectionWithoutWarnings) {
    const QString prefix = stagedPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed width and locale make the line breaks and the language of the output the same
    // whatever terminal or user settings the test is started with. The UTF-8 locale also lets a
    // typographic hyphen through, which the broken word check looks for.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const ProgramRun man = run(QStringLiteral("man"),
                        {QStringLiteral("--warnings"), QStringLiteral("-l"), prefix + QStringLiteral("/share/man/man1/penmoor.1.gz")},
                        environment);
    ASSERT_TRUE(man.finished);
    EXPECT_EQ(man.exitCode, 0);
    // The warnings asked for with --warnings arrive on the error stream and need not change the
    // exit code, so that stream has to be empty.
    EXPECT_EQ(man.err, QByteArray());
    const QString page = QString::fromUtf8(man.out);
    // Each search starts where the last heading was found, so a section standing before its
    // predecessor counts as missing. After a miss the position stays, and the later sections are
    // still checked. The pattern takes a whole line, so the word NAME within a sentence is no
    // match.
    qsizetype at = 0;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT"}) {
        const qsizetype found = page.indexOf(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(section)),
                                                                QRegularExpression::MultilineOption),
                                             at);
        EXPECT_GE(found, 0) << section << " missing or out of order";
        if (found >= 0) at = found;
    }
    EXPECT_TRUE(page.contains(QStringLiteral(PENMOOR_PROJECT_VERSION)));

    // No word is broken at a line's end, so a path copied from the page works.
    const QRegularExpression broken(QStringLiteral("\\w[\u2010-]$"), QRegularExpression::MultilineOption);
    // The pattern wants a word character right before the hyphen, ASCII or U+2010, at the end of a
    // line; a dash after a space is allowed.
    EXPECT_FALSE(broken.match(page).hasMatch()) << broken.match(page).captured(0).toStdString() << "\n"
                                                << page.toStdString();
    // contains does not match across a line break, so each of these paths must also stand unbroken
    // on one line.
    for (const char* path : {"~/.local/share/Penmoor", "$XDG_DATA_HOME/Penmoor/Penmoor/<journal>",
                             "$XDG_DATA_HOME/Penmoor/diagnostics.log", "$XDG_CONFIG_HOME/Penmoor/defaults.json"})
        EXPECT_TRUE(page.contains(QLatin1String(path))) << path;
}

// The AppStream entry states the licence the package's copyright file states.
TEST(InstallTree, AppStreamEntryNamesPenmoorsLicence) {
    const QString prefix = stagedPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    QFile file(prefix + QStringLiteral("/share/metainfo/org.penmoor.Penmoor.metainfo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString license;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("project_license"))
            license = xml.readElementText();
    // The licence stays empty when the element is absent, so that fails here too. The two files
    // are held against separate constants, as each has its own spelling of the licence.
    EXPECT_EQ(license, QStringLiteral(PENMOOR_LICENSE));
    QFile copyright(prefix + QStringLiteral("/share/doc/penmoor/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    // The newlines on both sides make this match a whole line, so a longer licence name that
    // merely begins the same is not accepted.
    EXPECT_TRUE(copyright.readAll().contains("\nLicense: " PENMOOR_LICENSE_DEBIAN "\n"));
}

// The installed program looks for its module, and the renderer program that
// comes with it, where the install put them.
TEST(InstallTree, TheProgramFindsItsModuleBesideItsOwnFolder) {
    const QString prefix = stagedPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    // The relative folder is resolved from bin, where the program lies, and cleanPath folds any
    // ".." in it by text alone.
    const QString looked = QDir::cleanPath(prefix + QStringLiteral("/bin/" PENMOOR_WEB_MODULE_RELATIVE_DIR "/penmoor-web.so"));
    EXPECT_TRUE(QFileInfo(looked).isFile()) << looked.toStdString();
    const QFileInfo renderer(QFileInfo(looked).path() + QStringLiteral("/penmoor-renderer"));
    EXPECT_TRUE(renderer.isFile() && renderer.isExecutable()) << renderer.filePath().toStdString();
    QFile program(prefix + QStringLiteral("/bin/penmoor"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the binary for the same constant the path above was built from.
    // This ties the place checked here to the one compiled into the program.
    EXPECT_TRUE(program.readAll().contains(PENMOOR_WEB_MODULE_RELATIVE_DIR)) << "the program looks elsewhere";
}

// The program starts without the web engine, Qt PDF, qpdf or printing: only
// its module links them, and everything the module needs is there.
TEST(InstallTree, TheProgramLeavesTheWebLibrariesToItsModule) {
    const QString prefix = stagedPrefix();
    ASSERT_FALSE(prefix.isEmpty());
    struct Linked {
        const char* file;
        bool linksWebLibraries;
    };
    const Linked table[] = {{"bin/penmoor", false},
                            {PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-web.so", true},
                            {PENMOOR_WEB_MODULE_INSTALL_DIR "/penmoor-renderer", true}};
    // Beginnings of library names, matched anywhere in the ldd output: "libQt6WebEngine" covers
    // both libQt6WebEngineCore and libQt6WebEngineWidgets.
    static const QStringList kWebLibraries{QStringLiteral("libQt6WebEngine"), QStringLiteral("libQt6Pdf"),
                                           QStringLiteral("libQt6Quick"), QStringLiteral("libQt6Qml"),
                                           QStringLiteral("libqpdf"), QStringLiteral("libQt6PrintSupport")};
    for (const Linked& linked : table) {
        SCOPED_TRACE(linked.file);
        // ldd lists indirect dependencies as well, so the program also fails when a library it
        // links pulls in one of these.
        const ProgramRun ldd = run(QStringLiteral("ldd"), {prefix + QLatin1Char('/') + QLatin1String(linked.file)});
        ASSERT_TRUE(ldd.finished);
        ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
        const QString libraries = QString::fromUtf8(ldd.out);
        EXPECT_FALSE(libraries.contains(QLatin1String("not found"))) << ldd.out.toStdString();
        // Holds the entries of kWebLibraries that were found, not the full file names, which is
        // why the exact lookups below work.
        QStringList web;
        for (const QString& library : kWebLibraries)
            if (libraries.contains(library)) web << library;
        // The module and the renderer must show the web engine and qpdf, while the other names are
        // optional for them. For the program itself a single hit is a failure.
        if (linked.linksWebLibraries)
            EXPECT_TRUE(web.contains(QLatin1String("libQt6WebEngine")) && web.contains(QLatin1String("libqpdf")))
                << ldd.out.toStdString();
        else
            EXPECT_EQ(web, QStringList()) << ldd.out.toStdString();
    }
}

}  // namespace
