// A cloud folder that goes away while a journal moves into it: renamed away,
// or its mount taken down (in a private mount namespace, as root). The move
// stops with its own message and the program goes on; nothing is written
// where the folder was; once it is back every entry is there once.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"
#include "support/PrivateMounts.h"

#include "entrystore/LocationReturnWatch.h"
#include "platform/FolderCloudDrive.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/TransferProgressWindow.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace appflow;

const QString kJournal = QStringLiteral("Trips");
constexpr int kEntries = 6;

struct Vanish {
    const char* name;
    bool unmount;         // else renamed away
    const char* step;     // the step of the move after which the folder goes
    int occurrence;
};

// Cases are named by their own name, in test names and messages alike.
void PrintTo(const Vanish& vanish, std::ostream* out) { *out << vanish.name; }

// The texts of the journal's entries in a root, each as often as it is there.
QStringList textsIn(const QString& root) {
    QStringList texts;
    const QString journal = root + QStringLiteral("/Penmoor/") + kJournal;
    for (const QString& id : QDir(journal).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        texts << QString::fromUtf8(testsupport::readFile(journal + QLatin1Char('/') + id + QStringLiteral("/Diary_TEXT.txt")));
    texts.sort();
    return texts;
}

// The cloud folder: a folder of its own, renamed away and back, or a mount
// point with a file system of its own over it, unmounted and mounted again
// (in a private mount namespace).
class CloudFolderPlace {
public:
    explicit CloudFolderPlace(const QString& pattern) : top(pattern) {}
    // The folder's file system goes too, so its folder can be removed.
    ~CloudFolderPlace() {
        if (mounted) ::umount2(QFile::encodeName(cloud).constData(), MNT_DETACH);
        if (unmount) ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
    void make(bool byMount) {
        unmount = byMount;
        ASSERT_TRUE(top.isValid());
        cloud = top.path() + QStringLiteral("/cloud");
        ASSERT_TRUE(QDir().mkpath(cloud));
        if (!unmount) return;
        ASSERT_TRUE(testsupport::inPrivateMounts()) << "mounts only in a private mount namespace";
        disk = top.path() + QStringLiteral("/disk");
        ASSERT_TRUE(QDir().mkpath(disk));
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64m"), 0) << std::strerror(errno);
        ASSERT_TRUE(QDir().mkpath(store()));
        bringBack();
    }
    void takeAway() {
        if (unmount) {
            EXPECT_EQ(::umount2(QFile::encodeName(cloud).constData(), MNT_DETACH), 0) << std::strerror(errno);
            mounted = false;
        } else {
            EXPECT_TRUE(QDir().rename(cloud, cloud + QStringLiteral(".away")));
        }
    }
    void bringBack() {
        if (unmount) {
            ASSERT_EQ(::mount(QFile::encodeName(store()).constData(), QFile::encodeName(cloud).constData(), nullptr,
                              MS_BIND, nullptr),
                      0)
                << std::strerror(errno);
            mounted = true;
        } else {
            ASSERT_TRUE(QDir().rename(cloud + QStringLiteral(".away"), cloud));
        }
    }
    // Where the folder's own file system keeps its files, mounted or not.
    QString store() const { return disk + QStringLiteral("/store"); }

    QTemporaryDir top;
    QString cloud;
    QString disk;
    bool unmount = false;
    bool mounted = false;
};

TableViewCell* pickerRow(const QString& label) {
    for (TableViewCell* cell : visibleWidgets<TableViewCell>())
        if (accessibleName(cell).startsWith(label)) return cell;
    return nullptr;
}

AlertController* shownAlert(const QString& title) {
    for (AlertController* alert : visibleWidgets<AlertController>())
        if (alert->title() == title) return alert;
    return nullptr;
}

// The settings a cloud-folder flow changes, back as they were.
void forgetCloudFolderSettings() {
    for (const QString& key : {QStringLiteral("allowMultiJournal"), FolderCloudDrive::folderKey(),
                               FolderCloudDrive::identityRecordKey(), QStringLiteral("pendingJournalTransfers")})
        UserDefaults::standard().remove(key);
}

// A diary living in the cloud folder, with a local journal of `count`
// entries for the picker to offer for a move; their texts, sorted.
void localJournalOfACloudDiary(const QString& cloud, int count, QStringList* texts) {
    for (int i = 1; i <= count; ++i) {
        const EntryV3::Ptr entry = EntryV3::newEntry(kJournal, EntryV3::localRootURL());
        *texts << QStringLiteral("Harbour walk %1").arg(i);
        entry->setPlainText(texts->last());
        ASSERT_TRUE(entry->save(false, false));
    }
    texts->sort();
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
    UserDefaults::standard().set(FolderCloudDrive::folderKey(), cloud);
    UserDefaults::standard().set(QStringLiteral("useICloudIfPossible"), true);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EntryV3::resetProcessState();
}

class CloudFolderVanishFlowTest : public AppFlow, public ::testing::WithParamInterface<Vanish> {
protected:
    void TearDown() override {
        EntryV3::setJournalTransferObserver(nullptr);
        AppFlow::TearDown();
        forgetCloudFolderSettings();
    }
    void makeCloudFolder(bool unmount) { place.make(unmount); }
    void takeAway() { place.takeAway(); }
    void bringBack() { place.bringBack(); }

    CloudFolderPlace place{QStringLiteral("/dev/shm/penmoor-cloudfolder-XXXXXX")};
    const QString& cloud = place.cloud;
    const QTemporaryDir& top = place.top;
};

// Counted over every case of the table, for the closing figures.
std::atomic<int> g_interrupted{0};
std::atomic<int> g_lost{0};

TEST_P(CloudFolderVanishFlowTest, TheMoveStopsWithItsMessageAndFinishesOnTheReturn) {
    const Vanish& c = GetParam();
    if (c.unmount && !testsupport::inPrivateMounts()) {
        const testsupport::PrivateMountsRun run = testsupport::runInPrivateMounts(
            QStringLiteral("*CloudFolderVanishFlowTest.*/") + QLatin1String(c.name), 240000);
        if (!run.unavailable.isEmpty()) GTEST_SKIP() << "No private mount namespace: " << run.unavailable.toStdString();
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << "the program stopped:\n" << run.output.constData();
        EXPECT_EQ(run.exitCode, 0) << run.output.constData();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.constData();
        return;
    }
    makeCloudFolder(c.unmount);
    QStringList texts;
    ASSERT_NO_FATAL_FAILURE(localJournalOfACloudDiary(cloud, kEntries, &texts));

    // The folder goes right after the chosen step of the move.
    std::atomic<int> seen{0};
    std::atomic<bool> gone{false};
    EntryV3::setJournalTransferObserver([&](EntryV3::JournalTransferStep step) {
        static const QHash<QString, EntryV3::JournalTransferStep> steps = {
            {QStringLiteral("movedToTemporary"), EntryV3::JournalTransferStep::movedToTemporary},
            {QStringLiteral("entryReleased"), EntryV3::JournalTransferStep::entryReleased}};
        if (gone || step != steps.value(QLatin1String(c.step)) || ++seen != c.occurrence) return;
        takeAway();
        gone = true;
    });

    start();
    ASSERT_EQ(EntryV3::defaultRootURL(), cloud);
    TableViewCell* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = pickerRow(kJournal)) != nullptr; })) << "the picker lists no local journal";
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    pumpEvents();
    answerAlert(QStringLiteral("Inactive Journal"), QStringLiteral("Migrate Journal to Cloud Storage"));

    AlertController* error = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (error = shownAlert(QStringLiteral("Migration Error"))) != nullptr; }, 30000))
        << "the move's message never showed";
    ++g_interrupted;
    EXPECT_TRUE(gone);
    EXPECT_TRUE(error->message().contains(QStringLiteral("No entry is lost"))) << error->message().toStdString();
    // A sentence for the person: the journal by name, no kind of error, no folder's path.
    EXPECT_TRUE(error->message().contains(QStringLiteral("'") + kJournal + QStringLiteral("'")))
        << error->message().toStdString();
    EXPECT_FALSE(error->message().contains(QStringLiteral("GroupActionError"))) << error->message().toStdString();
    for (const QString& path : {top.path(), EntryV3::localRootURL()})
        EXPECT_FALSE(error->message().contains(path)) << error->message().toStdString();
    screenshots(QStringLiteral("cloud-folder-away-") + QLatin1String(c.name));
    error->triggerAction(0);
    // The checks that stopped the program came within seconds of the error.
    QTest::qWait(2 * LocationReturnWatch::kPollIntervalMs);
    // Nothing stands where the folder was: no identity, no diary folder.
    if (c.unmount)
        EXPECT_TRUE(QDir(cloud).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << QDir(cloud).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    else
        EXPECT_FALSE(QFileInfo::exists(cloud)) << "the folder renamed away was made again";
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")));

    bringBack();
    ASSERT_TRUE(waitUntil([] { return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")); },
                          60000))
        << "the move was not finished on the folder's return";
    EXPECT_TRUE(waitUntil([] { return visibleWidgets<TransferProgressWindow>().isEmpty(); }));
    const QStringList found = textsIn(cloud) + textsIn(EntryV3::localRootURL());
    EXPECT_EQ(textsIn(cloud), texts);
    for (const QString& text : texts) g_lost += found.contains(text) ? 0 : 1;
    EXPECT_FALSE(QFileInfo::exists(journalFolder(kJournal)));
    std::printf("Cloud folder %s mid-move: moves interrupted %d, stops 0, entries lost %d\n", c.name,
                g_interrupted.load(), g_lost.load());
}

// Penmoor starts while the cloud folder is away, in the middle of moving the
// open journal into it: the window lists what is still local. When the folder
// is back the move finishes, and the window lists every entry from where it
// is now, not from the local journal the move emptied.
class CloudFolderReturnFlowTest : public AppFlow {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        for (const QString& key : {FolderCloudDrive::folderKey(), FolderCloudDrive::identityRecordKey(),
                                   QStringLiteral("pendingJournalTransfers")})
            UserDefaults::standard().remove(key);
    }
    // Starts on the journal whose move into the folder `cloud` was cut short
    // by the folder going, the folder still away.
    void startWhileTheMoveWaits(QSize size = kLargeWindow);

    QTemporaryDir top{QStringLiteral("/dev/shm/penmoor-cloudreturn-XXXXXX")};
    QString cloud;
    QStringList texts;
};

