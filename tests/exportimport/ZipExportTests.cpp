// The ZIP backup of a journal, read back as the importer and unzip see it.

#include "DataExporterTestSupport.h"

#include "entrystore/FolderOperations.h"
#include "platform/FolderCreationDate.h"

#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace exportertest;
using namespace ziptest;

namespace {

// 2023-11-14 22:13:20.25 UTC, 23:13:20 in Berlin.
constexpr double kNovember14 = 1700000000.25;
// The form of a dated folder name: date, time with four decimals, then the offset of the device's
// zone. The .25 seconds become ".2500".
const QString kNovember14Name = QStringLiteral("20231114 231320.2500 +0100");

// The archive's files with their bytes and folders as "name/", as unzip extracts them.
using Tree = std::map<QString, QByteArray>;

struct LocaleCase {
    const char* name;
    const char* locale;
};

// GoogleTest finds this by its name and argument type and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

const LocaleCase kLocales[] = {
    {"EnglishUS", "en_US"},
    // Another calendar and other digits: the names must not change.
    {"ThaiBuddhist", "th_TH@calendar=buddhist;numbers=thai"},
    {"ArabicIslamic", "ar_SA@calendar=islamic-umalqura;numbers=arab"},
};

// Runs the layout test once for each locale, always in Berlin's zone, so the expected names can be
// written out once and have to hold for all of them.
class ZipExportLayout : public DataExporterTest, public ::testing::WithParamInterface<LocaleCase> {
protected:
    void SetUp() override {
        DataExporterTest::SetUp();
        // The old scope has to end first: make_unique would otherwise build the new one while the
        // old still exists, and the old one's end could then undo the settings just made.
        locale.reset();
        locale = std::make_unique<IcuLocaleScope>(GetParam().locale, "Europe/Berlin");
        // A folder the journal only links to. The marker in its file must not turn up anywhere in
        // the archive.
        outside = testsupport::makeTempDir(QStringLiteral("outside"));
        testsupport::writeFile(outside + QStringLiteral("/secret.txt"), "OUTSIDE-SECRET-BYTES");
    }
    // The entry's files as the archive must hold them (older names for its
    // own files, every other regular file under its name), read from the
    // journal as the export left it.
    void expectFolder(Tree& expected, const QString& id, const QString& archiveName) const {
        const QString prefix = kTravel + QLatin1Char('/') + archiveName + QLatin1Char('/');
        // The folder is an item of its own, with a trailing slash and no bytes, so leaving it out
        // of the archive would fail the comparison.
        expected[prefix] = QByteArray();
        const QHash<QString, QString> older{{QStringLiteral("Diary_TEXT.txt"), QStringLiteral("diary_data.txt")},
                                            {QStringLiteral("Diary_TEXT.rtf"), QStringLiteral("diary_data.rtf")},
                                            {QStringLiteral("Diary_INFO.txt"), QStringLiteral("diary_settings.txt")},
                                            {QStringLiteral("Diary_INFO.json"), QStringLiteral("diary_settings.json")}};
        // Hidden and System are both needed: placeholder files begin with a dot, and Qt lists
        // pipes only as system files.
        for (const QFileInfo& info :
             QDir(entryFolder(id)).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // isFile follows links, so a link to a regular file has to be sorted out by isSymLink;
            // the pipe falls to the second test.
            if (info.isSymLink() || !info.isFile()) continue;
            // A name not in the table maps to itself: "photo.jpg" stays, "Diary_TEXT.txt" becomes
            // "diary_data.txt".
            const QString name = older.value(info.fileName(), info.fileName());
            // Has to be read after the export, which may itself write metadata into the journal,
            // as it does for the legacy entry.
            expected[prefix + name] = testsupport::readFile(info.absoluteFilePath());
        }
    }

