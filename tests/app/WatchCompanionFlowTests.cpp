// The watch companion through the running program: a companion program of the
// user saves and deletes entries over the socket, and the timeline follows.
// It never overwrites what it has not read, never deletes words not yet
// saved, learns nothing while the diary is locked, and a save too long for
// the open page neither holds the window nor keeps SIGTERM waiting.

#include "AppFlowSupport.h"

#include "core/KeychainService.h"
#include "core/SettingsV3.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/OpenEntryEditors.h"
#include "shell/PasscodeHash.h"
#include "shell/WatchCompanionServer.h"
#include "support/LogMessages.h"

#include <QPointer>
#include <QProcess>

#include <csignal>

namespace {

using namespace appflow;

const QString kJournal = QStringLiteral("Default");
const QString kLockCode = QStringLiteral("2468");

// One companion that stays connected: a request per line, its replies as they
// come. Another companion connecting replaces it.
class CompanionSession {
public:
    explicit CompanionSession(const QString& socket) {
        m_client.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT),
                       {QStringLiteral("--socket"), socket, QStringLiteral("--stdin"), QStringLiteral("--timeout"),
                        QStringLiteral("600")});
        EXPECT_TRUE(m_client.waitForStarted(20000));
    }
    ~CompanionSession() {
        m_client.closeWriteChannel();
        if (!m_client.waitForFinished(20000)) m_client.kill();
    }

    // Sends the request; its reply line, empty when none comes in time.
    QString ask(const QString& type, const QString& data = {}) {
        send(type, data);
        return waitForReply();
    }
    void send(const QString& type, const QString& data = {}) {
        ++m_asked;
        m_client.write((type + (data.isEmpty() ? QString() : QLatin1Char(' ') + data) + QLatin1Char('\n')).toUtf8());
    }
    // The reply to the oldest request not answered yet.
    QString waitForReply(int timeoutMs = 60000) {
        if (!waitUntil([&] { return repliesIn() > m_taken; }, timeoutMs)) return {};
        return replies().at(m_taken++);
    }
    qsizetype repliesIn() { return replies().size(); }
    // Pages pushed so far.
    qsizetype pushes() {
        read();
        return m_output.count(QStringLiteral("\nuserInfo "));
    }

private:
    void read() { m_output += QString::fromUtf8(m_client.readAllStandardOutput()); }
    QStringList replies() {
        read();
        QStringList lines;
        for (const QString& line : m_output.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("reply "))) lines << line;
        return lines;
    }

    QProcess m_client;
    QString m_output = QStringLiteral("\n");
    qsizetype m_asked = 0;
    qsizetype m_taken = 0;
};