// The open journal half moved into the cloud folder `cloud` when the move
// was cut short, the folder renamed away since; the texts of its entries and
// the name of the move's temporary journal.
void moveCutShortByTheFolderGoing(const QString& cloud, QStringList* texts, QString* temporary) {
    const QString local = EntryV3::localRootURL();
    ASSERT_TRUE(QDir().mkpath(cloud));
    UserDefaults::standard().set(FolderCloudDrive::folderKey(), cloud);
    UserDefaults::standard().set(QStringLiteral("useICloudIfPossible"), true);
    ASSERT_TRUE(FolderCloudDrive().identityToken()) << "the folder has no identity";

    *temporary = QStringLiteral("TMP_Transfer_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (int i = 0; i < kEntries; ++i) {
        // Half reached the cloud folder before it went; half are still local.
        const bool moved = i % 2 == 0;
        const EntryV3::Ptr entry = moved ? EntryV3::newEntry(*temporary, cloud) : EntryV3::newEntry(kJournal, local);
        *texts << QStringLiteral("Lighthouse %1").arg(i);
        entry->setPlainText(texts->last());
        ASSERT_TRUE(entry->save(false, false));
    }
    UserDefaults::standard().set(
        QStringLiteral("pendingJournalTransfers"),
        QVariantMap{{*temporary, QVariantMap{{QStringLiteral("journal"), kJournal},
                                             {QStringLiteral("from"), local},
                                             {QStringLiteral("to"), cloud},
                                             {QStringLiteral("entries"), kEntries}}}});
    ASSERT_TRUE(QDir().mkpath(cloud + QStringLiteral("/.") + *temporary + QStringLiteral(".staging")));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/.") + *temporary + QStringLiteral(".releasing")));
    EntryV3::setCurrentDiaryGroup(kJournal);
    // The alert for a cloud diary that cannot be reached is not what these flows look at.
    UserDefaults::standard().set(QStringLiteral("lastUsedICloud"), false);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EntryV3::resetProcessState();
    ASSERT_TRUE(QDir().rename(cloud, cloud + QStringLiteral(".away")));
}

