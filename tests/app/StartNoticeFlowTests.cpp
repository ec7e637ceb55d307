// A notice at start (a settings file set aside, settings the disk does not
// take, a keyring that cannot be read, a cloud diary that did not load, a
// crash, a repaired passcode) never keeps the journal from opening: the
// person answers each notice as it comes, the journal is there after the
// last one, and Ctrl+N with words typed at once puts those words on disk.
// On a private Xvfb: the notices answered with Return or a click, and the
// words typed, through the X server.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "passcode/PrivateKeyring.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/SecretStore.h"
#include "shell/PasscodeHash.h"
#include "shell/SingleInstance.h"
#include "shell/ui/SceneDelegate.h"
#include "support/PrivateMounts.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"

#include <QDirIterator>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

const char* const kCaseVariable = "PENMOOR_START_NOTICE";
const char* const kStartVariable = "PENMOOR_START_NOTICE_START";
const std::string kWords = "Still here after the notice, every word.";
const QString kPasscode = QStringLiteral("2580");
constexpr int kTypingGapMs = 10;

struct Answer {
    enum class By { returnKey, click };
    const char* title;
    const char* button;
    bool always = true;      // else only on some roads (a person who answers fast, say)
    By by = By::returnKey;   // Return presses the button the alert has ready
    bool everyStart = true;  // else told at the first start only
};

enum class Quit { no, ctrlQ, closeWindow };
// Something raises the window while the first notice is in front: a second
// start of the program, or one with --new-entry.
enum class Raise { no, secondStart, newEntry };

struct StartNotice {
    const char* name;
    std::vector<Answer> answers;  // every notice that shows, with the button a person presses
    QVariantMap settings = {};    // stored before the start
    QByteArray settingsFile = {}; // written over the settings file when not empty
    bool fullDisk = false;        // the settings folder on a disk with no room left
    bool passcode = false;        // kPasscode is the passcode, in the keyring
    bool lockedKeyring = false;   // the passcode in a keyring that is locked at the start
    QStringList journals = {};    // made before the start, each with one entry
    QString pick = {};            // the journal chosen in the picker
    QString journal = QStringLiteral("Default");  // where the new entry goes
    int starts = 1;                // one after the other, nothing changed between them
    Quit quitWhileTold = Quit::no; // at the first start, while the first notice is in front
    Raise raiseWhileTold = Raise::no;
};

void PrintTo(const StartNotice& c, std::ostream* out) { *out << c.name; }

const QByteArray kCutShort = R"({"currentDiaryGroup": {"str": "Default"}, "theme": {"int": 3}, "remin)";
const char* const kSetAside = "Settings File Set Aside";
const char* const kNotSaved = "Settings Not Saved";

