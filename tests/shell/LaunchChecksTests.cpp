// How a start reads the end of the previous run, the banner, and the heartbeat.

#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "shell/AppActivityHeartbeat.h"
#include "shell/LaunchChecks.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// Checks how a start judges the previous run from the flags in the defaults, what it then writes
// to the flags and the log, how the banner is built, and when the heartbeat restyles. A start sets
// the active flag, so finding it still true means that the last run did not end normally. The
// table cases store flags, run the checks and compare the flags and the new log lines. Defaults,
// log file and SAFE_MODE are shared by the process, so tests clear what they use or read the log
// from an offset.
const QString kActive = QStringLiteral("applicationIsActive");
const QString kSafeModeEnabled = QStringLiteral("safe_mode_enabled");
const QString kSafeModeFailed = QStringLiteral("safe_mode_failed");
const QString kCrashString = QStringLiteral("crashString");

// Expected when the crashed run was a normal one; the second text is for a crash with the Safe
// Mode flag set.
const QString kCrashWarning = QStringLiteral("WARNING: CRASH MAY BE DETECTED, log above may be incomplete.");
const QString kSafeModeCrashWarning =
    QStringLiteral("WARNING: CRASH MAY BE DETECTED (SAFE MODE), log above is complete.");

// The flags as the store holds them: none for an absent key.
struct Flags {
    std::optional<bool> active;
    std::optional<bool> safeModeEnabled;
    std::optional<bool> safeModeFailed;
    std::optional<QString> crashString;
};

// Empties the defaults first, so a field without a value really means an absent key and not a
// leftover of the case before.
void store(const Flags& flags) {
    UserDefaults& d = UserDefaults::standard();
    d.removeAll();
    if (flags.active) d.set(kActive, *flags.active);
    if (flags.safeModeEnabled) d.set(kSafeModeEnabled, *flags.safeModeEnabled);
    if (flags.safeModeFailed) d.set(kSafeModeFailed, *flags.safeModeFailed);
    if (flags.crashString) d.set(kCrashString, *flags.crashString);
}

// The values stand in the order of the fields of Flags; reading yields no value for an absent key,
// so "absent" and "false" stay apart.
Flags stored() {
    const UserDefaults& d = UserDefaults::standard();
    return {d.boolValue(kActive), d.boolValue(kSafeModeEnabled), d.boolValue(kSafeModeFailed),
            d.stringValue(kCrashString)};
}

// Taken before a start, this is the offset from which its new lines are read.
qint64 logSize() { return QFile(logURL()).size(); }

// The messages written to the file since the offset, without flushing first:
// what a crash right after the checks would leave behind.
QStringList messagesOnDiskSince(qint64 offset) {
    QFile file(logURL());
    if (!file.open(QIODevice::ReadOnly)) return {};
    file.seek(offset);
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Cuts the line's prefix up to and including the four characters "] ~ ", so a line ending
        // in "] ~ boom" yields "boom". A line without that mark is kept whole.
        const qsizetype at = line.indexOf(QStringLiteral("] ~ "));
        messages << (at < 0 ? line : line.mid(at + 4));
    }
    return messages;
}