void CloudFolderReturnFlowTest::startWhileTheMoveWaits(QSize size) {
    ASSERT_TRUE(top.isValid());
    cloud = top.path() + QStringLiteral("/cloud");
    QString temporary;
    ASSERT_NO_FATAL_FAILURE(moveCutShortByTheFolderGoing(cloud, &texts, &temporary));
    start(size);
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
}

TEST_F(CloudFolderReturnFlowTest, TheWindowListsTheMovedJournalFromWhereItIsNow) {
    ASSERT_NO_FATAL_FAILURE(startWhileTheMoveWaits());
    EXPECT_TRUE(waitUntil([&] { return timelineRows().size() == kEntries / 2; }))
        << timelineRows().join('|').toStdString();

    ASSERT_TRUE(QDir().rename(cloud + QStringLiteral(".away"), cloud));
    ASSERT_TRUE(waitUntil([] { return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")); },
                          60000))
        << "the move was not finished on the folder's return";
    EXPECT_TRUE(waitUntil([&] {
        const QString rows = timelineRows().join(QLatin1Char('|'));
        return timelineRows().size() == kEntries &&
               std::all_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return rows.contains(text); });
    })) << "the window lists: " << timelineRows().join('|').toStdString();
    EXPECT_FALSE(anyVisibleTextContains(QStringLiteral("could not be read")));
}

