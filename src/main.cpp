#include "app/EarlyCommandLine.h"
#include "app/PenmoorProgram.h"
#include "platform/LaunchFeedback.h"
#include "platform/ui/Window.h"
#include "platform/StartupTrace.h"
#include "shell/SingleInstance.h"
#include "shell/ui/SceneDelegate.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char** argv) {
    StartupTrace::mark("main");
    if (const std::optional<QString> answer = EarlyCommandLine::answer(argc, argv)) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return 0;
    }
    PenmoorProgram::prepareProcess();
    // Before the application object: the window system's plugin takes these.
    const LaunchFeedback::Launch launch = LaunchFeedback::fromEnvironment();
    QApplication app(argc, argv);
    StartupTrace::mark("application");
    PenmoorProgram::connectSessionBusAhead();
    PenmoorProgram::describeApplication();

    QCommandLineParser parser;
    // --help and --version were answered above.
    const QCommandLineOption newEntry(QStringLiteral("new-entry"), QStringLiteral("Start a new entry."));
    parser.addOption(newEntry);
    parser.process(app);
    PenmoorProgram::Options options;
    options.newEntry = parser.isSet(newEntry);

    // A second start hands its request to the running Penmoor and ends.
    SingleInstance instance;
    if (instance.forwardOrListen(options.newEntry ? SingleInstance::newEntryMessage : SingleInstance::activateMessage,
                                 launch.startupId, launch.activationToken))
        return 0;

    // The watch companion's socket sits beside the instance socket, only while this start owns that folder.
    if (instance.isListening()) options.watchFolder = instance.folder();
    const auto program = PenmoorProgram::start(options);
    QObject::connect(&instance, &SingleInstance::messageReceived, &program->scene(),
                     &SceneDelegate::handleInstanceMessage);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);
    return app.exec();
}
