// Diagnostics over real journal folders: the findings, their texts and the
// representation fixes that follow when the dates look sound.

#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "passcode/Recovery.h"
#include "platform/FolderCloudDrive.h"
#include "platform/FolderCreationDate.h"
#include "platform/TestCloudDrive.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using testsupport::logMessages;

const QString kJournal = QStringLiteral("Journal");
// Seconds since 1970. The cases below add their offsets to it, so the distances between entries
// matter and the real day does not.
const double kStart = 1700000000;

class RecoveryDiagnosticsTest : public ::testing::Test {
protected:
    // Also called by hand inside the looped tests, so each step must work when repeated. Settings,
    // process state, drive and the local Penmoor folder all start over; anything left from an
    // earlier case would take part in the next diagnosis.
    void SetUp() override {
        UserDefaults::standard().removeAll();
        EntryV3::resetProcessState();
        // The fixture keeps its own pointer to the drive, so a test can still give it an account
        // and a container after it has become the current one.
        drive = std::make_shared<TestCloudDrive>();
        CloudDrive::setCurrent(drive);
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        Recovery::installHooks({});
    }
    void TearDown() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    static QString folder(const QString& id) { return EntryV3::getEntryGroupURL(std::nullopt, kJournal) + '/' + id; }

    // An entry folder with its text; legacy ones keep the oldest metadata
    // file, dated by the folder alone.
    static void writeEntry(const QString& id, double date, bool legacy = false) {
        testsupport::writeFile(folder(id) + QStringLiteral("/Diary_TEXT.txt"), "words");
        if (legacy)
            testsupport::writeFile(folder(id) + QStringLiteral("/Diary_INFO.txt"), "😀a☀️");
        else
            testsupport::writeFile(folder(id) + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{"dateSecFrom1970", date}}).toJson());
        // For a legacy entry this is the only date on disk, while the others carry the same date
        // in their JSON as well. A failed assertion here leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(FolderCreationDate::write(folder(id), date, EntryV3::creationDateFileName));
    }

    static QString run() {
        // Stays unset until the callback comes, so an empty message can be told from none. After a
        // timeout the failure is recorded and the caller goes on with an empty string.
        std::optional<QString> message;
        Recovery::runDiagnostics([&message](const QString& m) { message = m; });
        EXPECT_TRUE(waitUntil([&message] { return message.has_value(); }));
        return message.value_or(QString());
    }

    std::shared_ptr<TestCloudDrive> drive;
};

TEST_F(RecoveryDiagnosticsTest, CloseDatesAreReportedAndLeaveTheFilesAlone) {
    struct Case {
        const char* name;
        QList<double> dates;  // the last one belongs to the legacy entry
        // Drives all the expectations of a case: true means the finding is reported and the legacy
        // file stays, false means the fixes ran and the JSON file took its place.
        bool dateFinding;
    };
    // The offsets of twenty run from 0 to 19 * 60 = 1140 seconds. The list split holds 31 dates,
    // more than twenty, but its runs start at 0 and at 3 hours with a lone entry at 2 hours
    // between them, so no run is longer than 15.
    QList<double> twenty, nineteen, split;
    for (int i = 0; i < 20; ++i) twenty << kStart + i * 60;
    // Dropping one date puts the case just below the limit: twenty close dates are reported,
    // nineteen are not.
    nineteen = twenty.mid(0, 19);
    for (int i = 0; i < 15; ++i) split << kStart + i * 60;
    split << kStart + 2 * 3600;
    for (int i = 0; i < 15; ++i) split << kStart + 3 * 3600 + i * 60;
    const Case cases[] = {
        {"twenty within half an hour", twenty, true},
        {"nineteen", nineteen, false},
        {"two runs of fifteen", split, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets up once per test, not once per case. Without this call the nineteen
        // entries would be joined by ENTRY_19 from the case before and count as twenty.
        SetUp();
        // Two padded digits make the order of the names the order of the dates, ENTRY_00 up to
        // ENTRY_30 at most. Only the last index is written as a legacy entry.
        for (int i = 0; i < c.dates.size(); ++i)
            writeEntry(QStringLiteral("ENTRY_%1").arg(i, 2, 10, QLatin1Char('0')), c.dates[i], i == c.dates.size() - 1);
        const QString legacy = folder(QStringLiteral("ENTRY_%1").arg(c.dates.size() - 1, 2, 10, QLatin1Char('0')));
        // The log keeps growing over the whole process, so its length is noted here and only the
        // lines added after it are examined.
        const qsizetype before = logMessages().size();

        const QString message = run();

        const QStringList logged = logMessages().mid(before);
        EXPECT_EQ(logged.first(), ".. DIAGNOSTICS STARTING ..");
        EXPECT_EQ(logged.last(), ".. DIAGNOSTICS COMPLETE ..");
        // A search and not a comparison of the whole text, because one message can join several
        // findings.
        EXPECT_EQ(message.contains(Recovery::DiagnosticTexts::datesCorrupted), c.dateFinding);
        EXPECT_EQ(logged.contains("Date corruption might have happened :("), c.dateFinding);
        EXPECT_EQ(logged.contains("Running automatic entry repr fixes..."), !c.dateFinding);
        // Damaged dates are not written into new files.
        EXPECT_EQ(QFileInfo::exists(legacy + "/Diary_INFO.txt"), c.dateFinding);
        // The helper writes no JSON for the legacy entry, so this file can only come from the
        // fixes.
        EXPECT_EQ(QFileInfo::exists(legacy + "/Diary_INFO.json"), !c.dateFinding);
        TearDown();
    }
}

TEST_F(RecoveryDiagnosticsTest, FailedOldDataStaysInFrontOfTheStorageFinding) {
    // A note of the oldest version, and a file where its journal would go.
    UserDefaults::standard().set("notesData", QVariantList{QDateTime::fromSecsSinceEpoch(1425464531, Qt::UTC)});
    // The text of the note is stored under a key made from its date, so both lines must use the
    // same second for the note to be found.
    UserDefaults::standard().set(Date(1425464531).stringValue() + "@Note", QStringLiteral("an old note"));
    // The blocking file lies inside the folder that SetUp deletes, so it does not reach the next
    // test.
    testsupport::writeFile(EntryV3::localRootURL() + QStringLiteral("/Penmoor/Legacy"), "not a folder");
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    // A cloud folder that was used, gone now.
    UserDefaults::standard().set(FolderCloudDrive::folderKey(), QStringLiteral("/nowhere/synced"));
    const qsizetype before = logMessages().size();

    const QString message = run();

    // Compared as a whole: both findings must appear, the old data first, with nothing between or
    // after them.
    EXPECT_EQ(message, Recovery::DiagnosticTexts::oldDataFailed + Recovery::DiagnosticTexts::cloudAccountOff);
    const QStringList logged = logMessages().mid(before);
    // Only the start of the line is fixed; what follows the colon depends on the failure.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const QString& line) {
        return line.startsWith("Failed to recover data from old app version: ");
    }));
    EXPECT_TRUE(logged.contains("Cloud Storage disconnected"));
    EXPECT_FALSE(logged.contains("No issues detected."));
}