// While the folder is away the timeline says how many entries wait in it,
// so the person knows the journal is not all there; once the folder is back
// and the move finished, the status is plain again.
TEST_F(CloudFolderReturnFlowTest, TheTimelineSaysHowManyEntriesWaitInTheFolderAway) {
    ASSERT_NO_FATAL_FAILURE(startWhileTheMoveWaits(kSmallestWindow));
    const QString waiting =
        QStringLiteral("%1 more entries wait in the cloud folder, which is away; they come back with it.").arg(kEntries / 2);
    EXPECT_TRUE(waitUntil([&] { return timelineStatus() == waiting; })) << timelineStatus().toStdString();
    // Whole in the narrowest window: wrapped, not cut off, once the layout
    // has taken the new text (a turn of the event loop after it is set).
    QLabel* status = timeline()->bottomStatusLabel();
    const auto neededHeight = [&] {
        return status->fontMetrics().boundingRect(status->contentsRect(), Qt::TextWordWrap | Qt::AlignCenter, waiting).height();
    };
    EXPECT_TRUE(waitUntil([&] { return neededHeight() <= status->contentsRect().height(); }))
        << "the status is cut off: " << neededHeight() << " px of text in " << status->contentsRect().height() << " px";
    screenshots(QStringLiteral("cloud-folder-entries-waiting"));

    ASSERT_TRUE(QDir().rename(cloud + QStringLiteral(".away"), cloud));
    ASSERT_TRUE(waitUntil([] { return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")); },
                          60000))
        << "the move was not finished on the folder's return";
    EXPECT_TRUE(waitUntil([&] { return timelineRows().size() == kEntries && timelineStatus() == QStringLiteral("Ready"); }))
        << timelineStatus().toStdString();
}

// The same move cut short, and a person who starts an entry and types while
// the folder comes back and the move finishes: every character is on disk
// once, in the entry's folder where the journal now is, and the page stays
// open on the entry. Typed through the X server of a private Xvfb.
struct TypingAcross {
    const char* name;
    int typingOnMs;  // typing on while the folder comes back; 0: the folder back 0.3 s after the last words
    bool entryMadeAtReturn;  // the new entry is made as the folder comes back, else while it is away
};

void PrintTo(const TypingAcross& road, std::ostream* out) { *out << road.name; }

using Step = XTestKeyboard::Step;
constexpr int kKeyGapMs = 40;
constexpr int kFolderBackAfterMs = 300;

// Distinct words, so a lost or doubled one shows.
std::string wordsLasting(int ms) {
    std::string words;
    for (int i = 1; int(words.size()) * kKeyGapMs < ms; ++i) words += " wave" + std::to_string(i);
    return words;
}

int wordCount(const QString& text) { return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()); }

