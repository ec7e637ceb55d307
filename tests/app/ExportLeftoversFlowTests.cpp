// An export killed with the last run left its working files in Documents:
// the next start removes them, and the journal itself is untouched.

#include "AppFlowSupport.h"

#include "platform/Paths.h"
#include "support/ZipTestSupport.h"

namespace {

using namespace appflow;

const QString kLeftoversJournal = QStringLiteral("Travel");

class ExportLeftoversPasswordHashItem : public AppFlow {};

TEST_F(ExportLeftoversPasswordHashItem, StartRemovesWhatAKilledExportLeft) {
    QStringList texts;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < 3; ++i) {
        const EntryV3::Ptr entry = EntryV3::newEntry(kLeftoversJournal);
        entry->setDate(Date(now - 86400.0 * (i + 1)));
        texts << QStringLiteral("Harbour walk number %1").arg(i);
        entry->setPlainText(texts.last());
        ASSERT_TRUE(entry->save(false, false));
    }
    EntryV3::setCurrentDiaryGroup(kLeftoversJournal);
    const std::map<QString, QByteArray> journal = ziptest::zipTestTree(journalFolder(kLeftoversJournal));

    // What the export had made when it was killed: a copy of the journal, PDF
    // pages and a partial archive.
    const QString documents = QDir(Paths::documentsDirectory()).absolutePath();
    const QStringList leftovers{documents + QStringLiteral("/Penmoor Export"),
                                documents + QStringLiteral("/Penmoor Export PDF tmp"),
                                documents + QStringLiteral("/Penmoor Export Travel.zip")};
    for (const auto& [path, bytes] : journal) {
        if (!path.endsWith(QLatin1Char('/')))
            testsupport::writeFile(leftovers[0] + QStringLiteral("/Travel/") + path, bytes);
    }
    testsupport::writeFile(leftovers[1] + QStringLiteral("/page 1.pdf"), "%PDF-1.7 partial");
    testsupport::writeFile(leftovers[2], "PK\x03\x04 partial");
    EntryV3::resetProcessState();

    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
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

}  // namespace
