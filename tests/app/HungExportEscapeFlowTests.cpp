// A journal's PDF export whose renderer program never answers: Escape, typed
// on the X display, leaves it at once; the renderer is ended, nothing of the
// export is left, and the export options are in front again.

#include "ExportFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "exportimport/PDFGenerator.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "platform/Paths.h"
#include "platform/WebModule.h"
#include "support/LogMessages.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

// Used twice by the outer test: as the name given to the child's environment and as the test the
// child process is told to run. It has to match the suite and test name of the TEST_F below letter
// for letter; the compiler can't check that, so rename both together.
const QString kHungPhase = QStringLiteral("HungExportEscapeChildPhase.EscapeLeavesTheExportAndEndsItsRenderer");

class HungExportEscapeChildPhase : public ExportSteps<XChildPhase> {
protected:
    // A renderer program that starts and then neither reads nor says anything.
    static QString hungRendererFolder() {
        // The script's own path without its last part is its folder, so the process number lands
        // beside the script. The exec matters: sleep takes over the shell's process and keeps its
        // number, so the number in the file is that of the process that stays alive.
        return standInRendererFolder("echo $$ > \"${0%/*}/pid\"\nexec sleep 600\n");
    }
    // Gives 0 while the script has not written its number, whether the file is absent or still
    // empty, so callers wait for a value above 0.
    static pid_t rendererIn(const QString& folder) {
        QFile file(folder + QStringLiteral("/pid"));
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLongLong()) : 0;
    }
};

TEST_F(HungExportEscapeChildPhase, EscapeLeavesTheExportAndEndsItsRenderer) {
    const QString renderer = hungRendererFolder();
    writeTwoEntryJournal();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    activateFront();
    ExportTableViewController* options = nullptr;
    ASSERT_NO_FATAL_FAILURE(startExportByKeys(ExportTableViewController::PDF_EX, &options));
    PdfExportViewController* pdf = waitForScreen<PdfExportViewController>();
    ASSERT_NE(pdf, nullptr);
    // The first page is with the renderer, which keeps it.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The number alone shows only that the program has started; the log line shows that
            // the export has come as far as its page.
            return rendererIn(renderer) > 0 &&
                   testsupport::logMessages().contains(QStringLiteral("full entry tmp html 1 of 1."));
        },
        60000))
        << pdf->panel()->messageLabel()->text().toStdString();
    const pid_t pid = rendererIn(renderer);
    QWidget* sheet = pdf->window();
    // The key is typed on the display and not sent to a widget, so the sheet must hold the
    // keyboard before Escape is played.
    keyboard->focus(sheet->winId());
    ASSERT_TRUE(waitUntil([&] { return sheet->isActiveWindow(); })) << "the sheet never took the keyboard";

    QElapsedTimer sinceEscape;
    sinceEscape.start();
    play({Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0}});
    // An ended process keeps its /proc entry until its parent has collected it, so this asks for
    // both.
    const auto rendererGone = [&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); };
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<PdfExportViewController>().isEmpty() && rendererGone(); }, 60000))
        << "Escape left the export open, or its renderer running";
    // The outer test looks for the opening words of this line in the child's output, so change
    // them in both places.
    std::printf("Escape to the sheet closed with its renderer ended: %.2f s\n", sinceEscape.elapsed() / 1000.0);
    EXPECT_TRUE(waitUntil([&] { return options->isVisible(); }, 10000)) << "the export options are not shown again";
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(PDFGenerator::workingFolderPath()); }, 30000))
        << "the export's working folder was left";
    // No alert of the export comes after it was left.
    QTest::qWait(2000);
    EXPECT_TRUE(visibleWidgets<AlertController>().isEmpty()) << "an alert came after the export was left";
    EXPECT_TRUE(QDir(Paths::documentsDirectory())
                    .entryList({QStringLiteral("Penmoor Export*")}, QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(HungExportEscapeFlowTest, EscapeLeavesTheExportAndEndsItsRenderer) {
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    const QByteArray output = runChildTest(childPhaseEnvironment(kHungPhase, display.name()), kHungPhase, 240000);
    const qsizetype figure = output.indexOf("Escape to the sheet closed");
    if (figure >= 0) std::printf("%s\n", output.mid(figure, output.indexOf('\n', figure) - figure).constData());
}

}  // namespace