class CloudFolderTypingChildPhase : public XChildPhase, public ::testing::WithParamInterface<TypingAcross> {
protected:
    void TearDown() override {
        XChildPhase::TearDown();
        if (!inChildPhase()) return;
        for (const QString& key : {FolderCloudDrive::folderKey(), FolderCloudDrive::identityRecordKey(),
                                   QStringLiteral("pendingJournalTransfers"), QStringLiteral("lastUsedICloud")})
            UserDefaults::standard().remove(key);
        UserDefaults::standard().synchronize();
    }
    QTemporaryDir top{QStringLiteral("/dev/shm/penmoor-cloudtyping-XXXXXX")};
};

TEST_P(CloudFolderTypingChildPhase, EveryWordIsOnDiskOnceWhereTheEntryNowIs) {
    const TypingAcross& road = GetParam();
    ASSERT_TRUE(top.isValid());
    const QString cloud = top.path() + QStringLiteral("/cloud");
    QStringList texts;
    QString temporary;
    ASSERT_NO_FATAL_FAILURE(moveCutShortByTheFolderGoing(cloud, &texts, &temporary));
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    ASSERT_TRUE(waitUntil([&] { return timelineRows().size() == kEntries / 2; }))
        << timelineRows().join('|').toStdString();
    // No window manager on the private display gives the window the keys.
    activateFront();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";

    const std::string before = "Low tide this morning, the boats lay on their sides.";
    const std::string during = road.typingOnMs ? wordsLasting(road.typingOnMs) : std::string();
    const std::string after = " Back home by noon, all of it written down.";
    // The move's marker in the cloud folder goes once the move is finished.
    const QString marker = cloud + QStringLiteral("/.") + temporary + QStringLiteral(".staging");
    std::atomic<bool> done{false};
    bool played = false, back = false, finished = false;
    std::thread person([&] {
        std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
        for (const Step& key : XTestKeyboard::typing(before, 0, kKeyGapMs)) steps.push_back(key);
        if (road.entryMadeAtReturn) back = QDir().rename(cloud + QStringLiteral(".away"), cloud);
        played = keyboard->play(steps);
        if (!road.entryMadeAtReturn) {
            // The person's own pause before the folder comes back, part of the road.
            if (!road.typingOnMs) std::this_thread::sleep_for(std::chrono::milliseconds(kFolderBackAfterMs));
            back = QDir().rename(cloud + QStringLiteral(".away"), cloud);
        }
        if (road.typingOnMs) played = keyboard->play(XTestKeyboard::typing(during, 0, kKeyGapMs)) && played;
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo::exists(marker) && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = !QFileInfo::exists(marker);
        played = keyboard->play(XTestKeyboard::typing(after, 0, kKeyGapMs)) && played;
        done = true;
    });
    waitUntil([&] { return done.load(); }, 180000);
    person.join();
    ASSERT_TRUE(played) << "a character has no key in the display's keymap";
    ASSERT_TRUE(back) << "the folder could not be brought back";
    ASSERT_TRUE(finished) << "the move was not finished on the folder's return";

    const QString typed = QString::fromStdString(before + during + after);
    QStringList expected = texts;
    expected << typed;
    expected.sort();
    QStringList found;
    const bool written =
        waitUntil([&] { return (found = textsIn(cloud) + textsIn(EntryV3::localRootURL())) == expected; }, 30000);
    QStringList mine = found;
    for (const QString& text : std::as_const(texts)) mine.removeOne(text);
    std::printf("Typing across the cloud folder's return (%s): words typed %d, words on disk %d\n", road.name,
                wordCount(typed), wordCount(mine.join(QLatin1Char(' '))));
    EXPECT_TRUE(written) << "on disk:\n  \"" << found.join(QStringLiteral("\"\n  \"")).toStdString()
                         << "\"\ntyped:\n  \"" << typed.toStdString() << "\"";
    EXPECT_EQ(textsIn(cloud), expected) << "not every entry is where the journal now is";
    EXPECT_FALSE(QFileInfo::exists(journalFolder(kJournal))) << "the journal is still in the old root";
    QTextEdit* editor = entryText();
    ASSERT_NE(editor, nullptr) << "the entry page closed";
    EXPECT_EQ(editor->toPlainText(), typed) << "the page no longer shows the entry";
}

