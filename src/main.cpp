#include "core/Functions.h"
#include "entrystore/DataProtection.h"
#include "entrystore/EntryV3.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    // Everything the diary writes is private to its owner.
    createFilesOwnerOnly();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Penmoor"));
    QApplication::setDesktopFileName(QStringLiteral("penmoor"));
    QApplication::setApplicationVersion(QStringLiteral(PENMOOR_VERSION));
    Functions::setCurrentDefaultUsesCloudStorage([] { return EntryV3::currentDefaultUsesCloudStorage(); });
    // A journal transfer cut short by a crash is completed before anything lists journals.
    EntryV3::finishInterruptedMigrations();

    QMainWindow window;
    window.setMinimumSize(360, 640);
    window.show();
    return app.exec();
}
