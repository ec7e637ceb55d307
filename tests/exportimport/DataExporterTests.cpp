// The export service's checks, its clean-up and the start of a journal PDF.

#include "DataExporterTestSupport.h"

#include "core/FileManager.h"

#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace exportertest;

namespace {

using SpaceCheck = DataExporter::SpaceCheck;
// Logged when the free space or the journal's size can't be had; the test below counts it before
// and after each check.
const QString kSpaceUnknown = QStringLiteral("Something went wrong determining if there's sufficient space to export.");

class SpaceCheckTest : public DataExporterTest {};

// The check asks for twice the allocated bytes plus 100,000,000 and compares strictly: 2 ×
// 400,000,000 + 100,000,000 = 900,000,000, so exactly that much free space still fails and one
// byte more passes. The expected value holds the verdict and the bytes required.
TEST_F(SpaceCheckTest, NeedsTwiceTheJournalPlusAHundredMegabytes) {
    const struct {
        const char* name;
        std::optional<qint64> free;
        std::optional<qint64> allocated;  // none: the journal as it lies on disk (empty)
        SpaceCheck expected;
    } cases[] = {
        {"exactly enough is not enough", 900'000'000, 400'000'000, {false, 900'000'000}},
        {"one byte more is", 900'000'001, 400'000'000, {true, 900'000'000}},
        {"empty journal", 100'000'001, std::nullopt, {true, 100'000'000}},
    };
    for (const auto& c : cases) {
        DataExporter::SpaceProbe probe{[free = c.free] { return free; }, {}};
        // Left unset for the empty journal, so its folder is measured on disk. It must count as 0
        // bytes, whatever the directory itself occupies, to give the expected 100,000,000.
        if (c.allocated) probe.allocatedBytes = [allocated = *c.allocated](const QString&) { return allocated; };
        DataExporter::setSpaceProbe(probe);
        EXPECT_EQ(DataExporter::sufficientSpaceToExport(kTravel), c.expected) << c.name;
    }
}

// A check that can't be answered gives false and no required size, even where the probe reports
// 2^50 bytes free. A measuring error thrown by the probe must end up in that same result instead
// of leaving the call.
TEST_F(SpaceCheckTest, UnknownSpaceIsNeverEnoughAndLogsOnce) {
    const struct {
        const char* name;
        DataExporter::SpaceProbe probe;
        QString journal;
    } cases[] = {
        {"free space unknown", {[] { return std::optional<qint64>(); }, {}}, kTravel},
        {"journal missing", {[] { return std::optional<qint64>(qint64(1) << 50); }, {}}, QStringLiteral("Nowhere")},
        {"journal unmeasurable",
         {[] { return std::optional<qint64>(qint64(1) << 50); },
          [](const QString& folder) -> qint64 { throw FileManager::Error(folder, QStringLiteral("Permission denied")); }},
         kTravel},
    };
    for (const auto& c : cases) {
        DataExporter::setSpaceProbe(c.probe);
        // The log keeps the lines of the earlier cases, so a difference is compared, not a total.
        const int before = logCount(kSpaceUnknown);
        EXPECT_EQ(DataExporter::sufficientSpaceToExport(c.journal), (SpaceCheck{false, std::nullopt})) << c.name;
        EXPECT_EQ(logCount(kSpaceUnknown), before + 1) << c.name;
    }
}

TEST_F(SpaceCheckTest, RealProbeMeasuresAllocatedBlocks) {
    // An empty probe takes the place of the one from SetUp, so the disk itself is measured here.
    DataExporter::setSpaceProbe({});
    const QString big = journalFolder() + QStringLiteral("/ENTRY_A/photo.jpg");
    testsupport::writeFile(big, "x");
    const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Returns the error number instead of setting errno. It reserves 8 MiB (8,388,608 bytes) for a
    // file that held one byte; the descriptor is closed before the result is looked at, as the
    // skip below leaves the test.
    const int allocated = ::posix_fallocate(fd, 0, 8 << 20);
    ::close(fd);
    if (allocated != 0) GTEST_SKIP() << "the file system allocates no blocks ahead";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(big).constData(), &st), 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system; 8 MiB makes
    // 16,384 of them.
    const qint64 blocks = qint64(st.st_blocks) * 512;
    ASSERT_GE(blocks, qint64(8) << 20);

