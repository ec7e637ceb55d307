/*
 * Checks which files an entry asks the cloud drive for, and what it does when a request fails. The
 * tests lay out entry folders on disk, call download(), queryData() or downloadAllAttachments(),
 * and compare the requests the drive has recorded with the errors and state the entry keeps.
 * Requests and planted errors stay in the shared drive until they are cleared, so a test resets
 * them between steps.
 */
#include "EntryTestSupport.h"

using namespace entrytest;

class EntryDownload : public EntryStoreTest {
protected:
    void SetUp() override {
        EntryStoreTest::SetUp();
        drive->setIdentityToken(QStringLiteral("account"));
        drive->setContainerURL(root);  // the storage root is the cloud container
    }
};

TEST_F(EntryDownload, RequestsTheFolderAndItsExistingOrPendingFiles) {
    struct Case {
        const char* name;
        QStringList files;
        QStringList requested;  // relative to the entry folder; "" is the folder
    };
    const Case cases[] = {
        {"all present", {"Diary_TEXT.txt", "Diary_INFO.json", "a.png"}, {"", "Diary_TEXT.txt", "Diary_INFO.json"}},
        {"only placeholders",
         {".Diary_TEXT.rtf.icloud", ".Diary_INFO.json.icloud"},
         {"", "Diary_TEXT.rtf", "Diary_INFO.json"}},
        {"legacy metadata", {"Diary_TEXT.txt", "Diary_INFO.txt"}, {"", "Diary_TEXT.txt", "Diary_INFO.txt"}},
    };
    // The counter gives each case a folder of its own, ENTRY_0 to ENTRY_2, so files of one case
    // cannot show up in the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        QDir().mkpath(folder(id));
        for (const QString& name : c.files) testsupport::writeFile(file(id, name), "x");
        drive->clearDownloadRequests();
        EntryV3::Ptr e = entry(id);
        EXPECT_NO_THROW(e->download());
        QStringList expected;
        // The lists are compared whole, so order counts: folder, then text, then metadata. A
        // placeholder is asked for by its real name, ".Diary_TEXT.rtf.icloud" as "Diary_TEXT.rtf",
        // and a.png is not asked for at all.
        for (const QString& name : c.requested) expected << (name.isEmpty() ? folder(id) : file(id, name));
        EXPECT_EQ(drive->downloadRequests(), expected);
        EXPECT_TRUE(e->downloadErrors().isEmpty());
    }
}

TEST_F(EntryDownload, ErrorsAreRecordedAndTheFirstIsThrown) {
    const QString id = QStringLiteral("ENTRY_A");
    writeEntry(id, "x", "{}");
    // Both files fail with different messages, so the message caught below tells which of the two
    // errors was thrown.
    drive->setDownloadError(file(id, EntryV3::plainTextFileName), QStringLiteral("text failed"));
    drive->setDownloadError(file(id, EntryV3::metadataFileName), QStringLiteral("metadata failed"));
    EntryV3::Ptr e = entry(id);
    try {
        e->download();
        ADD_FAILURE() << "no error thrown";
    } catch (const CloudDrive::Error& error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("text failed"));
    }
    ASSERT_EQ(e->downloadErrors().size(), 2);
    EXPECT_EQ(e->downloadErrors().at(1).localizedDescription(), QStringLiteral("metadata failed"));
    EXPECT_EQ(drive->downloadRequests().size(), 3) << "a failed request does not stop the others";

    // The next download() must start its error list afresh instead of keeping the two errors from
    // the call before.
    drive->setDownloadError(file(id, EntryV3::plainTextFileName), QString());
    drive->setDownloadError(file(id, EntryV3::metadataFileName), QString());
    EXPECT_NO_THROW(e->download());
    EXPECT_TRUE(e->downloadErrors().isEmpty());
}

TEST_F(EntryDownload, NoRequestsOutsideTheCloudOrWithoutLocation) {
    const QString local = testsupport::makeTempDir(QStringLiteral("local"));
    testsupport::writeFile(local + QStringLiteral("/Penmoor/Journal/ENTRY_L/Diary_TEXT.txt"), "x");
    EntryV3 localEntry(local, kGroup, QStringLiteral("ENTRY_L"));
    EXPECT_NO_THROW(localEntry.download());
    EXPECT_TRUE(drive->downloadRequests().isEmpty());

    writeEntry(QStringLiteral("ENTRY_A"), "x", "{}");
    drive->setDownloadError(folder(QStringLiteral("ENTRY_A")), QStringLiteral("failed"));
    EntryV3::Ptr e = entry(QStringLiteral("ENTRY_A"));
    EXPECT_THROW(e->download(), CloudDrive::Error);
    // The error left here gives the check after invalidate() its meaning: download() empties the
    // list even when it has nothing to request.
    EXPECT_FALSE(e->downloadErrors().isEmpty());
    e->invalidate();  // no location any more
    EXPECT_NO_THROW(e->download());
    EXPECT_TRUE(e->downloadErrors().isEmpty());
}

TEST_F(EntryDownload, AnEntryBecomesAvailableOnceItsFilesArrive) {
    const QString id = QStringLiteral("ENTRY_A");
    writeEntry(id, "words", R"({"dateSecFrom1970": 1700000000, "attachmentOrder": ["p.jpg"]})");
    testsupport::writeFile(file(id, QStringLiteral("p.jpg")), "jpeg");
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    ASSERT_TRUE(drive->leavePlaceholder(file(id, EntryV3::plainTextFileName)));
    ASSERT_TRUE(drive->leavePlaceholder(file(id, QStringLiteral("p.jpg"))));
    drive->clearDownloadRequests();

    // The entry was loaded a moment ago, so the cache has to be avoided for the new placeholders
    // to be noticed. The load itself succeeds; available() is what tells that the text is not
    // there yet.
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_TRUE(e->downloading());
    EXPECT_FALSE(e->available());
    EXPECT_TRUE(drive->downloadRequests().contains(file(id, EntryV3::plainTextFileName)));
    EXPECT_TRUE(drive->downloadRequests().contains(file(id, QStringLiteral("p.jpg"))))
        << "the first attachment is asked for with the entry";
    EXPECT_EQ(e->attachmentNames(), QStringList{QStringLiteral("p.jpg")});

    EXPECT_EQ(drive->completeDownloads(), 2);
    // While an entry is downloading, a load counts as recent for only five seconds. Moving the
    // date back lets a query that may use the cache read the folder again without a real wait.
    e->setLastQueryDate(Date::now().addingTimeInterval(-5));
    ASSERT_TRUE(e->queryData(false, false));
    EXPECT_TRUE(e->available());
    EXPECT_EQ(e->plainText(), QStringLiteral("words"));

    drive->clearDownloadRequests();
    e->downloadAllAttachments();
    EXPECT_EQ(drive->downloadRequests(), QStringList{file(id, QStringLiteral("p.jpg"))});
}
