// Migrates a journal between the local root (from the XDG data home it
// inherits) and a cloud root that really vanishes: in a private mount
// namespace the cloud root is a bind mount of a store folder, unmounted at
// the chosen step (its empty mount point stays); or, without mounts, the store
// itself is the cloud root and is renamed to store + ".away". With "kill" the
// process is killed right after the root goes. Also runs the recovery of a
// later start, with the cloud root back or still away; or, in one run, the
// migration, the root's return a moment later and the finishing of the move
// that its watch starts. Used by the vanishing-root migration tests.
//   entrystore_vanishing_root_child <migrate|kill|recover|recover-away|return> <unmount|rename> <store> <cloud root>
//                                   <journal> <to-cloud|to-local> <step|none> <occurrence>
// Prints the migration's error and the journals each root lists; exits 0,
// 1 on a failure of its own, 77 when no mount namespace can be made.

#include "entrystore/EntryV3.h"
#include "entrystore/GroupActionError.h"
#include "entrystore/LocationReturnWatch.h"
#include "platform/TestCloudDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <sched.h>
#include <sys/mount.h>

namespace {

bool bindStore(const QByteArray& store, const QByteArray& cloud) {
    return ::mount(store.constData(), cloud.constData(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s <migrate|kill|recover|recover-away|return> <unmount|rename> <store> <cloud root> <journal> "
                             "<to-cloud|to-local> <step|none> <occurrence>\n", argv[0]);
        return 2;
    }
    const QByteArray mode = argv[1];
    const bool unmount = qstrcmp(argv[2], "unmount") == 0;
    const QByteArray store = argv[3];
    const QByteArray cloudPath = argv[4];
    const QByteArray awayPath = store + ".away";

    // Before any thread exists: the namespace is the process's own.
    if (unmount) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::printf("no private mount namespace: %s\n", std::strerror(errno));
            return 77;
        }
        if (mode != "recover-away" && !bindStore(store, cloudPath)) {
            std::fprintf(stderr, "bind mount failed: %s\n", std::strerror(errno));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    const QString cloud = QString::fromLocal8Bit(cloudPath);
    const QString journal = QString::fromLocal8Bit(argv[5]);
    const bool toCloud = qstrcmp(argv[6], "to-cloud") == 0;
    const QByteArray stepName = argv[7];
    const int occurrence = QByteArray(argv[8]).toInt();

    auto drive = std::make_shared<TestCloudDrive>();
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    CloudDrive::setCurrent(drive);

    const auto vanish = [&] {
        const int result = unmount ? ::umount2(cloudPath.constData(), MNT_DETACH)
                                   : ::rename(cloudPath.constData(), awayPath.constData());
        if (result != 0) {
            std::fprintf(stderr, "the cloud root did not vanish: %s\n", std::strerror(errno));
            std::exit(1);
        }
    };

    using Step = EntryV3::JournalTransferStep;
    const std::map<QByteArray, Step> steps = {
        {"recorded", Step::recorded},       {"entryCopied", Step::entryCopied},
        {"entryStaged", Step::entryStaged}, {"entryReleased", Step::entryReleased},
        {"movedToTemporary", Step::movedToTemporary}, {"cachesReset", Step::cachesReset},
        {"entryMerged", Step::entryMerged}, {"finished", Step::finished},
    };
    if (const auto it = steps.find(stepName); it != steps.end()) {
        const Step target = it->second;
        auto seen = std::make_shared<int>(0);
        const bool killed = mode == "kill";
        EntryV3::setJournalTransferObserver([target, occurrence, seen, vanish, killed](Step step) {
            if (step != target || ++*seen != occurrence) return;
            vanish();
            // The program stops right there, as on a power cut, with the root away.
            if (killed) ::raise(SIGKILL);
        });
    }

    const QString local = EntryV3::localRootURL();
    if (mode == "migrate" || mode == "kill" || mode == "return") {
        try {
            EntryV3::migrateGroupStorageRootURL(journal, toCloud ? local : cloud, toCloud ? cloud : local);
            std::printf("error: none\n");
        } catch (const EntryV3::GroupActionError& error) {
            std::printf("error: %s\n", error.description().toUtf8().constData());
        } catch (const std::exception& error) {
            std::printf("error: %s\n", error.what());
        }
    }
    if (mode == "return") {
        // The root comes back while the process runs; its watch alone starts the finishing.
        EntryV3::setJournalTransferObserver(nullptr);
        LocationReturnWatch watch;
        std::printf("watching: %s\n", watch.start() ? "yes" : "no");
        QTimer::singleShot(300, [&] {
            const bool back = unmount ? bindStore(store, cloudPath)
                                      : ::rename(awayPath.constData(), cloudPath.constData()) == 0;
            if (!back) {
                std::fprintf(stderr, "the cloud root did not come back: %s\n", std::strerror(errno));
                std::exit(1);
            }
        });
        int waiting = -1;
        QObject::connect(&watch, &LocationReturnWatch::locationsBack, &app, [&] {
            waiting = int(EntryV3::finishInterruptedMigrations().size());
            app.quit();
        });
        QTimer::singleShot(3 * LocationReturnWatch::kPollIntervalMs + 5000, &app, &QCoreApplication::quit);
        app.exec();
        std::printf("waiting: %d\n", waiting);
    } else if (mode != "migrate" && mode != "kill") {
        const QStringList leftovers = EntryV3::finishInterruptedMigrations();
        std::printf("waiting: %d\n", int(leftovers.size()));
        std::printf("entries away: %d\n", EntryV3::entriesInAbsentLocation(journal).value_or(-1));
    }
    std::printf("local journals: %s\n", EntryV3::listGroups(local).join(QLatin1Char('|')).toUtf8().constData());
    if (QDir(cloud).exists())
        std::printf("cloud journals: %s\n", EntryV3::listGroups(cloud).join(QLatin1Char('|')).toUtf8().constData());
    return 0;
}
