// An export killed with the last run left its working files in Documents:
// the next start removes them, and the journal itself is untouched. So are a
// killed import's staging folder and the temporary files of killed settings
// writes, and nothing of the same kind that is not ours.

#include "AppFlowSupport.h"

#include "platform/Paths.h"
#include "support/ZipTestSupport.h"

namespace {

using namespace appflow;

// Plants the files a killed run would leave behind, starts the program and polls until they are
// gone. Both tests keep the same order: save a journal, make it current, plant the files, reset
// the process state, then start. The removal is waited for, since it may still be going on when
// the timeline appears. What must survive is compared after that wait, so a cleanup that takes too
// much shows up too.
const QString kLeftoversJournal = QStringLiteral("Travel");

class ExportLeftoversFlowTest : public AppFlow {};

TEST_F(ExportLeftoversFlowTest, StartRemovesWhatAKilledExportLeft) {
    QStringList texts;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < 3; ++i) {
        const EntryV3::Ptr entry = EntryV3::newEntry(kLeftoversJournal);
        // Puts the entries one, two and three days back, so they fall on different past dates.
        entry->setDate(Date(now - 86400.0 * (i + 1)));
        texts << QStringLiteral("Harbour walk number %1").arg(i);
        entry->setPlainText(texts.last());
        ASSERT_TRUE(entry->save(false, false));
    }
    EntryV3::setCurrentDiaryGroup(kLeftoversJournal);
    // Taken before anything is planted and compared whole at the end: a lost, added or altered
    // file in the journal would make the maps differ.
    const std::map<QString, QByteArray> journal = ziptest::zipTestTree(journalFolder(kLeftoversJournal));

    // What the export had made when it was killed: a copy of the journal, PDF
    // pages and a partial archive.
    const QString documents = QDir(Paths::documentsDirectory()).absolutePath();
    // Two are folders and one is a file, and the last carries the journal's name, so the cleanup
    // has to cope with both kinds and with a varying name.
    const QStringList leftovers{documents + QStringLiteral("/Penmoor Export"),
                                documents + QStringLiteral("/Penmoor Export PDF tmp"),
                                documents + QStringLiteral("/Penmoor Export Travel.zip")};
    // Keys ending in a slash are folders without content to write, so they are skipped.
    for (const auto& [path, bytes] : journal) {
        if (!path.endsWith(QLatin1Char('/')))
            testsupport::writeFile(leftovers[0] + QStringLiteral("/Travel/") + path, bytes);
    }
    testsupport::writeFile(leftovers[1] + QStringLiteral("/page 1.pdf"), "%PDF-1.7 partial");
    // Starts with the signature of a ZIP entry but has no directory at its end, like an archive
    // broken off midway.
    testsupport::writeFile(leftovers[2], "PK\x03\x04 partial");
    // The journal was saved by this same process, so its state is reset for start() to stand in
    // for the next run.
    EntryV3::resetProcessState();

    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    // Succeeds when one poll finds none of the three paths.
    EXPECT_TRUE(waitUntil([&] {
        return std::none_of(leftovers.cbegin(), leftovers.cend(),
                            [](const QString& path) { return QFileInfo::exists(path); });
    })) << "the export's leftovers are still there";
    EXPECT_TRUE(waitUntil([&] {
        const QString rows = timelineRows().join(QLatin1Char('|'));
        return std::all_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return rows.contains(text); });
    })) << "rows: " << timelineRows().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ziptest::zipTestTree(journalFolder(kLeftoversJournal)), journal);
}

TEST_F(ExportLeftoversFlowTest, StartRemovesWhatAKilledImportAndKilledSettingsWritesLeft) {
    const EntryV3::Ptr entry = EntryV3::newEntry(kLeftoversJournal);
    entry->setPlainText(QStringLiteral("Harbour walk"));
    ASSERT_TRUE(entry->save(false, false));
    EntryV3::setCurrentDiaryGroup(kLeftoversJournal);
    // Puts the settings on disk first, so the real file lies beside the stray ones and its
    // survival can be checked below.
    ASSERT_TRUE(UserDefaults::standard().synchronize());

    const QString documents = QDir(Paths::documentsDirectory()).absolutePath();
    const QString staging = documents + QStringLiteral("/Penmoor Import");
    // Forty folders with a file in each make the staging tree one that has to be removed
    // recursively.
    for (int i = 0; i < 40; ++i)
        testsupport::writeFile(staging + QStringLiteral("/Travel/entry %1/diary_data.txt").arg(i), "unpacked");
    const QString config = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
    const QStringList stray = {QStringLiteral("defaults.json.Qx81aZ"), QStringLiteral("defaults.json.penmoor-000111")};
    for (const QString& name : stray) testsupport::writeFile(config + QLatin1Char('/') + name, "{\"half");
    // Not ours, or not a leftover: kept.
    const QStringList kept = {documents + QStringLiteral("/Penmoor Import notes.txt"),
                              config + QStringLiteral("/defaults.json.backup"),
                              config + QStringLiteral("/other.json.Qx81aZ")};
    // These names come close to the leftovers: one starts like the staging folder, one has the
    // settings file's name with another ending, one has a stray ending on another file. Neither
    // the beginning nor the ending alone may decide.
    for (const QString& path : kept) testsupport::writeFile(path, "keep");
    EntryV3::resetProcessState();

    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    EXPECT_TRUE(waitUntil([&] {
        return !QFileInfo::exists(staging) &&
               std::none_of(stray.cbegin(), stray.cend(),
                            [&](const QString& name) { return QFileInfo::exists(config + QLatin1Char('/') + name); });
    })) << "the leftovers are still there";
    // Compares the content, so a file removed and made anew would not pass.
    for (const QString& path : kept) EXPECT_EQ(testsupport::readFile(path), QByteArray("keep")) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(UserDefaults::standard().filePath()));
    EXPECT_TRUE(waitUntil([&] { return timelineRows().join(QLatin1Char('|')).contains(QStringLiteral("Harbour walk")); }));
}

}  // namespace
