// Saving into the cloud folder while it changes under an open page, typed
// through the X server of a private Xvfb as a person types:
// - the folder goes (renamed away, its mount taken down, the mount it is a
//   folder of taken down) and comes back: the words whose saves failed meanwhile
//   land on its return with no key pressed, and the page's warning goes;
// - the folder is swapped for another diary's while the person types on: the
//   other diary gets none of the words, which are kept in Penmoor's own folder,
//   and the person is told so at once; then the program stops;
// - words whose save waits for the folder outlive the program: the page left,
//   then Ctrl+Q, the window's close, SIGTERM or SIGKILL; the folder back and
//   the next start lands them;
// - the folder back read-only (or made so in place) keeps the words waiting
//   until it can be written; another diary back in its place is told at once;
//   the question asked at a quit goes once the words landed.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"
#include "support/PrivateMounts.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "platform/FolderCloudDrive.h"
#include "platform/ui/AlertController.h"
#include "entrystore/LocationReturnWatch.h"
#include "core/SettingsV3.h"

#include <QMenu>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <csignal>
#include <thread>

#include <sys/mount.h>

// A namespace of its own: the flows build as one unit with their neighbours.
namespace cloudsaveflow {

using namespace appflow;
using Step = XTestKeyboard::Step;

constexpr int kKeyGapMs = 40;
const QString kTopVariable = QStringLiteral("PENMOOR_CLOUD_SAVE_TOP");
const QString kKeptVariable = QStringLiteral("PENMOOR_CLOUD_KEPT_FOLDER");

int wordCount(const QString& text) { return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()); }

// The text files under a folder, by path, each as it reads.
QHash<QString, QByteArray> textFilesUnder(const QString& folder) {
    QHash<QString, QByteArray> texts;
    QDirIterator it(folder, {QStringLiteral("Diary_TEXT*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        texts.insert(path.mid(folder.size()), testsupport::readFile(path));
    }
    return texts;
}

// Every item under a folder, by its path and what a file holds: the state a
// diary is left in, one line per item.
QStringList treeOf(const QString& folder) {
    QStringList tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray held = QFileInfo(path).isDir()
                                    ? QByteArray("folder")
                                    : QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha256).toHex();
        tree.append(path.mid(folder.size()) + QLatin1Char(' ') + QString::fromLatin1(held));
    }
    tree.sort();
    return tree;
}

// The text of the one entry of the root's journal; empty when there is none.
QString entryTextIn(const QString& root, const QString& journal = QStringLiteral("Default")) {
    const QHash<QString, QByteArray> texts = textFilesUnder(root + QStringLiteral("/Penmoor/") + journal);
    return texts.size() == 1 ? QString::fromUtf8(texts.cbegin().value()) : QString();
}

// The diary lives in the cloud folder `cloud`; the program starts on it.
void useCloudFolder(const QString& cloud) {
    UserDefaults::standard().set(FolderCloudDrive::folderKey(), cloud);
    UserDefaults::standard().set(QStringLiteral("useICloudIfPossible"), true);
    ASSERT_TRUE(FolderCloudDrive().identityToken()) << "the folder has no identity";
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EntryV3::resetProcessState();
}

void forgetCloudFolder() {
    for (const QString& key : {FolderCloudDrive::folderKey(), FolderCloudDrive::identityRecordKey(),
                               QStringLiteral("useICloudIfPossible"), QStringLiteral("lastUsedICloud")})
        UserDefaults::standard().remove(key);
    UserDefaults::standard().synchronize();
}

// A child phase on the cloud diary, opened with words of a new entry on disk.
class CloudDiaryChildPhase : public XChildPhase {
protected:
    // Starts on the diary in `cloud` and types `words` into a new entry until they are on disk.
    void openAndWrite(const QString& cloud, const std::string& words, int firstKeyMs = 0) {
        removeAllJournals();
        ASSERT_NO_FATAL_FAILURE(useCloudFolder(cloud));
        start();
        ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
        activateFront();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
        std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
        for (const Step& key : XTestKeyboard::typing(words, firstKeyMs, kKeyGapMs)) steps.push_back(key);
        ASSERT_NO_FATAL_FAILURE(play(steps));
        ASSERT_TRUE(waitUntil([&] { return entryTextIn(cloud) == QString::fromStdString(words); }, 30000))
            << "the first words never reached the folder";
    }
};

