/*
 * Covers how an entry is loaded from its folder: which text and metadata files win, when a recent
 * load is reused, and what happens with unsaved changes, unreadable files or no folder. Nearly
 * everything goes through queryData(), whose first argument avoids the cache and whose second lets
 * a load replace unsaved changes. With a callback it loads in the background and reports on the
 * main thread, so those tests have to keep the event loop running. Its result says that the folder
 * was loaded, not that the entry is complete; available(), missing(), downloading() and
 * unreadable() tell that.
 */
#include "EntryTestSupport.h"

#include "platform/FolderCreationDate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest/QTest>
#include <QThread>

using namespace entrytest;

namespace {

const QByteArray kJson = R"({"dateSecFrom1970": 1700000000})";

QString boldRtf(const QString& text) {
    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Helvetica-Bold"), 12};
    return *AttributedString(text, bold).rtfString();
}

}  // namespace

class EntryLoading : public EntryStoreTest {};

TEST_F(EntryLoading, AttachmentOrderIsReconciledWithTheFolder) {
    const QString id = QStringLiteral("ENTRY_A");
    writeEntry(id, boldRtf(QStringLiteral("rich")).toUtf8(),
               R"({"dateSecFrom1970": 1700000000, "attachmentOrder": ["b.png", "gone.jpg"]})",
               EntryV3::attributedTextFileName);
    for (const char* name : {"b.png", "A.png", ".c.pdf.icloud"})
        testsupport::writeFile(file(id, QString::fromLatin1(name)), "bytes");
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    EXPECT_TRUE(e->available());
    EXPECT_EQ(e->usesAttributedTextStorage(), true);
    // The stored order comes first, without gone.jpg, which has no file. Files the order does not
    // name follow it, and the placeholder is listed under its real name, c.pdf.
    EXPECT_EQ(e->attachmentNames(), (QStringList{"b.png", "A.png", "c.pdf"}));
    // Bringing the order in line with the folder does not count as an edit, so merely opening an
    // entry leaves it unmodified.
    EXPECT_FALSE(e->hasModifications());
}

TEST_F(EntryLoading, RecentLoadWindowAndAvoidCache) {
    struct Case {
        const char* name;
        bool downloading;
        double secondsAgo;
        bool avoidCache;
        bool readsAgain;
    };
    // The age limit is 1800 seconds normally and 5 while downloading. An age of 1801 is read
    // again, and so is 5 for a downloading entry, while 4 is not. A date in the future counts as
    // recent.
    const Case cases[] = {
        {"inside 1800 s", false, 1000, false, false},
        {"inside 1800 s, avoiding the cache", false, 1000, true, true},
        {"after 1800 s", false, 1801, false, true},
        {"last load in the future", false, -100, false, false},
        {"downloading, inside 5 s", true, 4, false, false},
        {"downloading, after 5 s", true, 5, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        writeEntry(id, "before", kJson);
        // A placeholder for the legacy metadata is enough to make the entry count as downloading,
        // even though its text and JSON are both present.
        if (c.downloading) testsupport::writeFile(file(id, QStringLiteral(".Diary_INFO.txt.icloud")), "");
        EntryV3::Ptr e = entry(id);
        ASSERT_TRUE(e->queryData(false, false));
        EXPECT_EQ(e->downloading(), c.downloading);
        e->setLastQueryDate(Date::now().addingTimeInterval(-c.secondsAgo));
        // The file changes after the first load, so the text in memory shows whether the second
        // query went to the disk.
        testsupport::writeFile(file(id, EntryV3::plainTextFileName), "after");
        EXPECT_TRUE(e->queryData(c.avoidCache, false));
        EXPECT_EQ(e->_plainText(), c.readsAgain ? QStringLiteral("after") : QStringLiteral("before"));
    }
}

TEST_F(EntryLoading, UnsavedChangesAreKeptUnlessOverwriteIsAsked) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("on disk"));
    e->setPlainText(QStringLiteral("typed"));
    // Avoiding the cache does not give leave to drop edits; without the overwrite argument the
    // load is turned down and the typed text stays.
    EXPECT_FALSE(e->queryData(true, false));
    EXPECT_EQ(e->plainText(), QStringLiteral("typed"));
    EXPECT_TRUE(e->hasModifications());
    EXPECT_TRUE(e->queryData(true, true));
    EXPECT_EQ(e->plainText(), QStringLiteral("on disk"));
    EXPECT_FALSE(e->hasModifications());
}

