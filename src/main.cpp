#include "core/Functions.h"
#include "core/Log.h"
#include "entrystore/DataProtection.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "entrystore/EntryV3.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/Window.h"
#include "shell/QuitSignals.h"
#include "shell/SingleInstance.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/SceneDelegate.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineStoryboard.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
    // Everything the diary writes is private to its owner.
    createFilesOwnerOnly();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Penmoor"));
    QApplication::setDesktopFileName(QStringLiteral("penmoor"));
    QApplication::setApplicationVersion(QStringLiteral(PENMOOR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A private diary."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption newEntry(QStringLiteral("new-entry"), QStringLiteral("Start a new entry."));
    parser.addOption(newEntry);
    parser.process(app);
    const bool wantsNewEntry = parser.isSet(newEntry);

    // A second start hands its request to the running Penmoor and ends.
    SingleInstance instance;
    if (instance.forwardOrListen(wantsNewEntry ? SingleInstance::newEntryMessage : SingleInstance::activateMessage))
        return 0;

    QuitSignals quitSignals;
    Functions::setCurrentDefaultUsesCloudStorage([] { return EntryV3::currentDefaultUsesCloudStorage(); });
    VCManager::registerServices();
    installTimelineServices();
    TimelineStoryboard::registerScreens();
    PasscodeStoryboard::registerScreens();
    // The lock service reaches the passcode screen through this.
    PasswordViewControllerV3::installAsPasscodeScreen();
    ShellStoryboard::registerScreens();
    EntryPagesStoryboard::registerScreens();

    AppDelegate delegate;
    delegate.willFinishLaunching();
    // A journal transfer cut short by a crash is completed before anything lists journals.
    EntryV3::finishInterruptedMigrations();
    // Deletions and new entries cut short: each entry is whole or gone, never half.
    EntryV3::finishInterruptedFolderChanges();
    // Parked before the launch screen exists, it waits for the timeline.
    if (wantsNewEntry) delegate.performQuickAction(AppDelegate::addEntryActionType);

    SceneDelegate scene;
    Window* window = scene.connectScene();
    QObject::connect(&instance, &SingleInstance::messageReceived, &scene, &SceneDelegate::handleInstanceMessage);
    window->show();
    delegate.didFinishLaunching();
    return app.exec();
}
