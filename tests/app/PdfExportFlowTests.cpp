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
QMap<QString, QPair<QByteArray, qint64>> pdfQuitFolderState(const QString& folder) {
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

// What the export told its caller. Held by the callbacks themselves: the
// completion comes after the program's event loop has ended.
struct PdfQuitOutcome {
    bool closing = false;
    bool closed = false;
    int completions = 0;
    std::optional<QString> result;
};

class PdfExportQuitFlowTest : public AppFlow {};

TEST_F(PdfExportQuitFlowTest, ClosingTheWindowWhileRenderingLeavesNothingBehind) {
    DebugJournalGenerator::fill(QStringLiteral("Default"), 30, std::nullopt);
    EntryV3::resetProcessState();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    const auto journal = pdfQuitFolderState(journalFolder(QStringLiteral("Default")));

    QList<EntryV3::Ptr> entries;
    for (const QString& folder : entryFolders(QStringLiteral("Default"))) {
        EntryV3::Ptr entry = EntryV3::get(QStringLiteral("Default"), QFileInfo(folder).fileName());
        entry->queryData(false, false);
        entries.append(entry);
    }
    ASSERT_EQ(entries.size(), 30);

    const QString result = Paths::documentsDirectory() + QStringLiteral("/Penmoor Export Default.pdf");
    auto generator = std::make_unique<PDFGenerator>(entries);
    const auto outcome = std::make_shared<PdfQuitOutcome>();
    QPointer<QWidget> mainWindow = window;
    generator->generatePDFfileFromEntriesAndGetURL(
        QStringLiteral("Penmoor Export Default.pdf"), true, QStringLiteral("Default"), true,
        PDFGenerator::PDFSplitType::day, std::nullopt, {},
        [outcome, mainWindow](const PDFGenerator::Progress& report) {
            if (outcome->closing || report.message != QLatin1String("Rendering contents")) return;
            outcome->closing = true;
            QTimer::singleShot(0, mainWindow, [outcome, mainWindow] { outcome->closed = mainWindow->close(); });
        },
        [outcome](const std::optional<QString>& path) {
            ++outcome->completions;
            outcome->result = path;
        });

    const int code = runUntilTheProgramEnds(120000);
    EXPECT_TRUE(outcome->closing) << "rendering never began";
    EXPECT_TRUE(outcome->closed) << "the window refused to close";
    EXPECT_EQ(code, 0) << "the program did not end after its window closed";
    EXPECT_EQ(generator->failureReason(), PDFGenerator::FailureReason::cancelled);
    // As the export's screen would, the generator goes with the window.
    generator.reset();
    // The program's end waits for its background work, the working folder's removal included.
    program.reset();
    window = nullptr;

    // The cancelled export still completes, once and without a file.
    EXPECT_TRUE(waitUntil([&] { return outcome->completions > 0; }, 30000));
    pumpEvents();
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_FALSE(outcome->result);
    EXPECT_FALSE(QFileInfo::exists(PDFGenerator::workingFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(result));
    EXPECT_EQ(pdfQuitFolderState(journalFolder(QStringLiteral("Default"))), journal);
}

}  // namespace
