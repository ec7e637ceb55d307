// A journal's PDF is set in the face the window draws entry text in: the
// entries, their headings, the cover and the page numbers, whichever sans
// family the system puts in for Arial. Each font setup runs in a child of
// this program, as fonts are read once at start.
#include "PdfRenderingTestSupport.h"

#include "core/richtext/FontFaces.h"

#include <QFontDatabase>
#include <QTemporaryDir>

namespace pdfrendering {

using namespace exporttest;

namespace {

constexpr char kChildVariable[] = "PENMOOR_TEST_FACES_CHILD";
constexpr char kTestName[] = "PdfFaces.AJournalIsInTheFaceTheWindowDrawsEntryTextIn";

// The system's fonts less URW's (Nimbus Sans and its kin, which fontconfig
// offers for Arial and the web engine refuses).
const char kWithoutUrw[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
    <glob>*/urw-base35/*</glob>
    <pattern><patelt name="foundry"><string>urw</string></patelt></pattern>
    <pattern><patelt name="foundry"><string>URW </string></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
)";

// The PostScript names of the fonts in the file, without subset prefixes.
// The web engine draws faces with PostScript outlines (URW's OpenType fonts)
// as nameless Type 3 fonts; those are left out.
QStringList fontNames(const QString& listing) {
    QStringList names;
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString name = lines[i].section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (!name.isEmpty() && name != QLatin1String("[none]")) names << name.section(QLatin1Char('+'), -1);
    }
    return names;
}

}  // namespace

class PdfFaces : public ExportTest {
protected:
    // The child's part: export a journal and read its fonts.
    void exportAndReadFonts() {
        const QString face = FontFaces::drawnFamily(FontFaces::arial);
        ASSERT_EQ(FontFaces::genericFamily(face), QStringLiteral("sans-serif")) << face.toStdString();
        std::cout << "Entry text face: " << face.toStdString() << std::endl;

        constexpr double kMay2021 = 1620036000;  // 2021-05-03 10:00 UTC
        QList<EntryV3::Ptr> entries;
        for (int i = 0; i < 6; ++i) {
            QByteArray text;
            for (int w = 0; w < 400; ++w) text += "word" + QByteArray::number(w) + ' ';
            entries << loaded(QStringLiteral("ENTRY_%1").arg(i), dated(kMay2021 + i * 9 * 86400.0), text);
        }
        PDFGenerator generator(entries);
        ExportOutcome outcome;
        generator.generatePDFfileFromEntriesAndGetURL(
            QStringLiteral("Penmoor Export Faces.pdf"), true, QStringLiteral("My Journal"), true,
            PDFGenerator::PDFSplitType::month, std::nullopt, {},
            [&outcome](const PDFGenerator::Progress& report) { outcome.reports.append(report); },
            [&outcome](const std::optional<QString>& result) {
                ++outcome.completions;
                outcome.result = result;
            });
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result) << generator.failureDetail().toStdString();
        ASSERT_GE(readPages(*outcome.result).size(), 3) << "numbered pages after the cover";

        const QString listing = runPdfTool(QStringLiteral("pdffonts"), {*outcome.result});
        std::cout << listing.toStdString() << std::flush;
        const QStringList names = fontNames(listing);
        // The body's face and its bold (headings, cover), nothing else.
        const QString family = QString(face).remove(QLatin1Char(' '));
        EXPECT_GE(names.size(), 1) << listing.toStdString();
        for (const QString& name : names)
            EXPECT_TRUE(name == family || name.startsWith(family + QLatin1Char('-')))
                << name.toStdString() << " is not " << face.toStdString() << "\n"
                << listing.toStdString();
        QFile::remove(*outcome.result);
    }
};

TEST_F(PdfFaces, AJournalIsInTheFaceTheWindowDrawsEntryTextIn) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        if (qEnvironmentVariableIsSet("FONTCONFIG_FILE")) {
            for (const QString& family : QFontDatabase::families())
                ASSERT_FALSE(family.startsWith(QLatin1String("Nimbus"))) << "URW's fonts were not set aside";
        }
        exportAndReadFonts();
        return;
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString withoutUrw = folder.filePath(QStringLiteral("without-urw.conf"));
    testsupport::writeFile(withoutUrw, kWithoutUrw);
    struct Setup {
        const char* name;
        QString fontconfigFile;  // empty: the system's
    };
    const Setup setups[] = {{"the system's fonts", {}}, {"the system's fonts without URW's", withoutUrw}};
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
        if (!setup.fontconfigFile.isEmpty()) environment.insert(QStringLiteral("FONTCONFIG_FILE"), setup.fontconfigFile);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                    {QStringLiteral("--gtest_filter=") + QLatin1String(kTestName)});
        ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
        ASSERT_TRUE(child.waitForFinished(kExportTimeoutMs + 60000)) << child.errorString().toStdString();
        const QByteArray output = child.readAll();
        std::cout << "---- " << setup.name << "\n" << output.constData() << std::flush;
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    }
}

}  // namespace pdfrendering