// The journal of Penmoor's own folder whose one entry holds the text; empty when none does.
QString localJournalHolding(const QString& text) {
    const QString base = EntryV3::localRootURL() + QStringLiteral("/Penmoor/");
    for (const QString& journal : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (entryTextIn(EntryV3::localRootURL(), journal) == text) return journal;
    return QString();
}

// ---- A save that failed while the folder was away lands on its return.

struct AwayRoad {
    const char* name;
    enum class How { renamedAway, unmounted, mountOfItsFolderUnmounted } how;
};

void PrintTo(const AwayRoad& road, std::ostream* out) { *out << road.name; }

class CloudFolderAwaySaveChildPhase : public XChildPhase, public ::testing::WithParamInterface<AwayRoad> {
protected:
    void TearDown() override {
        XChildPhase::TearDown();
        if (!inChildPhase()) return;
        forgetCloudFolder();
        if (mounted) ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
        if (!disk.isEmpty()) ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }

    bool mounts() const { return GetParam().how != AwayRoad::How::renamedAway; }

    // The cloud folder: a folder of its own, a mount point, or a folder of a mount.
    void makeCloudFolder() {
        ASSERT_TRUE(top.isValid());
        mountPoint = top.path() + QStringLiteral("/cloud");
        cloud = GetParam().how == AwayRoad::How::mountOfItsFolderUnmounted ? mountPoint + QStringLiteral("/Sync")
                                                                              : mountPoint;
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        if (mounts()) {
            disk = top.path() + QStringLiteral("/disk");
            ASSERT_TRUE(QDir().mkpath(disk));
            ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64m"), 0)
                << std::strerror(errno);
            ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/store")));
            bringBack();
        }
        ASSERT_TRUE(QDir().mkpath(cloud));
    }
    void takeAway() {
        if (mounts()) {
            ASSERT_EQ(::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH), 0) << std::strerror(errno);
            mounted = false;
        } else {
            ASSERT_TRUE(QDir().rename(cloud, cloud + QStringLiteral(".away")));
        }
    }
    void bringBack() {
        if (mounts()) {
            ASSERT_EQ(::mount(QFile::encodeName(disk + QStringLiteral("/store")).constData(),
                              QFile::encodeName(mountPoint).constData(), nullptr, MS_BIND, nullptr),
                      0)
                << std::strerror(errno);
            mounted = true;
        } else {
            ASSERT_TRUE(QDir().rename(cloud + QStringLiteral(".away"), cloud));
        }
    }

    // Clicks, through the X server, the timeline row that shows these words.
    void clickRowByX(const QString& shows, Step::Kind button = Step::Kind::click) {
        ASSERT_TRUE(waitForRowsToSettle());
        QAbstractItemView* list = timeline()->tableView();
        QAbstractItemModel* model = list->model();
        QModelIndex index;
        for (int row = 0; row < model->rowCount() && !index.isValid(); ++row)
            if (model->index(row, 0).data(Qt::AccessibleTextRole).toString().contains(shows)) index = model->index(row, 0);
        ASSERT_TRUE(index.isValid()) << "no row shows " << shows.toStdString();
        list->scrollTo(index);
        pumpEvents();
        const QPoint centre = list->viewport()->mapToGlobal(list->visualRect(index).center());
        ASSERT_NO_FATAL_FAILURE(play({Step{button, 0, centre.x(), centre.y(), 0}}));
        // The right button opens the row's menu, which takes the keyboard.
        if (button == Step::Kind::click)
            ASSERT_TRUE(waitUntil([&] { return list->hasFocus() && list->currentIndex().row() == index.row(); }))
            << "the row did not take the keyboard";
    }
    // The person's deletion of the entry whose row shows these words: its row
    // clicked, the Delete key, then Delete clicked.
    void deleteByKeys(const QString& shows) {
        ASSERT_NO_FATAL_FAILURE(clickRowByX(shows));
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kDelete, 0, 0, 0}}));
        AlertController* asked = waitForAlert(QStringLiteral("Delete Entry?"));
        ASSERT_NE(asked, nullptr) << "the Delete key asked nothing";
        ASSERT_NO_FATAL_FAILURE(pressByX(asked, QStringLiteral("Delete")));
    }
    // The person's move of the entry whose row shows these words: its row's
    // menu opened by the right button, then "Transfer..." clicked.
    void transferByClicks(const QString& shows) {
        ASSERT_NO_FATAL_FAILURE(clickRowByX(shows, Step::Kind::rightClick));
        QMenu* menu = nullptr;
        QAction* transfer = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QMenu* shown : visibleWidgets<QMenu>())
                for (QAction* action : shown->actions())
                    if (action->text() == QStringLiteral("Transfer...")) {
                        menu = shown;
                        transfer = action;
                    }
            return transfer != nullptr;
        })) << "the row's menu offers no transfer";
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(transfer).center());
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::click, 0, at.x(), at.y(), 0}}));
    }
    void pressByX(AlertController* alert, const QString& button) {
        for (QPushButton* b : alert->buttons())
            if (b->accessibleName() == button) {
                ASSERT_TRUE(waitUntil([&] { return b->isVisible() && alert->window()->isActiveWindow(); }));
                return clickAt(b);
            }
        FAIL() << "no button " << button.toStdString();
    }
    int entryFoldersInCloud() const {
        return int(QDir(cloud + QStringLiteral("/Penmoor/Default")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }

    // Counts the open page's autosaves that fail from now on.
    void countFailedSaves() {
        auto* page = visibleWidgets<EntryContentViewControllerV3>().value(0);
        ASSERT_NE(page, nullptr);
        QObject::connect(page, &EntryContentViewControllerV3::autosaveFinished, page,
                         [this](bool success) { failedSaves += success ? 0 : 1; });
    }
    // Types the words and waits until the save they lead to has failed.
    void typeUntilTheSaveFails(const std::string& words) {
        const int before = failedSaves.load();
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(words, 0, kKeyGapMs)));
        ASSERT_TRUE(waitUntil([&] { return failedSaves.load() > before; }, 30000)) << "the save while away never failed";
    }

    std::atomic<int> failedSaves{0};
    QTemporaryDir top{QStringLiteral("/dev/shm/penmoor-cloudsave-XXXXXX")};
    QString mountPoint;
    QString cloud;
    QString disk;
    bool mounted = false;
};

TEST_P(CloudFolderAwaySaveChildPhase, FailedSavesLandOnTheReturnWithNoKeyPressed) {
    ASSERT_NO_FATAL_FAILURE(makeCloudFolder());
    removeAllJournals();
    ASSERT_NO_FATAL_FAILURE(useCloudFolder(cloud));
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    ASSERT_EQ(EntryV3::defaultRootURL(), cloud);
    activateFront();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";

    const std::string before = "Rain on the roof all night.";
    // Two pauses while the folder is away: the same failed save twice.
    const std::string away = " The river rose past the old mark.";
    const std::string awayAgain = " We moved the boats up the lane.";
    std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
    for (const Step& key : XTestKeyboard::typing(before, 0, kKeyGapMs)) steps.push_back(key);
    ASSERT_NO_FATAL_FAILURE(play(steps));
    ASSERT_TRUE(waitUntil([&] { return entryTextIn(cloud) == QString::fromStdString(before); }, 30000))
        << "the first words never reached the folder: " << entryTextIn(cloud).toStdString();

    ASSERT_NO_FATAL_FAILURE(countFailedSaves());
    ASSERT_NO_FATAL_FAILURE(takeAway());
    ASSERT_NO_FATAL_FAILURE(typeUntilTheSaveFails(away));
    ASSERT_NO_FATAL_FAILURE(typeUntilTheSaveFails(awayAgain));
    EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("ERROR: Save Failed!")));

    ASSERT_NO_FATAL_FAILURE(bringBack());
    const QString typed = QString::fromStdString(before + away + awayAgain);
    const bool landed = waitUntil([&] { return entryTextIn(cloud) == typed; }, 60000);
    const bool cleared = waitUntil([] { return !anyVisibleTextContains(QStringLiteral("ERROR: Save Failed!")); });
    std::printf("Failed saves while the cloud folder was away (%s): words typed while away %d, on disk after the "
                "return with no key pressed %d\n",
                GetParam().name, wordCount(QString::fromStdString(away + awayAgain)),
                landed ? wordCount(QString::fromStdString(away + awayAgain)) : 0);
    EXPECT_TRUE(landed) << "on disk: \"" << entryTextIn(cloud).toStdString() << "\"";
    EXPECT_TRUE(cleared) << "the page still says its save failed";
    EXPECT_EQ(entryText()->toPlainText(), typed);
}

