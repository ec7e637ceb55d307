#include "core/Functions.h"
#include "entrystore/DataProtection.h"
#include "entrystore/EntryV3.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/ConfirmEntryDeletion.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Everything the diary writes is private to its owner.
    createFilesOwnerOnly();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Penmoor"));
    QApplication::setDesktopFileName(QStringLiteral("penmoor"));
    QApplication::setApplicationVersion(QStringLiteral(PENMOOR_VERSION));
    Functions::setCurrentDefaultUsesCloudStorage([] { return EntryV3::currentDefaultUsesCloudStorage(); });
    VCManager::registerServices();
    installTimelineServices();
    PasscodeStoryboard::registerScreens();
    // The lock service reaches the passcode screen through this.
    PasswordViewControllerV3::installAsPasscodeScreen();

    AppDelegate delegate;
    delegate.willFinishLaunching();
    // A journal transfer cut short by a crash is completed before anything lists journals.
    EntryV3::finishInterruptedMigrations();
    // Deletions and new entries cut short: each entry is whole or gone, never half.
    EntryV3::finishInterruptedFolderChanges();

    Window window;
    window.setMinimumSize(360, 640);
    window.setRootViewController(new ViewController);
    delegate.setWindow(&window);
    window.show();
    delegate.didFinishLaunching();
    return app.exec();
}
