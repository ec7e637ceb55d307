// The watch companion through the running program: a companion program of the
// user saves and deletes entries over the socket, and the timeline follows.

#include "AppFlowSupport.h"

#include "core/SettingsV3.h"
#include "shell/WatchCompanionServer.h"
#include "support/LogMessages.h"

#include <QPointer>
#include <QProcess>

namespace {

using namespace appflow;

const QString kJournal = QStringLiteral("Default");

class WatchCompanionFlowTest : public AppFlow {
protected:
    void startWithWatchFolder() {
        PenmoorProgram::Options options;
        options.watchFolder = testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor");
        m_socket = options.watchFolder + QStringLiteral("/watch");
        start(kLargeWindow, options);
    }

    // Runs the companion while the program keeps serving; its reply line.
    QString companion(const QString& type, const QString& data) {
        QProcess client;
        client.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT),
                     {QStringLiteral("--socket"), m_socket, QStringLiteral("--request"), type, QStringLiteral("--data"), data});
        EXPECT_TRUE(client.waitForStarted(20000));
        EXPECT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
        for (const QString& line : QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("reply "))) return line;
        return {};
    }

    bool rowsContain(const QString& words) const {
        const QStringList rows = timelineRows();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const QString& row) { return row.contains(words); });
    }

    QString m_socket;
};

TEST_F(WatchCompanionFlowTest, CompanionSavesAndDeletesWhileTheTimelineFollows) {
    removeAllJournals();
    SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
    startWithWatchFolder();
    ASSERT_NE(waitForTimeline(), nullptr);

    // An entry from the companion appears as a row; the reminders are planned anew.
    const qsizetype scheduledBefore =
        testsupport::logMessages().count(QStringLiteral("Attempting to schedule notifications..."));
    const QString fromWatch = EntryV3::generateEntryID();
    const QString saved = companion(
        QStringLiteral("saveEntry"),
        QStringLiteral(R"({"entryGroup": "Default", "entryID": "%1", "plainText": "Written on the watch", "dateSecFrom1970": %2})")
            .arg(fromWatch)
            .arg(QDateTime::currentSecsSinceEpoch() - 3600));
    EXPECT_TRUE(saved.contains(QStringLiteral("\"data\": true"))) << saved.toStdString();
    EXPECT_TRUE(waitUntil([&] { return rowsContain(QStringLiteral("Written on the watch")); }))
        << timelineRows().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return testsupport::logMessages().count(QStringLiteral("Attempting to schedule notifications...")) > scheduledBefore;
    }));

    // Saving the entry being typed into: what was typed stays.
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(QStringLiteral("Typed at the desk"));
    const EntryV3::Ptr typing = VCEntryDataSource::shared().selectedEntry();
    ASSERT_NE(typing, nullptr);
    companion(QStringLiteral("saveEntry"),
              QStringLiteral(R"({"entryGroup": "Default", "entryID": "%1", "plainText": "Sent from the watch"})")
                  .arg(*typing->entryID()));
    EXPECT_TRUE(waitUntil([&] {
        return testsupport::readFile(*typing->entryRootURL() + QStringLiteral("/Diary_TEXT.txt")) ==
               QByteArray("Typed at the desk");
    }, 20000)) << testsupport::readFile(*typing->entryRootURL() + QStringLiteral("/Diary_TEXT.txt")).toStdString();
    screenshots(QStringLiteral("watch-companion"));

    // Deleting the selected entry: its row and its folder go.
    ASSERT_TRUE(waitForRowsToSettle());
    QAbstractItemView* table = timeline()->tableView();
    QAbstractItemModel* rows = table->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        if (!index.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Written on the watch"))) continue;
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(index).center());
        break;
    }
    ASSERT_TRUE(waitUntil([] { return VCEntryDataSource::shared().selectedEntry() != nullptr; }));
    const EntryV3::Ptr selected = VCEntryDataSource::shared().selectedEntry();
    EXPECT_EQ(*selected->entryID(), fromWatch);
    ASSERT_NE(selected, nullptr);
    const QString folder = *selected->entryRootURL();
    const qsizetype rowsBefore = timelineRows().size();
    const QString deleted = companion(QStringLiteral("deleteEntry"),
                                      QStringLiteral(R"({"entryGroup": "Default", "entryID": "%1"})").arg(*selected->entryID()));
    EXPECT_TRUE(deleted.contains(QStringLiteral("\"data\": true"))) << deleted.toStdString();
    EXPECT_TRUE(waitUntil([&] { return timelineRows().size() == rowsBefore - 1; })) << timelineRows().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

