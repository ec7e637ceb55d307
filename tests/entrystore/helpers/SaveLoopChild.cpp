// Saves the entries of a journal in a tight loop until it is killed, switching
// between plain and rich text. Used by the crash-safety test.
//   entrystore_save_loop_child <storage root> <journal> <entry count> <first generation>

#include "SaveLoopText.h"

#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

// Returns only on failure: 2 for a wrong argument count, 1 when an entry cannot be loaded or
// saved. Otherwise the process runs until a signal ends it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <storage root> <journal> <entry count> <first generation>\n", argv[0]);
        return 2;
    }
    CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString journal = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLatin1(argv[3]).toInt();
    const int firstGeneration = QString::fromLatin1(argv[4]).toInt();

    std::vector<EntryV3::Ptr> entries;
    // The ids run from ENTRY_0 to ENTRY_(count-1) and must already load from the root, since one
    // failure ends the run before "started" is printed.
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<EntryV3>(root, journal, QStringLiteral("ENTRY_%1").arg(i));
        if (!entry->queryData(true, true) || !entry->available()) {
            std::fprintf(stderr, "entry %d cannot be loaded\n", i);
            return 1;
        }
        entries.push_back(entry);
    }
    std::printf("started\n");
    // Stdout to a pipe is block-buffered and SIGKILL discards the buffer, so without the flush a
    // waiting parent would never see the line.
    std::fflush(stdout);

    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Helvetica-Bold"), 12};
    for (int generation = firstGeneration;; ++generation) {
        // Entries are saved in index order, so a kill during generation 7 finds the low indexes at
        // 7 and the rest still at 6.
        for (int i = 0; i < count; ++i) {
            const QString text = saveloop::text(i, generation);
            // Generations 3, 6 and 9 are rich and those between plain, so each entry keeps
            // changing format in both directions.
            if (generation % 3 == 0)
                entries[i]->setAttributedText(AttributedString(text, bold));
            else
                entries[i]->setPlainText(text);
            if (!entries[i]->save(true, false)) {
                std::fprintf(stderr, "entry %d generation %d not saved\n", i, generation);
                return 1;
            }
        }
    }
}
