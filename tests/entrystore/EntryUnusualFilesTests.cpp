/*
 * Puts links, FIFOs, sockets, devices, folders, oversized files and cut-off RTF where an entry's
 * or a journal's own items belong, and checks how listing, loading and saving cope. The fixture
 * lays out two good entries in the journal and a separate folder outside the storage root, and
 * records the bytes and modification time of a file there. Tests that plant links compare against
 * that record afterwards, so a link followed by mistake shows up as a change or as foreign text.
 * Work that could block on an odd item runs through a helper with a time limit.
 */
#include "EntryTestSupport.h"

#include "entrystore/HeldWords.h"
#include "support/LogMessages.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace entrytest;

namespace {

const QString kBad = QStringLiteral("ENTRY_BAD");
const QString kLinked = QStringLiteral("Linked");

// Runs the work on its own thread and fails (rather than hangs) when it does
// not finish in time: a FIFO opened the blocking way never returns.
void bounded(const char* what, const std::function<void()>& work) {
    // The packaged_task stores whatever the work throws in its future, so an exception on the
    // second thread reaches the caller instead of ending the process.
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not finish within 20 s: it hangs\n", what);
        std::fflush(stderr);
        // The stuck thread cannot be joined, and destroying it while joinable would call
        // std::terminate, so the whole test process ends here without running destructors. The
        // message is flushed first because _Exit need not flush streams.
        std::_Exit(3);
    }
    // Joining comes before get(), which may rethrow: unwinding past a thread that is still
    // joinable would terminate the process.
    thread.join();
    done.get();
}

struct OutsideFile {
    QString path;
    QByteArray bytes;
    QDateTime modified;
};

// Fails when something already exists at the path, so the entry's own file has to be removed
// first.
bool makeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// A Unix socket bound at the path (by a name relative to its folder, since
// socket paths are short), closed again: the socket file stays.
bool makeSocket(const QString& path) {
    // The current directory belongs to the whole process, so it is put back after the bind whether
    // or not that succeeded. The early return below needs no such step, as a failed setCurrent
    // changes nothing.
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(QFileInfo(path).path())) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // The name has to fit in sun_path with a null after it, which the zero-initialised address
    // supplies. A file name such as Diary_TEXT.txt, 14 bytes, fits easily where a full temporary
    // path might not.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    QDir::setCurrent(previous);
    return bound;
}

// A character device like /dev/zero; only a privileged process may make one.
bool makeZeroDevice(const QString& path) {
    // Without the privilege mknod fails and this returns false, which the test takes as a reason
    // to pass over the case rather than to fail.
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// Gives the file its length with ftruncate and writes no data, so a file just past a limit of many
// megabytes takes almost no disk space or time.
bool makeSparse(const QString& path, qint64 size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

// A journal holding good entries beside one entry (or journal) that a sync
// client, a backup tool or a mistake has left in an odd state, with a file
// and a folder outside the diary that must stay untouched.
class UnusualFiles : public EntryStoreTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because writeEntry below needs its storage root.
        EntryStoreTest::SetUp();
        const QString outsideFolder = testsupport::makeTempDir(QStringLiteral("outside"));
        outside.path = outsideFolder + QStringLiteral("/passwd");
        testsupport::writeFile(outside.path, "root:x:0:0:root:/root:/bin/bash\n");
        outsideEntry = outsideFolder + QStringLiteral("/ENTRY_OUTSIDE");
        QDir().mkpath(outsideEntry);
        // The outside folder holds a complete entry, text and metadata, so a lookup that followed
        // a link to it would have something to load and the tests would notice.
        testsupport::writeFile(outsideEntry + QStringLiteral("/Diary_TEXT.txt"), "outside text");
        testsupport::writeFile(outsideEntry + QStringLiteral("/Diary_INFO.json"), R"({"dateSecFrom1970": 1600000000})");
        // The times of the outside items, set in the past so a write would show.
        QFile f(outside.path);
        // ReadWrite opens the file without truncating it, and setFileTime needs an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
        f.close();
        // Recorded only after the time is set back, so later comparisons are with 1500000000 and
        // not with the moment the file was made.
        outside.bytes = testsupport::readFile(outside.path);
        outside.modified = QFileInfo(outside.path).lastModified();

        for (const QString& id : {QStringLiteral("ENTRY_GOOD_1"), QStringLiteral("ENTRY_GOOD_2")})
            writeEntry(id, "good " + id.toUtf8(), R"({"dateSecFrom1970": 1700000000, "mood": "🙂"})");
    }

    // The modification time catches a rewrite with the same bytes, and the folder listing, hidden
    // items included, catches a file added or removed beside the outside entry's two.
    void expectOutsideUntouched() const {
        EXPECT_EQ(testsupport::readFile(outside.path), outside.bytes);
        EXPECT_EQ(QFileInfo(outside.path).lastModified(), outside.modified);
        EXPECT_EQ(testsupport::readFile(outsideEntry + QStringLiteral("/Diary_TEXT.txt")), QByteArray("outside text"));
        EXPECT_EQ(QDir(outsideEntry).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"Diary_INFO.json", "Diary_TEXT.txt"}));
    }

    // A good entry's files, with one of them replaced; false when the odd
    // item cannot be made.
    bool writeBadEntry(const QString& replaced, const std::function<bool(const QString&)>& make) {
        writeEntry(kBad, "bad entry text", R"({"dateSecFrom1970": 1700000500})");
        const QString path = file(kBad, replaced);
        // For a file that writeEntry did not create here, such as the RTF or photo.jpg, there is
        // nothing to remove and the odd item joins a complete entry. For the text or the metadata
        // it takes the place of the good file.
        QFile::remove(path);
        return make(path);
    }

    OutsideFile outside;
    QString outsideEntry;
};