TEST_F(EntryLoading, FolderContents) {
    struct Case {
        const char* name;
        std::function<void(const QString& id)> prepare;
        std::function<void(const EntryV3&)> check;
    };
    const QString legacyInfo = QString::fromUtf16(u"\U0001F622a\U0001F327\uFE0F");
    const Case cases[] = {
        {"text still in the cloud",
         [&](const QString& id) {
             writeEntry(id, QByteArray(), QByteArray());
             testsupport::writeFile(file(id, QStringLiteral(".Diary_TEXT.txt.icloud")), "");
             testsupport::writeFile(file(id, EntryV3::legacyMetadataFileName), legacyInfo.toUtf8());
         },
         [](const EntryV3& e) {
             // A text that is still a placeholder makes the entry downloading, not missing.
             EXPECT_TRUE(e.downloading());
             EXPECT_FALSE(e.missing());
             EXPECT_FALSE(e.available());
             EXPECT_FALSE(e.metadataLoaded()) << "the legacy file waits for the download";
         }},
        {"both text files: rich wins",
         [&](const QString& id) {
             writeEntry(id, "plain", kJson);
             testsupport::writeFile(file(id, EntryV3::attributedTextFileName), boldRtf("rich").toUtf8());
         },
         [](const EntryV3& e) {
             EXPECT_EQ(e.usesAttributedTextStorage(), true);
             EXPECT_EQ(e.plainText(), QStringLiteral("rich"));
         }},
        {"text without metadata",
         [&](const QString& id) {
             writeEntry(id, "text", QByteArray());
             // There is no metadata to give a date, so the entry has to take it from this file.
             FolderCreationDate::write(folder(id), 1234567.0, EntryV3::creationDateFileName);
         },
         [](const EntryV3& e) {
             EXPECT_TRUE(e.missing());
             EXPECT_EQ(e.date(), Date(1234567.0));
         }},
        {"legacy metadata only",
         [&](const QString& id) {
             writeEntry(id, "text", QByteArray());
             testsupport::writeFile(file(id, EntryV3::legacyMetadataFileName), legacyInfo.toUtf8());
         },
         [](const EntryV3& e) {
             EXPECT_TRUE(e.available());
             // Content in an old format loads normally but is marked for rewriting in the current
             // one.
             EXPECT_TRUE(e.hasPendingRepresentationUpdate());
             EXPECT_TRUE(e.moodAutoSelectAllowed());
             EXPECT_TRUE(e.date().has_value());
         }},
        {"legacy rich text marker",
         [&](const QString& id) {
             writeEntry(id, (EntryV3::richTextMarker + boldRtf("marked")).toUtf8(), kJson);
         },
         [](const EntryV3& e) {
             EXPECT_TRUE(e.available());
             EXPECT_EQ(e.usesAttributedTextStorage(), true);
             EXPECT_EQ(e.plainText(), QStringLiteral("marked"));
             EXPECT_TRUE(e.hasPendingRepresentationUpdate());
         }},
        {"empty plain text",
         [&](const QString& id) { writeEntry(id, "", kJson); },
         [](const EntryV3& e) {
             EXPECT_TRUE(e.available());
             EXPECT_EQ(e.plainText(), QString());
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        c.prepare(id);
        EntryV3::Ptr e = entry(id);
        // The load succeeds for every case here, including those whose entry turns out missing or
        // still downloading.
        ASSERT_TRUE(e->queryData(false, false));
        EXPECT_TRUE(e->loaded());
        c.check(*e);
    }
}

TEST_F(EntryLoading, MarkerTextIsRewrittenAsRtfAtTheNextSave) {
    const QString id = QStringLiteral("ENTRY_A");
    writeEntry(id, (EntryV3::richTextMarker + boldRtf("marked")).toUtf8(), kJson);
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    // Nothing was edited; the pending update alone makes this save write the file.
    ASSERT_TRUE(e->save(false, false));
    EXPECT_TRUE(QFile::exists(file(id, EntryV3::attributedTextFileName)));
    // The plain file has to go, for it still holds the marker and the raw RTF.
    EXPECT_FALSE(QFile::exists(file(id, EntryV3::plainTextFileName)));
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_EQ(e->plainText(), QStringLiteral("marked"));
    EXPECT_FALSE(e->hasPendingRepresentationUpdate());
}

TEST_F(EntryLoading, FilesThatCannotBeReadMakeTheEntryUnreadableAndNeverSavedOver) {
    struct Case {
        const char* name;
        QString fileName;
        QByteArray content;
    };
    // Each case spoils one file of an otherwise good entry. The first three replace the metadata
    // or the text; the last two add a bad file beside good ones, and that alone must make the
    // entry unreadable.
    const Case cases[] = {
        {"metadata is not JSON", EntryV3::metadataFileName, "{\"dateSecFrom1970\": 17"},
        {"metadata is not an object", EntryV3::metadataFileName, "[1, 2]"},
        {"text is not UTF-8", EntryV3::plainTextFileName, "caf\xE9"},
        {"rich text beside plain text is not RTF", EntryV3::attributedTextFileName, "not rtf at all"},
        {"legacy metadata is not UTF-8", EntryV3::legacyMetadataFileName, "\xFF\xFE"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        writeEntry(id, "text", kJson);
        testsupport::writeFile(file(id, c.fileName), c.content);
        EntryV3::Ptr e = entry(id);
        ASSERT_TRUE(e->queryData(false, false));
        EXPECT_TRUE(e->unreadable());
        EXPECT_TRUE(e->missing());
        EXPECT_FALSE(e->available());
        // The edit gives save() something to write, so its refusal comes from the unreadable state
        // and not from a lack of changes.
        e->setPlainText(QStringLiteral("would overwrite"));
        EXPECT_FALSE(e->save(false, false));
        EXPECT_EQ(testsupport::readFile(file(id, c.fileName)), c.content);
    }
}

// Qt's global pool is the one painting waits on: a screen's load of one entry
// neither needs a thread of it nor takes one.
TEST_F(EntryLoading, AsynchronousLoadRunsWhileQtsGlobalPoolIsBusy) {
    writeEntry(QStringLiteral("ENTRY_A"), "text", kJson);
    QThreadPool* global = QThreadPool::globalInstance();
    QSemaphore release;
    // One waiting task for each thread occupies the whole pool until the semaphore is released.
    for (int i = 0; i < global->maxThreadCount(); ++i) global->start([&release] { release.acquire(); });
    EntryV3::Ptr e = entry(QStringLiteral("ENTRY_A"));
    bool called = false;
    e->queryData(false, false, [&](bool ok) { called = ok; });
    // qWaitFor() handles events while it waits, which lets the callback arrive on this thread.
    const bool done = QTest::qWaitFor([&] { return called; }, 5000);
    // The tasks refer to the local semaphore, so they must be let go and finished before it is
    // destroyed. The result is checked only after that.
    release.release(global->maxThreadCount());
    global->waitForDone();
    EXPECT_TRUE(done);
    EXPECT_EQ(e->_plainText(), QStringLiteral("text"));
}

TEST_F(EntryLoading, NothingIsReadWithoutFolderOrAfterInvalidation) {
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"), QStringLiteral("kept"));
    ASSERT_TRUE(QDir(folder(QStringLiteral("ENTRY_A"))).removeRecursively());
    // Overwriting is allowed here, yet a load that finds no folder must leave the text in memory
    // as it was.
    EXPECT_FALSE(e->queryData(true, true));
    EXPECT_EQ(e->plainText(), QStringLiteral("kept"));
    EXPECT_TRUE(e->available());

    EntryV3 noLocation;
    EXPECT_FALSE(noLocation.queryData(true, true));
    e->invalidate();
    EXPECT_FALSE(e->queryData(true, true));
}

TEST_F(EntryLoading, AsynchronousLoadReportsOnceOnTheMainThread) {
    writeEntry(QStringLiteral("ENTRY_A"), "text", kJson);
    struct Case {
        QString id;
        bool expected;
    };
    const Case cases[] = {{QStringLiteral("ENTRY_A"), true}, {QStringLiteral("ENTRY_NONE"), false}};
    for (const Case& c : cases) {
        EntryV3::Ptr e = entry(c.id);
        int calls = 0;
        // Starting from the opposite of the expected value makes the comparison fail if the
        // callback never sets it.
        bool result = !c.expected;
        QThread* thread = nullptr;
        e->queryData(false, false, [&](bool ok) {
            ++calls;
            result = ok;
            thread = QThread::currentThread();
        });
        QElapsedTimer timer;
        timer.start();
        while (calls == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more round of events gives a wrongly repeated callback the chance to show up in the
        // count.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
}