    QString outside;
};

// Fills a journal with ordinary, legacy, text-only, hidden, linked and special items, exports it,
// and compares the extracted tree as a whole, so that an item too many fails as surely as one
// missing. Names, flags and modes in the archive's directory are checked after that.
TEST_P(ZipExportLayout, JournalBecomesTheBackupLayout) {
    // Two entries of the same date, one with rich text.
    writeEntry(QStringLiteral("ENTRY_A"), dated(kNovember14), "Plain words");
    testsupport::writeFile(entryFolder(QStringLiteral("ENTRY_A")) + QStringLiteral("/photo.jpg"), "JPEG photo");
    testsupport::writeFile(entryFolder(QStringLiteral("ENTRY_A")) + QStringLiteral("/café ☕.jpg"), "JPEG café");
    testsupport::writeFile(entryFolder(QStringLiteral("ENTRY_A")) + QStringLiteral("/cloud.jpg"), "not here yet");
    // Leaves ".cloud.jpg.icloud" in the place of the picture; the placeholder is expected in the
    // archive under that name.
    ASSERT_TRUE(drive->leavePlaceholder(entryFolder(QStringLiteral("ENTRY_A")) + QStringLiteral("/cloud.jpg")));
    // The link's name and its target's bytes both have to stay out.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"),
                            entryFolder(QStringLiteral("ENTRY_A")) + QStringLiteral("/link.jpg")));
    // Opening a pipe for reading blocks until someone writes, so an export that did not skip it
    // would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(entryFolder(QStringLiteral("ENTRY_A")) + QStringLiteral("/pipe")).constData(),
                       0600),
              0);
    // The same date as ENTRY_A on purpose: both ask for the same folder name, and only one can
    // have it.
    writeEntry(QStringLiteral("ENTRY_B"), dated(kNovember14), "{\\rtf1\\ansi Rich words}", EntryV3::attributedTextFileName);
    // Metadata only in the legacy file: it loads, so it is saved first.
    const double legacyDate = 1690000000.5;
    // Written without metadata; the legacy file below is the only one it has, and its date comes
    // from the folder.
    writeEntry(QStringLiteral("ENTRY_LEGACY"), std::nullopt, "Old words");
    testsupport::writeFile(entryFolder(QStringLiteral("ENTRY_LEGACY")) + QLatin1Char('/') +
                               EntryV3::legacyMetadataFileName,
                           "🙂a☀️");
    ASSERT_TRUE(FolderCreationDate::write(entryFolder(QStringLiteral("ENTRY_LEGACY")), legacyDate,
                                          EntryV3::creationDateFileName));
    // Text only: named by its folder's date.
    const double textOnlyDate = 1600000000.0;
    writeEntry(QStringLiteral("ENTRY_TEXT_ONLY"), std::nullopt, "Just text");
    ASSERT_TRUE(FolderCreationDate::write(entryFolder(QStringLiteral("ENTRY_TEXT_ONLY")), textOnlyDate,
                                          EntryV3::creationDateFileName));
    // A hidden item of the journal, and a link to a folder outside it.
    testsupport::writeFile(journalFolder() + QStringLiteral("/.ENTRY_C.icloud"), "placeholder");
    // Not in the expected tree, so neither the link nor the folder behind it may be exported.
    ASSERT_TRUE(QFile::link(outside, journalFolder() + QStringLiteral("/ENTRY_LINK")));

    // No range means the whole journal.
    const std::optional<QString> url = DataExporter::exportRawData(kTravel, std::nullopt);
    ASSERT_EQ(url, archive());

    // The legacy entry was brought up to date in the journal itself.
    EXPECT_TRUE(QFile::exists(entryFolder(QStringLiteral("ENTRY_LEGACY")) + QLatin1Char('/') +
                              EntryV3::metadataFileName));
    const Tree extracted = zipTestExtract(*url);
    // Either same-date entry may take the plain date name.
    const bool richTookDateName = extracted.count(kTravel + QLatin1Char('/') + kNovember14Name + "/diary_data.rtf") > 0;
    // The hidden item lies directly in the journal's folder and keeps its name; it is neither
    // dated nor renamed.
    Tree expected{{kTravel + QLatin1Char('/'), QByteArray()},
                  {kTravel + QStringLiteral("/.ENTRY_C.icloud"), "placeholder"}};
    // The entry that did not get the plain name has its own folder name added, as in "20231114
    // 231320.2500 +0100 ENTRY_A". Which of the two that is depends on the order they are met in,
    // so the test takes either.
    expectFolder(expected, QStringLiteral("ENTRY_A"),
                 richTookDateName ? kNovember14Name + QStringLiteral(" ENTRY_A") : kNovember14Name);
    expectFolder(expected, QStringLiteral("ENTRY_B"),
                 richTookDateName ? kNovember14Name : kNovember14Name + QStringLiteral(" ENTRY_B"));
    // July and September fall in Berlin's summer time, so these names end in +0200 while the
    // November ones end in +0100.
    expectFolder(expected, QStringLiteral("ENTRY_LEGACY"), QStringLiteral("20230722 062640.5000 +0200"));
    expectFolder(expected, QStringLiteral("ENTRY_TEXT_ONLY"), QStringLiteral("20200913 142640.0000 +0200"));
    EXPECT_EQ(extracted, expected);

    const QString datedA = kTravel + QLatin1Char('/') +
                           (richTookDateName ? kNovember14Name + QStringLiteral(" ENTRY_A") : kNovember14Name);
    // Spelled out because expectFolder takes its list from the journal: a file lost there as well
    // would be missing on both sides and go unnoticed.
    for (const char* name : {"/diary_data.txt", "/diary_settings.json", "/photo.jpg", "/café ☕.jpg",
                             "/.cloud.jpg.icloud"}) {
        EXPECT_EQ(extracted.count(datedA + QString::fromUtf8(name)), 1u) << name;
    }
    for (const auto& [path, bytes] : extracted) {
        EXPECT_FALSE(bytes.contains("OUTSIDE-SECRET-BYTES")) << path.toStdString();
    }
    // Searches the raw archive too, where bytes stored uncompressed would show even if no listed
    // file held them.
    EXPECT_FALSE(testsupport::readFile(*url).contains("OUTSIDE-SECRET-BYTES"));

    zipTestExpectValid(*url);
    for (const ZipTestEntry& entry : zipTestCentralDirectory(*url)) {
        const QString name = QString::fromUtf8(entry.name);
        // Bit 11 marks a ZIP name as UTF-8. Without it a reader may take "café ☕.jpg" for another
        // encoding and garble it.
        EXPECT_TRUE(entry.flags & (1u << 11)) << "no UTF-8 flag on " << name.toStdString();
        EXPECT_TRUE(name.startsWith(kTravel + QLatin1Char('/'))) << name.toStdString();
        // The upper 16 bits hold the Unix mode, and the mask drops the file type: 0100600 becomes
        // 0600.
        const quint32 mode = (entry.externalAttributes >> 16) & 07777;
        // Nobody but the owner gets access to what is extracted; folders also need the execute bit
        // to be entered.
        EXPECT_EQ(mode, name.endsWith(QLatin1Char('/')) ? 0700u : 0600u) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ZipExportLayout, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.name); });

