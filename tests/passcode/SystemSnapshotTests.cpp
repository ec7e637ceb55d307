// The system snapshot over a real data folder: its lines, the settings, the
// listing of Penmoor's files, what it hides while the diary is locked, and
// what it never carries.

#include "core/FileManager.h"
#include "core/Hashing.h"
#include "core/KeychainService.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "passcode/Recovery.h"
#include "passcode/SystemSnapshot.h"
#include "platform/Paths.h"
#include "platform/TestCloudDrive.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

// The tests build a real documents folder holding one diary entry, ask processSystemInfoSnapshot
// for a report and check its text line by line. SetUp fixes the clock, the lock state, HOME and
// the cloud drive, so a test sets only what it needs, such as `locked` or the drive's account,
// before it calls snapshot(). That helper waits for the callback and reads the file at the URL it
// was handed. The SystemSnapshotValues tests need none of this: they call the boot-time reader and
// the settings printer directly.
const Date kNow(1700000000);  // 2023-11-14 22:13:20 +0000
// Hash of the same digits that SetUp stores as AppPassword, so expectNeverCarried can look for the
// passcode in both forms.
const QString kPasscodeHash = hexString(sha256("2468"));

class SystemSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeAll();
        // Entry state lasts for the whole process, so it is reset before each test's own drive is
        // installed and once more in TearDown.
        EntryV3::resetProcessState();
        drive = std::make_shared<TestCloudDrive>();
        CloudDrive::setCurrent(drive);
        documents = Paths::documentsDirectory();
        // A Penmoor folder left by an earlier test would add its own lines to the listing.
        QDir(documents + QStringLiteral("/Penmoor")).removeRecursively();
        // Read before HOME is overwritten below; TearDown puts this value back.
        savedHome = qgetenv("HOME");
        home = testsupport::makeTempDir(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
        // With the clock pinned to kNow, the heading and the current-time line can be compared in
        // full.
        Recovery::setClockForTesting([] { return kNow; });
        // The first hook reads `locked` at each call, so a test may set it after SetUp. It holds
        // `this`, which is why TearDown must replace the hooks before the fixture is destroyed.
        Recovery::installHooks({[this] { return locked; }, [] { return true; }, [] { return false; }});

        const QString entry = documents + QStringLiteral("/Penmoor/Secret Journal/ENTRY_1");
        testsupport::writeFile(entry + QStringLiteral("/Diary_TEXT.txt"), "kept between us");
        testsupport::writeFile(entry + QStringLiteral("/Diary_INFO.json"),
                               QJsonDocument(QJsonObject{{"dateSecFrom1970", 1690000000.0}}).toJson());
        testsupport::writeFile(entry + QStringLiteral("/holiday.jpg"), "jpeg bytes");
        testsupport::writeFile(home + QStringLiteral("/outside.txt"), "not Penmoor's");
        // A link that leads out of the documents folder to the one with outside.txt. The listing
        // may name the link but must not walk through it.
        QFile::link(home, documents + QStringLiteral("/home-link"));
        // Puts the bare digits in the user defaults, so that their absence from the report means
        // something.
        UserDefaults::standard().set(QStringLiteral("AppPassword"), QStringLiteral("2468"));
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    }
    void TearDown() override {
        // Removes the link and not the folder it points to. QFile::link does not replace an
        // existing name, so a link left here would make the next SetUp's call fail.
        QFile::remove(documents + QStringLiteral("/home-link"));
        qputenv("HOME", savedHome);
        Recovery::setClockForTesting({});
        Recovery::installHooks({});
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    // Makes a snapshot and returns (success, URL, the report's text).
    std::tuple<bool, std::optional<QString>, QString> snapshot() {
        // The outer optional tells "no callback yet" from a callback that came without a URL.
        std::optional<std::pair<bool, std::optional<QString>>> answer;
        processSystemInfoSnapshot([&answer](bool success, std::optional<QString> url) { answer = {success, url}; });
        EXPECT_TRUE(waitUntil([&answer] { return answer.has_value(); }));
        // Without an answer the expectation above has already failed; success is returned as false
        // so that callers stop at their own check and do not read an empty URL.
        if (!answer) return {false, std::nullopt, QString()};
        // The file is read whenever a URL came back, even with success false, because a failed
        // write still names the report's place.
        const QString text = answer->second ? QString::fromUtf8(testsupport::readFile(*answer->second)) : QString();
        return {answer->first, answer->second, text};
    }

    // The storage line as the folders measure now.
    static QString storageUsedLine(const QStringList& folders) {
        // The folders' sizes are summed first and formatted once, so two measurements are compared
        // as the text a reader sees, not as exact bytes.
        qint64 bytes = 0;
        for (const QString& folder : folders) bytes += FileManager::allocatedSizeOfDirectory(folder);
        return QStringLiteral("- App Data Storage Used : ") + FileManager::fileStyleByteCount(bytes);
    }
    // The report's storage line is the folders' size, measured before or
    // after it (the diagnostics log may grow meanwhile).
    static void expectStorageUsed(const QString& report, const QString& before, const QStringList& folders) {
        const QStringList lines = report.split('\n');
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [](const QString& l) { return l.startsWith("- App Data Storage Used : "); });
        // A fatal assertion returns only from this helper; the calling test carries on with its
        // next check.
        ASSERT_NE(line, lines.end()) << "no storage line";
        const QString after = storageUsedLine(folders);
        EXPECT_TRUE(*line == before || *line == after)
            << line->toStdString() << " is neither " << before.toStdString() << " nor " << after.toStdString();
    }

    // Looks for the passcode's hash, its digits, the diary text and the name of the file behind
    // the home link. It applies to locked and unlocked reports alike.
    static void expectNeverCarried(const QString& report) {
        EXPECT_FALSE(report.contains(kPasscodeHash));
        EXPECT_FALSE(report.contains("2468"));
        EXPECT_FALSE(report.contains("kept between us"));
        EXPECT_FALSE(report.contains("outside.txt"));
    }

    // Shared with CloudDrive::setCurrent, so a test can give the installed drive an account and a
    // folder after SetUp.
    std::shared_ptr<TestCloudDrive> drive;
    QString documents;
    QString home;
    QByteArray savedHome;
    // Read by the hook from SetUp; to get a locked report, set it before calling snapshot().
    bool locked = false;
};