const AwayRoad kAwayRoads[] = {
    {"RenamedAway", AwayRoad::How::renamedAway},
    {"MountTakenDown", AwayRoad::How::unmounted},
    {"MountOfItsFolderTakenDown", AwayRoad::How::mountOfItsFolderUnmounted},
};

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderAwaySaveChildPhase, ::testing::ValuesIn(kAwayRoads),
                         [](const ::testing::TestParamInfo<AwayRoad>& info) { return std::string(info.param.name); });

// Runs the child phase `test` of the road on a private display (in a private mount
// namespace when the road mounts); the lines of its output that begin with
// `figures`, printed here too.
void runAwayPhase(const QString& test, const AwayRoad& road, const char* figures) {
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    const QString filter = QStringLiteral("CloudFolder/CloudFolderAwaySaveChildPhase.") + test + QLatin1Char('/') +
                           QLatin1String(road.name);
    const QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("cloud folder away"), display.name());
    QByteArray output;
    if (road.how == AwayRoad::How::renamedAway) {
        output = runChildTest(environment, filter, 240000);
    } else {
        const testsupport::PrivateMountsRun run = testsupport::runInPrivateMounts(filter, 240000, environment);
        if (!run.unavailable.isEmpty()) GTEST_SKIP() << "No private mount namespace: " << run.unavailable.toStdString();
        output = run.output;
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << output.constData();
        EXPECT_EQ(run.exitCode, 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.constData();
    }
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(figures)) std::printf("%s\n", line.constData());
}

// Each runs the child phase of the same name on its road.
class CloudFolderAwaySaveFlowTest : public AppFlow, public ::testing::WithParamInterface<AwayRoad> {
protected:
    void runPhase(const char* test, const char* figures) {
        removeAllJournals();
        runAwayPhase(QLatin1String(test), GetParam(), figures);
        removeAllJournals();
    }
};

TEST_P(CloudFolderAwaySaveFlowTest, FailedSavesLandOnTheReturnWithNoKeyPressed) {
    ASSERT_NO_FATAL_FAILURE(runPhase("FailedSavesLandOnTheReturnWithNoKeyPressed", "Failed saves"));
}

// ---- An entry deleted while its folder is away never comes back.

// The child: two entries, the folder goes while words wait to be saved in the
// second; the person deletes it (row clicked, the Delete key, Delete) and is
// told why nothing was deleted; the folder comes back, the waiting words land,
// and deleted again it stays deleted across a restart.

TEST_P(CloudFolderAwaySaveChildPhase, ADeletionWhileAwayIsRefusedAndADeletedEntryStaysDeleted) {
    ASSERT_NO_FATAL_FAILURE(makeCloudFolder());
    removeAllJournals();
    ASSERT_NO_FATAL_FAILURE(useCloudFolder(cloud));
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    // Journals of their own are allowed once it is open: the start opens the journal then, not the picker.
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    activateFront();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";

    const std::string kept = "Apples from the market.";
    const std::string first = "Letters to write today.";
    const std::string away = " And one more to the bank.";
    for (const std::string& words : {kept, first}) {
        std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
        for (const Step& key : XTestKeyboard::typing(words, 400, kKeyGapMs)) steps.push_back(key);
        ASSERT_NO_FATAL_FAILURE(play(steps));
        ASSERT_TRUE(waitUntil([&] { return textFilesUnder(cloud).values().contains(QByteArray::fromStdString(words)); },
                              30000))
            << "\"" << words << "\" never reached the folder";
    }
    ASSERT_NO_FATAL_FAILURE(countFailedSaves());
    ASSERT_NO_FATAL_FAILURE(takeAway());
    ASSERT_NO_FATAL_FAILURE(typeUntilTheSaveFails(away));

    const QString waiting = QString::fromStdString(first);
    ASSERT_NO_FATAL_FAILURE(deleteByKeys(waiting));
    AlertController* refused = waitForAlert(QStringLiteral("Entry Not Deleted"));
    const bool toldDeleted = refused == nullptr;
    ASSERT_NE(refused, nullptr) << "the deletion was told as done: " << timelineRows().join('\n').toStdString();
    std::printf("Told: %s\n", refused->message().toUtf8().constData());
    EXPECT_TRUE(refused->message().contains(QStringLiteral("is not there"))) << refused->message().toStdString();
    EXPECT_TRUE(refused->message().contains(QStringLiteral("once the folder is back"))) << refused->message().toStdString();
    screenshots(QStringLiteral("cloud-folder-away-delete"));
    ASSERT_NO_FATAL_FAILURE(pressByX(refused, QStringLiteral("OK")));
    EXPECT_EQ(timelineRows().size(), 2) << "the row went though nothing was deleted";

    // Nor can it move to another journal meanwhile: the person is told why, and the row stays.
    ASSERT_NO_FATAL_FAILURE(transferByClicks(waiting));
    AlertController* notMoved = waitForAlert(QStringLiteral("Entry Not Moved"));
    ASSERT_NE(notMoved, nullptr) << "the move was not refused";
    EXPECT_TRUE(notMoved->message().contains(QStringLiteral("once the folder is back"))) << notMoved->message().toStdString();
    ASSERT_NO_FATAL_FAILURE(pressByX(notMoved, QStringLiteral("OK")));
    EXPECT_EQ(timelineRows().size(), 2) << "the row went though nothing was moved";

    // Back: the waiting words land; the entry is as the person left it.
    ASSERT_NO_FATAL_FAILURE(bringBack());
    const QByteArray typed = QByteArray::fromStdString(first + away);
    EXPECT_TRUE(waitUntil([&] { return textFilesUnder(cloud).values().contains(typed); }, 60000))
        << "the waiting words never landed";

    // Deleted with the folder there, it goes, and stays gone after a restart.
    activateFront();
    ASSERT_NO_FATAL_FAILURE(deleteByKeys(waiting));
    EXPECT_TRUE(waitUntil([&] { return timelineRows().size() == 1; })) << timelineRows().join('\n').toStdString();
    EXPECT_EQ(entryFoldersInCloud(), 1);
    SettingsV3::reset(SettingsV3::Key::shouldAllowMultiJournal);
    quit();
    // What a restart lists: the journal read afresh from the disk.
    EntryV3::resetProcessState();
    QStringList texts;
    for (const EntryV3::Ptr& entry : EntryV3::retrieveEntries(QStringLiteral("Default"), false, cloud)) {
        entry->queryData(false, false);
        texts.append(entry->plainText().value_or(QString()));
    }
    const int back = int(texts.count(QString::fromUtf8(typed)));
    std::printf("Deleted while the cloud folder was away (%s): told deleted %d, back after the return and a restart "
                "%d\n",
                GetParam().name, toldDeleted ? 1 : 0, back);
    EXPECT_EQ(texts, QStringList{QString::fromStdString(kept)});
    EXPECT_EQ(back, 0);
}