class ZipExport : public DataExporterTest {};

// Both ends of the range belong to it: entries exactly on them stay, and those a millisecond
// outside are left out.
TEST_F(ZipExport, RangeKeepsItsEndsAndUndatedEntries) {
    const double first = 1700000000.0;
    const double last = 1700086400.0;
    writeEntry(QStringLiteral("ENTRY_AT_START"), dated(first));
    writeEntry(QStringLiteral("ENTRY_AT_END"), dated(last));
    writeEntry(QStringLiteral("ENTRY_BEFORE"), dated(first - 0.001));
    writeEntry(QStringLiteral("ENTRY_AFTER"), dated(last + 0.001));
    writeEntry(QStringLiteral("ENTRY_UNDATED"), std::nullopt, "Text only");
    // Its folder's date, 100 seconds after the epoch, lies far outside the range. The entry is
    // kept all the same, since a range is held against metadata dates, and the folder's date only
    // names it: 01:01:40 in Berlin.
    ASSERT_TRUE(FolderCreationDate::write(entryFolder(QStringLiteral("ENTRY_UNDATED")), 100.0,
                                          EntryV3::creationDateFileName));
    testsupport::writeFile(journalFolder() + QStringLiteral("/.hidden"), "kept");

    const std::optional<QString> url =
        DataExporter::exportRawData(kTravel, std::pair(Date(first), Date(last)));
    ASSERT_TRUE(url);
    QStringList folders;
    for (const ZipTestEntry& entry : zipTestCentralDirectory(*url)) {
        const QString name = QString::fromUtf8(entry.name);
        // Two slashes with one at the end pick out the entry folders: "Travel/" has one slash, and
        // a file in an entry's folder does not end in one.
        if (name.count(QLatin1Char('/')) == 2 && name.endsWith(QLatin1Char('/'))) folders << name;
        if (name == QStringLiteral("Travel/.hidden")) folders << name;
    }
    // Sorted so that the order of items in the archive plays no part; "." comes before the digits.
    folders.sort();
    EXPECT_EQ(folders, (QStringList{QStringLiteral("Travel/.hidden"), QStringLiteral("Travel/19700101 010140.0000 +0100/"),
                                    QStringLiteral("Travel/20231114 231320.0000 +0100/"),
                                    QStringLiteral("Travel/20231115 231320.0000 +0100/")}));
}

