// The watch companion through the running program: a companion program of the
// user saves and deletes entries over the socket, and the timeline follows.

#include "AppFlowSupport.h"

#include "core/SettingsV3.h"
#include "support/LogMessages.h"

#include <QProcess>

namespace {

using namespace appflow;

const QString kJournal = QStringLiteral("Default");

class WatchCompanionPasswordHashItem : public AppFlow {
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

}  // namespace

TEST_F(WatchCompanionPasswordHashItem, CompanionSavesAndDeletesWhileTheTimelineFollows) {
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