const StartNotice kNotices[] = {
    {.name = "SettingsFileSetAside", .answers = {{kSetAside, "OK"}}, .settingsFile = kCutShort},
    {.name = "SettingsNotSavedOnAFullDisk", .answers = {{kNotSaved, "OK"}}, .fullDisk = true, .starts = 2},
    {.name = "BothOnAFullDisk",
     .answers = {{kSetAside, "OK"}, {kNotSaved, "OK"}},
     .settingsFile = kCutShort,
     .fullDisk = true},
    {.name = "SettingsNotSavedBeforeThePasscode", .answers = {{kNotSaved, "OK"}}, .fullDisk = true, .passcode = true},
    {.name = "SettingsNotSavedBeforeThePicker",
     .answers = {{kNotSaved, "OK"}},
     .settings = {{QStringLiteral("allowMultiJournal"), true}},
     .fullDisk = true,
     .journals = {QStringLiteral("Harbour"), QStringLiteral("Garden")},
     .pick = QStringLiteral("Garden"),
     .journal = QStringLiteral("Garden")},
    {.name = "RepairedPasscode",
     .answers = {{"Error:\nPasscode contains non-numerical characters", "OK"}},
     .settings = {{QStringLiteral("AppPassword"), QStringLiteral("25a80")}}},
    {.name = "KeyringUnavailable", .answers = {{"Keyring Unavailable", "Try Again"}}, .lockedKeyring = true},
    {.name = "CloudDiaryNotLoaded",
     .answers = {{"ERROR: Cloud Folder Diary Data Load Failed", "OK, noted."},
                 {"WARNING: DIARY DATA LOAD FAILED", "I'll ignore the error.", false, Answer::By::click}},
     .settings = {{QStringLiteral("lastUsedICloud"), true}, {QStringLiteral("useICloudIfPossible"), true}}},
    {.name = "CrashPrompt",
     .answers = {{"Sorry, something went wrong :(", "Launch app normally", true, Answer::By::click}},
     .settings = {{QStringLiteral("crashString"), QStringLiteral("Index out of range")}}},
    {.name = "QuitWhileSetAsideIsTold",
     .answers = {{.title = kSetAside, .button = "OK", .everyStart = false}},
     .settingsFile = kCutShort,
     .starts = 2,
     .quitWhileTold = Quit::closeWindow},
    {.name = "QuitWhileThePickerWaits",
     .answers = {{kNotSaved, "OK"}},
     .settings = {{QStringLiteral("allowMultiJournal"), true}},
     .fullDisk = true,
     .journals = {QStringLiteral("Harbour"), QStringLiteral("Garden")},
     .pick = QStringLiteral("Harbour"),
     .journal = QStringLiteral("Harbour"),
     .starts = 2,
     .quitWhileTold = Quit::closeWindow},
    {.name = "CtrlQWhileSetAsideIsTold",
     .answers = {{.title = kSetAside, .button = "OK", .everyStart = false}},
     .settingsFile = kCutShort,
     .starts = 2,
     .quitWhileTold = Quit::ctrlQ},
    {.name = "SetAsideStaysInFrontOfASecondStart",
     .answers = {{.title = kSetAside, .button = "OK", .by = Answer::By::click}},
     .settingsFile = kCutShort,
     .raiseWhileTold = Raise::secondStart},
    {.name = "SetAsideStaysInFrontOfNewEntryOverTheLock",
     .answers = {{kSetAside, "OK"}},
     .settingsFile = kCutShort,
     .passcode = true,
     .raiseWhileTold = Raise::newEntry},
    {.name = "CtrlQWhileNotSavedIsToldOverTheLock",
     .answers = {{kNotSaved, "OK"}},
     .fullDisk = true,
     .passcode = true,
     .starts = 2,
     .quitWhileTold = Quit::ctrlQ},
};