TEST_F(UnusualFiles, AnOddEntryIsReportedAndSkippedAndNothingOutsideIsReadOrWritten) {
    const auto linkOutside = [this](const QString& path) { return QFile::link(outside.path, path); };
    const auto fifo = [](const QString& path) { return makeFifo(path); };
    // The inner lambda keeps its own copy of the bytes, so a case can call it long after the
    // argument here is gone.
    const auto writeBytes = [](QByteArray bytes) {
        return [bytes](const QString& path) {
            testsupport::writeFile(path, bytes);
            return true;
        };
    };
    // A legacy Diary_INFO.txt of 16 MB would cost about 1 GB in a reader that keeps every character.
    const QByteArray oversizedLegacy(int(EntryV3::maxLegacyMetadataFileSize) + 1, 'a');

    // How the odd entry has to end up: unreadable and not available, available with its full text,
    // or available with just the text before the break.
    enum class Outcome { unreadable, loadsWhole, truncated };
    // One odd item: the file it replaces, how to make it and what has to follow. A null logged
    // leaves the log unchecked, and needsPrivilege lets the case be passed over when make fails.
    struct Case {
        const char* what;
        QString file;
        std::function<bool(const QString&)> make;
        Outcome outcome;
        const char* logged;  // a part of the expected log line
        bool needsPrivilege = false;
    };
    const QString text = EntryV3::plainTextFileName, rich = EntryV3::attributedTextFileName,
                  json = EntryV3::metadataFileName, legacy = EntryV3::legacyMetadataFileName,
                  created = EntryV3::creationDateFileName, attachment = QStringLiteral("photo.jpg");
    // A link or FIFO in place of the text, the RTF or either metadata file makes the entry
    // unreadable, even when a good plain text lies beside the odd RTF. The same items in place of
    // the creation date file or an attachment leave the entry whole. The oversized files are one
    // byte past their limits, the smallest size that has to be refused.
    const std::vector<Case> cases = {
        {"text file linked outside", text, linkOutside, Outcome::unreadable, "Diary_TEXT.txt is a symbolic link"},
        {"text file linked to /dev/zero", text, [](const QString& p) { return QFile::link("/dev/zero", p); },
         Outcome::unreadable, "Diary_TEXT.txt is a symbolic link"},
        {"rich text linked outside", rich, linkOutside, Outcome::unreadable, "Diary_TEXT.rtf is a symbolic link"},
        {"metadata linked outside", json, linkOutside, Outcome::unreadable, "Diary_INFO.json is a symbolic link"},
        {"legacy metadata linked outside", legacy, linkOutside, Outcome::unreadable, "Diary_INFO.txt is a symbolic link"},
        {"creation date file linked outside", created, linkOutside, Outcome::loadsWhole, nullptr},
        {"attachment linked outside", attachment, linkOutside, Outcome::loadsWhole, nullptr},
        {"text file a FIFO", text, fifo, Outcome::unreadable, "Diary_TEXT.txt is not a regular file"},
        {"rich text a FIFO", rich, fifo, Outcome::unreadable, "Diary_TEXT.rtf is not a regular file"},
        {"metadata a FIFO", json, fifo, Outcome::unreadable, "Diary_INFO.json is not a regular file"},
        {"legacy metadata a FIFO", legacy, fifo, Outcome::unreadable, "Diary_INFO.txt is not a regular file"},
        {"creation date file a FIFO", created, fifo, Outcome::loadsWhole, nullptr},
        {"attachment a FIFO", attachment, fifo, Outcome::loadsWhole, nullptr},
        {"text file a socket", text, makeSocket, Outcome::unreadable, "Diary_TEXT.txt is not a regular file"},
        {"metadata a socket", json, makeSocket, Outcome::unreadable, "Diary_INFO.json is not a regular file"},
        {"text file a device", text, makeZeroDevice, Outcome::unreadable, "Diary_TEXT.txt is not a regular file", true},
        {"text file a folder", text, [](const QString& p) { return QDir().mkdir(p); }, Outcome::unreadable,
         "Diary_TEXT.txt is not a regular file"},
        {"oversized legacy metadata", legacy, writeBytes(oversizedLegacy), Outcome::unreadable,
         "Diary_INFO.txt is larger than 64 KiB"},
        {"oversized text file", text,
         [](const QString& p) { return makeSparse(p, EntryV3::maxPlainTextFileSize + 1); }, Outcome::unreadable,
         "Diary_TEXT.txt is larger than 128 MiB"},
        {"truncated RTF", rich,
         writeBytes("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs28 The first part of a long day. {\\b Then"),
         Outcome::truncated, "Diary_TEXT.rtf ends before its RTF document does"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse one entry ID, so the caches and the folder are cleared before the next
        // odd item is made; otherwise the state of the last case could leak into this one.
        EntryV3::resetCaches();
        QDir(folder(kBad)).removeRecursively();
        if (!writeBadEntry(c.file, c.make)) {
            if (c.needsPrivilege) {
                std::printf("Case \"%s\" not run: making it needs privileges this process lacks.\n", c.what);
                continue;
            }
            // FAIL returns from the test, so the remaining cases do not run either.
            FAIL() << "the odd item cannot be made";
        }
        // Messages pile up across cases. Those after this count belong to the current one, so a
        // line from an earlier case cannot satisfy the check below.
        const qsizetype logBefore = testsupport::logMessages().size();

        // Declared outside the lambda, which fills it by reference from the other thread. By the
        // time bounded returns it has joined that thread, so the list can be read here without a
        // lock.
        QList<EntryV3::Ptr> listed;
        bounded(c.what, [&] {
            listed = EntryV3::retrieveEntries(kGroup, false, root);
            for (const EntryV3::Ptr& e : listed) e->queryData(true, true);
            for (const EntryV3::Ptr& e : listed) e->loadAttachment(attachment);
        });
        // Two good entries and the odd one: an entry that cannot be read still appears in the
        // listing and must not keep its neighbours from loading.
        ASSERT_EQ(listed.size(), 3);
        for (const EntryV3::Ptr& e : listed) {
            const QString id = e->entryID().value_or(QString());
            if (id == kBad) continue;
            EXPECT_TRUE(e->available()) << id.toStdString();
            EXPECT_EQ(e->plainText(), QStringLiteral("good ") + id);
        }
        // No queryData is called on this entry, so the checks below count on get handing back one
        // whose data is already loaded.
        const EntryV3::Ptr bad = EntryV3::get(kGroup, kBad, root);
        switch (c.outcome) {
        case Outcome::unreadable:
            EXPECT_TRUE(bad->unreadable());
            EXPECT_FALSE(bad->available());
            break;
        case Outcome::loadsWhole:
            EXPECT_TRUE(bad->available());
            EXPECT_EQ(bad->plainText(), QStringLiteral("bad entry text"));
            EXPECT_FALSE(bad->hasTruncatedText());
            break;
        case Outcome::truncated:
            EXPECT_TRUE(bad->available());
            EXPECT_TRUE(bad->hasTruncatedText());
            EXPECT_TRUE(bad->plainText().value_or(QString()).startsWith(QStringLiteral("The first part of a long day.")));
            break;
        }
        if (c.logged) {
            const QStringList logged = testsupport::logMessages().mid(logBefore);
            EXPECT_TRUE(std::any_of(logged.cbegin(), logged.cend(),
                                    [&](const QString& line) { return line.contains(QLatin1String(c.logged)); }))
                << logged.join('\n').toStdString();
        }

        // Saving everything that can be saved writes nothing outside either.
        bounded(c.what, [&] {
            // Unreadable entries are passed over. The good ones, and an odd one that loaded, must
            // save without error even with a link or FIFO in place of the creation date file or
            // the attachment.
            for (const EntryV3::Ptr& e : listed) {
                if (!e->available()) continue;
                e->setMood(QStringLiteral("😀"));
                EXPECT_TRUE(e->save(true, false)) << e->entryID().value_or(QString()).toStdString();
            }
        });
        expectOutsideUntouched();
    }
}

// Two links are tried: an entry folder inside the real journal, and a whole journal whose target
// is the parent of the outside entry, so that ENTRY_OUTSIDE would be found in it if the link were
// followed.
TEST_F(UnusualFiles, LinkedEntryAndJournalFoldersAreRefusedInEveryLookup) {
    ASSERT_TRUE(QFile::link(outsideEntry, folder(QStringLiteral("ENTRY_LINKED"))));
    ASSERT_TRUE(QFile::link(QFileInfo(outsideEntry).path(), groupFolder(kLinked)));

    bounded("lookups", [&] {
        // Listings skip both links.
        EXPECT_EQ(EntryV3::retrieveEntries(kGroup, false, root).size(), 2);
        EXPECT_FALSE(EntryV3::listGroups(root).contains(kLinked));
        // Counting gives 0 for a linked journal while retrieving its entries throws, so callers
        // meet the refusal in two forms.
        EXPECT_EQ(EntryV3::estimateEntryCount(kLinked, root), 0);
        EXPECT_THROW(EntryV3::retrieveEntries(kLinked, false, root), EntryV3::GroupActionError);

        // Lookups by name refuse them.
        for (const auto& [group, id] : {std::pair{kGroup, QStringLiteral("ENTRY_LINKED")},
                                        std::pair{kLinked, QStringLiteral("ENTRY_OUTSIDE")}}) {
            SCOPED_TRACE(id.toStdString());
            const EntryV3::Ptr e = EntryV3::get(group, id, root);
            // get still returns an object for a refused folder; the refusal shows in the missing
            // entryRootURL and in queryData returning false.
            EXPECT_FALSE(e->entryRootURL().has_value());
            EXPECT_FALSE(e->queryData(true, true));
            EXPECT_FALSE(e->available());
            // An object made for the folder directly reads and writes nothing there.
            const auto direct = std::make_shared<EntryV3>(root, group, id);
            EXPECT_FALSE(direct->queryData(true, true));
            EXPECT_TRUE(direct->deleteEntry());  // retired; the link stays
        }
        EXPECT_THROW(EntryV3::newEntry(kLinked, root), EntryV3::GroupActionError);
        // Creating a journal under the linked name throws too, so the link is not taken over as an
        // existing or new journal.
        EXPECT_THROW(EntryV3::createGroup(kLinked, root), EntryV3::GroupActionError);
        EXPECT_NO_THROW(EntryV3::deleteGroup(kLinked, root));  // no journal there: nothing to do
    });
    // deleteEntry and deleteGroup ran on these names above, so both must still be there as links;
    // the last check then covers what they point to.
    EXPECT_TRUE(QFileInfo(folder(QStringLiteral("ENTRY_LINKED"))).isSymLink());
    EXPECT_TRUE(QFileInfo(groupFolder(kLinked)).isSymLink());
    expectOutsideUntouched();
}

// A link put in place of an entry file after the entry was loaded: the save
// fails with a message and leaves both the link and what it points to alone.
TEST_F(UnusualFiles, ASaveNeverWritesOverALink) {
    struct Case {
        const char* what;
        QString file;
        // Asks for a styled text to be saved first, so that the entry has an RTF file for the link
        // to replace.
        bool rich;
    };
    for (const Case& c : {Case{"plain text", EntryV3::plainTextFileName, false},
                          Case{"rich text", EntryV3::attributedTextFileName, true},
                          Case{"metadata", EntryV3::metadataFileName, false}}) {
        SCOPED_TRACE(c.what);
        EntryV3::resetCaches();
        const QString id = QStringLiteral("ENTRY_SAVED");
        QDir(folder(id)).removeRecursively();
        // The words the last case's refused save held would be read into this one's entry.
        QDir(HeldWords::folder()).removeRecursively();
        const EntryV3::Ptr e = loadedEntry(id);
        if (c.rich) {
            TextAttributes bold;
            bold.font = FontDescriptor{QStringLiteral("Arial-BoldMT"), 14.0};
            e->setAttributedText(AttributedString(QStringLiteral("bold words"), bold));
            ASSERT_TRUE(e->save(true, false));
        }
        // QFile::link fails on a taken path, so the good file goes first. The entry was loaded
        // before this swap.
        QFile::remove(file(id, c.file));
        ASSERT_TRUE(QFile::link(outside.path, file(id, c.file)));
        // Only the mood changes after the swap, yet the two text cases expect the save to stop at
        // their text file, so the save has to go through the text as well as the metadata.
        e->setMood(QStringLiteral("😢"));
        const qsizetype logBefore = testsupport::logMessages().size();
        EXPECT_FALSE(e->save(true, true));
        // The refused save must leave the entry marked as modified, or the new mood would look
        // stored when it is not.
        EXPECT_TRUE(e->hasModifications());
        EXPECT_TRUE(QFileInfo(file(id, c.file)).isSymLink());
        const QStringList logged = testsupport::logMessages().mid(logBefore);
        // QStringList::contains compares whole lines, so the full wording of the message, file
        // name included, is part of the check.
        EXPECT_TRUE(logged.contains(QStringLiteral("Save Error: Content failed to save - ") + c.file +
                                    QStringLiteral(" is a link or another item, not a file; it was left alone.")))
            << logged.join('\n').toStdString();
        expectOutsideUntouched();
    }
}

// The damaged file is not replaced by the shorter text without a trace: the
// next save keeps it beside the complete one.
TEST_F(UnusualFiles, ASaveOfATruncatedTextKeepsTheDamagedFile) {
    // Two groups are left open at the end: the outer one and the bold one that starts before the
    // last word.
    const QByteArray truncated = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs28 Kept part. {\\b lost";
    // No plain text is written beside the damaged RTF, so the loaded text can only come from the
    // RTF.
    writeEntry(kBad, truncated, R"({"dateSecFrom1970": 1700000500})", EntryV3::attributedTextFileName);
    const EntryV3::Ptr e = EntryV3::get(kGroup, kBad, root);
    ASSERT_TRUE(e->queryData(true, true));
    ASSERT_TRUE(e->hasTruncatedText());
    e->setMood(QStringLiteral("😀"));
    ASSERT_TRUE(e->save(true, false));
    EXPECT_FALSE(e->hasTruncatedText());
    EXPECT_EQ(testsupport::readFile(file(kBad, QStringLiteral("Diary_TEXT.truncated.rtf"))), truncated);
    EXPECT_TRUE(e->attachmentNames().isEmpty()) << "the kept file is no attachment";

    // Loaded again, the text on disk is whole; a second damaged copy gets a name of its own.
    ASSERT_TRUE(e->queryData(true, true));
    EXPECT_FALSE(e->hasTruncatedText());
    // The added bytes make this damaged file differ from the first, so the last check shows which
    // one was kept under the new name. The first kept copy still holds the plain name, hence the
    // number.
    testsupport::writeFile(file(kBad, EntryV3::attributedTextFileName), truncated + " more");
    ASSERT_TRUE(e->queryData(true, true));
    ASSERT_TRUE(e->hasTruncatedText());
    e->setMood(QStringLiteral("🙂"));
    ASSERT_TRUE(e->save(true, false));
    EXPECT_EQ(testsupport::readFile(file(kBad, QStringLiteral("Diary_TEXT.truncated-2.rtf"))), truncated + " more");
}

// The limits stay far above real entries: a text of tens of megabytes loads.
TEST_F(UnusualFiles, ATextOfTensOfMegabytesStillLoads) {
    // 32 << 20 is 33,554,432 bytes, a quarter of the 128 MiB that the log message for an oversized
    // text names.
    const QByteArray text(32 << 20, 'w');
    writeEntry(QStringLiteral("ENTRY_LONG"), text, R"({"dateSecFrom1970": 1700000000})");
    const EntryV3::Ptr e = EntryV3::get(kGroup, QStringLiteral("ENTRY_LONG"), root);
    ASSERT_TRUE(e->queryData(true, true));
    EXPECT_TRUE(e->available());
    // The sizes can be compared because each 'w' is one byte in UTF-8 and one QChar in the loaded
    // text.
    EXPECT_EQ(e->plainText().value_or(QString()).size(), text.size());
}

}  // namespace
