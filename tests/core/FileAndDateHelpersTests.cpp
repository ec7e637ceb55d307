/*
 * Checks the file size, free space, iCloud placeholder and date helpers against real files and
 * fixed time zones. Size expectations come from the file system's own block counts, since
 * allocation differs between machines. Date tests first set ICU's default zone through a guard
 * that puts the old one back at the end of the test, because the calendar functions follow that
 * process-wide zone.
 */
#include "core/Date.h"
#include "core/FileManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <sys/stat.h>

#include <limits>

namespace {

qint64 blocksOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // st_blocks counts units of 512 bytes on Linux, whatever block size the file system uses.
    return static_cast<qint64>(st.st_blocks) * 512;
}

// Sets ICU's default zone for one test and restores it afterwards.
class ZoneGuard {
public:
    // The old zone is saved in the initializer, before the body replaces it. createDefault hands
    // over a copy that the guard owns until it is given back.
    explicit ZoneGuard(const char* zone) : m_old(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    // adoptDefault takes ownership of the saved zone, so the guard must not delete it as well.
    ~ZoneGuard() { icu::TimeZone::adoptDefault(m_old); }

private:
    icu::TimeZone* m_old;
};

}  // namespace

TEST(FileManagerSizes, CountAllocatedBlocksNotLengths) {
    const QString dir = testsupport::makeTempDir();
    testsupport::writeFile(dir + QStringLiteral("/a.txt"), QByteArray(10, 'a'));
    testsupport::writeFile(dir + QStringLiteral("/.hidden.icloud"), QByteArray(5000, 'b'));
    testsupport::writeFile(dir + QStringLiteral("/sub/deeper/c.bin"), QByteArray(9000, 'c'));
    // A sparse file: long but with almost nothing allocated.
    QFile sparse(dir + QStringLiteral("/sparse"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Growing the file without writing leaves a hole: the length becomes 50 MiB while hardly any
    // blocks are allocated.
    ASSERT_TRUE(sparse.resize(50 * 1024 * 1024));
    sparse.close();

    // Hidden and nested files count, while the folders themselves add nothing to the sum.
    const qint64 expected = blocksOf(dir + QStringLiteral("/a.txt")) + blocksOf(dir + QStringLiteral("/.hidden.icloud")) +
                            blocksOf(dir + QStringLiteral("/sub/deeper/c.bin")) + blocksOf(sparse.fileName());
    EXPECT_EQ(FileManager::allocatedSizeOfDirectory(dir), expected);
    EXPECT_LT(FileManager::allocatedSizeOfFile(sparse.fileName()), 1024 * 1024);
    EXPECT_EQ(FileManager::allocatedSizeOfFile(dir), 0);  // a folder counts 0
    EXPECT_EQ(FileManager::allocatedSizeOfDirectory(testsupport::makeTempDir()), 0);
}

TEST(FileManagerSizes, MissingItemsThrow) {
    // A missing path throws, which keeps it apart from an empty folder, whose size is 0.
    const QString missing = testsupport::sandboxRoot() + QStringLiteral("/does-not-exist");
    EXPECT_THROW(FileManager::allocatedSizeOfDirectory(missing), FileManager::Error);
    EXPECT_THROW(FileManager::allocatedSizeOfFile(missing), FileManager::Error);
}

TEST(FileManagerSizes, FreeSpaceIsKnownForDocuments) {
    const auto free = FileManager::immediatelyAvailableFreeSpace();
    // Fatal, because the value is dereferenced next.
    ASSERT_TRUE(free.has_value());
    EXPECT_GE(*free, 0);
}

TEST(FileManagerSizes, ByteCountsReadAsFileManagersShowThem) {
    // Units step by 1000. KB shows no decimals, MB up to one, GB up to two, and trailing zeros are
    // dropped. Halves round away from zero: 1500 gives 2 KB and -1500 gives -2 KB. Rounding may
    // also change the unit: 999960000 would be 1000.0 MB and becomes 1 GB.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},  // rounds up into the next unit
        {1500000, "1.5 MB"},
        {2000000, "2 MB"},
        {12345678, "12.3 MB"},
        {12345678901, "12.35 GB"},
        {1000000000000, "1 TB"},
        {12'600, "13 KB"},
        {900'000'000, "900 MB"},
        {1'000'000'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {2'500'000'000'000, "2.5 TB"},
        {1'234'567, "1.2 MB"},
        {999'960'000, "1 GB"},
        {3'200'000'000, "3.2 GB"},
        {-1500, "-2 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileManager::fileStyleByteCount(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_FALSE(FileManager::fileStyleByteCount(std::numeric_limits<qint64>::max()).isEmpty());
    // The smallest qint64 has no positive counterpart, so simply negating it would overflow. The
    // exact text is left open here.
    EXPECT_FALSE(FileManager::fileStyleByteCount(std::numeric_limits<qint64>::min()).isEmpty());
}

TEST(FileManagerPlaceholders, NameAndExistence) {
    const QString dir = testsupport::makeTempDir();
    struct Case {
        QString file;
        QString placeholder;
    };
    // A placeholder is named by a leading dot and the ending ".icloud". A path that already has
    // this form comes back unchanged instead of being wrapped again.
    const std::vector<Case> cases = {
        {dir + QStringLiteral("/Diary_TEXT.txt"), dir + QStringLiteral("/.Diary_TEXT.txt.icloud")},
        {dir + QStringLiteral("/.Diary_INFO.json.icloud"), dir + QStringLiteral("/.Diary_INFO.json.icloud")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::cloudPlaceholderPath(c.file), c.placeholder);
        EXPECT_FALSE(FileManager::cloudPlaceholderExists(c.file));
        testsupport::writeFile(c.placeholder, "");
        EXPECT_TRUE(FileManager::cloudPlaceholderExists(c.file));
    }
    // The file itself is not what is asked about.
    testsupport::writeFile(dir + QStringLiteral("/photo.jpg"), "x");
    // photo.jpg exists, but .photo.jpg.icloud does not, so the answer is no.
    EXPECT_FALSE(FileManager::cloudPlaceholderExists(dir + QStringLiteral("/photo.jpg")));
}

TEST(DateHelpers, StringValueIsUtcWhateverTheZone) {
    // The zone is 5:30 ahead of UTC, so a local rendering of Date(0) would read 05:30 instead of
    // midnight.
    ZoneGuard zone("Asia/Kolkata");
    EXPECT_EQ(Date(0).stringValue(), QStringLiteral("1970-01-01 00:00:00 +0000"));
    // The fraction .9 is cut off, not rounded up: the seconds stay at 11.
    EXPECT_EQ(Date(1425464531.9).stringValue(), QStringLiteral("2015-03-04 10:22:11 +0000"));
}

TEST(DateHelpers, CalendarFunctionsFollowTheCurrentZone) {
    ZoneGuard zone("America/New_York");
    struct Case {
        const char* name;
        double input;     // seconds since 1970
        double endOfDay;  // expected
        double startOfMonth;
    };
    // 2024-03-10 is the spring-forward day in New York (23 hours long);
    // 2024-11-03 the fall-back day (25 hours).
    const std::vector<Case> cases = {
        {"springForward", 1710072000.0 /* 03-10 08:00 local */, 1710129599.999, 1709269200.0},
        {"fallBack", 1730649600.0 /* 11-03 12:00 local */, 1730696399.999, 1730433600.0},
        {"jan31LateEvening", 1706761800.0 /* 01-31 23:30 local */, 1706763599.999, 1704085200.0},
    };
    for (const auto& c : cases) {
        // The end of a day is its last millisecond: from 08:00 on 10 March, 57599.999 s lead to
        // 23:59:59.999. That fraction has no exact binary form, hence the tolerance.
        EXPECT_NEAR(Date(c.input).endOfDay().timeIntervalSince1970(), c.endOfDay, 1e-6) << c.name;
        // Midnight on the first uses the offset valid on that day: for the March input it is 05:00
        // UTC, although the input itself is only four hours behind UTC.
        EXPECT_DOUBLE_EQ(Date(c.input).startOfMonth().timeIntervalSince1970(), c.startOfMonth) << c.name;
    }
    // The input is 12:00 UTC, so hour 8 shows that summer time is applied. Weekdays count from
    // Sunday as 1.
    const Date::Components comps = Date(1710072000.0).dateComponents();
    EXPECT_EQ(comps.year, 2024);
    EXPECT_EQ(comps.month, 3);
    EXPECT_EQ(comps.day, 10);
    EXPECT_EQ(comps.hour, 8);
    EXPECT_EQ(comps.weekday, 1);  // a Sunday
}