TEST_F(SystemSnapshotTest, UnlockedReportListsPenmoorsFiles) {
    ASSERT_TRUE(KeychainService::savePasswordHash(kPasscodeHash));
    // Measured before the report is made; expectStorageUsed measures again afterwards and accepts
    // either text.
    const QString usedBefore = storageUsedLine({documents});
    const auto [success, url, report] = snapshot();
    ASSERT_TRUE(success);
    expectStorageUsed(report, usedBefore, {documents});
    EXPECT_EQ(url, systemSnapshotURL());
    EXPECT_EQ(systemSnapshotURL(), documents + "/systemSnapshot.log");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*url).constData(), &info), 0);
    // The mask keeps the nine permission bits: only the owner may read or write the report.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QStringList lines = report.split('\n');
    // The development-build line is optional. Dropping it lets the fixed indexes below hold with
    // and without it.
    if (lines.value(3).startsWith("  + Development Build")) lines.removeAt(3);
    // Each entry is the start of the line at the same index: 5 is the boot time, 6 the system, 20
    // the brace that opens the settings.
    const QStringList heads{"Penmoor System Snapshot as of 2023-11-14 22:13:20 +0000:",
                            "",
                            "- App: Penmoor Version ",
                            "",
                            "- Current Time: 2023-11-14 22:13:20 +0000",
                            "- System Boot Time: ",
                            "- System: ",
                            "- Device: ",
                            "",
                            "- Free Storage Available: ",
                            "- App Data Storage Used : ",
                            "",
                            "- Safe Mode active: false",
                            "- Connected to Internet: ",
                            "- Screen Reader Enabled: true",
                            "- Reduced Motion Enabled: false",
                            "",
                            "",
                            "- User Settings Snapshot:",
                            "",
                            "{"};
    // value() gives an empty string past the end, so a report that is too short fails here line by
    // line without an out-of-range access.
    for (int i = 0; i < heads.size(); ++i) EXPECT_TRUE(lines.value(i).startsWith(heads[i])) << i << ": " << lines.value(i).toStdString();
    EXPECT_TRUE(lines[6].contains(" (Linux ") && lines[6].contains(", Qt ")) << lines[6].toStdString();
    EXPECT_NE(lines[5], "- System Boot Time: unknown");

    // Matches the first line that is nothing but a brace. Closing braces of nested values are
    // indented and so do not end the section early.
    const qsizetype settingsEnd = lines.indexOf("}");
    ASSERT_GT(settingsEnd, 0);
    QStringList settings;
    // A key stands after exactly two spaces. Elements of a nested list are indented by four, so
    // they are not counted as settings.
    for (const QString& line : lines.mid(heads.size(), settingsEnd - heads.size()))
        if (line.startsWith("  \"")) settings << line;
    EXPECT_EQ(settings.size(), SettingsV3::Key::count);
    const auto hasLine = [&settings](const QString& start) {
        return std::any_of(settings.begin(), settings.end(), [&](const QString& l) { return l.startsWith(start); });
    };
    EXPECT_TRUE(hasLine(R"(  "NotificationTime" : <null>)"));
    EXPECT_TRUE(hasLine(R"(  "useICloudIfPossible" : true)"));
    // The order is by UTF-8 bytes, which puts capitals first: "NotificationTime" comes before
    // "useICloudIfPossible".
    QStringList sorted = settings;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    EXPECT_EQ(settings, sorted);
    EXPECT_EQ(lines.mid(settingsEnd + 1, 3), (QStringList{"", "- Directory Info Snapshot:", ""}));

    // Skips the closing brace and the three lines checked above: blank, heading, blank.
    const QStringList listing = lines.mid(settingsEnd + 4);
    EXPECT_TRUE(listing.contains("[local]  /Penmoor/Secret Journal/ENTRY_1/holiday.jpg"));
    EXPECT_TRUE(listing.contains("[local]  /Penmoor/Secret Journal/ENTRY_1/Diary_TEXT.txt"));
    EXPECT_EQ(listing.count("[local]  /home-link"), 1);
    for (const QString& line : listing) {
        if (line.isEmpty()) continue;
        EXPECT_TRUE(line.startsWith("[local]  /")) << line.toStdString();
        // Nothing may be listed below the link, which shows that it was not followed.
        EXPECT_FALSE(line.startsWith("[local]  /home-link/")) << line.toStdString();
    }
    // Depth first, names in byte order.
    EXPECT_LT(listing.indexOf("[local]  /Penmoor/Secret Journal"),
              listing.indexOf("[local]  /Penmoor/Secret Journal/ENTRY_1/Diary_INFO.json"));
    // Byte order again: 'D' is 68 and 'h' is 104, so Diary_TEXT.txt precedes holiday.jpg.
    EXPECT_LT(listing.indexOf("[local]  /Penmoor/Secret Journal/ENTRY_1/Diary_TEXT.txt"),
              listing.indexOf("[local]  /Penmoor/Secret Journal/ENTRY_1/holiday.jpg"));
    // Listed paths start at the documents folder, so no absolute path may show where that folder,
    // HOME or the sandbox lies.
    EXPECT_FALSE(report.contains(documents));
    EXPECT_FALSE(report.contains(home));
    EXPECT_FALSE(report.contains(testsupport::sandboxRoot()));
    expectNeverCarried(report);
    // TearDown does not clear the keychain item, so the test that stored it does.
    KeychainService::savePasswordHash(std::nullopt);
}