TEST_F(RecoveryDiagnosticsTest, EmptyCloudFolderMayNotBeDownloaded) {
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(testsupport::makeTempDir(QStringLiteral("cloud")));
    // The drive received its account and container after SetUp, so the process state is reset once
    // more and nothing worked out before that carries over.
    EntryV3::resetProcessState();
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    const qsizetype before = logMessages().size();

    // The container is a new, empty directory. The next test uses the same arrangement with one
    // entry in it, and that entry alone changes the answer to nothing found.
    EXPECT_EQ(run(), Recovery::DiagnosticTexts::notDownloaded);
    EXPECT_TRUE(logMessages().mid(before).contains("Data may not be downloaded."));
}

TEST_F(RecoveryDiagnosticsTest, NothingFoundSaysSo) {
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(testsupport::makeTempDir(QStringLiteral("cloud")));
    EntryV3::resetProcessState();
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    // One sound entry in the cloud journal.
    const QString id = QStringLiteral("ENTRY_A");
    // The path is asked for after the cloud has been switched on. Asked earlier, it could name the
    // local journal, and the cloud would look empty to the diagnosis.
    const QString path = EntryV3::getEntryGroupURL(std::nullopt, kJournal) + '/' + id;
    testsupport::writeFile(path + QStringLiteral("/Diary_TEXT.txt"), "words");
    testsupport::writeFile(path + QStringLiteral("/Diary_INFO.json"),
                           QJsonDocument(QJsonObject{{"dateSecFrom1970", kStart}}).toJson());

    EXPECT_EQ(run(), Recovery::DiagnosticTexts::nothingFound);
}

// Cloud advice goes only to a diary that was kept in a cloud folder; a local
// diary with nothing wrong hears that nothing was found. Every road named is
// the one this program has.
TEST_F(RecoveryDiagnosticsTest, CloudAdviceOnlyWhereACloudFolderWasUsed) {
    // The setting alone does not decide. With the cloud switched off, the answer is nothing found
    // if no folder was ever chosen, but the advice about the setting if one was.
    const struct {
        const char* name;
        std::optional<bool> cloudWanted;  // none: never changed
        bool folderChosenBefore;
        QString message;
    } cases[] = {
        {"always local", std::nullopt, false, Recovery::DiagnosticTexts::nothingFound},
        {"local chosen, no cloud folder ever", false, false, Recovery::DiagnosticTexts::nothingFound},
        {"cloud folder gone", true, true, Recovery::DiagnosticTexts::cloudAccountOff},
        {"back to local after a cloud folder", false, true, Recovery::DiagnosticTexts::cloudSettingOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // An unset value writes nothing, which keeps "never changed" apart from an explicit false.
        if (c.cloudWanted) SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, *c.cloudWanted);
        // Only the stored path marks the earlier use. The directory does exist, but the current
        // drive is given no account or container in this test.
        if (c.folderChosenBefore)
            UserDefaults::standard().set(FolderCloudDrive::folderKey(), testsupport::makeTempDir(QStringLiteral("was")));
        writeEntry(QStringLiteral("ENTRY_A"), kStart);
        EXPECT_EQ(run(), c.message);
        TearDown();
    }
    for (const QString& text : {Recovery::DiagnosticTexts::cloudAccountOff, Recovery::DiagnosticTexts::cloudSettingOff}) {
        EXPECT_TRUE(text.contains(QStringLiteral("'Edit' > 'Settings...' > 'Storage Location & Usage'")));
        EXPECT_FALSE(text.contains(QStringLiteral("'Penmoor' > 'Settings'")));
    }
    EXPECT_FALSE(Recovery::DiagnosticTexts::nothingFound.contains(QStringLiteral("pull down")));
}

}  // namespace