const TypingAcross kTypingRoads[] = {
    {"TypingOnWhileTheFolderComesBack", 6000, false},
    {"FolderBackRightAfterTheLastWords", 0, false},
    {"NewEntryMadeAsTheFolderComesBack", 3000, true},
};

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderTypingChildPhase, ::testing::ValuesIn(kTypingRoads),
                         [](const ::testing::TestParamInfo<TypingAcross>& info) { return std::string(info.param.name); });

class CloudFolderTypingFlowTest : public AppFlow, public ::testing::WithParamInterface<TypingAcross> {};

TEST_P(CloudFolderTypingFlowTest, EveryWordTypedAcrossTheReturnIsOnDiskOnce) {
    // The child starts from an empty diary of its own.
    removeAllJournals();
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    const QByteArray output =
        runChildTest(childPhaseEnvironment(QStringLiteral("cloud folder typing"), display.name()),
                     QStringLiteral("CloudFolder/CloudFolderTypingChildPhase.*/") + QLatin1String(GetParam().name),
                     240000);
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("Typing across")) std::printf("%s\n", line.constData());
    removeAllJournals();
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderTypingFlowTest, ::testing::ValuesIn(kTypingRoads),
                         [](const ::testing::TestParamInfo<TypingAcross>& info) { return std::string(info.param.name); });

const Vanish kVanishes[] = {
    {"RenamedAwayBeforeTheMerge", false, "movedToTemporary", 1},
    {"UnmountedWhileCopying", true, "entryReleased", 2},
    {"UnmountedBeforeTheMerge", true, "movedToTemporary", 1},
};

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderVanishFlowTest, ::testing::ValuesIn(kVanishes),
                         [](const ::testing::TestParamInfo<Vanish>& info) { return std::string(info.param.name); });

// "Migrate Journal to Cloud Storage" pressed while the cloud folder's mount
// is away, after a first move stopped as it went or before any: refused each
// time, and nothing lands on the empty mount point, where it would hide under
// the returning mount with the entries that went there. Once the mount is
// back every entry is in the cloud folder once and listed after a restart.
// Played on a private X display with the X server's clicks, in a private
// mount namespace.
struct PressWhileAway {
    const char* name;
    int goneAfterEntries;  // entries the first move had moved when the mount went; 0: gone before the first press
    int pressesWhileAway;  // Migrate pressed again while the mount is away
};

void PrintTo(const PressWhileAway& road, std::ostream* out) { *out << road.name; }

constexpr int kMovingEntries = 30;

const PressWhileAway kPressesWhileAway[] = {
    {"GoneAtFortyPercent", kMovingEntries * 4 / 10, 2},
    {"GoneBeforeTheFirstPress", 0, 2},
};

