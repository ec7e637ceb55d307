/*
 * Checks how log lines are stamped, held in memory and written to the file, and how a file grown
 * too large is cut or deleted. Lines gather in a buffer that is written at the thirtieth line, on
 * a forced save, on a call without a message, or at once in safe mode; the tests therefore flush
 * before they read the file. Lines that can't be written wait in order, up to a cap. The cleanup
 * tests mostly hand in the size to act on, so the limits are tried without large files on disk.
 */
#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Only the final line end is cut, so an empty line written on purpose still counts. Splitting an
// empty text would give one empty line, so that case returns an empty list.
QStringList logLines() {
    QString text = QString::fromUtf8(readFile(logURL()));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The stamp is a date and time with the offset +0000, so the lines read the same in every time
// zone. The group captures the message after the "~".
const QRegularExpression kStamped(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] ~ (.*)$)"));

// A line without a stamp comes back wrapped in a note, so a comparison with the plain message
// fails and shows the whole line.
QString messageOf(const QString& line) {
    const auto m = kStamped.match(line);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<unstamped: %1>").arg(line);
}

TEST(DiagnosticsLog, LivesInDocumentsAsDiagnosticsLog) {
    EXPECT_TRUE(logURL().endsWith(QStringLiteral("/Penmoor/diagnostics.log")));
    EXPECT_TRUE(logURL().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

TEST(DiagnosticsLog, BatchesTwentyNineLinesAndAppendsAllAtTheThirtieth) {
    for (int i = 1; i <= 29; ++i) writeLog(QStringLiteral("line %1").arg(i), false, false);
    // After 29 lines not even the file has been made.
    EXPECT_FALSE(QFile::exists(logURL()));

    writeLog(QStringLiteral("line 30"), false, false);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(messageOf(lines[i]), QStringLiteral("line %1").arg(i + 1));
}

TEST(DiagnosticsLog, FlushWithoutMessageAddsNothingAndKeepsCount) {
    writeLog(QStringLiteral("a"), false, false);
    // A call without a message writes what is waiting and adds no line of its own.
    writeLog(std::nullopt);
    EXPECT_EQ(logLines().size(), 1);
    // The flush reset the count: 29 more stay buffered, the 30th writes.
    for (int i = 0; i < 29; ++i) writeLog(QStringLiteral("b"), false, false);
    EXPECT_EQ(logLines().size(), 1);
    writeLog(std::nullopt);
    // The one line from before and the 29 that waited.
    EXPECT_EQ(logLines().size(), 30);
}

TEST(DiagnosticsLog, EmptyMessageIsAnUnstampedEmptyLine) {
    writeLog(QStringLiteral("before"), false, false);
    // An empty text is still a message and takes up a line, unlike no message at all, which only
    // flushes.
    writeLog(QString(), false, false);
    writeLog(QStringLiteral("after"), true, false);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(messageOf(lines[2]), QStringLiteral("after"));
}

TEST(DiagnosticsLog, ForceSaveWritesPendingLinesInOrder) {
    writeLog(QStringLiteral("one"), false, false);
    writeLog(QStringLiteral("two"), false, false);
    writeLog(QStringLiteral("three"), true, false);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(messageOf(lines[0]), QStringLiteral("one"));
    EXPECT_EQ(messageOf(lines[2]), QStringLiteral("three"));
}

TEST(DiagnosticsLog, MultiLineMessageIsWrittenAsIs) {
    // The stamp goes before the message once, not before each of its lines, so whoever reads the
    // log must expect lines without one.
    writeLog(QStringLiteral("first\nsecond"), true, false);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(messageOf(lines[0]), QStringLiteral("first"));
    EXPECT_EQ(lines[1], QStringLiteral("second"));
}

TEST(DiagnosticsLog, SafeModeFlushesEveryLineAndIsRecorded) {
    // The assignment does more than set a flag: it stores the setting and writes a log line, both
    // checked below.
    SAFE_MODE = true;
    EXPECT_TRUE(static_cast<bool>(SAFE_MODE));
    EXPECT_EQ(UserDefaults::standard().boolValue(QStringLiteral("safe_mode_enabled")), true);
    // Read again from storage, so the second check doesn't just see the value held in memory.
    UserDefaults::standard().reload();
    EXPECT_EQ(UserDefaults::standard().boolValue(QStringLiteral("safe_mode_enabled")), true);

    const QStringList afterSwitch = logLines();
    ASSERT_FALSE(afterSwitch.isEmpty());
    EXPECT_EQ(messageOf(afterSwitch.last()), QStringLiteral("safe mode enabled: true"));

    // Not forced and far from thirty lines, yet in the file at once.
    writeLog(QStringLiteral("x"), false, false);
    EXPECT_EQ(messageOf(logLines().last()), QStringLiteral("x"));
}

TEST(DiagnosticsLog, PrintWithoutLogLeavesTheBufferAlone) {
    print(QStringLiteral("console only"), false);
    writeLog(std::nullopt);
    EXPECT_TRUE(logLines().isEmpty());
    print(QStringLiteral("both"), true);
    writeLog(std::nullopt);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_EQ(messageOf(logLines()[0]), QStringLiteral("both"));
}

TEST(DiagnosticsLog, NSLogIsPrefixed) {
    // The percent signs must come through untouched: the text is a message, not a format to be
    // filled in.
    NSLog(QStringLiteral("100% %s %n done"));
    writeLog(std::nullopt);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_EQ(messageOf(logLines()[0]), QStringLiteral("NSLog: 100% %s %n done"));
}

TEST(DiagnosticsLog, UnopenableFileKeepsLinesForTheNextSuccessfulFlush) {
    // A folder in the file's place makes every open fail.
    ASSERT_TRUE(QDir().mkpath(logURL()));
    for (int i = 0; i < 40; ++i) writeLog(QStringLiteral("kept %1").arg(i), i == 5, false);
    ASSERT_TRUE(QDir(logURL()).removeRecursively());

    writeLog(QStringLiteral("next"), false, false);  // count is still above 29: retries now
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 41);
    EXPECT_EQ(messageOf(lines[0]), QStringLiteral("kept 0"));
    EXPECT_EQ(messageOf(lines[40]), QStringLiteral("next"));
}

TEST(DiagnosticsLog, BufferIsCappedWhileTheFileCannotBeWritten) {
    ASSERT_TRUE(QDir().mkpath(logURL()));
    const QString filler(1000, QLatin1Char('x'));
    const int total = 6000;  // about 6 MB of text, more than the cap
    for (int i = 0; i < total; ++i) writeLog(QStringLiteral("%1 ").arg(i) + filler, false, false);
    const qint64 dropped = droppedLogLineCount();
    EXPECT_GT(dropped, 0);
    ASSERT_TRUE(QDir(logURL()).removeRecursively());

    writeLog(std::nullopt);
    const QStringList lines = logLines();
    // The extra line is the notice that stands in for the lost ones: with 1000 dropped there would
    // be 5000 lines kept and 5001 in the file.
    ASSERT_EQ(lines.size(), total - dropped + 1);
    EXPECT_TRUE(messageOf(lines[0]).startsWith(QString::number(dropped) + QStringLiteral(" log lines were dropped")));
    // Lines are numbered from 0 and the oldest go first, so the first one kept bears the number of
    // lines dropped.
    EXPECT_TRUE(messageOf(lines[1]).startsWith(QString::number(dropped) + QLatin1Char(' ')));
    EXPECT_TRUE(messageOf(lines.last()).startsWith(QString::number(total - 1) + QLatin1Char(' ')));
}

TEST(DiagnosticsLog, ConcurrentWritersNeverLoseDoubleOrInterleaveLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Every 97th line is forced, six for each thread, so flushes happen while the other
            // threads are still adding lines.
            for (int i = 0; i < kLines; ++i)
                writeLog(QStringLiteral("t%1-%2-%3").arg(t).arg(i).arg(QString(50, QLatin1Char('z'))), i % 97 == 0,
                         false);
        });
    }
    for (auto& th : threads) th.join();
    writeLog(std::nullopt);

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    QSet<QString> seen;
    for (const QString& line : lines) {
        const QString message = messageOf(line);
        // A line cut into by another would lose its stamp or its tail of z's, and either one fails
        // here.
        ASSERT_TRUE(message.endsWith(QString(50, QLatin1Char('z')))) << line.toStdString();
        seen.insert(message);
    }
    // Equal messages fall together in the set, so a line written twice would leave it smaller than
    // the number of lines.
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

