/*
 * Checks the benchmark log and the generated test journals against what ends up on disk. One test
 * runs the benchmark and compares the lines it adds to the diagnostics log with a fixed list of
 * patterns. The journal tests let the generator write entry folders, list those folders directly
 * and, in the distribution test, load the entries through newly made objects to check dates,
 * symbols and text. A shared pattern for generated names serves both the test of the name maker
 * and the test that generates a whole journal.
 */
#include "EntryTestSupport.h"

#include "core/Log.h"
#include "entrystore/DebugJournalGenerator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The messages of the diagnostics log, without their time stamps.
QStringList logMessages() {
    writeLog(std::nullopt);
    const QString text = QString::fromUtf8(testsupport::readFile(logURL()));
    // The match ends at the first closing bracket followed by a space, a tilde and a space, so
    // "[12:00] ~ [END ENTRY BENCHMARK]" loses only its stamp and keeps the bracketed message.
    static const QRegularExpression stamp(QStringLiteral(R"(^\[[^\]]*\] ~ )"));
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) out.append(line.remove(stamp));
    return out;
}

}  // namespace

TEST(EntryBenchmark, LogsItsFiveLinesInOrder) {
    // The log may already hold messages from before this test, so their count is taken first and
    // mid() later skips exactly that many.
    const qsizetype before = logMessages().size();
    EntryV3::benchmark();
    const QStringList lines = logMessages().mid(before);
    const QString time = QStringLiteral(R"(time: \d+\.\dms)");
    const QRegularExpression expected[] = {
        QRegularExpression(QStringLiteral(R"(^\[START ENTRY BENCHMARK\]$)")),
        QRegularExpression(QStringLiteral(R"(^Init 1000 demo entries$)")),
        QRegularExpression(QStringLiteral(R"(^Full random, sort 1000 items, )") + time + QLatin1Char('$')),
        QRegularExpression(QStringLiteral(R"(^99% sorted, sort 1010 items, )") + time + QLatin1Char('$')),
        QRegularExpression(QStringLiteral(R"(^\[END ENTRY BENCHMARK\]$)")),
    };
    ASSERT_EQ(lines.size(), std::size(expected)) << lines.join(QLatin1Char('\n')).toStdString();
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(expected[i].match(lines[qsizetype(i)]).hasMatch()) << lines[qsizetype(i)].toStdString();
}

namespace {

using entrytest::EntryStoreTest;

const QStringList kMoods = {QStringLiteral("😃"), QStringLiteral("😊"), QStringLiteral("😍"), QStringLiteral("😎"),
                            QStringLiteral("😜"), QStringLiteral("🤧"), QStringLiteral("😤"), QStringLiteral("😡"),
                            QStringLiteral("😰"), QStringLiteral("😱"), QStringLiteral("😭")};
// Symbols are compared as exact strings, so the invisible variation selector after some of them
// counts: the same sign without it is not in the list.
const QStringList kWeathers = {QStringLiteral("☀️"), QStringLiteral("⛅️"), QStringLiteral("⚡️"),
                               QStringLiteral("🌈"), QStringLiteral("☔️"), QStringLiteral("🍃")};
const QRegularExpression kGeneratedName(QStringLiteral("^GENERATED-[0-9A-F]{12}$"));

QStringList entryFolders(const QString& journalFolder) {
    return QDir(journalFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

class DebugJournal : public EntryStoreTest {};

TEST_F(DebugJournal, GeneratedEntriesFollowTheDistributionOnDisk) {
    constexpr int kCount = 60;
    const double start = Date::now().timeIntervalSince1970();
    DebugJournalGenerator::fill(entrytest::kGroup, kCount, root);
    const double end = Date::now().timeIntervalSince1970();

    const QStringList ids = entryFolders(groupFolder());
    ASSERT_EQ(ids.size(), kCount);
    // Read back by fresh objects, as a new process would.
    EntryV3::resetProcessState();
    for (const QString& id : ids) {
        const EntryV3::Ptr e = entry(id);
        ASSERT_TRUE(e->queryData(true, false)) << id.toStdString();
        ASSERT_TRUE(e->available()) << id.toStdString();
        EXPECT_FALSE(e->hasModifications());
        const double date = e->date()->timeIntervalSince1970();
        // 1825 days of 86400 seconds are 157,680,000 seconds, so a date may lie up to five 365-day
        // years before the start and, by the next check, one day after the end.
        EXPECT_GE(date, start - 1825.0 * 86400.0) << id.toStdString();
        EXPECT_LE(date, end + 86400.0) << id.toStdString();
        EXPECT_TRUE(kMoods.contains(e->mood().value_or(QString()))) << id.toStdString();
        EXPECT_TRUE(kWeathers.contains(e->weather().value_or(QString()))) << id.toStdString();

        const QString text = e->plainText().value_or(QString());
        if (e->usesAttributedTextStorage() == true) {
            EXPECT_TRUE(QFile::exists(file(id, EntryV3::attributedTextFileName)));
            EXPECT_LE(text.size(), 10000) << id.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("  ")) || text.startsWith(' ') || text.endsWith(' '))
                << "words are separated by single spaces";
        } else {
            EXPECT_TRUE(QFile::exists(file(id, EntryV3::plainTextFileName)));
            // The lower bound applies to plain text only; a missing text, read as empty above,
            // fails it.
            EXPECT_GE(text.size(), 100) << id.toStdString();
            EXPECT_LE(text.size(), 10000) << id.toStdString();
        }
        static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z0-9 ]*$"));
        EXPECT_TRUE(allowed.match(text).hasMatch()) << id.toStdString();
    }
}

TEST_F(DebugJournal, GeneratesANewJournalInTheLocalRootOnly) {
    // The default root is the cloud container.
    const QString cloud = testsupport::makeTempDir(QStringLiteral("cloud"));
    drive->setIdentityToken(QStringLiteral("account"));
    drive->setContainerURL(cloud);
    // The test proves something only if the default root really is the cloud folder, since the
    // journal must land elsewhere.
    ASSERT_EQ(EntryV3::defaultRootURL(), cloud);

    const QStringList before = EntryV3::listGroups(EntryV3::localRootURL());
    EntryV3::generateLocalDebugGroupWithEntries();

    QStringList local = EntryV3::listGroups(EntryV3::localRootURL());
    // Journals that were already in the local root are taken out by name, which leaves just the
    // new one.
    for (const QString& g : before) local.removeOne(g);
    ASSERT_EQ(local.size(), 1);
    EXPECT_TRUE(kGeneratedName.match(local.first()).hasMatch()) << local.first().toStdString();
    EXPECT_TRUE(EntryV3::listGroups(cloud).isEmpty());
    const qsizetype count = entryFolders(EntryV3::getEntryGroupURL(EntryV3::localRootURL(), local.first())).size();
    EXPECT_GE(count, 500);
    EXPECT_LE(count, 5000);
}

TEST(DebugJournalName, IsANewTwelveDigitSuffixEachTime) {
    const QString a = DebugJournalGenerator::makeGroupName();
    const QString b = DebugJournalGenerator::makeGroupName();
    EXPECT_TRUE(kGeneratedName.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(kGeneratedName.match(b).hasMatch()) << b.toStdString();
    // Twelve hexadecimal digits allow 16^12, about 281 trillion, names, so two equal names in a
    // row point to a suffix that is not renewed.
    EXPECT_NE(a, b);
    EXPECT_TRUE(EntryV3::isValidGroupName(a));
}