    const SpaceCheck check = DataExporter::sufficientSpaceToExport(kTravel);
    ASSERT_TRUE(check.bytesRequired);
    // Were exactly 8 MiB allocated, this would be 2 × 8,388,608 + 100,000,000 = 116,777,216. The
    // blocks are read back above because a file system may allocate more than was asked for.
    EXPECT_EQ(*check.bytesRequired, 2 * blocks + 100'000'000);
    const std::optional<qint64> free = FileManager::immediatelyAvailableFreeSpace();
    ASSERT_TRUE(free);
    // The verdict is worked out again from the real free space, so the test presumes neither a
    // roomy disk nor a full one.
    EXPECT_EQ(check.valid, *check.bytesRequired < *free);
}

class ExportDiscard : public DataExporterTest {};

// Lays the same files and folders in Documents and in a folder elsewhere, then discards twice:
// first with a remembered file inside Documents, then with one outside. Only the copies in
// Documents may go, and there only those with an export's name or the remembered path.
TEST_F(ExportDiscard, RemovesExportFilesInDocumentsOnly) {
    const QString outside = testsupport::makeTempDir(QStringLiteral("elsewhere"));
    // The start "Penmoor Export" and a lower-case ending .pdf or .zip are enough, with or without
    // a blank after the start. The last name has neither and goes only because it is set as the
    // last export below.
    const QStringList gone{QStringLiteral("Penmoor Export x.pdf"),   QStringLiteral("Penmoor Export x.zip"),
                           QStringLiteral("Penmoor Exportx.pdf"),    QStringLiteral("Penmoor Export.zip"),
                           QStringLiteral("Penmoor Export Travel.zip"), QStringLiteral("handed over.txt")};
    const QStringList goneFolders{QStringLiteral("Penmoor Export"), QStringLiteral("Penmoor Export PDF tmp")};
    // Each fails one condition: the ending is in capitals, the ending is another one, or the name
    // doesn't begin with the export's words.
    const QStringList kept{QStringLiteral("Penmoor Export x.PDF"), QStringLiteral("Penmoor Export x.txt"),
                           QStringLiteral("My Penmoor Export.pdf")};
    // A folder is kept even when its name would suit an export file; folders go by the two exact
    // names above.
    const QStringList keptFolders{QStringLiteral("Penmoor Export y.zip"), QStringLiteral("Penmoor")};
    for (const QString& base : {documents, outside}) {
        for (const QString& name : gone + kept) testsupport::writeFile(base + QLatin1Char('/') + name, "bytes");
        for (const QString& name : goneFolders + keptFolders)
            testsupport::writeFile(base + QLatin1Char('/') + name + QStringLiteral("/inside.txt"), "inside");
    }
    const QString target = outside + QStringLiteral("/target.pdf");
    testsupport::writeFile(target, "target");
    // The link has an export's name and must go, while the file it points to, outside Documents,
    // keeps its bytes.
    ASSERT_TRUE(QFile::link(target, documents + QStringLiteral("/Penmoor Export l.pdf")));
    // Writes a line first so that the log surely exists; otherwise its survival couldn't be
    // checked below.
    writeLog(QStringLiteral("a line of the diagnostics log"), true);
    const QByteArray journalBytes = "journal file";
    testsupport::writeFile(journalFolder() + QStringLiteral("/ENTRY_A/Diary_TEXT.txt"), journalBytes);

    DataExporter::setLastExportURL(documents + QStringLiteral("/handed over.txt"));
    DataExporter::discardExportPreparations();
    for (const QString& name : gone + goneFolders + QStringList{QStringLiteral("Penmoor Export l.pdf")})
        EXPECT_FALSE(FolderOperations::exists(documents + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString& name : kept + keptFolders)
        EXPECT_TRUE(FolderOperations::exists(documents + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_EQ(testsupport::readFile(target), "target");
    EXPECT_TRUE(QFile::exists(logURL()));
    EXPECT_EQ(testsupport::readFile(journalFolder() + QStringLiteral("/ENTRY_A/Diary_TEXT.txt")), journalBytes);
    // It keeps its value, as the file it named is gone.
    EXPECT_EQ(DataExporter::lastExportURL(), documents + QStringLiteral("/handed over.txt"));

    // A remembered file outside Documents stays where it is.
    DataExporter::setLastExportURL(outside + QStringLiteral("/Penmoor Export x.pdf"));
    // The remembered file even has an export's name here, but its place outside Documents protects
    // it.
    DataExporter::discardExportPreparations();
    for (const QString& name : gone + kept)
        EXPECT_TRUE(QFile::exists(outside + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString& name : goneFolders + keptFolders)
        EXPECT_TRUE(QFile::exists(outside + QLatin1Char('/') + name + QStringLiteral("/inside.txt")))
            << name.toStdString();

    // The fixture's clean-up discards by the same rules and so spares these names; left here, they
    // would still lie in Documents for the next test.
    for (const QString& name : kept) QFile::remove(documents + QLatin1Char('/') + name);
    QFile::remove(documents + QStringLiteral("/Penmoor/inside.txt"));
    QDir(documents + QStringLiteral("/Penmoor Export y.zip")).removeRecursively();
}

// The call at launch doesn't block while a turn is held: it returns on this same thread with the
// leftovers untouched, and a later call removes them.
TEST_F(ExportDiscard, AtLaunchWaitsForARunningExport) {
    testsupport::writeFile(documents + QStringLiteral("/Penmoor Export/Travel/ENTRY_A/Diary_TEXT.txt"), "copy");
    {
        // The turn lasts as long as this object, so the closing brace of the block gives it back.
        const DataExporter::ExportTurn running = DataExporter::tryBeginExport();
        ASSERT_TRUE(running);
        EXPECT_FALSE(DataExporter::tryBeginExport());
        DataExporter::discardLeftoversOfEarlierRun();
        EXPECT_TRUE(FolderOperations::exists(documents + QStringLiteral("/Penmoor Export")));
    }
    DataExporter::discardLeftoversOfEarlierRun();
    EXPECT_FALSE(FolderOperations::exists(documents + QStringLiteral("/Penmoor Export")));
    // The discard must not keep the turn for itself, or no export could start after launch.
    EXPECT_TRUE(DataExporter::tryBeginExport());
}

class DataIncomplete : public DataExporterTest {
protected:
    // The journal's entries as the export options screen leaves them: loaded.
    void loadAll() {
        // What was loaded has to outlast this loop for the later checks to see it, so the tests
        // reset the caches before calling this, not after.
        for (const EntryV3::Ptr& entry : EntryV3::retrieveEntries(kTravel, true)) entry->queryData(true, false);
    }
};

// With false as the second argument only a text still in the cloud counts as incomplete; with
// true, so do entries never loaded and entries without text. An empty journal is complete either
// way.
TEST_F(DataIncomplete, OnlyAFullyLoadedJournalIsComplete) {
    // Empty.
    EXPECT_FALSE(DataExporter::dataIncomplete(kTravel, false));
    EXPECT_FALSE(DataExporter::dataIncomplete(kTravel, true));

    writeEntry(QStringLiteral("ENTRY_A"), dated(1700000000.0));
    writeEntry(QStringLiteral("ENTRY_B"), dated(1700000100.0));
    EntryV3::resetCaches();  // the empty journal's list is cached
    // Listed, never loaded.
    EXPECT_FALSE(DataExporter::dataIncomplete(kTravel, false));
    EXPECT_TRUE(DataExporter::dataIncomplete(kTravel, true));
    loadAll();
    EXPECT_FALSE(DataExporter::dataIncomplete(kTravel, true));

    // No text.
    writeEntry(QStringLiteral("ENTRY_NO_TEXT"), dated(1700000200.0), QByteArray());
    EntryV3::resetCaches();
    loadAll();
    EXPECT_FALSE(DataExporter::dataIncomplete(kTravel, false));
    EXPECT_TRUE(DataExporter::dataIncomplete(kTravel, true));
    // Taken away so that the placeholder is the only possible cause of the answers below.
    QDir(entryFolder(QStringLiteral("ENTRY_NO_TEXT"))).removeRecursively();

    // A text still in the cloud.
    ASSERT_TRUE(drive->leavePlaceholder(entryFolder(QStringLiteral("ENTRY_B")) + QLatin1Char('/') +
                                        EntryV3::plainTextFileName));
    // ENTRY_B was loaded while its text was still on disk; without the reset that earlier state
    // could answer for it.
    EntryV3::resetCaches();
    loadAll();
    EXPECT_TRUE(DataExporter::dataIncomplete(kTravel, false));
    EXPECT_TRUE(DataExporter::dataIncomplete(kTravel, true));
}

class DataExporterPdf : public DataExporterTest {
protected:
    // What the two callbacks saw. The value -1 for configuredEntries means that configure didn't
    // run, or got no generator or no list of entries, which keeps it apart from an empty list.
    struct Outcome {
        int results = 0;
        std::optional<QString> url;
        bool returnedFirst = false;
        bool onMainThread = false;
        int configured = 0;
        qsizetype configuredEntries = -1;
        bool configuredBeforeResult = false;
    };

    // Starts the export and waits for its result.
    Outcome run() {
        // The callbacks write to these locals by reference, which is why the result is awaited
        // before returning.
        Outcome outcome;
        bool returned = false;
        DataExporter::exportPDF(
            kTravel, std::nullopt, true, QStringLiteral("Travel"), true, PDFGenerator::PDFSplitType::day,
            [&](PDFGenerator* generator) {
                ++outcome.configured;
                outcome.configuredEntries = generator && generator->entries() ? generator->entries()->size() : -1;
                outcome.configuredBeforeResult = outcome.results == 0;
            },
            {},
            [&](const std::optional<QString>& url) {
                ++outcome.results;
                outcome.url = url;
                outcome.returnedFirst = returned;
                outcome.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        // Set only after exportPDF is back, so a result delivered from inside the call would
        // record returnedFirst as false.
        returned = true;
        EXPECT_TRUE(waitUntil([&] { return outcome.results > 0; }));
        pumpEvents();  // a second result would be queued by now
        return outcome;
    }
};

// Both failures must arrive like a success would: one result, after the call has returned, on the
// main thread, but with no path and without configure being called.
TEST_F(DataExporterPdf, FailuresReportNoneOnceOnTheMainThread) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString logLine;
    } cases[] = {
        {"listing fails",
         [this] {
             QDir(journalFolder()).removeRecursively();
             testsupport::writeFile(journalFolder(), "a file, not a folder");
             // A measured size of 0 lets the space check pass, so that listing the entries is the
             // step that fails.
             DataExporter::setSpaceProbe({[] { return std::optional<qint64>(qint64(1) << 50); },
                                          [](const QString&) { return qint64(0); }});
         },
         QStringLiteral("Entries not found.")},
        {"no room",
         [] {
             // 1000 bytes is below the 100,000,000 that even an empty journal needs.
             DataExporter::setSpaceProbe({[] { return std::optional<qint64>(1000); }, {}});
         },
         QStringLiteral("Failed. Insufficient free space.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const int before = logCount(c.logLine);
        const Outcome outcome = run();
        EXPECT_EQ(outcome.results, 1);
        EXPECT_FALSE(outcome.url);
        EXPECT_TRUE(outcome.returnedFirst);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.configured, 0);
        EXPECT_EQ(logCount(c.logLine), before + 1);
        // A failed export must give its turn back, or later exports would be refused.
        EXPECT_TRUE(DataExporter::tryBeginExport());
    }
}

// Configure gets the generator with both entries already in it and before a result exists, so a
// caller can still adjust it. Whether a PDF comes out is left open here.
TEST_F(DataExporterPdf, ConfigureSeesTheGeneratorBeforeItStarts) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(1700000000.0));
    writeEntry(QStringLiteral("ENTRY_B"), dated(1700000100.0));
    const int generating = logCount(QStringLiteral("Generating PDF for every entry (2)..."));
    const Outcome outcome = run();
    EXPECT_EQ(outcome.configured, 1);
    EXPECT_EQ(outcome.configuredEntries, 2);
    EXPECT_TRUE(outcome.configuredBeforeResult);
    EXPECT_EQ(outcome.results, 1);
    EXPECT_TRUE(outcome.returnedFirst);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(logCount(QStringLiteral("Generating PDF for every entry (2)...")), generating + 1);
    // Whatever the generator answered, the turn ended with the result.
    EXPECT_TRUE(DataExporter::tryBeginExport());
}

// First an export is refused while another turn is held, then one runs alone and its turn is tried
// at three moments: inside configure, right after the call returns, and after the result.
TEST_F(DataExporterPdf, HoldsTheTurnUntilItsResult) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(1700000000.0));
    {
        const DataExporter::ExportTurn zipRunning = DataExporter::tryBeginExport();
        const int before = logCount(QStringLiteral("Failed. Another export is running."));
        const Outcome refused = run();
        EXPECT_EQ(refused.results, 1);
        EXPECT_FALSE(refused.url);
        EXPECT_TRUE(refused.returnedFirst);
        EXPECT_EQ(refused.configured, 0);
        EXPECT_EQ(logCount(QStringLiteral("Failed. Another export is running.")), before + 1);
    }
    bool turnHeldWhileGenerating = false;
    bool done = false;
    // Called directly instead of through run(), which would wait for the result and leave no
    // moment to try the turn in between.
    DataExporter::exportPDF(
        kTravel, std::nullopt, false, QString(), false, PDFGenerator::PDFSplitType::none,
        [&](PDFGenerator*) { turnHeldWhileGenerating = !DataExporter::tryBeginExport(); }, {},
        [&](const std::optional<QString>&) { done = true; });
    EXPECT_FALSE(DataExporter::tryBeginExport());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(turnHeldWhileGenerating);
    EXPECT_TRUE(DataExporter::tryBeginExport());
}

}  // namespace