struct CleanupCase {
    const char* name;
    // The size the cleanup is told, whatever the file really holds.
    qint64 allocatedSize;
    enum { Unchanged, Trimmed, Deleted } expected;
    // The line the cleanup should log about its result; null when the file is left alone.
    const char* message;
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

// Takes the place of the real measuring and ignores the path.
std::optional<qint64> fixedSize(qint64 size, const QString&) { return size; }

class LogCleanupThresholds : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(LogCleanupThresholds, ActsOnAllocatedSize) {
    const CleanupCase c = GetParam();
    // 900,003 bytes, more than the 800,000 kept, so a trim shows: the first 100,003 go and the END
    // at the tail must survive.
    const QByteArray original = QByteArray(900000, 'a') + "END";
    writeFile(logURL(), original);

    cleanupLogs([&](const QString& p) { return fixedSize(c.allocatedSize, p); });

    switch (c.expected) {
    case CleanupCase::Unchanged: EXPECT_EQ(readFile(logURL()), original); break;
    case CleanupCase::Trimmed: {
        const QByteArray now = readFile(logURL());
        EXPECT_EQ(now, "..." + original.right(800000));
        break;
    }
    case CleanupCase::Deleted: EXPECT_FALSE(QFile::exists(logURL())); break;
    }

    // The cleanup's own lines are still buffered and reach the (new or trimmed) file.
    writeLog(std::nullopt);
    const QString text = QString::fromUtf8(readFile(logURL()));
    EXPECT_TRUE(text.contains(QStringLiteral("] ~ Cleaning up logs if necessary.")));
    if (c.message) {
        EXPECT_TRUE(text.contains(QStringLiteral("] ~ ") + QString::fromUtf8(c.message)));
    }
}

// Both limits belong to the milder side: exactly 1,000,000 leaves the file alone and 1,000,001
// trims it; exactly 10,000,000 still trims and 10,000,001 deletes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LogCleanupThresholds,
    ::testing::Values(CleanupCase{"small", 4096, CleanupCase::Unchanged, nullptr},
                      CleanupCase{"exactlyOneMillion", 1000000, CleanupCase::Unchanged, nullptr},
                      CleanupCase{"justAboveOneMillion", 1000001, CleanupCase::Trimmed,
                                  "Log Cleanup succeeded, truncated till under 800kB data left."},
                      CleanupCase{"exactlyTenMillion", 10000000, CleanupCase::Trimmed,
                                  "Log Cleanup succeeded, truncated till under 800kB data left."},
                      CleanupCase{"aboveTenMillion", 10000001, CleanupCase::Deleted,
                                  "Log Cleanup succeeded, deleted data."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogCleanup, KeepsTheLastCharactersNotBytesOrCodeUnits) {
    // "é" as e + combining acute: two code units, three bytes, one character.
    const QString unit = QStringLiteral("e\u0301");
    QString text;
    text.reserve(850000 * 2 + 1);
    // Marks the beginning. Of 850,001 characters the first 50,001 go, this one among them.
    text += QLatin1Char('S');
    for (int i = 0; i < 850000; ++i) text += unit;
    writeFile(logURL(), text.toUtf8());

    cleanupLogs([](const QString&) { return std::optional<qint64>(5000000); });
    const QString now = QString::fromUtf8(readFile(logURL()));
    // Three dots and 800,000 characters of two code units each. Counting code units instead would
    // keep only 400,000 of them, and counting bytes fewer still.
    EXPECT_EQ(now.size(), 3 + 800000 * 2);
    EXPECT_TRUE(now.startsWith(QStringLiteral("...e\u0301")));
}

TEST(LogCleanup, ShortTextAboveTheSizeIsRewrittenWhole) {
    // Large enough in bytes to be trimmed, yet below the 800,000 characters that may stay, so
    // nothing is cut and only the dots are added.
    const QString text = QString(400000, QChar(0x4E2D));  // 3 bytes each: 1.2 MB, 400,000 characters
    writeFile(logURL(), text.toUtf8());
    cleanupLogs([](const QString&) { return std::optional<qint64>(1200000); });
    EXPECT_EQ(QString::fromUtf8(readFile(logURL())), QStringLiteral("...") + text);
}

TEST(LogCleanup, InvalidUtf8FailsAndLeavesTheFile) {
    // The last two bytes are not UTF-8, so the text can't be read as characters. The file must
    // then stay byte for byte, not be replaced by a partly decoded text.
    const QByteArray bytes = QByteArray(1100000, 'a') + "\xff\xfe";
    writeFile(logURL(), bytes);
    cleanupLogs([](const QString&) { return std::optional<qint64>(1100002); });
    EXPECT_EQ(readFile(logURL()), bytes);
    writeLog(std::nullopt);
    EXPECT_TRUE(QString::fromUtf8(readFile(logURL())).contains(QStringLiteral("] ~ Log Cleanup has failed.")));
}

// Not even the opening line of the cleanup is logged when there is no file to look at.
TEST(LogCleanup, WithoutAFileDoesNothingAndLogsNothing) {
    cleanupLogs();
    writeLog(std::nullopt);
    EXPECT_TRUE(readFile(logURL()).isEmpty());
}

TEST(LogCleanup, MeasuresTheRealFileByDefault) {
    writeFile(logURL(), QByteArray(2000, 'a'));
    // With no size handed in the file itself is measured, and 2000 bytes are far below the first
    // limit.
    cleanupLogs();
    EXPECT_EQ(readFile(logURL()), QByteArray(2000, 'a'));
}

TEST(FatalErrorDeathTest, LeavesItsLineAndCrashString) {
    // The call dies in a child process, so what it leaves can be seen here only through the stored
    // settings, loaded again, and the log file. The line must therefore be on disk before the
    // process ends.
    EXPECT_DEATH(fatalError(QStringLiteral("disk on fire")), "Fatal error: disk on fire");
    UserDefaults::standard().reload();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("crashString")), QStringLiteral("disk on fire"));
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(messageOf(lines.last()), QStringLiteral("FATAL ERROR: disk on fire"));
}

}  // namespace