// The window and a companion write the same entry: typing before, during and
// after the companion's save; every word of both ends on disk and on the page,
// or the companion is told its save was refused.
TEST_F(WatchCompanionFlowTest, WindowAndCompanionWriteOneEntryWithoutLosingWords) {
    removeAllJournals();
    SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
    startWithWatchFolder();
    ASSERT_NE(waitForTimeline(), nullptr);
    // Guarded: a page closed under the person's hands takes its editor along.
    const QPointer<QTextEdit> editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(QStringLiteral("Window one alpha."));
    const EntryV3::Ptr entry = VCEntryDataSource::shared().selectedEntry();
    ASSERT_NE(entry, nullptr);
    const QString textFile = *entry->entryRootURL() + QStringLiteral("/Diary_TEXT.txt");
    const auto onDisk = [&] { return QString::fromUtf8(testsupport::readFile(textFile)); };
    const auto settled = [&] { return !entry->hasModifications() && onDisk() == editor->toPlainText(); };
    ASSERT_TRUE(waitUntil([&] { return onDisk() == QStringLiteral("Window one alpha."); }, 20000)) << onDisk().toStdString();
    ASSERT_TRUE(waitUntil(settled));
    const QString entryData = QStringLiteral(R"("entryGroup": "Default", "entryID": "%1")").arg(*entry->entryID());
    const auto saveFromCompanion = [&](const QString& text) {
        return QStringLiteral(R"({%1, "plainText": "%2"})").arg(entryData, text);
    };

    // After the autosave: the companion's version is taken, the page stays open
    // and the person writes on where the caret was.
    EXPECT_TRUE(companion(QStringLiteral("getEntry"), QStringLiteral("{%1}").arg(entryData))
                    .contains(QStringLiteral("Window one alpha.")));
    const QString taken = companion(QStringLiteral("saveEntry"),
                                    saveFromCompanion(QStringLiteral("Window one alpha. Companion added words.")));
    EXPECT_TRUE(taken.contains(QStringLiteral("\"data\": true"))) << taken.toStdString();
    EXPECT_TRUE(waitForRowsToSettle());
    QTest::qWait(500);
    ASSERT_TRUE(editor) << "the entry page was closed";
    EXPECT_EQ(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), editor.data()) << "the entry page was closed";
    EXPECT_TRUE(waitUntil([&] { return editor->toPlainText() == QStringLiteral("Window one alpha. Companion added words."); }))
        << editor->toPlainText().toStdString();
    EXPECT_EQ(VCEntryDataSource::shared().selectedEntry(), entry);
    EXPECT_TRUE(editor->hasFocus());
    type(QStringLiteral(" Typed after."));
    EXPECT_TRUE(waitUntil([&] { return settled() && onDisk().contains(QStringLiteral("Typed after.")); }, 20000))
        << onDisk().toStdString();
    EXPECT_EQ(onDisk(), QStringLiteral("Window one alpha. Typed after. Companion added words."));

    // Before the autosave: the companion is refused and the person's words are kept.
    type(QStringLiteral(" Second unsaved words."));
    const QString refused = companion(
        QStringLiteral("saveEntry"), saveFromCompanion(QStringLiteral("Companion second words.")));
    EXPECT_TRUE(refused.contains(QStringLiteral("\"data\": false"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(WatchCompanionServer::beingEditedError)) << refused.toStdString();
    EXPECT_TRUE(waitUntil(settled, 20000)) << onDisk().toStdString();
    EXPECT_TRUE(onDisk().contains(QStringLiteral("Second unsaved words."))) << onDisk().toStdString();
    EXPECT_FALSE(onDisk().contains(QStringLiteral("Companion second words."))) << onDisk().toStdString();

    // Typing while the companion's save is on its way: whichever comes first,
    // nothing is lost, or the companion hears that its save was refused.
    const QString before = editor->toPlainText();
    QProcess client;
    client.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT),
                 {QStringLiteral("--socket"), m_socket, QStringLiteral("--request"), QStringLiteral("saveEntry"),
                  QStringLiteral("--data"), saveFromCompanion(before + QStringLiteral(" Companion third words."))});
    ASSERT_TRUE(client.waitForStarted(20000));
    for (const QString& word : {QStringLiteral(" During"), QStringLiteral(" the"), QStringLiteral(" save.")}) {
        type(word);
        QTest::qWait(30);
    }
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
    const QString reply = QString::fromUtf8(client.readAllStandardOutput());
    EXPECT_TRUE(waitUntil(settled, 20000)) << onDisk().toStdString();
    EXPECT_TRUE(onDisk().contains(QStringLiteral("During the save."))) << onDisk().toStdString();
    if (reply.contains(QStringLiteral("\"data\": true")))
        EXPECT_TRUE(onDisk().contains(QStringLiteral("Companion third words."))) << onDisk().toStdString();
    else
        EXPECT_TRUE(reply.contains(WatchCompanionServer::beingEditedError)) << reply.toStdString();
    EXPECT_EQ(editor->toPlainText(), onDisk());
    screenshots(QStringLiteral("watch-companion-two-writers"));
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

}  // namespace