// Every file and folder under the path, however deep.
int itemsUnder(const QString& path) {
    int items = 0;
    for (QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++items;
    return items;
}

class CloudFolderPressWhileAwayChildPhase : public XChildPhase, public ::testing::WithParamInterface<PressWhileAway> {
protected:
    void TearDown() override {
        EntryV3::setJournalTransferObserver(nullptr);
        XChildPhase::TearDown();
        if (!inChildPhase()) return;
        forgetCloudFolderSettings();
        UserDefaults::standard().synchronize();
    }
    // A click at the middle of the widget, as the X server gives it.
    void clickOn(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        play({XTestKeyboard::Step{XTestKeyboard::Step::Kind::click, 0, centre.x(), centre.y(), 0}});
        pumpEvents();
    }
    void clickAlertButton(const QString& title, const QString& button) {
        AlertController* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert(title)) != nullptr; }, 30000)) << "no alert " << title.toStdString();
        pumpEvents(6);
        for (QPushButton* b : alert->buttons())
            if (b->accessibleName() == button) return clickOn(b);
        FAIL() << "no button " << button.toStdString();
    }
    // The inactive journal's row, then the alert's Migrate; the message of
    // the "Migration Error" that follows, or none when the move went through.
    // The message is pictured when a name is given.
    std::optional<QString> pressMigrate(const QString& picture = QString()) {
        TableViewCell* row = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (row = pickerRow(kJournal)) && row->isEnabled(); }, 30000))
            << "the picker lists no local journal";
        if (!row) return QStringLiteral("<no row>");
        pumpEvents(6);
        clickOn(row);
        clickAlertButton(QStringLiteral("Inactive Journal"), QStringLiteral("Migrate Journal to Cloud Storage"));
        AlertController* error = nullptr;
        const bool ended = waitUntil(
            [&] {
                error = shownAlert(QStringLiteral("Migration Error"));
                return error || (!shownAlert(QStringLiteral("Migrating...")) && !shownAlert(QStringLiteral("Inactive Journal")) &&
                                 !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")) &&
                                 !QFileInfo::exists(journalFolder(kJournal)));
            },
            60000);
        EXPECT_TRUE(ended) << "the move never ended";
        if (!error) return std::nullopt;
        const QString message = error->message();
        if (!picture.isEmpty()) screenshots(picture);
        clickAlertButton(QStringLiteral("Migration Error"), QStringLiteral("OK"));
        EXPECT_TRUE(waitUntil([] { return !shownAlert(QStringLiteral("Migration Error")); }));
        return message;
    }

    CloudFolderPlace place{QStringLiteral("/dev/shm/penmoor-presswhileaway-XXXXXX")};
};

