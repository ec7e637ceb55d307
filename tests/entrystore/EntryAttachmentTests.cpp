/*
 * Tests how an entry's attachment list is formed from its folder and its saved order, and how
 * saving, moving, deleting and reading attachments act on both. The tests write files whose
 * content is their own name, load an entry over them and compare the resulting names in order. The
 * list and the disk can differ until the list is refreshed, which some tests use on purpose.
 * Changes to the order mark the entry as modified and reach the metadata file at the next save.
 * Objects that are not loaded refuse to save or move.
 */
#include "EntryTestSupport.h"

#include "core/Log.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace entrytest;

namespace {

// Matches an uppercase UUID, a dot and the rest; capture 1 is what follows that first dot, such as
// "jpg".
const QRegularExpression kUuidName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.*)$"));

QString logText() {
    writeLog(std::nullopt);
    return QString::fromUtf8(testsupport::readFile(logURL()));
}

}  // namespace

class EntryAttachments : public EntryStoreTest {
protected:
    // The files go in before the entry is loaded, so the load already finds them. The folder is
    // made separately because names may be empty, and each file holds its own name so that a test
    // can tell the contents apart.
    EntryV3::Ptr withFiles(const QString& id, const QStringList& names, const QJsonArray& order = {}) {
        QDir().mkpath(folder(id));
        for (const QString& name : names) testsupport::writeFile(file(id, name), name.toUtf8());
        return loadedEntry(id, QStringLiteral("text"), QJsonObject{{"attachmentOrder", order}});
    }
};

