// A journal with damaged entry folders still opens: every other entry is
// listed and opens.

#include "AppFlowSupport.h"

namespace {

using namespace appflow;

const QString kDefault = QStringLiteral("Default");

struct Damage {
    const char* name;
    const char* file;
    QByteArray bytes;
};

const Damage kDamages[] = {
    {"GarbageMetadata", "Diary_INFO.json", QByteArray("{\"dateSecFrom1970\": [garbage")},
    {"TextNotUtf8", "Diary_TEXT.txt", QByteArray("\xff\xfe\xc3\x28 not text")},
};

class DamagedJournalFlowTest : public AppFlow {};

TEST_F(DamagedJournalFlowTest, EveryOtherEntryIsListedAndOpens) {
    // The journal as an earlier run left it, then damaged on disk.
    QStringList healthy;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < 4; ++i) {
        const EntryV3::Ptr entry = EntryV3::newEntry(kDefault);
        entry->setDate(Date(now - 86400.0 * (i + 1)));
        const QString text = QStringLiteral("Healthy entry number %1").arg(i);
        entry->setPlainText(i < 2 ? text : QStringLiteral("soon damaged"));
        ASSERT_TRUE(entry->save(false, false));
        if (i < 2) {
            healthy.append(text);
        } else {
            const Damage& damage = kDamages[i - 2];
            testsupport::writeFile(*entry->entryRootURL() + QLatin1Char('/') + QString::fromLatin1(damage.file),
                                   damage.bytes);
        }
    }
    EntryV3::setCurrentDiaryGroup(kDefault);
    EntryV3::resetProcessState();

    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    for (const QString& text : healthy) {
        // Aimed at once the list holds still: it may still reorder once the
        // damaged entries' reading fails.
        ASSERT_TRUE(clickRowShowing(text)) << text.toStdString() << " is not listed: "
                                           << timelineRows().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(waitUntil([&] { return entryText() && entryText()->toPlainText() == text; }))
            << text.toStdString() << " did not open";
    }
    screenshots(QStringLiteral("damaged-journal"));
}

}  // namespace