TEST_P(CloudFolderAwaySaveFlowTest, ADeletionWhileAwayIsRefusedAndADeletedEntryStaysDeleted) {
    ASSERT_NO_FATAL_FAILURE(runPhase("ADeletionWhileAwayIsRefusedAndADeletedEntryStaysDeleted", "Deleted while"));
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderAwaySaveFlowTest, ::testing::ValuesIn(kAwayRoads),
                         [](const ::testing::TestParamInfo<AwayRoad>& info) { return std::string(info.param.name); });

// ---- A cloud folder swapped for another diary's while the person types.

const QString kOtherDiaryIdentity = QStringLiteral("ANOTHER-DIARY-0001");
const QString kOtherDiaryWords = QStringLiteral("Someone else's diary, left as it is.");
const std::string kBeforeSwap = "Morning swim, the water still cold.";
const std::string kAroundSwap = " Then toast by the window while the rain came in sideways.";
const std::string kAfterSwap = " Later the sun came out over the bay.";

struct SwapRoad {
    const char* name;
    bool quitAtOnce;  // Ctrl+Q right after the last words, before the autosave; else a pause
};

void PrintTo(const SwapRoad& road, std::ostream* out) { *out << road.name; }

// The child: types, swaps the folder mid-sentence, types on; once told, checks
// what the window shows and answers as a person does, and the program stops.
class CloudFolderSwapChildPhase : public CloudDiaryChildPhase, public ::testing::WithParamInterface<SwapRoad> {};

TEST_P(CloudFolderSwapChildPhase, TypingOnAsTheFolderIsSwapped) {
    const QString top = qEnvironmentVariable(kTopVariable.toUtf8().constData());
    ASSERT_FALSE(top.isEmpty());
    const QString cloud = top + QStringLiteral("/cloud");
    ASSERT_TRUE(QDir().mkpath(cloud));
    ASSERT_NO_FATAL_FAILURE(openAndWrite(cloud, kBeforeSwap));

    // Looks for the notice from inside the wait the program holds while it shows.
    const QString typed = QString::fromStdString(kBeforeSwap + kAroundSwap + kAfterSwap);
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        AlertController* told = nullptr;
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == QStringLiteral("Cloud Folder Changed")) told = alert;
        if (!told) return;
        look.stop();
        std::printf("Told: %s\n", told->message().toUtf8().constData());
        QTextEdit* editor = entryText();
        std::printf("The page shows all that was typed: %s\n",
                    editor && editor->toPlainText() == typed ? "yes" : "no");
        if (!GetParam().quitAtOnce) screenshots(QStringLiteral("cloud-folder-another-diary"));
        std::fflush(stdout);
        for (QPushButton* button : told->buttons())
            if (button->accessibleName() == QStringLiteral("OK")) QTest::mouseClick(button, Qt::LeftButton);
    });
    look.start();

    std::atomic<bool> done{false};
    bool played = false;
    bool swapped = false;
    std::thread person([&] {
        played = keyboard->play(XTestKeyboard::typing(kAroundSwap, 0, kKeyGapMs));
        // Within the autosave's delay: the person types on through it.
        swapped = QDir().rename(cloud, cloud + QStringLiteral(".away")) &&
                  QDir().rename(top + QStringLiteral("/other"), cloud);
        std::vector<Step> last = XTestKeyboard::typing(kAfterSwap, 0, kKeyGapMs);
        if (GetParam().quitAtOnce) last.push_back(Step{Step::Kind::chord, 'q', 0, 0, last.back().atMs + kKeyGapMs});
        played = keyboard->play(last) && played;
        done = true;
    });
    waitUntil([&] { return done.load(); }, 120000);
    person.join();
    ASSERT_TRUE(played) << "a character has no key in the display's keymap";
    ASSERT_TRUE(swapped) << "the folders could not be swapped";
    // The program stops once the person has read the notice; still running, it never told.
    waitUntil([] { return false; }, 60000);
    FAIL() << "no notice that the cloud folder holds another diary";
}

const SwapRoad kSwapRoads[] = {
    {"PauseAfterTheLastWords", false},
    {"QuitRightAfterTheLastWords", true},
};

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderSwapChildPhase, ::testing::ValuesIn(kSwapRoads),
                         [](const ::testing::TestParamInfo<SwapRoad>& info) { return std::string(info.param.name); });

class CloudFolderSwapFlowTest : public AppFlow, public ::testing::WithParamInterface<SwapRoad> {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        UserDefaults::standard().reload();
        forgetCloudFolder();
        UserDefaults::standard().remove(QStringLiteral("crashString"));
        UserDefaults::standard().synchronize();
    }
};

