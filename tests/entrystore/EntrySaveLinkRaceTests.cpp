#include "EntryTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <map>
#include <sys/stat.h>

using namespace entrytest;

namespace {

// Every item below a folder with its bytes (links as their target), for
// telling whether anything there changed.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = info.filePath().mid(folder.size());
        if (info.isSymLink())
            items[name] = "link to " + info.symLinkTarget().toUtf8();
        else
            items[name] = info.isDir() ? QByteArray("folder") : testsupport::readFile(info.filePath());
    }
    return items;
}

}  // namespace

// A link swapped in while a save runs: after the folder was checked and
// opened, or after a file's new bytes were written and its name checked,
// just before the rename. Whatever the swap, nothing outside the entry
// folder is written, and what the links lead to stays as it was.
class EntrySaveLinkRace : public EntryStoreTest {
protected:
    void SetUp() override {
        EntryStoreTest::SetUp();
        outside = root + QStringLiteral("/outside");
        testsupport::writeFile(outside + QStringLiteral("/secret.txt"), "outside bytes");
        testsupport::writeFile(outside + QStringLiteral("/folder/inside.txt"), "outside folder bytes");
        for (const QString& name : {EntryV3::plainTextFileName, EntryV3::metadataFileName})
            testsupport::writeFile(outside + QStringLiteral("/folder/") + name, "outside " + name.toUtf8());
    }
    void TearDown() override {
        EntryV3::setSaveStepObserver(nullptr);
        EntryStoreTest::TearDown();
    }

    QString outside;
};

TEST_F(EntrySaveLinkRace, ALinkSwappedInDuringASaveIsNeverFollowed) {
    using Step = EntryV3::SaveStep;
    struct Swap {
        const char* name;
        // Given the entry folder and the name of the file being written.
        std::function<void(const QString& folder, const QString& file)> make;
    };
    int moved = 0;
    const auto setAside = [&](const QString& path) {
        ASSERT_TRUE(QDir().rename(path, root + QStringLiteral("/moved-%1").arg(++moved))) << path.toStdString();
    };
    const Swap swaps[] = {
        {"file swapped for a link to a file outside",
         [&](const QString& folder, const QString& file) {
             QFile::remove(folder + '/' + file);
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), folder + '/' + file));
         }},
        {"file swapped for a link to a folder outside",
         [&](const QString& folder, const QString& file) {
             QFile::remove(folder + '/' + file);
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/folder"), folder + '/' + file));
         }},
        {"entry folder swapped for a link to a folder outside",
         [&](const QString& folder, const QString&) {
             if (QFileInfo::exists(folder)) setAside(folder);
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/folder"), folder));
         }},
        {"journal swapped for a link to a folder outside",
         [&](const QString& folder, const QString&) {
             const QString journal = QFileInfo(folder).path();
             setAside(journal);
             ASSERT_TRUE(QFile::link(outside, journal));
         }},
    };
    struct When {
        const char* name;
        Step step;
        int nth;           // of that step in the save
        const char* file;  // the file being written then
    };
    const When whens[] = {
        {"after the folder was opened", Step::folderOpened, 1, "Diary_TEXT.txt"},
        {"before the text file's rename", Step::fileReady, 1, "Diary_TEXT.txt"},
        {"before the metadata file's rename", Step::fileReady, 2, "Diary_INFO.json"},
    };
    int n = 0;
    for (const bool existing : {true, false}) {
        for (const Swap& swap : swaps) {
            // A new entry's files are written in a hidden folder of its own
            // that no one else knows of: only its folder's place can change.
            if (!existing && QByteArray(swap.name).startsWith("file")) continue;
            for (const When& when : whens) {
                SCOPED_TRACE(std::string(existing ? "existing entry, " : "new entry, ") + swap.name + ", " + when.name);
                EntryV3::resetCaches();
                ASSERT_TRUE(QDir().mkpath(groupFolder()));
                const QString id = QStringLiteral("ENTRY_%1").arg(++n);
                EntryV3::Ptr e;
                if (existing) {
                    e = loadedEntry(id);
                } else {
                    e = loadedEntry(id);
                    ASSERT_TRUE(QDir(folder(id)).removeRecursively());
                }
                e->setPlainText(QStringLiteral("new words %1").arg(n));
                const std::map<QString, QByteArray> before = snapshot(outside);

                int seen = 0;
                bool swapped = false;
                EntryV3::setSaveStepObserver([&](Step step) {
                    if (step != when.step || ++seen != when.nth) return;
                    swap.make(folder(id), QString::fromLatin1(when.file));
                    swapped = true;
                });
                const bool saved = e->save(true, true);
                EntryV3::setSaveStepObserver(nullptr);

                EXPECT_EQ(snapshot(outside), before) << "written through a link";
                if (!swapped) continue;  // a new entry's folder has no text file step of its own to reach
                // Swapped before the last check, the save stops; once the
                // checks are passed, the files go into the entry's own folder
                // wherever it went, and a link at a file's name is replaced.
                const bool checkedAfterSwap = when.step == Step::folderOpened ||
                                              (when.nth == 1 && !QByteArray(swap.name).startsWith("file"));
                EXPECT_EQ(saved, existing && !checkedAfterSwap);
                if (saved) {
                    EXPECT_FALSE(e->hasModifications());
                } else {
                    EXPECT_TRUE(e->hasModifications()) << "a failed save keeps the change for the next one";
                }
                // No temporary file or work folder is left in the journal (or where it went).
                for (const auto& [name, bytes] : snapshot(root)) {
                    const QString file = QFileInfo(name).fileName();
                    EXPECT_FALSE(file.contains(QRegularExpression(QStringLiteral("^Diary_(TEXT|INFO)\\.\\w+\\.\\w{6}$"))))
                        << name.toStdString();
                    EXPECT_FALSE(file.startsWith(QStringLiteral(".penmoor-creating"))) << name.toStdString();
                }
                // Put things back for the next case.
                for (const QString& path : {groupFolder(), folder(id)})
                    if (QFileInfo(path).isSymLink()) QFile::remove(path);
                QDir(groupFolder()).removeRecursively();
            }
        }
    }
}