TEST_F(EntryAttachments, WhichFilesAreAttachments) {
    struct Case {
        const char* name;
        QStringList files;
        QJsonArray order;
        QStringList expected;
    };
    // The third case shows the merge: of the saved order "b", "zz" only "b" has a file and stays
    // first; the rest follow by code point, "B" (0x42), "a" (0x61), "é" (0xE9). A placeholder such
    // as ".x.jpg.icloud" counts as "x.jpg", while ".icloud" has no name inside and is taken as it
    // is.
    const Case cases[] = {
        {"placeholder and downloaded file are one", {".x.jpg.icloud", "x.jpg"}, {}, {"x.jpg"}},
        {"the entry's own files are not",
         {"Diary_TEXT_old.txt", "Diary_INFO.created", "Diary_TEXT.txt.Ab12Cd", ".DS_Store"}, {}, {".DS_Store"}},
        {"new files sorted by code point after the kept order", {"b", "a", "B", "\xC3\xA9"}, {"b", "zz"},
         {"b", "B", "a", "\xC3\xA9"}},
        {"a name listed twice stays twice", {"a", "b"}, {"a", "a"}, {"a", "a", "b"}},
        {"a file named .icloud keeps its name", {".icloud"}, {}, {".icloud"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_%1").arg(n++), c.files, c.order);
        EXPECT_EQ(e->attachmentNames(), c.expected);
    }
    QDir().mkpath(folder(QStringLiteral("ENTRY_SUB")) + QStringLiteral("/sub"));
    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_SUB"), {});
    EXPECT_EQ(e->attachmentNames(), QStringList()) << "folders are not attachments";
    // Placeholders of the entry's own files are not attachments either.
    testsupport::writeFile(file(QStringLiteral("ENTRY_SUB"), QStringLiteral(".Diary_INFO.json.icloud")), "");
    testsupport::writeFile(file(QStringLiteral("ENTRY_SUB"), QStringLiteral(".Diary_TEXT.rtf.icloud")), "");
    // The placeholders were written after the load, so the list has to be read from disk again
    // before it can prove anything.
    e->refreshAttachmentList();
    EXPECT_EQ(e->attachmentNames(), QStringList());
}

TEST_F(EntryAttachments, SavingFilesAndBytes) {
    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_A"), {"photo.jpg"});
    const QString source = testsupport::makeTempDir(QStringLiteral("src"));
    struct Case {
        const char* name;
        QString sourceName;
        bool keepsName;
        QString extension;
    };
    // The cases share one entry, so saved files add up. A name that is taken, belongs to the
    // entry's own files or looks like a placeholder is replaced by a UUID plus the source's last
    // extension: ".y.png.icloud" ends in "icloud". Where the name is kept, the extension column is
    // not read.
    const Case cases[] = {
        {"free name", "scan.pdf", true, "pdf"},
        {"taken name", "photo.jpg", false, "jpg"},
        {"the entry's own text name", "Diary_TEXT.txt", false, "txt"},
        {"the entry's metadata name", "Diary_INFO.json", false, "json"},
        {"a placeholder name", ".y.png.icloud", false, "icloud"},
        {"no extension", "README", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = source + '/' + c.sourceName;
        testsupport::writeFile(path, c.sourceName.toUtf8());
        const std::optional<QString> saved = e->saveAttachment(path);
        ASSERT_TRUE(saved);
        const QString name = QFileInfo(*saved).fileName();
        EXPECT_EQ(QFileInfo(*saved).path(), folder(QStringLiteral("ENTRY_A")));
        if (c.keepsName) {
            EXPECT_EQ(name, c.sourceName);
        } else {
            const auto m = kUuidName.match(name);
            ASSERT_TRUE(m.hasMatch()) << name.toStdString();
            EXPECT_EQ(m.captured(1), c.extension);
        }
        EXPECT_EQ(testsupport::readFile(*saved), c.sourceName.toUtf8());
        EXPECT_TRUE(e->attachmentNames().contains(name));
        EXPECT_TRUE(QFile::exists(path)) << "the source stays";
    }
    EXPECT_TRUE(e->hasModifications());

    const std::optional<QString> pdf = e->saveAttachment(QByteArray("%PDF"), QStringLiteral("pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(kUuidName.match(QFileInfo(*pdf).fileName()).captured(1) == QStringLiteral("pdf"));
    EXPECT_EQ(testsupport::readFile(*pdf), QByteArray("%PDF"));

    // Only the text logged after this point is searched for the first message, so an earlier
    // failure cannot satisfy the check.
    const QString before = logText();
    EXPECT_EQ(e->saveAttachment(QByteArray("x"), QStringLiteral("/../../escape")), std::nullopt);
    EXPECT_TRUE(logText().mid(before.size()).contains(QStringLiteral("Unexpected failure in saving attachment from data!")));
    EXPECT_EQ(e->saveAttachment(source + QStringLiteral("/does-not-exist.png")), std::nullopt);
    EXPECT_TRUE(logText().contains(QStringLiteral("Unexpected failure in saving attachment from URL!")));

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::optional<QString> jpeg = e->saveImageAsJPEG(image);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->endsWith(QStringLiteral(".jpg")));
    const std::optional<QImage> back = e->loadImage(QFileInfo(*jpeg).fileName());
    ASSERT_TRUE(back);
    // JPEG compression is lossy, so the size is compared and not the pixels.
    EXPECT_EQ(back->size(), QSize(4, 3));

    // A second object for the same folder that has not been loaded: both forms of saving return
    // nothing, although the files are there.
    EntryV3::Ptr unloaded = entry(QStringLiteral("ENTRY_A"));
    EXPECT_EQ(unloaded->saveAttachment(source + QStringLiteral("/scan.pdf")), std::nullopt);
    EXPECT_EQ(unloaded->saveAttachment(QByteArray("x"), QStringLiteral("pdf")), std::nullopt);
}

TEST_F(EntryAttachments, MovingAttachments) {
    struct Case {
        int from;
        int to;
        bool result;
        QStringList expected;
    };
    // Both indexes must lie in 0 to 2 here, and the target is the place in the finished list:
    // moving 0 to 2 takes out "a", leaving "b", "c", and puts it back behind them. Moving 1 to 1
    // succeeds without changing the order, so it must not mark the entry as modified.
    const Case cases[] = {
        {0, 2, true, {"b", "c", "a"}}, {2, 0, true, {"c", "a", "b"}}, {1, 1, true, {"a", "b", "c"}},
        {3, 0, false, {"a", "b", "c"}}, {0, 3, false, {"a", "b", "c"}}, {-1, 0, false, {"a", "b", "c"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_%1").arg(n++), {"a", "b", "c"}, {"a", "b", "c"});
        EXPECT_EQ(e->moveAttachment(c.from, c.to), c.result);
        EXPECT_EQ(e->attachmentNames(), c.expected);
        EXPECT_EQ(e->hasModifications(), c.expected != QStringList({"a", "b", "c"}));
    }
    // An entry that is not available refuses the move instead of pretending.
    withFiles(QStringLiteral("ENTRY_UNLOADED"), {"a", "b", "c"}, {"a", "b", "c"});
    EntryV3::Ptr unloaded = entry(QStringLiteral("ENTRY_UNLOADED"));
    ASSERT_FALSE(unloaded->available());
    EXPECT_FALSE(unloaded->moveAttachment(0, 2));
    EXPECT_FALSE(unloaded->hasModifications());

    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_ORDER"), {"a", "b", "c"});
    // "gone" has no file and drops out, and "b", which the new order leaves out, is appended: "c",
    // "a", "b".
    e->setAttachmentsOrder({"c", "gone", "a"});
    EXPECT_EQ(e->attachmentNames(), (QStringList{"c", "a", "b"}));
}

TEST_F(EntryAttachments, DeletingAttachments) {
    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_A"), {"a", "b", "c"}, {"a", "b", "c"});
    EXPECT_TRUE(e->deleteAttachmentAt(1));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("ENTRY_A"), "b")));
    EXPECT_EQ(e->attachmentNames(), (QStringList{"a", "c"}));
    // The saved order loses the name at the next save.
    EXPECT_TRUE(e->hasModifications());
    ASSERT_TRUE(e->save(true, true));
    const QJsonObject info =
        QJsonDocument::fromJson(testsupport::readFile(file(QStringLiteral("ENTRY_A"), "Diary_INFO.json"))).object();
    EXPECT_EQ(info.value(QStringLiteral("attachmentOrder")).toArray(), (QJsonArray{"a", "c"}));
    EXPECT_TRUE(e->deleteAttachment(QStringLiteral("c")));
    EXPECT_FALSE(e->deleteAttachment(QStringLiteral("c")));
    EXPECT_FALSE(e->deleteAttachmentAt(1));
    EXPECT_FALSE(e->deleteAttachmentAt(-1));

    // A file that is already gone cannot be removed: logged, and the name stays.
    QFile::remove(file(QStringLiteral("ENTRY_A"), "a"));
    EXPECT_FALSE(e->deleteAttachmentAt(0));
    EXPECT_TRUE(logText().contains(QStringLiteral("Unexpected failure in deleting attachment!")));
    EXPECT_EQ(e->attachmentNames(), QStringList{QStringLiteral("a")});
}

TEST_F(EntryAttachments, NamesNeverLeaveTheEntryFolder) {
    // This file sits where "../secret.txt" leads from the entry folder, so a mere check that the
    // file exists would let the name through.
    testsupport::writeFile(groupFolder() + QStringLiteral("/secret.txt"), "outside");
    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_A"), {"a"}, {"../secret.txt", "a"});
    EXPECT_EQ(e->attachmentNames(), QStringList{QStringLiteral("a")});
    for (const QString& name : {QStringLiteral("../secret.txt"), QStringLiteral(".."), QStringLiteral("")}) {
        EXPECT_EQ(e->getUrlForAttachment(name), std::nullopt);
        EXPECT_EQ(e->loadAttachment(name), std::nullopt);
        EXPECT_FALSE(e->deleteAttachment(name));
    }
    e->setAttachmentsOrder({"../secret.txt", "a"});
    EXPECT_EQ(e->attachmentNames(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(QFile::exists(groupFolder() + QStringLiteral("/secret.txt")));
}

TEST_F(EntryAttachments, ReadingAndLocating) {
    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_A"), {"a.txt", ".p.jpg.icloud"});
    EXPECT_EQ(e->attachmentNames(), (QStringList{"a.txt", "p.jpg"}));
    EXPECT_EQ(e->loadAttachment(QStringLiteral("a.txt")), QByteArray("a.txt"));
    // Only the placeholder is on disk, so there are no bytes to read, yet the path of the real
    // file can still be formed.
    EXPECT_EQ(e->loadAttachment(QStringLiteral("p.jpg")), std::nullopt);
    EXPECT_EQ(e->getUrlForAttachment(QStringLiteral("p.jpg")), file(QStringLiteral("ENTRY_A"), "p.jpg"));
    EXPECT_EQ(e->loadImage(QStringLiteral("a.txt")), std::nullopt);

    EntryV3 noLocation;
    noLocation.refreshAttachmentList();
    EXPECT_EQ(noLocation._attachmentNamesOrder(), QStringList());
    EXPECT_EQ(noLocation.getUrlForAttachment(QStringLiteral("a.txt")), std::nullopt);
}

TEST_F(EntryAttachments, AnUnlistableFolderKeepsTheOrder) {
    EntryV3::Ptr e = withFiles(QStringLiteral("ENTRY_A"), {"a", "b"}, {"b", "a"});
    const QString path = folder(QStringLiteral("ENTRY_A"));
    ASSERT_TRUE(QDir().rename(path, path + QStringLiteral("-moved")));
    // A plain file at the folder's path makes the listing fail, which differs from an empty
    // folder: the names must stay, where an empty listing would mean that both files are gone.
    testsupport::writeFile(path, "a file where the folder was");
    e->refreshAttachmentList();
    EXPECT_EQ(e->attachmentNames(), (QStringList{"b", "a"}));
}