struct LaunchCase {
    const char* name;
    std::vector<Flags> before;  // one start per entry; the last one is checked
    // A field without a value demands that the key is absent, not merely false.
    Flags after;
    QStringList lines;  // the log lines of the checked start, before the banner
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchFlagMatrix : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchFlagMatrix, FlagsAndLogLinesAfterTheChecks) {
    const LaunchCase& c = GetParam();
    // Comes before an offset is taken, so whatever it writes is not counted among the lines of the
    // checked start.
    writeLog(std::nullopt);
    for (size_t i = 0; i < c.before.size(); ++i) {
        const Flags& start = c.before[i];
        if (i == 0) {
            store(start);
        } else {
            // Later starts keep what the previous one left and change only the given flags.
            if (start.active) UserDefaults::standard().set(kActive, *start.active);
            // Later entries change just these two flags; a crash text or a failed mark given there
            // would have no effect.
            if (start.safeModeEnabled) UserDefaults::standard().set(kSafeModeEnabled, *start.safeModeEnabled);
        }
        // Measured anew for every start, so the lines of earlier starts are left out of the
        // comparison.
        const qint64 offset = logSize();
        performLaunchChecks(QStringLiteral("1.2.3"), QStringLiteral("45"));
        // Earlier starts run for the state they leave behind; the last one alone is compared.
        if (i + 1 < c.before.size()) continue;

        const Flags now = stored();
        EXPECT_EQ(now.active, c.after.active);
        EXPECT_EQ(now.safeModeEnabled, c.after.safeModeEnabled);
        EXPECT_EQ(now.safeModeFailed, c.after.safeModeFailed);
        EXPECT_EQ(now.crashString, c.after.crashString);

        const QStringList messages = messagesOnDiskSince(offset);
        ASSERT_FALSE(messages.isEmpty());
        QStringList expected = c.lines;
        expected << QStringLiteral("----------");
        // The last line is the banner, which depends on the machine and is checked apart. Those
        // before it must match in number and order.
        EXPECT_EQ(messages.mid(0, messages.size() - 1), expected);
        const QString banner = messages.last();
        EXPECT_TRUE(banner.startsWith(QStringLiteral("APP LAUNCH 1.2.3 (45) COMPLETE, RUNNING ON '")))
            << banner.toStdString();
        // Takes the model out of the banner itself: split at the quotes, part 1 of "ON 'X' - " is
        // X. Building the banner again with it then checks the rest of the line on any machine.
        EXPECT_EQ(banner, launchBanner(QStringLiteral("1.2.3"), QStringLiteral("45"),
                                       banner.section(QLatin1Char('\''), 1, 1)));
    }
}

