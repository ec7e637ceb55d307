// A start that finds a journal transfer an earlier run could not finish
// shows a window with the move's progress at once, answers while the move
// runs, and then opens the journal with every entry moved.

#include "AppFlowSupport.h"
#include "TransferFlowSupport.h"

#include "core/Log.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/InterfaceStyle.h"
#include "shell/PasscodeHash.h"
#include "entrystore/LocationReturnWatch.h"
#include "shell/ui/TransferProgressWindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>

namespace {

using namespace appflow;

// Pictures of the move's window, light and dark, at the largest and the
// smallest window size, in test-artifacts/app/<name>-<size>-<style>.png.
void windowPictures(QWidget* shown, const QString& name) {
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/app");
    QDir().mkpath(dir);
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        InterfaceStyle::applyPalette(shown, style);
        for (const QSize size : {kLargeWindow, kSmallestWindow}) {
            shown->resize(size);
            pumpEvents(4);
            const QString path = QStringLiteral("%1/%2-%3x%4-%5.png")
                                     .arg(dir, name)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(style == UserInterfaceStyle::Dark ? QStringLiteral("dark")
                                                                            : QStringLiteral("light"));
            EXPECT_TRUE(shown->grab().save(path)) << path.toStdString();
        }
    }
}

// The visible window of the move that tells it is not finished, or null.
TransferProgressWindow* unfinishedMoveWindow() {
    for (TransferProgressWindow* shown : visibleWidgets<TransferProgressWindow>())
        if (shown->titleLabel()->text() == QStringLiteral("The move of your journals is not finished")) return shown;
    return nullptr;
}

class TransferFinishFlowTest : public AppFlow {
protected:
    void TearDown() override {
        EntryV3::setFolderStepObserver(nullptr);
        AppFlow::TearDown();
    }
};

TEST_F(TransferFinishFlowTest, AStartFinishingATransferShowsItsProgressAndAnswers) {
    QStringList texts;
    for (int i = 0; i < 5; ++i) texts << QStringLiteral("Ferry crossing %1").arg(i);
    const QString local = EntryV3::localRootURL();
    QString temporary;
    ASSERT_NO_FATAL_FAILURE(recordTransferStoppedBeforeMerge(texts, local, local, temporary));
    EntryV3::setCurrentDiaryGroup(kMovedJournal);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EntryV3::resetProcessState();

    // The move is held at its first folder step until the window was seen.
    MoveGate gate;
    EntryV3::setFolderStepObserver([&](EntryV3::FolderStep) { gate.wait(); });
    const auto release = [&] { gate.release(); };

    int ticks = 0;
    bool seen = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (seen || ticks < 5) return;
        const auto shown = visibleWidgets<TransferProgressWindow>();
        if (shown.isEmpty()) return;
        seen = true;
        TransferProgressWindow* progress = shown.first();
        EXPECT_EQ(progress->titleLabel()->text(), QStringLiteral("Finishing the move of your journals…"));
        EXPECT_FALSE(progress->progressBar()->accessibleName().isEmpty());
        EXPECT_FALSE(progress->progressBar()->toolTip().isEmpty());
        windowPictures(progress, QStringLiteral("transfer-progress"));
        release();
    });
    ticker.start(20);

    start();
    ticker.stop();
    release();
    // The timer ran while the move was held: the program answered throughout.
    EXPECT_TRUE(seen) << "no progress window while the transfer was finished";
    EXPECT_TRUE(visibleWidgets<TransferProgressWindow>().isEmpty());

    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    EXPECT_TRUE(waitUntil([&] {
        const QString rows = timelineRows().join(QLatin1Char('|'));
        return std::all_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return rows.contains(text); });
    })) << "rows: " << timelineRows().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(entryFolders(kMovedJournal).size(), texts.size());
    EXPECT_FALSE(QFileInfo::exists(journalFolder(temporary)));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")));
}

