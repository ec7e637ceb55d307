// Started as root, Penmoor turns the web engine's sandbox off before the
// application exists, so viewing an image attachment does not end it.

#include "AppFlowSupport.h"

#include "entrypages/ui/FileWebViewViewController.h"
#include "support/LogMessages.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include <unistd.h>

namespace testsupport {
// A child phase starts as main() starts Penmoor: the process is prepared
// before its application object exists.
void beforeApplication() {
    if (appflow::inChildPhase()) PenmoorProgram::prepareProcess();
}
}  // namespace testsupport

namespace {

using namespace appflow;

const QString kSandboxLine = QStringLiteral("Running as root: the web engine's sandbox is turned off.");

class RootViewerChildPhase : public ChildPhase {};

TEST_F(RootViewerChildPhase, OpenAnImageAttachment) {
    ASSERT_NO_FATAL_FAILURE(
        startWithAPictureAttached(QStringLiteral("lighthouse.png"), QColor(200, 60, 40), QStringLiteral("The lighthouse")));

    click(QStringLiteral("Image Attachment"));
    FileWebViewViewController* viewer = waitForShownViewer();
    ASSERT_NE(viewer, nullptr) << "the image never showed in the viewer";
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    EXPECT_TRUE(testsupport::logMessages().contains(kSandboxLine));
}

class RootViewerFlowTest : public AppFlow {};

TEST_F(RootViewerFlowTest, AnImageAttachmentOpensInTheViewerAndPenmoorKeepsRunning) {
    if (::geteuid() != 0) GTEST_SKIP() << "the web engine refuses its sandbox only to root; these tests run as a user";
    // The test script turns the sandbox off for every test; this start must
    // do it itself.
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("root viewer"));
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    runChildTest(environment, QStringLiteral("RootViewerChildPhase.OpenAnImageAttachment"), 180000);
}

}  // namespace