// A normal end clears the failed mark to false, while a crash outside Safe Mode leaves it as it
// was, absent or false. A crash in Safe Mode removes the enabled flag and sets the failed one. A
// crash without a text stores an empty one, so that it can still be noticed later. In the
// two-start case, the first start removes the enabled flag, and thus the second reports an
// ordinary crash.
INSTANTIATE_TEST_SUITE_P(
    Starts, LaunchFlagMatrix,
    ::testing::Values(
        LaunchCase{"FirstRun", {{}}, {true, std::nullopt, false, std::nullopt}, {}},
        LaunchCase{"NormalEnd", {{false, std::nullopt, true, std::nullopt}}, {true, std::nullopt, false, std::nullopt}, {}},
        LaunchCase{"CrashWithMessage",
                   {{true, std::nullopt, std::nullopt, QStringLiteral("boom")}},
                   {true, std::nullopt, std::nullopt, QStringLiteral("boom")},
                   {kCrashWarning, QStringLiteral("Last crash detected: boom")}},
        LaunchCase{"CrashWithoutMessage",
                   {{true, false, false, std::nullopt}},
                   {true, false, false, QString()},
                   {kCrashWarning, QStringLiteral("Last crash detected: ")}},
        LaunchCase{"CrashInSafeMode",
                   {{true, true, false, QStringLiteral("boom")}},
                   {true, std::nullopt, true, QStringLiteral("boom")},
                   {kSafeModeCrashWarning, QStringLiteral("Last crash detected: boom")}},
        // A safe-mode run that ended normally must not make a later crash of a
        // normal run look like a safe-mode crash.
        LaunchCase{"SafeModeRunEndedNormallyThenCrash",
                   {{false, true, std::nullopt, std::nullopt}, {true, std::nullopt, std::nullopt, std::nullopt}},
                   {true, std::nullopt, false, QString()},
                   {kCrashWarning, QStringLiteral("Last crash detected: ")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the mark on disk the next start cannot tell a crash; the log says
// so, with the reason, and on disk at once.
TEST(LaunchChecks, ACrashFlagThatCannotBeWrittenIsLogged) {
    UserDefaults& d = UserDefaults::standard();
    d.removeAll();
    // Writes the defaults out, so that the file exists for the removal below.
    ASSERT_TRUE(d.synchronize());
    const QString file = d.filePath();
    ASSERT_TRUE(QFile::remove(file));
    // Creating a file beneath the old path turns that path into a directory, so the defaults can
    // no longer be written there.
    testsupport::writeFile(file + QStringLiteral("/in the way"), "x");
    writeLog(std::nullopt);
    const qint64 offset = logSize();

    performLaunchChecks(QStringLiteral("1.2.3"), QStringLiteral("45"));

    const QStringList messages = messagesOnDiskSince(offset);
    const QString prefix = QStringLiteral("The crash flag cannot be written, so a crash of this run will not be detected: ");
    // The failure must be reported exactly once.
    ASSERT_EQ(messages.filter(prefix).size(), 1) << messages.join('\n').toStdString();
    // Text after the prefix shows that a reason was added to the message.
    EXPECT_GT(messages.filter(prefix).first().size(), prefix.size()) << "the reason is missing";
    // Clears the way again and proves that the defaults can be saved, so the tests that follow
    // have a working store.
    QDir(file).removeRecursively();
    EXPECT_TRUE(d.synchronize());
}

TEST(LaunchBanner, IsOneLineNamingVersionBuildModelAndSystem) {
    // The line break in the model must become a blank, "Model X", because the banner has to stay
    // one line of the log.
    const QString banner = launchBanner(QStringLiteral("0.1.0"), QStringLiteral("7"), QStringLiteral("Model\nX"));
    EXPECT_FALSE(banner.contains(QLatin1Char('\n')));
    EXPECT_EQ(banner, QStringLiteral("APP LAUNCH 0.1.0 (7) COMPLETE, RUNNING ON 'Model X' - ") +
                          QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion() +
                          QStringLiteral(" (Qt ") + QString::fromLatin1(qVersion()) + QLatin1Char(')'));
    // An empty version and an empty build number are each replaced by "?.?.?", so the shape of the
    // line stays the same.
    EXPECT_TRUE(launchBanner(QString(), QString(), QStringLiteral("M"))
                    .startsWith(QStringLiteral("APP LAUNCH ?.?.? (?.?.?) COMPLETE, RUNNING ON 'M' - ")));
}

TEST(LaunchBanner, BuildNumberComesFromTheBuild) {
    EXPECT_FALSE(applicationBuildNumber().isEmpty());
}

class HeartbeatTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().removeAll(); }
    // Resets the global flag even after a failed check, since googletest still runs TearDown then.
    void TearDown() override { SAFE_MODE = false; }
};

TEST_F(HeartbeatTest, StoresTheTimeAndRestylesOnlyWhenTheDecisionChanges) {
    bool dark = false;
    int restyles = 0;
    // Holds the last decision between calls; empty means none was made yet.
    std::optional<bool> state;
    const auto decide = [&] { return dark; };
    const auto restyle = [&] { ++restyles; };

    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    appActivityHeartbeat(state, decide, restyle);
    const auto stamped = UserDefaults::standard().doubleValue(QStringLiteral("applicationLastActiveTime"));
    ASSERT_TRUE(stamped.has_value());
    // The margin of one second leaves room for a rounded time.
    EXPECT_GE(*stamped, before - 1);
    // The first call restyles although the decision is false, because an empty state differs from
    // either answer.
    EXPECT_EQ(restyles, 1);
    EXPECT_EQ(state, std::optional<bool>(false));

    // The same decision again must not restyle, though the heartbeat comes round repeatedly.
    appActivityHeartbeat(state, decide, restyle);
    EXPECT_EQ(restyles, 1);

    dark = true;
    appActivityHeartbeat(state, decide, restyle);
    EXPECT_EQ(restyles, 2);
    EXPECT_EQ(state, std::optional<bool>(true));
}

TEST_F(HeartbeatTest, SafeModeStoresTheTimeAndNeverRestyles) {
    SAFE_MODE = true;
    int restyles = 0;
    std::optional<bool> state;
    // The two decisions differ, which would restyle twice outside Safe Mode. Here the state stays
    // empty as well, so no decision is recorded.
    appActivityHeartbeat(state, [] { return true; }, [&] { ++restyles; });
    appActivityHeartbeat(state, [] { return false; }, [&] { ++restyles; });
    EXPECT_TRUE(UserDefaults::standard().doubleValue(QStringLiteral("applicationLastActiveTime")).has_value());
    EXPECT_EQ(restyles, 0);
    EXPECT_FALSE(state.has_value());
}

}  // namespace
