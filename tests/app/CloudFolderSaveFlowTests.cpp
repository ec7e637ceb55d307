// Saving into the cloud folder while it changes under an open page, typed
// through the X server of a private Xvfb as a person types:
// - the folder goes (renamed away, its mount taken down, the mount it is a
//   folder of taken down) and comes back: the words whose saves failed meanwhile
//   land on its return with no key pressed, and the page's warning goes;
// - the folder is swapped for another diary's while the person types on: the
//   other diary gets none of the words, which are kept in Penmoor's own folder,
//   and the person is told so at once; then the program stops.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"
#include "support/PrivateMounts.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "platform/FolderCloudDrive.h"
#include "platform/ui/AlertController.h"
#include "core/SettingsV3.h"

#include <QMenu>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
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

// The text of the one entry of the cloud folder's journal "Default"; empty when there is none.
QString entryTextIn(const QString& root) {
    const QHash<QString, QByteArray> texts = textFilesUnder(root + QStringLiteral("/Penmoor/Default"));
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
class CloudFolderSwapChildPhase : public XChildPhase, public ::testing::WithParamInterface<SwapRoad> {};

TEST_P(CloudFolderSwapChildPhase, TypingOnAsTheFolderIsSwapped) {
    const QString top = qEnvironmentVariable(kTopVariable.toUtf8().constData());
    ASSERT_FALSE(top.isEmpty());
    const QString cloud = top + QStringLiteral("/cloud");
    ASSERT_TRUE(QDir().mkpath(cloud));
    removeAllJournals();
    ASSERT_NO_FATAL_FAILURE(useCloudFolder(cloud));
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    activateFront();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";

    std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
    for (const Step& key : XTestKeyboard::typing(kBeforeSwap, 0, kKeyGapMs)) steps.push_back(key);
    ASSERT_NO_FATAL_FAILURE(play(steps));
    ASSERT_TRUE(waitUntil([&] { return entryTextIn(cloud) == QString::fromStdString(kBeforeSwap); }, 30000))
        << "the first words never reached the folder";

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
    // The words are kept in Penmoor's own folder, which the notice names.
    const QString kept = entryTextIn(EntryV3::localRootURL());
    const QString told = QString::fromUtf8(output.mid(output.indexOf("Told: ")).split('\n').value(0));
    std::printf("Cloud folder swapped for another diary while typing (%s): words typed %d, written into the other "
                "diary %d, kept %d in %s\n",
                GetParam().name, wordCount(typed), wordsIntoOther, kept == typed ? wordCount(kept) : 0,
                qPrintable(journalFolder(QStringLiteral("Default"))));
    std::printf("%s\n", told.toUtf8().constData());
    EXPECT_EQ(wordsIntoOther, 0);
    EXPECT_EQ(kept, typed) << "the words were not kept in the local folder";
    EXPECT_TRUE(told.contains(journalFolder(QStringLiteral("Default")))) << told.toStdString();
    EXPECT_TRUE(output.contains("The page shows all that was typed: yes")) << output.constData();
    // The diary that was renamed away keeps what was saved before the swap.
    EXPECT_EQ(entryTextIn(cloud + QStringLiteral(".away")), QString::fromStdString(kBeforeSwap));

    // The next start asks about no crash and tells where the words are; the one after tells nothing.
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the next start" : "the start after");
        QProcessEnvironment next = childPhaseEnvironment(QStringLiteral("start after the stop"), display.name());
        if (told) next.insert(kKeptVariable, journalFolder(QStringLiteral("Default")));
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
    EXPECT_TRUE(told->message().contains(QStringLiteral("\"Default\" in ") + kept)) << told->message().toStdString();
    screenshots(QStringLiteral("cloud-folder-words-kept-locally"));
    for (QPushButton* button : told->buttons())
        if (button->accessibleName() == QStringLiteral("OK")) clickAt(button);
    EXPECT_TRUE(waitUntil([] { return visibleAlert(QStringLiteral("Words Kept Locally")) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderSwapFlowTest, ::testing::ValuesIn(kSwapRoads),
                         [](const ::testing::TestParamInfo<SwapRoad>& info) { return std::string(info.param.name); });

}  // namespace cloudsaveflow