TEST_P(CloudFolderSwapFlowTest, TheOtherDiaryGetsNoWordAndTheWordsAreKept) {
    removeAllJournals();
    QTemporaryDir top(QStringLiteral("/dev/shm/penmoor-cloudswap-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    // Another diary: its own identity, a journal of the same name with an entry.
    const QString other = top.path() + QStringLiteral("/other");
    testsupport::writeFile(other + QLatin1Char('/') + FolderCloudDrive::identityFileName(),
                           kOtherDiaryIdentity.toUtf8() + '\n');
    testsupport::writeFile(other + QStringLiteral("/Penmoor/Default/ENTRY_A0000000-0000-0000-0000-000000000001/Diary_TEXT.txt"),
                           kOtherDiaryWords.toUtf8());
    testsupport::writeFile(other + QStringLiteral("/Penmoor/Default/ENTRY_A0000000-0000-0000-0000-000000000001/Diary_INFO.json"),
                           R"({"dateSecFrom1970": 1700000000})");
    const QStringList otherBefore = treeOf(other);

    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("cloud folder swap"), display.name());
    environment.insert(kTopVariable, top.path());
    const std::unique_ptr<QProcess> child = startChildTest(
        environment, QStringLiteral("CloudFolder/CloudFolderSwapChildPhase.*/") + QLatin1String(GetParam().name));
    const bool ended = child->waitForFinished(240000);
    if (!ended) child->kill();
    child->waitForFinished(10000);
    const QByteArray output = child->readAll();
    ASSERT_TRUE(ended) << output.constData();
    EXPECT_FALSE(output.contains("Failure")) << output.constData();
    // A stop as a quit, not a crash.
    std::printf("The cloud-folder-changed stop (%s): exit status %d, %s\n", GetParam().name, child->exitCode(),
                child->exitStatus() == QProcess::NormalExit ? "normal exit" : "crashed");
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child->exitCode(), 0) << output.constData();

    // The other diary, now where the cloud folder was, is as it was.
    const QString cloud = top.path() + QStringLiteral("/cloud");
    const QString typed = QString::fromStdString(kBeforeSwap + kAroundSwap + kAfterSwap);
    int wordsIntoOther = 0;
    for (const QByteArray& text : textFilesUnder(cloud))
        if (QString::fromUtf8(text) != kOtherDiaryWords) wordsIntoOther += wordCount(QString::fromUtf8(text));
    EXPECT_EQ(treeOf(cloud).join(QLatin1Char('\n')).toStdString(), otherBefore.join(QLatin1Char('\n')).toStdString())
        << "the other diary was changed";
    // The words are kept in a journal of Penmoor's own folder, which the notice names.
    const QString keptIn = localJournalHolding(typed);
    const QString kept = keptIn.isEmpty() ? QString() : typed;
    const QString told = QString::fromUtf8(output.mid(output.indexOf("Told: ")).split('\n').value(0));
    std::printf("Cloud folder swapped for another diary while typing (%s): words typed %d, written into the other "
                "diary %d, kept %d in %s\n",
                GetParam().name, wordCount(typed), wordsIntoOther, kept == typed ? wordCount(kept) : 0,
                qPrintable(journalFolder(keptIn)));
    std::printf("%s\n", told.toUtf8().constData());
    EXPECT_EQ(wordsIntoOther, 0);
    EXPECT_EQ(kept, typed) << "the words were not kept in the local folder";
    EXPECT_TRUE(!keptIn.isEmpty() && told.contains(journalFolder(keptIn))) << told.toStdString();
    EXPECT_TRUE(output.contains("The page shows all that was typed: yes")) << output.constData();
    // The diary that was renamed away keeps what was saved before the swap.
    EXPECT_EQ(entryTextIn(cloud + QStringLiteral(".away")), QString::fromStdString(kBeforeSwap));

    // The next start asks about no crash and tells where the words are; the one after tells nothing.
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the next start" : "the start after");
        QProcessEnvironment next = childPhaseEnvironment(QStringLiteral("start after the stop"), display.name());
        if (told) next.insert(kKeptVariable, journalFolder(keptIn));
        const QByteArray said = runChildTest(next, QStringLiteral("CloudFolderNextStartChildPhase.*"), 120000);
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("Start after the stop")) std::printf("%s\n", line.constData());
    }
    removeAllJournals();
}

// A start after the stop for another diary: no crash prompt; where the words
// were kept is told when the variable names that folder, else nothing is.
class CloudFolderNextStartChildPhase : public XChildPhase {};

TEST_F(CloudFolderNextStartChildPhase, TellsWhereTheWordsWereKeptOnce) {
    const QString kept = qEnvironmentVariable(kKeptVariable.toUtf8().constData());
    start();
    activateFront();
    AlertController* told = waitForAlert(QStringLiteral("Words Kept Locally"), kept.isEmpty() ? 5000 : 30000);
    std::printf("Start after the stop: crash prompt %s, told %s\n",
                visibleNamed(QStringLiteral("Launch app normally")) ? "shown" : "none",
                told ? told->message().toUtf8().constData() : "nothing");
    EXPECT_EQ(visibleNamed(QStringLiteral("Launch app normally")), nullptr) << "the stop was told as a crash";
    if (kept.isEmpty()) {
        EXPECT_EQ(told, nullptr) << told->message().toStdString();
        return;
    }
    ASSERT_NE(told, nullptr) << "the start did not tell where the words were kept";
    // The words have a journal of their own, named after the one they were written in.
    const QString journal = QFileInfo(kept).fileName();
    EXPECT_TRUE(journal.startsWith(QStringLiteral("Default (kept "))) << journal.toStdString();
    EXPECT_TRUE(told->message().contains(QLatin1Char('"') + journal + QStringLiteral("\" in ") + kept))
        << told->message().toStdString();
    screenshots(QStringLiteral("cloud-folder-words-kept-locally"));
    for (QPushButton* button : told->buttons())
        if (button->accessibleName() == QStringLiteral("OK")) clickAt(button);
    EXPECT_TRUE(waitUntil([] { return visibleAlert(QStringLiteral("Words Kept Locally")) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderSwapFlowTest, ::testing::ValuesIn(kSwapRoads),
                         [](const ::testing::TestParamInfo<SwapRoad>& info) { return std::string(info.param.name); });

// ---- Words waiting for their folder outlive the program: quit, close,
// SIGTERM and SIGKILL after their page was left, then the folder's return and
// the next start.

const QString kWaitingTopVariable = QStringLiteral("PENMOOR_WAITING_TOP");
const QString kWaitingRoadVariable = QStringLiteral("PENMOOR_WAITING_ROAD");
const std::string kOtherEntryWords = "Rain on the roof all night.";
const std::string kWaitingBefore = "Letters to answer before Friday.";
// Typed while the folder is away.
const std::string kWaitingAway = " The river rose past the mark.";

struct EndRoad {
    const char* name;
    enum class How { quitKeys, closeTheWindow, sigterm, sigkill } how;
};

void PrintTo(const EndRoad& road, std::ostream* out) { *out << road.name; }

const EndRoad kEndRoads[] = {
    {"CtrlQ", EndRoad::How::quitKeys},
    {"WindowClose", EndRoad::How::closeTheWindow},
    {"Sigterm", EndRoad::How::sigterm},
    {"Sigkill", EndRoad::How::sigkill},
};

const EndRoad* endRoadNamed(const QString& name) {
    for (const EndRoad& road : kEndRoads)
        if (name == QLatin1String(road.name)) return &road;
    return nullptr;
}

// The entry folders of the cloud folder's journal "Default", each with its text.
QHash<QString, QString> entryTextsIn(const QString& root) {
    QHash<QString, QString> texts;
    const QString journal = root + QStringLiteral("/Penmoor/Default/");
    const QHash<QString, QByteArray> files = textFilesUnder(journal);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        texts.insert(it.key().section(QLatin1Char('/'), 0, 0), QString::fromUtf8(it.value()));
    return texts;
}

bool holdsText(const QString& root, const QString& text) {
    const QHash<QString, QString> texts = entryTextsIn(root);
    return std::find(texts.cbegin(), texts.cend(), text) != texts.cend();
}

QStringList heldFiles() {
    return QDir(EntryV3::localRootURL() + QStringLiteral("/Held Words")).entryList(QDir::Files | QDir::Hidden);
}

// Marks, for the flow, that the child reached a step.
QString stepMarker(const QString& top, const char* step) { return top + QStringLiteral("/step-") + QLatin1String(step); }

class WaitingWordsChildPhase : public XChildPhase {
protected:
    QString top() const { return qEnvironmentVariable(kWaitingTopVariable.toUtf8().constData()); }
    QString cloud() const { return top() + QStringLiteral("/cloud"); }

    // Two entries in the cloud folder, the second open; the folder renamed
    // away; words typed into the open entry until their save fails.
    void writeUntilTheSaveFails() {
        ASSERT_FALSE(top().isEmpty());
        ASSERT_TRUE(QDir().mkpath(cloud()));
        removeAllJournals();
        ASSERT_NO_FATAL_FAILURE(useCloudFolder(cloud()));
        start();
        ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
        activateFront();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
        for (const std::string& words : {kOtherEntryWords, kWaitingBefore}) {
            std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
            for (const Step& key : XTestKeyboard::typing(words, 300, kKeyGapMs)) steps.push_back(key);
            ASSERT_NO_FATAL_FAILURE(play(steps));
            ASSERT_TRUE(waitUntil([&] { return holdsText(cloud(), QString::fromStdString(words)); }, 30000))
                << "the words never reached the folder: " << words;
        }
        auto* page = visibleWidgets<EntryContentViewControllerV3>().value(0);
        ASSERT_NE(page, nullptr);
        std::atomic<int> failed{0};
        // Gone with this function: the page's later saves must not reach the counter.
        QObject counting;
        QObject::connect(page, &EntryContentViewControllerV3::autosaveFinished, &counting,
                         [&failed](bool success) { failed += success ? 0 : 1; });
        ASSERT_TRUE(QDir().rename(cloud(), cloud() + QStringLiteral(".away")));
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(kWaitingAway, 0, kKeyGapMs)));
        ASSERT_TRUE(waitUntil([&] { return failed.load() >= 1; }, 30000)) << "the save while away never failed";
        EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("ERROR: Save Failed!")));
    }

    // Answers "Words Kept" with Close from inside the program's own loop; the
    // text it told, through `told`.
    void closeWhenTold(QTimer& look, QString& told) {
        look.setInterval(50);
        QObject::connect(&look, &QTimer::timeout, [&] {
            AlertController* alert = visibleAlert(QStringLiteral("Words Kept"));
            if (!alert) return;
            look.stop();
            told = alert->message();
            for (QPushButton* button : alert->buttons())
                if (button->accessibleName() == QStringLiteral("Close")) QTest::mouseClick(button, Qt::LeftButton);
        });
        look.start();
    }
};

