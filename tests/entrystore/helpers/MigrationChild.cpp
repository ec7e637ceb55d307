// Migrates a journal between the local root (from the XDG data home it
// inherits) and the given cloud root, and kills itself with SIGKILL at the
// chosen step of the migration ("recordDropped": while the settings that
// forget the finished transfer are written). Used by the interrupted-migration tests.
//   entrystore_migration_child <cloud root> <journal> <to-cloud|to-local> <step|none> <occurrence>
// Exits 0 when the migration ended without reaching the step, 1 on an error.

#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <cloud root> <journal> <to-cloud|to-local> <step|none> <occurrence>\n", argv[0]);
        return 2;
    }
    const QString cloud = QString::fromLocal8Bit(argv[1]);
    const QString journal = QString::fromLocal8Bit(argv[2]);
    const bool toCloud = qstrcmp(argv[3], "to-cloud") == 0;
    const QByteArray stepName = argv[4];
    const int occurrence = QByteArray(argv[5]).toInt();

    auto drive = std::make_shared<TestCloudDrive>();
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    CloudDrive::setCurrent(drive);

    using Step = EntryV3::JournalTransferStep;
    const std::map<QByteArray, Step> steps = {
        {"recorded", Step::recorded},       {"entryCopied", Step::entryCopied},
        {"entryStaged", Step::entryStaged}, {"entryReleased", Step::entryReleased},
        {"movedToTemporary", Step::movedToTemporary}, {"cachesReset", Step::cachesReset},
        {"entryMerged", Step::entryMerged}, {"finished", Step::finished},
    };
    if (stepName == "recordDropped") {
        // Killed while the settings without the record are still being
        // written, as on a slow disk: the migration itself went through.
        EntryV3::setJournalTransferObserver([](Step step) {
            if (step != Step::finished) return;
            UserDefaults::setWriteHook([](const QString&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::raise(SIGKILL);
            });
        });
    } else if (const auto it = steps.find(stepName); it != steps.end()) {
        const Step target = it->second;
        auto seen = std::make_shared<int>(0);
        EntryV3::setJournalTransferObserver([target, occurrence, seen](Step step) {
            if (step == target && ++*seen == occurrence) std::raise(SIGKILL);
        });
    }

    const QString local = EntryV3::localRootURL();
    try {
        EntryV3::migrateGroupStorageRootURL(journal, toCloud ? local : cloud, toCloud ? cloud : local);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "migration failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