// The files an ordinary save leaves are byte for byte what they hold: the
// text in UTF-8 or RTF and the metadata as indented JSON, owner-only.
TEST_F(EntrySaveLinkRace, AnOrdinarySaveWritesTheSameBytes) {
    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Arial-BoldMT"), 14.0};
    struct Case {
        const char* name;
        bool existing;
        bool rich;
    };
    for (const Case& c : {Case{"plain, folder there", true, false}, Case{"rich, folder there", true, true},
                          Case{"plain, new folder", false, false}, Case{"rich, new folder", false, true}}) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(c.name).replace(QRegularExpression(QStringLiteral("\\W")), "_");
        EntryV3::Ptr e = loadedEntry(id, QStringLiteral("first"), QJsonObject{{"unknownKey", "kept"}});
        if (!c.existing) { ASSERT_TRUE(QDir(folder(id)).removeRecursively()); }
        if (c.rich)
            e->setAttributedText(AttributedString(QStringLiteral("bold words — ✓ 漢字"), bold));
        else
            e->setPlainText(QStringLiteral("plain words — ✓ 漢字\nsecond line"));
        e->setTags(QStringList{QStringLiteral("a"), QStringLiteral("b")});
        ASSERT_TRUE(e->save(true, false));

        const QString textName = c.rich ? EntryV3::attributedTextFileName : EntryV3::plainTextFileName;
        const QByteArray text = c.rich ? e->attributedText()->rtfData() : e->plainText()->toUtf8();
        const QByteArray json =
            QJsonDocument(QJsonObject::fromVariantMap(e->dictionaryRepresentation(true, {}, EntryV3::Key::wideFormOnly)))
                .toJson(QJsonDocument::Indented);
        EXPECT_EQ(testsupport::readFile(file(id, textName)), text);
        EXPECT_EQ(testsupport::readFile(file(id, EntryV3::metadataFileName)), json);
        EXPECT_EQ(savedMetadata(id).value("unknownKey").toString(), QStringLiteral("kept"));
        EXPECT_EQ(QDir(folder(id)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                  (QStringList{EntryV3::metadataFileName, textName}));
        for (const QString& name : {textName, EntryV3::metadataFileName}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(file(id, name)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << name.toStdString();
        }
        // And reads back as saved.
        EntryV3 reread(root, kGroup, id);
        ASSERT_TRUE(reread.queryData(true, true));
        EXPECT_TRUE(reread.isContentEquals(*e));
    }
}