const StartNotice* noticeNamed(const QString& name) {
    for (const StartNotice& c : kNotices)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// The words of every entry text on disk, in every journal.
QStringList entryTextsOnDisk() {
    QStringList texts;
    QDirIterator it(EntryV3::localRootURL() + QStringLiteral("/Penmoor"), {QStringLiteral("Diary_TEXT.txt")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) texts.append(QString::fromUtf8(testsupport::readFile(it.next())));
    return texts;
}

// The journal's entries that hold the typed words.
int entriesWithTheWords(const QString& journal) {
    int entries = 0;
    for (const QString& folder : entryFolders(journal))
        if (testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")) == QByteArray::fromStdString(kWords))
            ++entries;
    return entries;
}

class StartNoticeChildPhase : public XChildPhase {
protected:
    // The alert in front: shown, and nothing presented over it.
    static AlertController* frontAlert() {
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (!alert->presentedViewController() && alert->window()->windowHandle() &&
                alert->window()->windowHandle()->isExposed())
                return alert;
        return nullptr;
    }
    static QWidget* pickerRow(const QString& journal) {
        if (visibleWidgets<JournalPickerTableViewControllerV3>().isEmpty()) return nullptr;
        for (TableViewCell* cell : visibleWidgets<TableViewCell>())
            if (accessibleName(cell).startsWith(journal)) return cell;
        return nullptr;
    }
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    bool journalOpen() const {
        const VCEntryDataSource& model = VCEntryDataSource::shared();
        return timeline() && model.group() && !model.isLoadingData() && !model.isQueryingData();
    }

    // A click of the X server's pointer on the widget's middle.
    void clickOn(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        play({Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}});
    }
    // The window is given the keyboard, as a window manager gives it.
    void offerKeysTo(QWidget* window) {
        keyboard->focus(window->winId());
        window->activateWindow();
    }
    void giveKeysTo(QWidget* window) {
        offerKeysTo(window);
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
    }

    // Starts the program a second time, as the desktop does, while the
    // notice is in front; true once the running one has heard it.
    bool startAgain(Raise raise) {
        const QString runtime = testsupport::makeTempDir(QStringLiteral("runtime"));
        instance = std::make_unique<SingleInstance>(runtime + QStringLiteral("/penmoor"));
        EXPECT_FALSE(instance->forwardOrListen(SingleInstance::activateMessage)) << instance->errorString().toStdString();
        QObject::connect(instance.get(), &SingleInstance::messageReceived, &program->scene(),
                         &SceneDelegate::handleInstanceMessage);
        bool heard = false;
        QObject::connect(instance.get(), &SingleInstance::messageReceived, instance.get(), [&heard] { heard = true; });
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("PENMOOR_APP_CHILD_PHASE"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(PENMOOR_EXECUTABLE),
                     raise == Raise::newEntry ? QStringList{QStringLiteral("--new-entry")} : QStringList{});
        const bool ended = waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000);
        EXPECT_TRUE(ended && second.exitCode() == 0) << second.readAll().toStdString();
        const bool received = waitUntil([&] { return heard; }, 10000);
        pumpEvents(6);
        return received;
    }

    void answer(AlertController* alert, const StartNotice& c, bool offerKeys = true) {
        const QString title = alert->title();
        const auto it = std::find_if(c.answers.begin(), c.answers.end(),
                                     [&](const Answer& a) { return title == QLatin1String(a.title); });
        ASSERT_NE(it, c.answers.end()) << "a notice the person did not expect: " << title.toStdString() << ": "
                                       << alert->message().toStdString();
        told.append(title);
        if (c.lockedKeyring && title == QStringLiteral("Keyring Unavailable")) {
            ASSERT_TRUE(PrivateKeyring::unlockCollection());
        }
        QPushButton* button = nullptr;
        for (QPushButton* b : alert->buttons())
            if (b->accessibleName() == QLatin1String(it->button)) button = b;
        ASSERT_NE(button, nullptr) << "no button " << it->button << " on " << title.toStdString();
        QPointer<AlertController> shown(alert);
        bool pressed = false;
        QObject pressWatch;
        QObject::connect(button, &QPushButton::clicked, &pressWatch, [&pressed] { pressed = true; });
        if (it->by == Answer::By::click) {
            clickOn(button);
        } else {
            if (offerKeys) {
                ASSERT_NO_FATAL_FAILURE(giveKeysTo(alert->window()));
            }
            play({Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 0}});
        }
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }))
            << (it->by == Answer::By::click ? "the click on " : "Return for ") << it->button << " did not answer "
            << title.toStdString();
        EXPECT_TRUE(pressed) << title.toStdString() << " was answered, but not with " << it->button;
    }

    // The passcode's digits and Return, once the screen has the keys; a
    // notice that comes first is answered first.
    void typeCode() {
        offerKeysTo(window);
        const auto ready = [this] {
            QWidget* focus = QApplication::focusWidget();
            const auto screens = visibleWidgets<PasswordViewControllerV3>();
            return window->isActiveWindow() && !screens.isEmpty() && focus && screens.first()->isAncestorOf(focus) &&
                   focus->isEnabled();
        };
        ASSERT_TRUE(waitUntil([&] { return ready() || frontAlert(); }))
            << "the passcode screen never took the keyboard";
        if (!ready()) return;
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(kPasscode.toStdString() + XTestKeyboard::kReturn, 0,
                                                           kTypingGapMs)));
        codeTyped = true;
    }

    QStringList told;
    bool codeTyped = false;
    std::unique_ptr<SingleInstance> instance;
};