TEST_F(WaitingWordsChildPhase, LeaveThePageThenEnd) {
    const EndRoad* road = endRoadNamed(qEnvironmentVariable(kWaitingRoadVariable.toUtf8().constData()));
    ASSERT_NE(road, nullptr);
    ASSERT_NO_FATAL_FAILURE(writeUntilTheSaveFails());
    // The page is left for the other entry.
    ASSERT_TRUE(clickRowShowing(QString::fromStdString(kOtherEntryWords).left(12))) << "no row of the other entry";
    ASSERT_TRUE(waitUntil([] {
        QTextEdit* shown = visibleNamed<QTextEdit>(QStringLiteral("Entry Text"));
        return !shown || !shown->toPlainText().contains(QStringLiteral("river"));
    })) << "the page of the waiting words stays";
    pumpEvents(6);

    QTimer look;
    QString told;
    closeWhenTold(look, told);
    std::thread sender;
    switch (road->how) {
    case EndRoad::How::quitKeys:
        sender = std::thread([this] { keyboard->play({Step{Step::Kind::chord, 'q', 0, 0, 100}}); });
        break;
    case EndRoad::How::closeTheWindow: keyboard->askToClose(window->winId()); break;
    case EndRoad::How::sigterm:
    case EndRoad::How::sigkill: testsupport::writeFile(stepMarker(top(), "ready"), "ready"); break;
    }
    const int code = runUntilTheProgramEnds(road->how == EndRoad::How::sigkill ? 120000 : 60000);
    if (sender.joinable()) sender.join();
    EXPECT_EQ(code, 0) << "the program did not end";
    std::printf("Told: %s\n", told.toUtf8().constData());
    EXPECT_TRUE(told.contains(QStringLiteral("kept on this computer"))) << "the person was not told";
    program.reset();
    window = nullptr;
}

// The next start, the folder back: the words land with no key pressed.
TEST_F(WaitingWordsChildPhase, StartWithTheFolderBack) {
    start();
    // A killed program is asked about at the next start.
    if (qEnvironmentVariable(kWaitingRoadVariable.toUtf8().constData()) == QLatin1String("Sigkill"))
        click(QStringLiteral("Launch app normally"));
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    const QString typed = QString::fromStdString(kWaitingBefore + kWaitingAway);
    EXPECT_TRUE(waitUntil([&] { return holdsText(cloud(), typed); }, 60000))
        << "on disk: " << QStringList(entryTextsIn(cloud()).values()).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(waitUntil([] { return heldFiles().isEmpty(); }, 10000)) << "the held words stay after they landed";
}

// Settings an ended child leaves for the next flow: its cloud folder, and a
// stop that was no quit.
void forgetChildRun() {
    UserDefaults::standard().reload();
    forgetCloudFolder();
    for (const QString& key : {QStringLiteral("crashString"), QStringLiteral("applicationIsActive")})
        UserDefaults::standard().remove(key);
    UserDefaults::standard().synchronize();
}

class WaitingWordsFlowTest : public AppFlow, public ::testing::WithParamInterface<EndRoad> {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        forgetChildRun();
    }
};