// A transfer into a storage location that is away when the program starts
// (a cloud folder renamed away) is finished once the folder is back while the
// program runs: not while the diary is locked, and with the start's progress
// window once it is unlocked.
TEST_F(TransferFinishFlowTest, ALocationBackWhileRunningFinishesTheMoveOnceUnlocked) {
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString cloud = top.path() + QStringLiteral("/Cloud");
    const QString away = top.path() + QStringLiteral("/Cloud.away");
    const QString local = EntryV3::localRootURL();
    // Every entry reached the temporary journal of the cloud folder before it went.
    QStringList texts;
    for (int i = 0; i < 4; ++i) texts << QStringLiteral("Harbour walk %1").arg(i);
    QString temporary;
    ASSERT_NO_FATAL_FAILURE(recordTransferStoppedBeforeMerge(texts, local, cloud, temporary));
    // The diary opens on a local journal of its own meanwhile.
    ASSERT_NO_FATAL_FAILURE(openHomeWhileTheFolderIsAway(cloud, away));
    const QString moved = cloud + QStringLiteral("/Penmoor/") + kMovedJournal;
    const auto movedEntries = [&] { return QDir(moved).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };

    // The move is held at its first folder step until its window was seen.
    MoveGate gate;
    EntryV3::setFolderStepObserver([&](EntryV3::FolderStep) {
        if (QThread::currentThread() != qApp->thread()) gate.wait();
    });
    bool progressShown = false;
    QTimer progressWatch;
    QObject::connect(&progressWatch, &QTimer::timeout, [&] {
        if (progressShown || visibleWidgets<TransferProgressWindow>().isEmpty()) return;
        progressShown = true;
        gate.release();
    });
    progressWatch.start(10);
    start();
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); })) << "not locked";
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")));

    // Back while locked: nothing moves and nothing of the diary shows.
    ASSERT_TRUE(QDir().rename(away, cloud));
    pumpEvents();
    QTest::qWait(2 * LocationReturnWatch::kPollIntervalMs);
    EXPECT_FALSE(progressShown) << "the move showed while the diary was locked";
    EXPECT_TRUE(QFileInfo::exists(cloud + QStringLiteral("/Penmoor/") + temporary));
    EXPECT_EQ(movedEntries(), 0);

    for (const QChar digit : QStringLiteral("2468")) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
    press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([] { return !VCManager::appLocked(); })) << "the code did not unlock";
    EXPECT_TRUE(waitUntil([&] {
        return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")) &&
               visibleWidgets<TransferProgressWindow>().isEmpty();
    })) << "the move was not finished once unlocked";
    progressWatch.stop();
    EXPECT_TRUE(progressShown) << "no progress window while the move was finished";
    EXPECT_EQ(movedEntries(), texts.size());
    EXPECT_FALSE(QFileInfo::exists(cloud + QStringLiteral("/Penmoor/") + temporary));
    EXPECT_FALSE(QFileInfo::exists(cloud + QStringLiteral("/.") + temporary + QStringLiteral(".staging")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/.") + temporary + QStringLiteral(".releasing")));
}

// A start whose transfer cannot be finished (another item holds the journal's
// name) keeps every entry and the record for a later start, and its log says
// the move is not finished rather than that it is.
TEST_F(TransferFinishFlowTest, AMoveThatCannotBeFinishedIsNotLoggedAsFinished) {
    const QString local = EntryV3::localRootURL();
    QString temporary;
    ASSERT_NO_FATAL_FAILURE(
        recordTransferStoppedBeforeMerge({QStringLiteral("Night train to the coast")}, local, local, temporary));
    QFile taken(journalFolder(kMovedJournal));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EntryV3::resetProcessState();

    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the diary did not open";
    writeLog(std::nullopt, true, false);
    QFile log(logURL());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << logURL().toStdString();
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains(QStringLiteral("The move of journals is finished"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The move of journals is not finished"))) << text.toStdString();
    EXPECT_TRUE(text.contains(temporary)) << "the log does not say what is left";
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")));
    EXPECT_EQ(entryFolders(temporary).size(), 1) << "the entry did not stay where the move left it";
    EXPECT_NE(unfinishedMoveWindow(), nullptr) << "the window does not say the move is not finished";
}

// Two journals wait to be moved into a folder renamed away before the start.
// It comes back and goes again as the first move ends: the window says the
// move is not finished and stays until OK, and the folder's next return
// finishes the second move as well.
TEST_F(TransferFinishFlowTest, AMoveEndingUnfinishedSaysSoInItsWindow) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString cloud = top.path() + QStringLiteral("/Cloud");
    const QString away = top.path() + QStringLiteral("/Cloud.away");
    const QString local = EntryV3::localRootURL();
    // Finished in the order of their temporary names.
    const QStringList journals = {QStringLiteral("Trips"), QStringLiteral("Walks")};
    QVariantMap records;
    for (int j = 0; j < journals.size(); ++j) {
        const QString temporary = QStringLiteral("TMP_Transfer_00000000-0000-0000-0000-00000000000%1").arg(j + 1);
        for (int i = 0; i < 3; ++i) {
            const EntryV3::Ptr entry = EntryV3::newEntry(temporary, cloud);
            entry->setPlainText(journals[j] + QStringLiteral(" %1").arg(i));
            ASSERT_TRUE(entry->save(false, false));
        }
        records.insert(temporary, QVariantMap{{QStringLiteral("journal"), journals[j]},
                                              {QStringLiteral("from"), local},
                                              {QStringLiteral("to"), cloud}});
        ASSERT_TRUE(QDir().mkpath(cloud + QStringLiteral("/.") + temporary + QStringLiteral(".staging")));
        ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/.") + temporary + QStringLiteral(".releasing")));
    }
    UserDefaults::standard().set(QStringLiteral("pendingJournalTransfers"), records);
    ASSERT_NO_FATAL_FAILURE(openHomeWhileTheFolderIsAway(cloud, away));

    // The first move's emptied temporary journal is set aside last: the folder goes right then.
    std::atomic<bool> goneAgain{false};
    EntryV3::setFolderStepObserver([&](EntryV3::FolderStep step) {
        if (step != EntryV3::FolderStep::journalSetAside || goneAgain || QThread::currentThread() == qApp->thread())
            return;
        goneAgain = QDir().rename(cloud, away);
    });
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the diary did not open";
    ASSERT_TRUE(QDir().rename(away, cloud));

    TransferProgressWindow* told = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (told = unfinishedMoveWindow()) != nullptr; }, 60000))
        << "the window never said the move is not finished";
    EXPECT_TRUE(goneAgain);
    EXPECT_TRUE(told->detailLabel()->text().contains(QStringLiteral("No entry is lost")))
        << told->detailLabel()->text().toStdString();
    QPushButton* ok = nullptr;
    for (QPushButton* button : told->findChildren<QPushButton*>())
        if (button->isVisible() && button->accessibleName() == QStringLiteral("OK")) ok = button;
    ASSERT_NE(ok, nullptr) << "the window has no OK";
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")));
    windowPictures(told, QStringLiteral("transfer-unfinished"));
    // OK has the keyboard: Return closes the window.
    EXPECT_EQ(told->focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return visibleWidgets<TransferProgressWindow>().isEmpty(); })) << "OK left the window open";

    ASSERT_TRUE(QDir().rename(away, cloud));
    ASSERT_TRUE(waitUntil([] { return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")); },
                          60000))
        << "the second move was not finished on the folder's return";
    EXPECT_TRUE(waitUntil([] { return visibleWidgets<TransferProgressWindow>().isEmpty(); }));
    for (const QString& journal : journals)
        EXPECT_EQ(QDir(cloud + QStringLiteral("/Penmoor/") + journal).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3)
            << journal.toStdString();
}

}  // namespace