TEST_F(ZipExport, ReplacesAnOlderArchiveAndLeavesNoWorkingFolder) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(kNovember14));
    // Not a valid ZIP, so the check for a valid archive below passes only if the file was really
    // replaced and not added to.
    testsupport::writeFile(archive(), "an older archive");
    testsupport::writeFile(archive(QStringLiteral("Other")), "another journal's archive");
    // What a killed export of another journal left: none of it goes in.
    testsupport::writeFile(documents + QStringLiteral("/Penmoor Export/Other/ENTRY_X/Diary_TEXT.txt"), "other");

    const std::optional<QString> url = DataExporter::exportRawData(kTravel, std::nullopt);
    ASSERT_EQ(url, archive());
    zipTestExpectValid(*url);
    for (const auto& [path, bytes] : zipTestExtract(*url)) EXPECT_TRUE(path.startsWith(QStringLiteral("Travel/")));
    // Exporting one journal leaves another's archive as it was.
    EXPECT_EQ(testsupport::readFile(archive(QStringLiteral("Other"))), "another journal's archive");
    QFile::remove(archive(QStringLiteral("Other")));
}

// The total has to be known before the first item is reported and must not change: with seven
// items the reports are (1, 7), (2, 7) up to (7, 7), with none skipped or repeated.
TEST_F(ZipExport, ProgressCountsEveryItem) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(kNovember14));
    writeEntry(QStringLiteral("ENTRY_B"), dated(kNovember14 + 1));
    std::vector<std::pair<quint64, quint64>> reports;
    ASSERT_TRUE(DataExporter::exportRawData(kTravel, std::nullopt,
                                            [&](quint64 done, quint64 total) { reports.emplace_back(done, total); }));
    // The journal folder, two entry folders and their files, one report each.
    const quint64 items = zipTestCentralDirectory(archive()).size();
    // One journal folder, two entry folders and at least a text and a metadata file in each make
    // 7.
    ASSERT_GE(items, 7u);
    ASSERT_EQ(reports.size(), items);
    for (size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i], std::pair(quint64(i + 1), items));
}

// Each obstacle is cleared away before the next is set up in the same journal, so a failure has
// one cause and its reason can be matched to it.
TEST_F(ZipExport, FailuresLeaveNoArchiveAndSayWhy) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(kNovember14));
    writeEntry(QStringLiteral("ENTRY_B"), dated(kNovember14 + 1));

    // An archive name held by a folder with something in it.
    testsupport::writeFile(archive() + QStringLiteral("/keep.txt"), "kept");
    DataExporter::RawExport result = DataExporter::exportRawDataWithReason(kTravel, std::nullopt);
    EXPECT_FALSE(result.archiveURL);
    EXPECT_FALSE(result.failureReason.isEmpty());
    // A folder in the archive's place is not emptied to make room.
    EXPECT_EQ(testsupport::readFile(archive() + QStringLiteral("/keep.txt")), "kept");
    ASSERT_TRUE(QDir(archive()).removeRecursively());

    // Cancelled after two items.
    std::atomic<bool> cancel{false};
    // The flag is raised from inside the progress call at the second item, so the export is surely
    // under way with items left when it sees it.
    result = DataExporter::exportRawDataWithReason(
        kTravel, std::nullopt, [&](quint64 done, quint64) { if (done == 2) cancel = true; }, &cancel);
    EXPECT_FALSE(result.archiveURL);
    EXPECT_EQ(result.failureReason, QStringLiteral("Cancelled."));
    // What was written before the cancel must not stay behind as half an archive.
    EXPECT_FALSE(FolderOperations::exists(archive()));

    // A name that is not UTF-8 cannot go into the archive: the reason names it.
    const int before = logCount(QStringLiteral("Failed."));
    // The byte 0xff occurs in no UTF-8 text, so the path is put together from raw bytes and the
    // file made with creat instead of through Qt's file functions.
    const QByteArray bad = QFile::encodeName(entryFolder(QStringLiteral("ENTRY_A"))) + "/bad\xff.jpg";
    const int badFile = ::creat(bad.constData(), 0600);
    ASSERT_GE(badFile, 0);
    ::close(badFile);
    result = DataExporter::exportRawDataWithReason(kTravel, std::nullopt);
    EXPECT_FALSE(result.archiveURL);
    // The byte appears escaped, as the four characters \xff, so the reason stays readable text.
    EXPECT_TRUE(result.failureReason.contains(QStringLiteral("\\xff"))) << result.failureReason.toStdString();
    // One failure, one line in the log.
    EXPECT_EQ(logCount(QStringLiteral("Failed.")), before + 1);
    EXPECT_FALSE(FolderOperations::exists(archive()));
    ::unlink(bad.constData());

    // A journal name that would leave the journals' folder.
    result = DataExporter::exportRawDataWithReason(QStringLiteral(".."), std::nullopt);
    EXPECT_FALSE(result.archiveURL);
    // The three dots are the journal name ".." followed by ".zip".
    EXPECT_FALSE(FolderOperations::exists(documents + QStringLiteral("/Penmoor Export ...zip")));
}