TEST_P(CloudFolderPressWhileAwayChildPhase, NothingIsWrittenUnderTheEmptyMountPoint) {
    const PressWhileAway& road = GetParam();
    ASSERT_NO_FATAL_FAILURE(place.make(true));
    const QString& cloud = place.cloud;
    QStringList texts;
    ASSERT_NO_FATAL_FAILURE(localJournalOfACloudDiary(cloud, kMovingEntries, &texts));

    std::atomic<int> seen{0};
    std::atomic<bool> gone{false};
    if (road.goneAfterEntries) {
        EntryV3::setJournalTransferObserver([&](EntryV3::JournalTransferStep step) {
            if (gone || step != EntryV3::JournalTransferStep::entryReleased || ++seen != road.goneAfterEntries) return;
            place.takeAway();
            gone = true;
        });
    }
    start();
    ASSERT_EQ(EntryV3::defaultRootURL(), cloud);
    ASSERT_TRUE(waitUntil([&] { return pickerRow(kJournal) != nullptr; })) << "the picker lists no local journal";
    if (road.goneAfterEntries) {
        const std::optional<QString> first = pressMigrate();
        ASSERT_TRUE(first.has_value()) << "the first move was not stopped";
        EXPECT_TRUE(gone);
        EXPECT_TRUE(first->contains(QStringLiteral("No entry is lost"))) << first->toStdString();
        EntryV3::setJournalTransferObserver(nullptr);
    } else {
        place.takeAway();
    }

    const int localBefore = int(entryFolders(kJournal).size());
    const int storedBefore = itemsUnder(place.store());
    for (int press = 0; press < road.pressesWhileAway; ++press) {
        const std::optional<QString> refused = pressMigrate(
            press == 0 ? QStringLiteral("cloud-folder-press-while-away-") + QLatin1String(road.name) : QString());
        ASSERT_TRUE(refused.has_value()) << "a move went through while the mount was away";
        EXPECT_EQ(*refused, QStringLiteral("The journal '") + kJournal +
                                QStringLiteral("' can't be moved now because the cloud folder is not available. Nothing "
                                               "was moved; try again once the cloud folder is back."));
    }
    const int written = itemsUnder(cloud);
    EXPECT_EQ(written, 0) << QDir(cloud).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_EQ(int(entryFolders(kJournal).size()), localBefore) << "entries left the local journal";
    EXPECT_EQ(itemsUnder(place.store()), storedBefore) << "the cloud folder's own files changed while it was away";

    ASSERT_NO_FATAL_FAILURE(place.bringBack());
    if (road.goneAfterEntries) {
        // The first move is finished on the mount's return.
        ASSERT_TRUE(waitUntil([] { return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")); },
                              60000))
            << "the move was not finished on the mount's return";
        EXPECT_TRUE(waitUntil([] { return visibleWidgets<TransferProgressWindow>().isEmpty(); }));
    } else {
        EXPECT_EQ(pressMigrate(), std::nullopt) << "the move failed with the mount back";
    }
    EXPECT_EQ(textsIn(cloud), texts);
    EXPECT_FALSE(QFileInfo::exists(journalFolder(kJournal)));

    // A restart lists the journal from where it is now.
    quit();
    EntryV3::resetProcessState();
    start();
    TableViewCell* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = pickerRow(kJournal)) != nullptr; }, 30000)) << "the journal is not listed";
    pumpEvents(6);
    clickOn(row);
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    QStringList listed;
    waitUntil([&] { return (listed = timelineRows()).size() >= kMovingEntries; });
    int found = 0;
    for (const QString& text : std::as_const(texts))
        found += int(std::count_if(listed.cbegin(), listed.cend(), [&](const QString& shown) {
                         return shown.endsWith(QLatin1Char(' ') + text);
                     }) == 1);
    EXPECT_EQ(listed.size(), kMovingEntries) << listed.join('|').toStdString();
    EXPECT_EQ(found, kMovingEntries) << listed.join('|').toStdString();
    std::printf("Migrate pressed while the cloud folder's mount is away (%s): items written under the mount point %d, "
                "entries listed after the return %d of %d\n",
                road.name, written, found, kMovingEntries);
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderPressWhileAwayChildPhase, ::testing::ValuesIn(kPressesWhileAway),
                         [](const ::testing::TestParamInfo<PressWhileAway>& info) { return std::string(info.param.name); });

class CloudFolderPressWhileAwayFlowTest : public AppFlow, public ::testing::WithParamInterface<PressWhileAway> {};

TEST_P(CloudFolderPressWhileAwayFlowTest, NothingIsWrittenUnderTheEmptyMountPoint) {
    // The child starts from an empty diary of its own.
    removeAllJournals();
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    UserDefaults::waitForAllWrites();
    const testsupport::PrivateMountsRun run = testsupport::runInPrivateMounts(
        QStringLiteral("CloudFolder/CloudFolderPressWhileAwayChildPhase.*/") + QLatin1String(GetParam().name), 300000,
        childPhaseEnvironment(QStringLiteral("cloud folder pressed while away"), display.name()));
    if (!run.unavailable.isEmpty()) GTEST_SKIP() << "No private mount namespace: " << run.unavailable.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << "the program stopped:\n" << run.output.constData();
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.constData();
    for (const QByteArray& line : run.output.split('\n'))
        if (line.startsWith("Migrate pressed while")) std::printf("%s\n", line.constData());
    removeAllJournals();
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, CloudFolderPressWhileAwayFlowTest, ::testing::ValuesIn(kPressesWhileAway),
                         [](const ::testing::TestParamInfo<PressWhileAway>& info) { return std::string(info.param.name); });

}  // namespace
