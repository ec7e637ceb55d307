// A PDF export started from the settings sheet fails (its renderer ends while
// the page loads); Escape, typed on the X display, closes the failed export
// and only it, wherever the keyboard is in the sheet: the sheet stays, back
// on the export options.

#include "ExportFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "exportimport/ui/PdfExportViewController.h"
#include "support/RendererProcesses.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QToolButton>

#include <csignal>
#include <unistd.h>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

const QString kEscapePhase = QStringLiteral("FailedExportEscapeChildPhase.EscapeClosesTheFailedExportOnly");

// Where the keyboard is when Escape comes: the bar's Back button holds no key
// of its own; the bar's Close is the export screen's own.
struct EscapeFocus {
    const char* name;
    const char* button;  // null: the export screen's Close in the bar
};

const EscapeFocus kEscapeFocuses[] = {
    {"OnTheBackButton", "backButton"},
    {"OnTheCloseButton", nullptr},
};

const EscapeFocus* escapeFocusNamed(const QString& name) {
    for (const EscapeFocus& focus : kEscapeFocuses)
        if (name == QLatin1String(focus.name)) return &focus;
    return nullptr;
}

class FailedExportEscapeChildPhase : public ExportSteps<XChildPhase> {
protected:
    // Every renderer of this process killed as soon as it is there, until
    // the export fails: the page's own dies while it loads (the engine keeps
    // a spare one too), so the export tells why it failed.
    AlertController* killRenderersUntilTheExportFails() {
        AlertController* failed = nullptr;
        waitUntil(
            [&] {
                for (const pid_t pid : testsupport::renderersUnder(::getpid())) ::kill(pid, SIGKILL);
                for (AlertController* alert : visibleWidgets<AlertController>())
                    if (alert->title() == QStringLiteral("Error")) failed = alert;
                return failed != nullptr;
            },
            120000);
        return failed;
    }
};

TEST_F(FailedExportEscapeChildPhase, EscapeClosesTheFailedExportOnly) {
    const EscapeFocus* focus = escapeFocusNamed(qEnvironmentVariable("PENMOOR_ESCAPE_FOCUS"));
    ASSERT_NE(focus, nullptr);
    writeTwoEntryJournal();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    activateFront();
    ExportTableViewController* options = nullptr;
    ASSERT_NO_FATAL_FAILURE(startExportByKeys(ExportTableViewController::PDF_EX, &options));
    PdfExportViewController* pdf = waitForScreen<PdfExportViewController>();
    ASSERT_NE(pdf, nullptr);
    ASSERT_NE(killRenderersUntilTheExportFails(), nullptr) << "the export never failed";
    answerAlert(QStringLiteral("Error"), QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return pdf->exportEnded(); }));

    QWidget* sheet = pdf->window();
    keyboard->focus(sheet->winId());
    ASSERT_TRUE(waitUntil([&] { return sheet->isActiveWindow(); })) << "the sheet never took the keyboard";
    QToolButton* button = nullptr;
    for (QToolButton* shown : sheet->findChildren<QToolButton*>())
        if (shown->isVisible() && (focus->button ? shown->objectName() == QLatin1String(focus->button)
                                                 : shown->defaultAction() == pdf->closeButton()))
            button = shown;
    ASSERT_NE(button, nullptr) << "no button " << focus->name;
    button->setFocus(Qt::TabFocusReason);
    pumpEvents(6);
    play({Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0}});
    EXPECT_TRUE(waitUntil([&] { return visibleWidgets<PdfExportViewController>().isEmpty(); }, 10000))
        << "Escape left the failed export open";
    EXPECT_TRUE(waitUntil([&] { return options->isVisible(); }, 10000)) << "the export options are not shown again";
    EXPECT_TRUE(sheet->isVisible()) << "Escape closed the settings too";
}

class FailedExportEscapeFlowTest : public ::testing::TestWithParam<EscapeFocus> {};

TEST_P(FailedExportEscapeFlowTest, EscapeClosesTheFailedExportOnly) {
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    QProcessEnvironment environment = childPhaseEnvironment(kEscapePhase, display.name());
    environment.insert(QStringLiteral("PENMOOR_ESCAPE_FOCUS"), QString::fromLatin1(GetParam().name));
    runChildTest(environment, kEscapePhase, 240000);
}

INSTANTIATE_TEST_SUITE_P(Focus, FailedExportEscapeFlowTest, ::testing::ValuesIn(kEscapeFocuses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