TEST_F(SystemSnapshotTest, LockedReportTagsNamesInsideTheDiary) {
    locked = true;
    const auto [success, url, report] = snapshot();
    ASSERT_TRUE(success);
    EXPECT_FALSE(report.contains("Secret Journal"));
    EXPECT_FALSE(report.contains("holiday.jpg"));
    EXPECT_FALSE(report.contains("ENTRY_1"));
    // The line break ends the match, so this must be the journal folder's own line and not the
    // start of a longer path. Each name below Penmoor gets its own tag, while "Penmoor" itself
    // stays readable.
    EXPECT_TRUE(report.contains("[local]  /Penmoor/" + Recovery::nameTag("Secret Journal") + "\n"));
    EXPECT_TRUE(report.contains("[local]  /Penmoor/" + Recovery::nameTag("Secret Journal") + "/" +
                                Recovery::nameTag("ENTRY_1") + "/" + Recovery::nameTag("holiday.jpg") + "\n"));
    // Fixed values, so a change in how tags are made shows up here; the checks above would follow
    // such a change unnoticed.
    EXPECT_EQ(Recovery::nameTag("Secret Journal"), "1f872b");
    EXPECT_EQ(Recovery::nameTag("holiday.jpg"), "26453e");
    // Names outside the diary folder are Penmoor's own and stay.
    EXPECT_TRUE(report.contains("[local]  /home-link\n"));
    expectNeverCarried(report);
}