TEST_P(WaitingWordsFlowTest, WordsLandAfterTheFolderIsBackAndTheProgramStartsAgain) {
    removeAllJournals();
    QDir(EntryV3::localRootURL() + QStringLiteral("/Held Words")).removeRecursively();
    QTemporaryDir top(QStringLiteral("/dev/shm/penmoor-waiting-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("waiting words"), display.name());
    environment.insert(kWaitingTopVariable, top.path());
    environment.insert(kWaitingRoadVariable, QLatin1String(GetParam().name));

    const std::unique_ptr<QProcess> child = startChildTest(environment, QStringLiteral("WaitingWordsChildPhase.LeaveThePageThenEnd"));
    QByteArray output;
    if (GetParam().how == EndRoad::How::sigterm || GetParam().how == EndRoad::How::sigkill) {
        const bool ready = waitUntil(
            [&] {
                output += child->readAll();
                return QFile::exists(stepMarker(top.path(), "ready")) || child->state() != QProcess::Running;
            },
            180000);
        ASSERT_TRUE(ready && child->state() == QProcess::Running) << output.constData();
        ::kill(pid_t(child->processId()), GetParam().how == EndRoad::How::sigterm ? SIGTERM : SIGKILL);
    }
    const bool ended = child->waitForFinished(180000);
    if (!ended) child->kill();
    child->waitForFinished(10000);
    output += child->readAll();
    ASSERT_TRUE(ended) << output.constData();
    if (GetParam().how == EndRoad::How::sigkill) {
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    } else {
        EXPECT_TRUE(childPassed(*child, output)) << output.constData();
    }

    // The folder comes back; the program starts again.
    const QString cloud = top.path() + QStringLiteral("/cloud");
    ASSERT_TRUE(QDir().rename(cloud + QStringLiteral(".away"), cloud));
    const QString typed = QString::fromStdString(kWaitingBefore + kWaitingAway);
    ASSERT_FALSE(holdsText(cloud, typed)) << "the words were on disk before the return";
    QProcessEnvironment again = childPhaseEnvironment(QStringLiteral("waiting words"), display.name());
    again.insert(kWaitingTopVariable, top.path());
    again.insert(kWaitingRoadVariable, QLatin1String(GetParam().name));
    const QByteArray restarted =
        runChildTest(again, QStringLiteral("WaitingWordsChildPhase.StartWithTheFolderBack"), 180000);
    const bool landed = holdsText(cloud, typed);
    std::printf("Words waiting for their folder, page left, then %s: typed while away %d, on disk after the return "
                "and a restart %d\n",
                GetParam().name, wordCount(QString::fromStdString(kWaitingAway)),
                landed ? wordCount(QString::fromStdString(kWaitingAway)) : 0);
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("Told: ")) std::printf("%s\n", line.constData());
    EXPECT_TRUE(landed) << restarted.constData();
    EXPECT_TRUE(heldFiles().isEmpty()) << heldFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(holdsText(cloud, QString::fromStdString(kOtherEntryWords)));
    removeAllJournals();
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, WaitingWordsFlowTest, ::testing::ValuesIn(kEndRoads),
                         [](const ::testing::TestParamInfo<EndRoad>& info) { return std::string(info.param.name); });

// ---- The folder back in a state the words cannot land in yet, or another
// diary in its place: acted on with no key pressed.

struct ReturnRoad {
    const char* name;
    enum class How { backReadOnly, readOnlyInPlace, anotherDiaryBack, backWhileAskedToClose } how;
};

void PrintTo(const ReturnRoad& road, std::ostream* out) { *out << road.name; }

// The cloud folder is a bind mount of a tmpfs folder in a private mount
// namespace: taken down, brought back read-only, made read-only in place, or
// another diary's folder mounted in its place.
class WaitingReturnChildPhase : public CloudDiaryChildPhase, public ::testing::WithParamInterface<ReturnRoad> {
protected:
    void TearDown() override {
        XChildPhase::TearDown();
        if (!inChildPhase()) return;
        forgetCloudFolder();
        ::umount2(QFile::encodeName(cloud).constData(), MNT_DETACH);
        if (!disk.isEmpty()) ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }

    void makeCloudFolder() {
        ASSERT_TRUE(top.isValid());
        cloud = top.path() + QStringLiteral("/cloud");
        disk = top.path() + QStringLiteral("/disk");
        ASSERT_TRUE(QDir().mkpath(cloud));
        ASSERT_TRUE(QDir().mkpath(disk));
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64m"), 0) << std::strerror(errno);
        ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/store")));
        // Another diary: its own identity, a journal of the same name with an entry.
        testsupport::writeFile(disk + QStringLiteral("/other/") + FolderCloudDrive::identityFileName(),
                               kOtherDiaryIdentity.toUtf8() + '\n');
        testsupport::writeFile(disk + QStringLiteral("/other/Penmoor/Default/ENTRY_A0000000-0000-0000-0000-000000000001/Diary_TEXT.txt"),
                               kOtherDiaryWords.toUtf8());
        ASSERT_NO_FATAL_FAILURE(mountAtCloud(QStringLiteral("store")));
    }
    void mountAtCloud(const QString& folder) {
        ASSERT_EQ(::mount(QFile::encodeName(disk + QLatin1Char('/') + folder).constData(),
                          QFile::encodeName(cloud).constData(), nullptr, MS_BIND, nullptr),
                  0)
            << std::strerror(errno);
    }
    void takeAway() { ASSERT_EQ(::umount2(QFile::encodeName(cloud).constData(), MNT_DETACH), 0) << std::strerror(errno); }
    void makeReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(cloud).constData(), nullptr, flags, nullptr), 0) << std::strerror(errno);
    }

    QTemporaryDir top{QStringLiteral("/dev/shm/penmoor-waitreturn-XXXXXX")};
    QString cloud;
    QString disk;
};