bool refusedWith(const QString& reply, const QString& error) {
    return reply.contains(QStringLiteral("\"error\": \"%1\"").arg(error)) && !reply.contains(QStringLiteral("\"data\": true"));
}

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

    // The entry being typed into, once its words are on disk and nothing waits
    // to be saved (the autosave's own follow-ups included) for a moment.
    bool settled(const EntryV3::Ptr& entry, QTextEdit* editor) {
        const bool now = !entry->hasModifications() && !OpenEntryEditors::hasUnsavedWords(entry) &&
                         onDisk(entry) == editor->toPlainText();
        if (!now) m_settledSince.invalidate();
        else if (!m_settledSince.isValid()) m_settledSince.start();
        return now && m_settledSince.elapsed() >= 500;
    }
    bool waitForSettled(const EntryV3::Ptr& entry, QTextEdit* editor) {
        m_settledSince.invalidate();
        return waitUntil([&] { return settled(entry, editor); }, 20000);
    }
    QElapsedTimer m_settledSince;
    static QString onDisk(const EntryV3::Ptr& entry) {
        return QString::fromUtf8(testsupport::readFile(*entry->entryRootURL() + QStringLiteral("/Diary_TEXT.txt")));
    }
    static QString entryData(const EntryV3::Ptr& entry, const QString& more = {}) {
        return QStringLiteral(R"({"entryGroup": "%1", "entryID": "%2"%3})")
            .arg(*entry->entryGroup(), *entry->entryID(), more.isEmpty() ? QString() : QStringLiteral(", ") + more);
    }

    // With the companion allowed, a new entry in a journal of its own, `words`
    // typed into its open page and settled on disk; false where that fails.
    bool startWithAnOpenPage(const QString& words, QPointer<QTextEdit>& editor, EntryV3::Ptr& entry) {
        removeAllJournals();
        SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
        startWithWatchFolder();
        if (!waitForTimeline() || !(editor = startNewEntry())) return false;
        type(words);
        entry = VCEntryDataSource::shared().selectedEntry();
        const bool ready = entry && waitForSettled(entry, editor);
        EXPECT_TRUE(ready) << (entry ? onDisk(entry).toStdString() : "no entry selected");
        return ready;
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

// A save whose values are not of their keys' types is a failed save: data
// false, "Failed to save entry.", and nothing of it reaches the disk or the timeline.
TEST_F(WatchCompanionFlowTest, ASaveWithAValueOfAnotherTypeFails) {
    removeAllJournals();
    SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
    startWithWatchFolder();
    ASSERT_NE(waitForTimeline(), nullptr);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"a date in words", R"("dateSecFrom1970": "yesterday")"},
        {"tags that are no texts", R"("dateSecFrom1970": 1700000000, "tags": [1])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = EntryV3::generateEntryID();
        const QString reply = companion(
            QStringLiteral("saveEntry"),
            QStringLiteral(R"({"entryGroup": "Default", "entryID": "%1", "plainText": "Sent with %2", %3})")
                .arg(id, QString::fromUtf8(c.name), QString::fromUtf8(c.value)));
        EXPECT_TRUE(reply.contains(QStringLiteral("\"data\": false"))) << reply.toStdString();
        EXPECT_TRUE(refusedWith(reply, QStringLiteral("Failed to save entry."))) << reply.toStdString();
        EXPECT_FALSE(QFileInfo::exists(EntryV3::getEntryRootURL(std::nullopt, kJournal, id)));
        EXPECT_FALSE(rowsContain(QStringLiteral("Sent with"))) << timelineRows().join('\n').toStdString();
    }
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

    // After the autosave: the companion's version, made from what it read, is
    // taken, the page stays open and the person writes on where the caret was.
    CompanionSession session(m_socket);
    EXPECT_TRUE(session.ask(QStringLiteral("getEntry"), QStringLiteral("{%1}").arg(entryData))
                    .contains(QStringLiteral("Window one alpha.")));
    const QString taken = session.ask(QStringLiteral("saveEntry"),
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
    const QString refused =
        session.ask(QStringLiteral("saveEntry"), saveFromCompanion(QStringLiteral("Companion second words.")));
    EXPECT_TRUE(refused.contains(QStringLiteral("\"data\": false"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(WatchCompanionServer::beingEditedError)) << refused.toStdString();
    EXPECT_TRUE(waitUntil(settled, 20000)) << onDisk().toStdString();
    EXPECT_TRUE(onDisk().contains(QStringLiteral("Second unsaved words."))) << onDisk().toStdString();
    EXPECT_FALSE(onDisk().contains(QStringLiteral("Companion second words."))) << onDisk().toStdString();

    // Typing while the companion's save, made from a fresh read, is on its
    // way: whichever comes first, nothing is lost, or the companion hears that
    // its save was refused.
    const QString before = editor->toPlainText();
    EXPECT_TRUE(session.ask(QStringLiteral("getEntry"), QStringLiteral("{%1}").arg(entryData)).contains(before));
    session.send(QStringLiteral("saveEntry"), saveFromCompanion(before + QStringLiteral(" Companion third words.")));
    for (const QString& word : {QStringLiteral(" During"), QStringLiteral(" the"), QStringLiteral(" save.")}) {
        type(word);
        QTest::qWait(30);
    }
    const QString reply = session.waitForReply();
    EXPECT_TRUE(waitUntil(settled, 20000)) << onDisk().toStdString();
    EXPECT_TRUE(onDisk().contains(QStringLiteral("During the save."))) << onDisk().toStdString();
    if (reply.contains(QStringLiteral("\"data\": true")))
        EXPECT_TRUE(onDisk().contains(QStringLiteral("Companion third words."))) << onDisk().toStdString();
    else
        EXPECT_TRUE(reply.contains(WatchCompanionServer::beingEditedError) ||
                    reply.contains(WatchCompanionServer::staleReadError))
            << reply.toStdString();
    EXPECT_EQ(editor->toPlainText(), onDisk());
    screenshots(QStringLiteral("watch-companion-two-writers"));
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

// A companion reads, the person writes on and the autosave runs, then the
// companion saves what it made from its read: refused, the person's words
// stay. Read again, its save is taken. A companion that never read the entry
// is refused the same way.
TEST_F(WatchCompanionFlowTest, SaveFromAStaleReadIsRefused) {
    QPointer<QTextEdit> editor;
    EntryV3::Ptr entry;
    ASSERT_TRUE(startWithAnOpenPage(QStringLiteral("Morning walk."), editor, entry));

    // A connection of its own that never read the entry.
    const QString unseen = companion(QStringLiteral("saveEntry"),
                                     entryData(entry, QStringLiteral(R"("plainText": "Never read.")")));
    EXPECT_TRUE(refusedWith(unseen, WatchCompanionServer::staleReadError)) << unseen.toStdString();

    CompanionSession session(m_socket);
    const QString read = session.ask(QStringLiteral("getEntry"), entryData(entry));
    ASSERT_TRUE(read.contains(QStringLiteral("Morning walk."))) << read.toStdString();
    type(QStringLiteral(" Rain at noon."));
    ASSERT_TRUE(waitForSettled(entry, editor)) << onDisk(entry).toStdString();
    ASSERT_EQ(onDisk(entry), QStringLiteral("Morning walk. Rain at noon."));

    const QString stale = session.ask(QStringLiteral("saveEntry"),
                                      entryData(entry, QStringLiteral(R"("plainText": "Morning walk. From the watch.")")));
    EXPECT_TRUE(refusedWith(stale, WatchCompanionServer::staleReadError)) << stale.toStdString();
    EXPECT_EQ(onDisk(entry), QStringLiteral("Morning walk. Rain at noon."));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Morning walk. Rain at noon."));

    // Read again: the save made from it is taken and the page shows it.
    ASSERT_TRUE(session.ask(QStringLiteral("getEntry"), entryData(entry)).contains(QStringLiteral("Rain at noon.")));
    const QString fresh = session.ask(
        QStringLiteral("saveEntry"),
        entryData(entry, QStringLiteral(R"("plainText": "Morning walk. Rain at noon. From the watch.")")));
    EXPECT_TRUE(fresh.contains(QStringLiteral("\"data\": true"))) << fresh.toStdString();
    EXPECT_TRUE(waitUntil([&] { return onDisk(entry) == QStringLiteral("Morning walk. Rain at noon. From the watch."); }))
        << onDisk(entry).toStdString();
    EXPECT_TRUE(waitUntil([&] { return editor && editor->toPlainText() == onDisk(entry); }));
    // What it saved it has seen: a second save from the same connection is taken.
    const QString again = session.ask(
        QStringLiteral("saveEntry"),
        entryData(entry, QStringLiteral(R"("plainText": "Morning walk. Rain at noon. From the watch, twice.")")));
    EXPECT_TRUE(again.contains(QStringLiteral("\"data\": true"))) << again.toStdString();
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

// A delete of the open entry while words typed in its page wait to be saved
// is refused; the words reach the disk. Once saved, the delete goes through.
TEST_F(WatchCompanionFlowTest, DeleteOfTheOpenEntryWithUnsavedWordsIsRefused) {
    QPointer<QTextEdit> editor;
    EntryV3::Ptr entry;
    ASSERT_TRUE(startWithAnOpenPage(QStringLiteral("Kept words."), editor, entry));
    const QString folder = *entry->entryRootURL();

    CompanionSession session(m_socket);
    // The person keeps typing until the answer is in, so words wait to be saved throughout.
    session.send(QStringLiteral("deleteEntry"), entryData(entry));
    int typed = 0;
    while (session.repliesIn() == 0 && typed < 200) {
        type(QStringLiteral(" w%1").arg(++typed));
        QTest::qWait(50);
    }
    const QString refused = session.waitForReply();
    EXPECT_TRUE(refusedWith(refused, WatchCompanionServer::deleteWhileEditedError)) << refused.toStdString();
    ASSERT_TRUE(editor) << "the entry page was closed";
    EXPECT_TRUE(waitForSettled(entry, editor)) << onDisk(entry).toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_TRUE(onDisk(entry).endsWith(QStringLiteral(" w%1").arg(typed))) << onDisk(entry).toStdString();

    // Nothing waits now: the delete is done.
    const QString deleted = session.ask(QStringLiteral("deleteEntry"), entryData(entry));
    EXPECT_TRUE(deleted.contains(QStringLiteral("\"data\": true"))) << deleted.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }));
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

// While the passcode screen shows, at the start and after Ctrl+L, every
// request about entries is answered "Penmoor is locked", nothing changes on
// disk and no page is pushed; after the unlock the same connection is served.
TEST_F(WatchCompanionFlowTest, LockedDiaryAnswersLockedAndPushesNothing) {
    removeAllJournals();
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    const QStringList folders = entryFolders(kJournal);
    ASSERT_EQ(folders.size(), 1);
    const EntryV3::Ptr entry = EntryV3::get(kJournal, QFileInfo(folders.first()).fileName());
    const QByteArray textBefore = testsupport::readFile(folders.first() + QStringLiteral("/Diary_TEXT.txt"));
    const QByteArray infoBefore = testsupport::readFile(folders.first() + QStringLiteral("/Diary_INFO.json"));
    ASSERT_FALSE(textBefore.isEmpty());
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kLockCode)));
    SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
    startWithWatchFolder();
    const auto passcodeScreenShows = [] { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); };
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen";

    CompanionSession session(m_socket);
    const QString page = QStringLiteral(R"({"entryGroup": "%1"})").arg(kJournal);
    const QString save = entryData(entry, QStringLiteral(R"("plainText": "Written while locked.")"));
    const struct {
        const char* type;
        QString data;
    } requests[] = {
        {"getEntryList", page},
        {"getEntry", entryData(entry)},
        {"getEntryAttachments", entryData(entry)},
        {"getEntryGroupList", {}},
        {"getTimeSinceLastUpdate", {}},
        {"saveEntry", save},
        {"deleteEntry", entryData(entry)},
    };
    const auto expectAllLocked = [&](const char* when) {
        for (const auto& request : requests) {
            const QString reply = session.ask(QString::fromLatin1(request.type), request.data);
            EXPECT_TRUE(reply.contains(QStringLiteral("Penmoor is locked"))) << when << " " << request.type << ": "
                                                                            << reply.toStdString();
            EXPECT_FALSE(reply.contains(QStringLiteral("Dinner"))) << reply.toStdString();
        }
        // Not about entries: answered as ever.
        EXPECT_FALSE(session.ask(QStringLiteral("ping")).contains(QStringLiteral("Penmoor is locked")));
        EXPECT_EQ(testsupport::readFile(folders.first() + QStringLiteral("/Diary_TEXT.txt")), textBefore) << when;
        EXPECT_EQ(testsupport::readFile(folders.first() + QStringLiteral("/Diary_INFO.json")), infoBefore) << when;
    };
    expectAllLocked("at the start");

    const auto unlock = [&] {
        activateFront();
        for (const QChar digit : kLockCode) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
        ASSERT_TRUE(waitUntil([&] { return !passcodeScreenShows(); })) << "the code did not unlock";
        ASSERT_NE(waitForTimeline(), nullptr);
    };
    unlock();
    // The same connection is served: the entry, then the page, pushed once.
    EXPECT_TRUE(session.ask(QStringLiteral("getEntry"), entryData(entry)).contains(QStringLiteral("Dinner")));
    const QString listed = session.ask(QStringLiteral("getEntryList"), page);
    EXPECT_FALSE(listed.contains(QStringLiteral("Penmoor is locked"))) << listed.toStdString();
    EXPECT_TRUE(waitUntil([&] { return session.pushes() >= 1; }, 60000)) << "no page after the unlock";
    EXPECT_EQ(session.pushes(), 1) << "a page was pushed for a request made while locked";

    press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen after Ctrl+L";
    expectAllLocked("after Ctrl+L");
    unlock();
    const QString saved = session.ask(
        QStringLiteral("saveEntry"), entryData(entry, QStringLiteral(R"("plainText": "Dinner with Sam, then a film.")")));
    EXPECT_TRUE(saved.contains(QStringLiteral("\"data\": true"))) << saved.toStdString();
    EXPECT_EQ(testsupport::readFile(folders.first() + QStringLiteral("/Diary_TEXT.txt")),
              QByteArray("Dinner with Sam, then a film."));
    EXPECT_EQ(session.pushes(), 1);
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

