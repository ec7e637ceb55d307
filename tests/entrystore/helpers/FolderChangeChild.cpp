// Deletes an entry or a journal, or makes a new entry, in the local root (of
// the XDG data home it inherits) and kills itself with SIGKILL at the n-th
// step of that work. Used by the crash tests of folder changes.
//   entrystore_folder_change_child <delete-entry|delete-journal|create-entry> <journal> <entry id|-> <n>
// Exits 0 when the work ended before the n-th step, 1 when it failed.

#include "entrystore/EntryV3.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <delete-entry|delete-journal|create-entry> <journal> <entry id|-> <n>\n", argv[0]);
        return 2;
    }
    const QByteArray action = argv[1];
    const QString journal = QString::fromLocal8Bit(argv[2]);
    const QString id = QString::fromLocal8Bit(argv[3]);
    const int killAt = QByteArray(argv[4]).toInt();

    auto seen = std::make_shared<int>(0);
    EntryV3::setFolderStepObserver([killAt, seen](EntryV3::FolderStep) {
        if (++*seen == killAt) std::raise(SIGKILL);
    });

    const QString root = EntryV3::localRootURL();
    try {
        if (action == "delete-entry") {
            const EntryV3::Ptr entry = EntryV3::get(journal, id, root);
            if (!entry->deleteEntry()) return 1;
        } else if (action == "delete-journal") {
            EntryV3::deleteGroup(journal, root);
        } else if (action == "create-entry") {
            const EntryV3::Ptr entry = EntryV3::newEntry(journal, root);
            if (!entry->available() || entry->hasModifications()) return 1;
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    std::printf("steps %d\n", *seen);
    return 0;
}
