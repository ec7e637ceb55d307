// Quitting in the middle of a PDF export: the program ends at once and cleanly,
// and leaves neither the export's working folder nor a result behind.

#include "AppFlowSupport.h"

#include "entrystore/DebugJournalGenerator.h"
#include "exportimport/PDFGenerator.h"
#include "platform/Paths.h"

#include <QMap>

namespace {

using namespace appflow;

// Every item of the folder, by path, with its bytes and modification time.
QMap<QString, QPair<QByteArray, qint64>> folderState(const QString& folder) {
    QMap<QString, QPair<QByteArray, qint64>> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        items.insert(path, {info.isFile() ? testsupport::readFile(path) : QByteArray(),
                            info.lastModified().toMSecsSinceEpoch()});
    }
    return items;
}

class PdfExportQuitPasswordHashItem : public AppFlow {};

TEST_F(PdfExportQuitPasswordHashItem, ClosingTheWindowWhileRenderingLeavesNothingBehind) {
    DebugJournalGenerator::fill(QStringLiteral("Default"), 30, std::nullopt);
    EntryV3::resetProcessState();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    const auto journal = folderState(journalFolder(QStringLiteral("Default")));

    QList<EntryV3::Ptr> entries;
    for (const QString& folder : entryFolders(QStringLiteral("Default"))) {
        EntryV3::Ptr entry = EntryV3::get(QStringLiteral("Default"), QFileInfo(folder).fileName());
        entry->queryData(false, false);
        entries.append(entry);
    }
    ASSERT_EQ(entries.size(), 30);

    const QString result = Paths::documentsDirectory() + QStringLiteral("/Penmoor Export Default.pdf");
    auto generator = std::make_unique<PDFGenerator>(entries);
    bool closing = false;
    bool closed = false;
    int completions = 0;
    generator->generatePDFfileFromEntriesAndGetURL(
        QStringLiteral("Penmoor Export Default.pdf"), true, QStringLiteral("Default"), true,
        PDFGenerator::PDFSplitType::day, std::nullopt, {},
        [&](const PDFGenerator::Progress& report) {
            if (closing || report.message != QLatin1String("Rendering contents")) return;
            closing = true;
            QTimer::singleShot(0, window, [&] { closed = window->close(); });
        },
        [&](const std::optional<QString>&) { ++completions; });

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(120000);
    const int code = QApplication::exec();
    EXPECT_TRUE(closing) << "rendering never began";
    EXPECT_TRUE(closed) << "the window refused to close";
    EXPECT_EQ(code, 0) << "the program did not end after its window closed";
    EXPECT_EQ(generator->failureReason(), PDFGenerator::FailureReason::cancelled);
    // As the export's screen would, the generator goes with the window.
    generator.reset();
    // The program's end waits for its background work, the working folder's removal included.
    program.reset();
    window = nullptr;
    EXPECT_LE(completions, 1);

    EXPECT_FALSE(QFileInfo::exists(PDFGenerator::workingFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(result));
    EXPECT_EQ(folderState(journalFolder(QStringLiteral("Default"))), journal);
}

}  // namespace