// The open page's limit counts characters as a person does: 9,000 emoji with a
// space after every ten are taken and shown; an unbroken run of 5,000 emoji
// is more than the page lays out at once, and is refused with the page's
// words kept.
TEST_F(WatchCompanionFlowTest, EmojiSavedIntoTheOpenPageCountOneCharacterEach) {
    QPointer<QTextEdit> editor;
    EntryV3::Ptr entry;
    ASSERT_TRUE(startWithAnOpenPage(QStringLiteral("Open in the window."), editor, entry));
    const auto emoji = [](int count, int group) {
        QString text;
        for (int i = 1; i <= count; ++i) {
            text += QStringLiteral("\U0001F600");
            if (i % group == 0 && i < count) text += QLatin1Char(' ');
        }
        return text;
    };
    const struct {
        const char* name;
        QString text;
        bool taken;
    } saves[] = {
        {"9,000 emoji, a space after every ten", emoji(9000, 10), true},
        {"an unbroken run of 5,000 emoji", emoji(5000, 5000), false},
    };
    CompanionSession session(m_socket);
    ASSERT_TRUE(session.ask(QStringLiteral("getEntry"), entryData(entry)).contains(QStringLiteral("Open in the window.")));
    QString shown = QStringLiteral("Open in the window.");
    for (const auto& c : saves) {
        SCOPED_TRACE(c.name);
        const QString reply =
            session.ask(QStringLiteral("saveEntry"), entryData(entry, QStringLiteral(R"("plainText": "%1")").arg(c.text)));
        if (c.taken) {
            EXPECT_TRUE(reply.contains(QStringLiteral("\"data\": true"))) << reply.left(400).toStdString();
            shown = c.text;
        } else {
            EXPECT_TRUE(refusedWith(reply, WatchCompanionServer::tooLongForOpenPageError)) << reply.left(400).toStdString();
        }
        EXPECT_TRUE(waitUntil([&] { return onDisk(entry) == shown; })) << onDisk(entry).left(80).toStdString();
        EXPECT_TRUE(waitUntil([&] { return editor && editor->toPlainText() == shown; }));
    }
    quit();
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

// The program with an entry open, for its parent to signal: the companion's
// socket in the folder the parent names, the entry's id in a file once its
// words are on disk; then it runs until it ends.
class WatchCompanionChildPhase : public ChildPhase {
protected:
    static bool settled(const EntryV3::Ptr& entry, QTextEdit* editor) {
        return !entry->hasModifications() && !OpenEntryEditors::hasUnsavedWords(entry) &&
               QString::fromUtf8(testsupport::readFile(*entry->entryRootURL() + QStringLiteral("/Diary_TEXT.txt"))) ==
                   editor->toPlainText();
    }
    static QString onDisk(const EntryV3::Ptr& entry) {
        return QString::fromUtf8(testsupport::readFile(*entry->entryRootURL() + QStringLiteral("/Diary_TEXT.txt")));
    }
};

TEST_F(WatchCompanionChildPhase, OpenPageUntilSignalled) {
    PenmoorProgram::Options options;
    options.watchFolder = qEnvironmentVariable("PENMOOR_COMPANION_FOLDER");
    start(kLargeWindow, options);
    ASSERT_NE(waitForTimeline(), nullptr);
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(QStringLiteral("Open in the window."));
    const EntryV3::Ptr entry = VCEntryDataSource::shared().selectedEntry();
    ASSERT_NE(entry, nullptr);
    // Settled for a moment: the autosave's own follow-ups are done too.
    QElapsedTimer since;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!settled(entry, editor) || onDisk(entry) != QStringLiteral("Open in the window.")) since.invalidate();
            else if (!since.isValid()) since.start();
            return since.isValid() && since.elapsed() >= 500;
        },
        20000));
    testsupport::writeFile(options.watchFolder + QStringLiteral(".entry"), entry->entryID()->toUtf8());
    const int code = runUntilTheProgramEnds(300000);
    std::printf("program ended with %d\n", code);
    std::fflush(stdout);
    program.reset();
    window = nullptr;
}