// Having more free than the probe's second figure is not enough: 900 million bytes against 400
// million is refused. The refusal comes before anything is created, so the working folder is
// missing as well as the archive.
TEST_F(ZipExport, TooLittleSpaceCreatesNothing) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(kNovember14));
    DataExporter::setSpaceProbe({[] { return std::optional<qint64>(900'000'000); },
                                 [](const QString&) { return qint64(400'000'000); }});
    const int before = logCount(QStringLiteral("Failed. Insufficient free space."));
    EXPECT_FALSE(DataExporter::exportRawData(kTravel, std::nullopt));
    EXPECT_EQ(logCount(QStringLiteral("Failed. Insufficient free space.")), before + 1);
    EXPECT_FALSE(FolderOperations::exists(archive()));
    EXPECT_FALSE(FolderOperations::exists(documents + QStringLiteral("/Penmoor Export")));
}

// Holds one export inside its free-space check while a second is tried on the test's own thread.
// The second has to fail at once: if it waited for its turn, the test would hang, since the first
// is let go only afterwards.
TEST_F(ZipExport, OneExportAtATime) {
    writeEntry(QStringLiteral("ENTRY_A"), dated(kNovember14));
    // The first export waits in its free-space check until let go.
    std::promise<void> entered;
    std::promise<void> letGo;
    // The probe waits on this by reference, so it has to outlive the first export; first.get()
    // below sees to that.
    std::shared_future<void> released = letGo.get_future().share();
    std::atomic<bool> enteredOnce{false};
    DataExporter::setSpaceProbe({[&] {
                                     // Only the first call signals and waits. The probe may be
                                     // called again, and a second set_value on the same promise
                                     // would throw.
                                     if (!enteredOnce.exchange(true)) {
                                         entered.set_value();
                                         released.wait();
                                     }
                                     // 2 to the power of 50 bytes, so the first export cannot fail
                                     // for want of space once it is let go.
                                     return std::optional<qint64>(qint64(1) << 50);
                                 },
                                 {}});
    // The async policy is needed: a deferred call would not start before first.get(), and the wait
    // for entered would never end.
    std::future<std::optional<QString>> first =
        std::async(std::launch::async, [] { return DataExporter::exportRawData(kTravel, std::nullopt); });
    // From here on the first export is known to be running, so the overlap does not depend on
    // timing.
    entered.get_future().wait();

    const int before = logCount(QStringLiteral("Failed. Another export is running."));
    const DataExporter::RawExport second = DataExporter::exportRawDataWithReason(kTravel, std::nullopt);
    EXPECT_FALSE(second.archiveURL);
    EXPECT_EQ(second.failureReason, QStringLiteral("Failed. Another export is running."));
    EXPECT_EQ(logCount(QStringLiteral("Failed. Another export is running.")), before + 1);

    // Has to come before first.get(), which would otherwise wait for an export that is itself
    // waiting.
    letGo.set_value();
    EXPECT_EQ(first.get(), archive());
    // The turn ended with the export.
    EXPECT_TRUE(DataExporter::tryBeginExport());
}

// The device's zone decides the day, its calendar and digits do not: 22:13:20 UTC on the 14th is
// 07:13:20 on the 15th in Tokyo, and the year stays 2023 where the Japanese calendar counts eras.
// Half a second after the epoch gives 05:30:00.5000 in Kolkata, so offsets with half hours are
// written out in full.
TEST(ZipExportNames, DateNamesAreGregorianAsciiInTheDevicesZone) {
    const struct {
        const char* locale;
        const char* zone;
        double seconds;
        const char* name;
    } cases[] = {
        {"en_US", "Europe/Berlin", kNovember14, "20231114 231320.2500 +0100"},
        {"ja_JP@calendar=japanese", "Asia/Tokyo", kNovember14, "20231115 071320.2500 +0900"},
        {"fa_IR", "Asia/Kolkata", 0.5, "19700101 053000.5000 +0530"},
        {"en_US", "America/New_York", 1700000000.0, "20231114 171320.0000 -0500"},
    };
    for (const auto& c : cases) {
        // Made inside the loop so that one case's locale and zone end before the next case sets
        // its own.
        IcuLocaleScope scope(c.locale, c.zone);
        EXPECT_EQ(DataExporter::archiveFolderDateName(c.seconds), QString::fromUtf8(c.name)) << c.locale;
    }
}

}  // namespace