TEST_F(SystemSnapshotTest, CloudFolderComesLast) {
    const QString cloud = testsupport::makeTempDir(QStringLiteral("cloud"));
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    // SetUp's reset ran while the drive had no account or container, so state is reset again now
    // that it has both.
    EntryV3::resetProcessState();
    testsupport::writeFile(cloud + "/Penmoor/Travel/ENTRY_9/Diary_TEXT.txt", "far away");
    // Large enough to show in the total.
    testsupport::writeFile(cloud + "/Penmoor/Travel/ENTRY_9/photo.jpg", QByteArray(3'000'000, 'p'));
    // Only the Penmoor folder inside the container counts towards the total, not the container as
    // a whole.
    const QStringList measured{documents, cloud + "/Penmoor"};
    const QString usedBefore = storageUsedLine(measured);
    // Guards the test itself: if the cloud files did not change the printed total, the storage
    // check could not tell whether they were counted.
    ASSERT_NE(usedBefore, storageUsedLine({documents}));
    const auto [success, url, report] = snapshot();
    ASSERT_TRUE(success);
    expectStorageUsed(report, usedBefore, measured);
    const QStringList lines = report.split('\n', Qt::SkipEmptyParts);
    // Cloud paths start inside the Penmoor folder, so this is "/Travel", whereas local paths begin
    // with "/Penmoor".
    const qsizetype firstCloud = lines.indexOf("[cloud]  /Travel");
    ASSERT_GE(firstCloud, 0) << report.toStdString();
    EXPECT_TRUE(lines.contains("[cloud]  /Travel/ENTRY_9/Diary_TEXT.txt"));
    // Blank lines were dropped by the split, so from the first cloud line to the end each line
    // must carry the cloud tag.
    for (qsizetype i = firstCloud; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith("[cloud]  /"));
    EXPECT_TRUE(lines.mid(0, firstCloud).contains("[local]  /Penmoor/Secret Journal"));
    EXPECT_FALSE(report.contains(cloud));
    EXPECT_FALSE(report.contains("far away"));
}

TEST_F(SystemSnapshotTest, FailedWriteKeepsTheEarlierReport) {
    const auto [first, url, earlier] = snapshot();
    ASSERT_TRUE(first);
    // Root writes anywhere; only a read-only mount stops it.
    if (QProcess::execute("mount", {"--bind", documents, documents}) != 0)
        GTEST_SKIP() << "no bind mount can be made here";
    const bool readOnly = QProcess::execute("mount", {"-o", "remount,ro,bind", documents}) == 0;
    std::tuple<bool, std::optional<QString>, QString> second;
    if (readOnly) second = snapshot();
    // Unmounted before any assertion, so a failing check cannot leave the documents folder
    // read-only for later tests. The lazy form detaches the mount even while something still has
    // it open.
    QProcess::execute("umount", {"-l", documents});
    if (!readOnly) GTEST_SKIP() << "the bind mount cannot be made read-only here";
    EXPECT_FALSE(std::get<0>(second));
    // A failure still hands back the report's usual URL, and the file there must hold the earlier
    // text unchanged.
    EXPECT_EQ(std::get<1>(second), systemSnapshotURL());
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(systemSnapshotURL())), earlier);
}

TEST(SystemSnapshotValues, BootTimeFromProcStat) {
    const QString dir = testsupport::makeTempDir(QStringLiteral("proc"));
    const struct {
        const char* name;
        QByteArray content;  // empty: no file
        std::optional<Date> expected;
    } cases[] = {
        {"present", "cpu  1 2 3\nintr 5\nbtime 1699990000\nprocesses 12\n", Date(1699990000)},
        {"missing line", "cpu  1 2 3\n", std::nullopt},
        {"not a number", "btime soon\n", std::nullopt},
        {"no file", "", std::nullopt},
    };
    // The case name doubles as the file name. Empty content writes nothing, so the "no file" case
    // asks for a path that does not exist.
    for (const auto& c : cases) {
        const QString path = dir + '/' + c.name;
        if (!c.content.isEmpty()) testsupport::writeFile(path, c.content);
        EXPECT_EQ(systemBootTime(path), c.expected) << c.name;
    }
    // Called without a path, it must find a boot time on the machine that runs the test.
    EXPECT_TRUE(systemBootTime().has_value());
}

TEST(SystemSnapshotValues, SettingsPrinter) {
    // One value for each way of printing. The string "<null>" comes out without quotes, other
    // strings are quoted and escaped, lists are indented one step deeper, and 0.1 + 0.2 keeps all
    // 17 digits.
    const QVariantMap settings{{"b", 2.5},      {"a", true},         {"Z", QStringLiteral("<null>")},
                               {"c", 3},        {"d", "say \"hi\""}, {"e", QVariantList{1, QStringLiteral("x")}},
                               {"f", 0.1 + 0.2}};
    EXPECT_EQ(snapshotSettingsText(settings), QStringLiteral("{\n"
                                                             "  \"Z\" : <null>,\n"
                                                             "  \"a\" : true,\n"
                                                             "  \"b\" : 2.5,\n"
                                                             "  \"c\" : 3,\n"
                                                             "  \"d\" : \"say \\\"hi\\\"\",\n"
                                                             "  \"e\" : [\n"
                                                             "    1,\n"
                                                             "    \"x\"\n"
                                                             "  ],\n"
                                                             "  \"f\" : 0.30000000000000004\n"
                                                             "}"));
}

}  // namespace