TEST_P(WaitingReturnChildPhase, TheRetryActsWithNoKeyPressed) {
    const ReturnRoad::How how = GetParam().how;
    ASSERT_NO_FATAL_FAILURE(makeCloudFolder());
    ASSERT_NO_FATAL_FAILURE(openAndWrite(cloud, kWaitingBefore, 300));
    const QStringList otherBefore = treeOf(disk + QStringLiteral("/other"));

    auto* page = visibleWidgets<EntryContentViewControllerV3>().value(0);
    ASSERT_NE(page, nullptr);
    std::atomic<int> failed{0};
    QObject::connect(page, &EntryContentViewControllerV3::autosaveFinished, page,
                     [&failed](bool success) { failed += success ? 0 : 1; });
    if (how == ReturnRoad::How::readOnlyInPlace)
        ASSERT_NO_FATAL_FAILURE(makeReadOnly(true));
    else
        ASSERT_NO_FATAL_FAILURE(takeAway());
    ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(kWaitingAway, 0, kKeyGapMs)));
    ASSERT_TRUE(waitUntil([&] { return failed.load() >= 1; }, 30000)) << "the save never failed";
    const QString typed = QString::fromStdString(kWaitingBefore + kWaitingAway);

    switch (how) {
    case ReturnRoad::How::backReadOnly:
    case ReturnRoad::How::readOnlyInPlace: {
        if (how == ReturnRoad::How::backReadOnly) {
            ASSERT_NO_FATAL_FAILURE(mountAtCloud(QStringLiteral("store")));
            ASSERT_NO_FATAL_FAILURE(makeReadOnly(true));
        }
        // Several looks of the retry at a folder that still cannot take the words.
        QTest::qWait(3 * LocationReturnWatch::kPollIntervalMs);
        EXPECT_NE(entryTextIn(cloud), typed);
        EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("ERROR: Save Failed! Its folder is read-only.")))
            << visibleTexts().join(QLatin1Char('|')).toStdString();
        ASSERT_NO_FATAL_FAILURE(makeReadOnly(false));
        const bool landed = waitUntil([&] { return entryTextIn(cloud) == typed; }, 30000);
        std::printf("Folder back read-only (%s): words typed %d, on disk once writable with no key pressed %d\n",
                    GetParam().name, wordCount(QString::fromStdString(kWaitingAway)),
                    landed ? wordCount(QString::fromStdString(kWaitingAway)) : 0);
        EXPECT_TRUE(landed) << "on disk: \"" << entryTextIn(cloud).toStdString() << "\"";
        EXPECT_TRUE(waitUntil([] { return !anyVisibleTextContains(QStringLiteral("ERROR: Save Failed!")); }))
            << "the page still says its save failed";
        break;
    }
    case ReturnRoad::How::backWhileAskedToClose: {
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::chord, 'q', 0, 0, 0}}));
        AlertController* asked = waitForAlert(QStringLiteral("Words Kept"));
        ASSERT_NE(asked, nullptr) << "the quit told nothing: " << visibleTexts().join(QLatin1Char('|')).toStdString();
        screenshots(QStringLiteral("words-kept-on-quit"));
        QPointer<AlertController> shown(asked);
        ASSERT_NO_FATAL_FAILURE(mountAtCloud(QStringLiteral("store")));
        EXPECT_TRUE(waitUntil([&] { return entryTextIn(cloud) == typed; }, 30000)) << "the words never landed";
        EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }, 10000))
            << "the question still says: " << (shown ? shown->message().toStdString() : std::string());
        // Nothing stands in its way any more: the quit the person asked for goes on.
        const QPointer<QWidget> asking(window);
        EXPECT_TRUE(waitUntil([&] { return !asking || !asking->isVisible(); }, 10000))
            << "the window stays open after the question went";
        // Closed already: nothing is left for the end of the flow to close.
        if (!asking || !asking->isVisible()) {
            program.reset();
            window = nullptr;
        }
        break;
    }
    case ReturnRoad::How::anotherDiaryBack: {
        // Looks for the notice from inside the wait the program holds while it shows.
        QElapsedTimer clock;
        QTimer look;
        look.setInterval(50);
        QObject::connect(&look, &QTimer::timeout, [&] {
            AlertController* told = visibleAlert(QStringLiteral("Cloud Folder Changed"));
            if (!told) return;
            look.stop();
            std::printf("Another diary back in the folder's place: %.1f s to the alert with no key pressed\n",
                        clock.elapsed() / 1000.0);
            std::printf("Told: %s\n", told->message().toUtf8().constData());
            std::printf("The other diary unchanged: %s\n",
                        treeOf(disk + QStringLiteral("/other")) == otherBefore ? "yes" : "no");
            std::fflush(stdout);
            for (QPushButton* button : told->buttons())
                if (button->accessibleName() == QStringLiteral("OK")) QTest::mouseClick(button, Qt::LeftButton);
        });
        look.start();
        clock.start();
        ASSERT_NO_FATAL_FAILURE(mountAtCloud(QStringLiteral("other")));
        // The program stops once the person has read the notice; still running, it never told.
        waitUntil([] { return false; }, 30000);
        FAIL() << "no notice that the cloud folder holds another diary";
    }
    }
}

const ReturnRoad kReturnRoads[] = {
    {"BackReadOnly", ReturnRoad::How::backReadOnly},
    {"ReadOnlyInPlace", ReturnRoad::How::readOnlyInPlace},
    {"AnotherDiaryBack", ReturnRoad::How::anotherDiaryBack},
    {"BackWhileAskedToClose", ReturnRoad::How::backWhileAskedToClose},
};

INSTANTIATE_TEST_SUITE_P(CloudFolder, WaitingReturnChildPhase, ::testing::ValuesIn(kReturnRoads),
                         [](const ::testing::TestParamInfo<ReturnRoad>& info) { return std::string(info.param.name); });

class WaitingReturnFlowTest : public AppFlow, public ::testing::WithParamInterface<ReturnRoad> {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        forgetChildRun();
    }
};

TEST_P(WaitingReturnFlowTest, TheRetryActsWithNoKeyPressed) {
    removeAllJournals();
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    const QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("waiting return"), display.name());
    const testsupport::PrivateMountsRun run = testsupport::runInPrivateMounts(
        QStringLiteral("CloudFolder/WaitingReturnChildPhase.*/") + QLatin1String(GetParam().name), 240000, environment);
    if (!run.unavailable.isEmpty()) GTEST_SKIP() << "No private mount namespace: " << run.unavailable.toStdString();
    for (const QByteArray& line : run.output.split('\n'))
        if (line.startsWith("Folder back") || line.startsWith("Another diary") || line.startsWith("Told"))
            std::printf("%s\n", line.constData());
    if (GetParam().how != ReturnRoad::How::anotherDiaryBack) {
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.constData();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.constData();
        removeAllJournals();
        return;
    }
    // The program stopped after the notice; the words are kept in a journal
    // of Penmoor's own folder, which the notice names, and none went into the other diary.
    EXPECT_FALSE(run.output.contains("Failure")) << run.output.constData();
    EXPECT_TRUE(run.output.contains("The other diary unchanged: yes")) << run.output.constData();
    const QString typed = QString::fromStdString(kWaitingBefore + kWaitingAway);
    const QString keptIn = localJournalHolding(typed);
    EXPECT_FALSE(keptIn.isEmpty()) << "the words were not kept in the local folder";
    EXPECT_TRUE(run.output.contains(journalFolder(keptIn).toUtf8())) << run.output.constData();
    EXPECT_TRUE(QDir(EntryV3::localRootURL() + QStringLiteral("/Held Words")).entryList(QDir::Files).isEmpty());
    removeAllJournals();
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, WaitingReturnFlowTest, ::testing::ValuesIn(kReturnRoads),
                         [](const ::testing::TestParamInfo<ReturnRoad>& info) { return std::string(info.param.name); });

}  // namespace cloudsaveflow