TEST_F(StartNoticeChildPhase, AnswerEachNoticeThenWrite) {
    const StartNotice* c = noticeNamed(qEnvironmentVariable(kCaseVariable));
    ASSERT_NE(c, nullptr) << "no case named " << qPrintable(qEnvironmentVariable(kCaseVariable));
    if (c->lockedKeyring) {
        ASSERT_EQ(SecretStore::writeText(passwordHashService, KeychainService::account, passcodeHash(kPasscode)).status,
                  SecretStore::Status::success);
        ASSERT_TRUE(PrivateKeyring::lockCollection());
    }
    const bool firstStart = qEnvironmentVariableIntValue(kStartVariable) <= 1;
    start();
    if (c->quitWhileTold != Quit::no && firstStart) {
        // The start has gone as far as it goes with the notice in front.
        ASSERT_TRUE(waitUntil([&] {
            return frontAlert() && (journalOpen() || passcodeScreenShows() ||
                                    anyVisibleTextContains(QStringLiteral("Retrieving journals...")));
        }, 60000)) << "the window shows: " << visibleTexts().join(QLatin1Char('|')).toStdString();
        std::thread sender;
        if (c->quitWhileTold == Quit::ctrlQ) {
            ASSERT_NO_FATAL_FAILURE(giveKeysTo(frontAlert()->window()));
            // Pressed while the program's own event loop runs, as for a person.
            sender = std::thread([this] { keyboard->play({Step{Step::Kind::chord, 'q', 0, 0, 100}}); });
        } else {
            keyboard->askToClose(window->winId());
        }
        const int code = runUntilTheProgramEnds(20000);
        if (sender.joinable()) sender.join();
        EXPECT_EQ(code, 0) << "the program did not end";
        program.reset();
        window = nullptr;
        return;
    }
    const int before = entriesWithTheWords(c->journal);

    // The person answers what comes in front, until the journal is there and
    // every notice of the start was told (one may follow another's answer).
    const auto allTold = [&] {
        for (const Answer& a : c->answers)
            if (a.always && (firstStart || a.everyStart) && !told.contains(QLatin1String(a.title))) return false;
        return true;
    };
    bool picked = false;
    bool raised = c->raiseWhileTold == Raise::no;
    QElapsedTimer waited;
    waited.start();
    while (!(journalOpen() && allTold()) && waited.elapsed() < 90000) {
        if (AlertController* alert = frontAlert(); alert && !raised) {
            // The start has gone as far as it goes with the notice in front.
            waitUntil([&] { return journalOpen() || passcodeScreenShows(); }, 60000);
            raised = true;
            ASSERT_TRUE(startAgain(c->raiseWhileTold)) << "the running program never heard the second start";
            const unsigned long notice = alert->window()->winId();
            const bool inFront = waitUntil([&] { return keyboard->topmostWindow() == notice; }, 5000);
            EXPECT_TRUE(inFront) << "the notice went behind the window the second start raised";
            std::cout << "[start notice] notice in front after the second start: " << (inFront ? "yes" : "no")
                      << std::endl;
            // Answered where the keyboard is, or by a click where the notice shows.
            ASSERT_NO_FATAL_FAILURE(answer(alert, *c, false));
            continue;
        }
        if (AlertController* alert = frontAlert()) {
            ASSERT_NO_FATAL_FAILURE(answer(alert, *c));
            continue;
        }
        // With the keyring locked the code is typed once it is open again.
        const bool keyringOpen = !c->lockedKeyring || told.contains(QStringLiteral("Keyring Unavailable"));
        if (!codeTyped && keyringOpen && passcodeScreenShows()) {
            ASSERT_NO_FATAL_FAILURE(typeCode());
            continue;
        }
        if (!picked && !c->pick.isEmpty())
            if (QWidget* row = pickerRow(c->pick)) {
                clickOn(row);
                picked = true;
                continue;
            }
        const auto somethingToDo = [&] {
            return (journalOpen() && allTold()) || frontAlert() || (!codeTyped && keyringOpen && passcodeScreenShows()) ||
                   (!picked && !c->pick.isEmpty() && pickerRow(c->pick));
        };
        waitUntil(somethingToDo, 500);
    }
    for (const Answer& a : c->answers)
        EXPECT_TRUE(!a.always || !(firstStart || a.everyStart) || told.contains(QLatin1String(a.title)))
            << "never shown: " << a.title;
    ASSERT_TRUE(journalOpen()) << "the journal never opened after the notices; the window shows: "
                               << visibleTexts().join(QLatin1Char('|')).toStdString();
    std::cout << "[start notice] timeline opened" << std::endl;

    ASSERT_NO_FATAL_FAILURE(giveKeysTo(window));
    std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
    for (const Step& key : XTestKeyboard::typing(kWords, 0, kTypingGapMs)) steps.push_back(key);
    ASSERT_NO_FATAL_FAILURE(play(steps));
    EXPECT_TRUE(waitUntil([&] { return entriesWithTheWords(c->journal) == before + 1; }, 20000))
        << "typed: \"" << kWords << "\"; on disk: \"" << entryTextsOnDisk().join(QStringLiteral("\" \"")).toStdString()
        << "\"";
}

class StartNoticeFlowTest : public AppFlow, public ::testing::WithParamInterface<StartNotice> {
protected:
    void TearDown() override {
        if (!folder.isEmpty()) ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        AppFlow::TearDown();
    }

