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
    const QString photo = savedPicture(QStringLiteral("lighthouse.png"), QColor(200, 60, 40));

    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_NE(startNewEntry(), nullptr);
    type(QStringLiteral("The lighthouse"));
    ASSERT_NO_FATAL_FAILURE(attachFileThroughDialog(photo));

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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    environment.insert(QStringLiteral("PENMOOR_APP_CHILD_PHASE"), QStringLiteral("root viewer"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RootViewerChildPhase.OpenAnImageAttachment")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(180000)) << "the child never ended";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

}  // namespace
