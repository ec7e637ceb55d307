// A first start with no passcode, a picture attached and opened in the
// viewer: the console (Penmoor's standard output and error, read from a
// child process) holds no "nothing stored" keyring line and none of the web
// engine's start-up report; the diagnostics log holds the keyring's answer
// once for each item asked for.

#include "AppFlowSupport.h"

#include "core/Log.h"

#include <iostream>

namespace {

using namespace appflow;

const QString kNothingStored = QStringLiteral("Nothing was retrieved from the keychain");

class QuietConsoleChildPhase : public ChildPhase {};

TEST_F(QuietConsoleChildPhase, StartAndViewAPicture) {
    ASSERT_NO_FATAL_FAILURE(
        startWithAPictureAttached(QStringLiteral("quay.png"), QColor(40, 160, 90), QStringLiteral("The quay")));
    click(QStringLiteral("Image Attachment"));
    ASSERT_NE(waitForShownViewer(), nullptr) << "the picture never showed";
    quit();
    writeLog(std::nullopt, true);
}

class QuietConsoleFlowTest : public AppFlow {};

TEST_F(QuietConsoleFlowTest, AFirstStartAndTheFirstViewerSayNothingOnTheConsole) {
    removeAllJournals();
    QFile::remove(logURL());
    const QByteArray console = runChildTest(childPhaseEnvironment(QStringLiteral("quiet console")),
                                            QStringLiteral("QuietConsoleChildPhase.StartAndViewAPicture"), 240000);
    const QString printed = QString::fromUtf8(console);
    const struct {
        const char* what;
        QString line;
    } noise[] = {
        {"the keyring's \"nothing stored\"", kNothingStored},
        {"the web engine's start-up parameters", QStringLiteral("Init Parameters")},
        {"the web engine's start-up report", QStringLiteral("qt.webenginecontext")},
    };
    for (const auto& n : noise)
        EXPECT_EQ(printed.count(n.line), 0) << n.what << " on the console:\n" << console.toStdString();

    const QString log = QString::fromUtf8(testsupport::readFile(logURL()));
    // Once for each item read: the passcode hash and the weather service's two keys.
    EXPECT_GE(log.count(kNothingStored), 1) << "the diagnostics log:\n" << log.toStdString();
    EXPECT_LE(log.count(kNothingStored), 3) << "the diagnostics log:\n" << log.toStdString();
    std::cout << "[quiet console] console lines: " << printed.count(QLatin1Char('\n')) << ", \"nothing stored\" in "
              << "the log: " << log.count(kNothingStored) << ", the web engine's report in the log: "
              << (log.contains(QStringLiteral("Init Parameters")) ? "yes" : "no") << std::endl;
}

}  // namespace