    // The settings folder on a small disk of its own, its files kept, and
    // every byte of room taken.
    void fillTheSettingsDisk() {
        folder = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
        const QString kept = testsupport::makeTempDir(QStringLiteral("settings-kept"));
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : names) ASSERT_TRUE(QFile::copy(folder + '/' + name, kept + '/' + name));
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k"), 0)
            << std::strerror(errno);
        for (const QString& name : names) ASSERT_TRUE(QFile::copy(kept + '/' + name, folder + '/' + name));
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        struct statvfs disk {};
        ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &disk), 0);
        ASSERT_EQ(disk.f_bavail, 0u) << "room left on the settings disk";
    }

    QString folder;
};

TEST_P(StartNoticeFlowTest, TheJournalOpensAndTheWordsLand) {
    const StartNotice& c = GetParam();
    if (c.fullDisk && !testsupport::inPrivateMounts()) {
        testsupport::expectPassedInPrivateMounts(QStringLiteral("*StartNoticeFlowTest.*/") + QLatin1String(c.name),
                                                 240000);
        return;
    }
    removeAllJournals();
    for (const QString& journal : c.journals) {
        const EntryV3::Ptr entry = EntryV3::newEntry(journal, EntryV3::localRootURL());
        entry->setPlainText(QStringLiteral("Written in ") + journal);
        ASSERT_TRUE(entry->save(false, false));
    }
    UserDefaults& store = UserDefaults::standard();
    for (auto it = c.settings.cbegin(); it != c.settings.cend(); ++it) store.set(it.key(), it.value());
    ASSERT_TRUE(store.synchronize());
    if (!c.settingsFile.isEmpty()) testsupport::writeFile(store.filePath(), c.settingsFile);
    if (c.passcode) {
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kPasscode)));
    }
    std::optional<PrivateKeyring> keyring;
    if (c.lockedKeyring) {
        keyring.emplace();
        ASSERT_TRUE(keyring->start());
    }
    if (c.fullDisk) {
        ASSERT_NO_FATAL_FAILURE(fillTheSettingsDisk());
    }

    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("start notice"), display.name());
    environment.insert(QString::fromLatin1(kCaseVariable), QString::fromLatin1(c.name));
    int written = 0;
    for (int start = 1; start <= c.starts; ++start) {
        environment.insert(QString::fromLatin1(kStartVariable), QString::number(start));
        const std::unique_ptr<QProcess> child =
            startChildTest(environment, QStringLiteral("StartNoticeChildPhase.AnswerEachNoticeThenWrite"));
        const QByteArray output = expectChildPassed(*child, 200000);
        if (c.quitWhileTold != Quit::no && start == 1) {
            std::cout << "[start notice] " << c.name << ", start 1: quit with the notice in front: "
                      << (output.contains("[  PASSED  ] 1 test.") ? "ended" : "did not end") << std::endl;
            continue;
        }
        // The disk is the judge of the words.
        ++written;
        const int landed = entriesWithTheWords(c.journal);
        EXPECT_EQ(landed, written) << "the typed words are not on disk";
        if (c.raiseWhileTold != Raise::no)
            std::cout << "[start notice] " << c.name << ": notice in front after the second start: "
                      << (output.contains("notice in front after the second start: yes") ? "yes" : "no") << std::endl;
        std::cout << "[start notice] " << c.name << ", start " << start << ": timeline opened: "
                  << (output.contains("[start notice] timeline opened") ? "yes" : "no")
                  << ", typed words on disk: " << (landed == written ? "yes" : "no") << std::endl;
    }
    // Nothing written before the start is lost: the journals' entries, and
    // the damaged settings file where it was set aside.
    for (const QString& journal : c.journals) {
        QStringList texts;
        for (const QString& entry : entryFolders(journal))
            texts.append(QString::fromUtf8(testsupport::readFile(entry + QStringLiteral("/Diary_TEXT.txt"))));
        EXPECT_TRUE(texts.contains(QStringLiteral("Written in ") + journal)) << journal.toStdString() << " lost its entry";
    }
    if (!c.settingsFile.isEmpty()) {
        const QFileInfo settings(UserDefaults::standard().filePath());
        const QStringList setAside =
            settings.dir().entryList({settings.fileName() + QStringLiteral(".set-aside-*")}, QDir::Files);
        ASSERT_FALSE(setAside.isEmpty()) << "the damaged settings file is gone";
        EXPECT_EQ(testsupport::readFile(settings.dir().filePath(setAside.first())), c.settingsFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Notices, StartNoticeFlowTest, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