// A companion saves 16 MiB of words into the entry open in the page: it is
// answered at once (the page cannot show that much anew within a frame), and
// SIGTERM then ends the program in under a second.
TEST_F(WatchCompanionFlowTest, SigtermEndsTheProgramPromptlyAfterA16MiBSaveToTheOpenPage) {
    removeAllJournals();
    SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
    const QString folder = testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor");
    qputenv("PENMOOR_COMPANION_FOLDER", folder.toUtf8());
    const std::unique_ptr<QProcess> child = startChildPhase(QStringLiteral("WatchCompanionChildPhase.OpenPageUntilSignalled"));
    qunsetenv("PENMOOR_COMPANION_FOLDER");
    QByteArray output;
    const auto readChild = [&] {
        output += child->readAll();
        return child->state() == QProcess::Running;
    };
    // The file is there before its bytes are: the id once it is written.
    QString id;
    ASSERT_TRUE(waitUntil(
        [&] {
            id = QString::fromUtf8(testsupport::readFile(folder + QStringLiteral(".entry")));
            return !readChild() || !id.isEmpty();
        },
        60000));
    ASSERT_FALSE(id.isEmpty()) << output.toStdString();
    const QString entry = QStringLiteral(R"("entryGroup": "%1", "entryID": "%2")").arg(kJournal, id);

    CompanionSession session(folder + QStringLiteral("/watch"));
    const QString read = session.ask(QStringLiteral("getEntry"), QStringLiteral("{%1}").arg(entry));
    ASSERT_TRUE(read.contains(QStringLiteral("Open in the window."))) << read.toStdString() << output.toStdString();
    // As much as one frame holds.
    const QString words = QString((qint64(16) << 20) - 4096, QLatin1Char('w'));
    session.send(QStringLiteral("saveEntry"), QStringLiteral(R"({%1, "plainText": "%2"})").arg(entry, words));
    // Once the program has the whole request: a window that lays all of it
    // out on its main thread takes many seconds to answer; the signal goes
    // once the answer is in, or after 5 s.
    EXPECT_TRUE(waitUntil([&] { return !readChild() || output.contains("Processing watch companion request: saveEntry"); },
                          120000))
        << output.toStdString();
    const QString reply = session.waitForReply(5000);
    readChild();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(child->processId()), SIGTERM);
    const bool ended = waitUntil([&] { return readChild(), output.contains("program ended"); }, 30000);
    const qint64 endedMs = clock.elapsed();
    EXPECT_TRUE(ended) << output.toStdString();
    EXPECT_LT(endedMs, 1000) << "the program ended " << endedMs << " ms after SIGTERM";
    std::printf("ended %lld ms after SIGTERM\n", endedMs);
    EXPECT_TRUE(refusedWith(reply, WatchCompanionServer::tooLongForOpenPageError)) << reply.left(400).toStdString();
    if (!child->waitForFinished(60000)) child->kill();
    output += child->readAll();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    // The page's words are on disk as they were.
    EXPECT_EQ(testsupport::readFile(journalFolder(kJournal) + QLatin1Char('/') + id + QStringLiteral("/Diary_TEXT.txt")),
              QByteArray("Open in the window."));
    SettingsV3::reset(SettingsV3::Key::allowAppleWatchTimelineData);
}

}  // namespace
