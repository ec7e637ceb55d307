#include "JournalTestSupport.h"

#include "entrystore/FolderOperations.h"

#include <QProcess>

using namespace journaltest;

namespace {

const QString kJournal = QStringLiteral("Days");
const QString kAttachment = QStringLiteral("photo.jpg");

}  // namespace

// A child process deletes an entry or a journal, or makes an entry, and is
// killed at each step of that work in turn; after a simulated next start
// every entry is whole or gone, never half.
class FolderChangeCrash : public TwoRootsTest {
protected:
    // Three entries, each with text, metadata, an attachment and a nested folder.
    QStringList writeJournal() {
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        QStringList texts;
        for (int i = 1; i <= 3; ++i) {
            texts << QStringLiteral("entry %1").arg(i);
            const QString id = writeEntry(local, kJournal, texts.last(), 1700000000.0 + i);
            const QString folder = groupFolder(local, kJournal) + QLatin1Char('/') + id;
            testsupport::writeFile(folder + QLatin1Char('/') + kAttachment, QByteArray(5000, char('0' + i)));
            QDir().mkpath(folder + QStringLiteral("/nested"));
            testsupport::writeFile(folder + QStringLiteral("/nested/notes"), "n");
        }
        return texts;
    }

    // Runs the child; true when it was killed at the step, false when it
    // finished first.
    bool runChild(const QString& action, const QString& id, int killAt) {
        QProcess child;
        child.start(QStringLiteral(PENMOOR_FOLDER_CHANGE_CHILD), {action, kJournal, id, QString::number(killAt)});
        EXPECT_TRUE(child.waitForStarted(10000));
        EXPECT_TRUE(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::CrashExit) return true;
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
        return false;
    }

    // What a new start finds: every entry folder of the journal loads whole
    // (text, metadata and, for the entries written here, attachment); their
    // texts, sorted. No work folder is left anywhere.
    QStringList afterNextStart() {
        EntryV3::resetProcessState();
        EntryV3::finishInterruptedFolderChanges();
        const QString base = local + QStringLiteral("/Penmoor");
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        const QStringList journalItems = QDir(groupFolder(local, kJournal)).entryList(all);
        for (const QString& name : QDir(base).entryList(all) + journalItems)
            EXPECT_FALSE(FolderOperations::isWorkFolderName(name)) << name.toStdString();

        QStringList texts;
        if (!QFileInfo::exists(groupFolder(local, kJournal))) return texts;
        const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(kJournal, false, local);
        EXPECT_EQ(entries.size(), journalItems.size()) << journalItems.join(' ').toStdString();
        for (const EntryV3::Ptr& e : entries) {
            EXPECT_TRUE(e->queryData(true, true));
            EXPECT_TRUE(e->available()) << e->entryID().value_or(QString()).toStdString();
            const QString text = e->plainText().value_or(QStringLiteral("<no text>"));
            if (text.startsWith(QStringLiteral("entry "))) {
                EXPECT_EQ(e->attachmentNames(), QStringList{kAttachment}) << text.toStdString();
                EXPECT_TRUE(QFileInfo::exists(*e->entryRootURL() + QStringLiteral("/nested/notes")));
            }
            texts << text;
        }
        texts.sort();
        return texts;
    }
};

TEST_F(FolderChangeCrash, AKilledEntryDeletionLeavesTheEntryWholeOrGone) {
    int steps = 0;
    bool gone = false;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(testing::Message() << "killed at step " << killAt);
        const QStringList texts = writeJournal();
        const QString victim = entryIDs(local, kJournal).first();
        const QString victimText = QString::fromUtf8(
            testsupport::readFile(groupFolder(local, kJournal) + QLatin1Char('/') + victim + QStringLiteral("/Diary_TEXT.txt")));
        const bool killed = runChild(QStringLiteral("delete-entry"), victim, killAt);
        QStringList remaining = texts;
        remaining.removeOne(victimText);
        const QStringList found = afterNextStart();
        EXPECT_TRUE(found == texts || found == remaining) << found.join(", ").toStdString();
        gone = found == remaining;
        if (!killed) break;
        steps = killAt;
        ASSERT_LT(killAt, 100) << "the deletion never ends";
    }
    EXPECT_TRUE(gone) << "the finished deletion removes the entry";
    // Set aside, then eight items: three files, the nested file and folder, the folder itself.
    EXPECT_GE(steps, 7);
}

TEST_F(FolderChangeCrash, AKilledJournalDeletionLeavesItWholeOrGone) {
    int steps = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(testing::Message() << "killed at step " << killAt);
        const QStringList texts = writeJournal();
        const bool killed = runChild(QStringLiteral("delete-journal"), QStringLiteral("-"), killAt);
        const QStringList found = afterNextStart();
        // The journal leaves in its first step: afterwards nothing of it is listed.
        EXPECT_TRUE(found.isEmpty()) << found.join(", ").toStdString();
        EXPECT_FALSE(EntryV3::listGroups(local).contains(kJournal));
        if (!killed) break;
        steps = killAt;
        ASSERT_LT(killAt, 200) << "the deletion never ends";
    }
    EXPECT_GE(steps, 16);
}

TEST_F(FolderChangeCrash, AKilledEntryCreationLeavesNoHalfEntry) {
    int steps = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(testing::Message() << "killed at step " << killAt);
        const QStringList texts = writeJournal();
        const bool killed = runChild(QStringLiteral("create-entry"), QStringLiteral("-"), killAt);
        const QStringList found = afterNextStart();
        QStringList withNew = texts + QStringList{QString()};
        withNew.sort();
        // Placing the folder is the last step (the fourth): only then is the entry there.
        EXPECT_EQ(found, !killed || killAt >= 4 ? withNew : texts);
        if (!killed) break;
        steps = killAt;
        ASSERT_LT(killAt, 50) << "the creation never ends";
    }
    EXPECT_EQ(steps, 4);  // folder made, text written, metadata written, folder placed
}
