// The lock drops no work: an export under way when the diary locks (Ctrl+L,
// or minimising with a passcode set) goes on beneath the lock screen, and a
// finished one keeps waiting for its Save. While locked nothing of the export
// sheet shows, takes a key or reads out to assistive technology; after the
// unlock the sheet is back as it was, and the file the person saves is whole.
// The same for the dialogs and windows beside the sheets: Ctrl+L works in the
// save dialog, About and the move of journals, which wait hidden beneath the
// lock screen and come back working.
// On a private Xvfb, with keys from the X server.

#include "ExportFlowSupport.h"
#include "PrivateDisplay.h"
#include "TransferFlowSupport.h"
#include "XChildPhase.h"

#include "entrystore/DebugJournalGenerator.h"
#include "exportimport/ui/ExportProgressPanel.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/TransferProgressWindow.h"
#include "support/RendererProcesses.h"
#include "support/ZipTestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

const QString kLockedExportPhase = QStringLiteral("LockedExportChildPhase.LockWhileExporting");
const std::string kLockedExportCode = "1357";

enum class LockRoad { ctrlL, minimise };
enum class Work { pdfRunning, zipRunning, pdfFinished };

struct LockedExport {
    const char* name;
    LockRoad road;
    Work work;
};

const LockedExport kLockedExports[] = {
    {"CtrlLDuringAPdfExport", LockRoad::ctrlL, Work::pdfRunning},
    {"CtrlLDuringAZipExport", LockRoad::ctrlL, Work::zipRunning},
    {"CtrlLWithAPdfReady", LockRoad::ctrlL, Work::pdfFinished},
    {"MinimisedDuringAPdfExport", LockRoad::minimise, Work::pdfRunning},
    {"MinimisedDuringAZipExport", LockRoad::minimise, Work::zipRunning},
    {"MinimisedWithAPdfReady", LockRoad::minimise, Work::pdfFinished},
};

void PrintTo(const LockedExport& c, std::ostream* out) { *out << c.name; }

const QString kLockedDialogPhase = QStringLiteral("LockedExportChildPhase.LockOverADialog");

// A window beside the sheets open when the diary locks; or the save dialog
// asked for just before Ctrl+L, still opening or not shown yet, and the
// passcode typed at once.
enum class Dialog {
    saveExport,
    about,
    journalMove,
    rowMenu,
    saveExportOpening,
    saveExportAskedAsLocking,
    saveExportThenLock
};

struct LockedDialog {
    const char* name;
    LockRoad road;
    Dialog dialog;
    // Under a window manager, which gives the keyboard to what it maps.
    bool windowManager = false;
};

const LockedDialog kLockedDialogs[] = {
    {"CtrlLInTheSaveDialog", LockRoad::ctrlL, Dialog::saveExport},
    {"MinimisedWithTheSaveDialog", LockRoad::minimise, Dialog::saveExport},
    {"CtrlLInAbout", LockRoad::ctrlL, Dialog::about},
    {"MinimisedWithTheSaveDialogUnderAWindowManager", LockRoad::minimise, Dialog::saveExport, true},
    {"CtrlLInTheMoveOfJournals", LockRoad::ctrlL, Dialog::journalMove},
    // The row's menu holds the keyboard; beside it, the entry's preview shows its text.
    {"MinimisedWithARowsMenuAndPreview", LockRoad::minimise, Dialog::rowMenu},
    {"CtrlLAsTheSaveDialogOpens", LockRoad::ctrlL, Dialog::saveExportOpening},
    {"CtrlLAsTheSaveDialogOpensUnderABusyWindowManager", LockRoad::ctrlL, Dialog::saveExportOpening, true},
    {"SaveAsAndCtrlLTypedTogether", LockRoad::ctrlL, Dialog::saveExportAskedAsLocking, true},
    {"SaveAsThenCtrlLAtOnce", LockRoad::ctrlL, Dialog::saveExportThenLock, true},
};

void PrintTo(const LockedDialog& c, std::ostream* out) { *out << c.name; }

const LockedExport* lockedExportNamed(const QString& name) {
    for (const LockedExport& c : kLockedExports)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// Pictures big enough that zipping them takes a while, random so nothing
// compresses them away; their digests by file name.
QMap<QString, QByteArray> writeLargeAttachments(const QString& entryFolder) {
    QMap<QString, QByteArray> digests;
    for (int i = 1; i <= 3; ++i) {
        QByteArray bytes(60 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        const QString name = QStringLiteral("holiday-%1.jpg").arg(i);
        testsupport::writeFile(entryFolder + QLatin1Char('/') + name, bytes);
        digests.insert(name, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
    return digests;
}

// Every text the application's accessibility tree (what AT-SPI exports) holds.
void accessibleTexts(QAccessibleInterface* iface, QStringList& texts, QSet<QAccessible::Id>& seen, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 60) return;
    const QAccessible::Id id = QAccessible::uniqueId(iface);
    if (seen.contains(id)) return;
    seen.insert(id);
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        texts.append(iface->text(kind));
    if (QAccessibleTextInterface* text = iface->textInterface()) texts.append(text->text(0, text->characterCount()));
    for (int i = 0; i < iface->childCount(); ++i) accessibleTexts(iface->child(i), texts, seen, depth + 1);
}

class LockedExportChildPhase : public ExportSteps<XChildPhase> {
protected:
    static PasswordViewControllerV3* lockScreen() {
        for (PasswordViewControllerV3* screen : visibleWidgets<PasswordViewControllerV3>())
            if (screen->mode() == PasswordViewControllerV3::PasswordMode::authentication) return screen;
        return nullptr;
    }
    void giveKeysTo(QWidget* widget) {
        QWidget* top = widget->window();
        // A window manager gives the keyboard as it is asked to, in its own time: asked again when slow.
        bool taken = false;
        for (int ask = 0; ask < 4 && !taken; ++ask) {
            keyboard->focus(top->winId());
            top->activateWindow();
            taken = waitUntil([&] { return top->isActiveWindow(); }, 8000);
        }
        ASSERT_TRUE(taken) << "the window never took the keyboard";
    }
    void unlock() {
        PasswordViewControllerV3* screen = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            screen = lockScreen();
            return screen && screen->findChild<QWidget*>(QStringLiteral("CenterView"))->isEnabled();
        }, 30000)) << "the lock screen takes no digits";
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(screen));
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(kLockedExportCode + XTestKeyboard::kReturn, 0, 20)));
        ASSERT_TRUE(waitUntil([] { return lockScreen() == nullptr; }, 30000)) << "the passcode did not unlock";
    }
    // Locks by the road, Ctrl+L typed at `keysAt`; `atLock` runs as soon as
    // the lock screen shows, before a minimised window is brought back.
    void lockBy(LockRoad road, QWidget* keysAt, const std::function<void()>& atLock = {}) {
        if (road == LockRoad::ctrlL) {
            ASSERT_NO_FATAL_FAILURE(giveKeysTo(keysAt));
            ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::chord, 'l', 0, 0, 0}}));
        } else if (underAWindowManager()) {
            // Once the window manager has put up what is open, as a person sees it.
            ASSERT_TRUE(waitUntil([&] { return viewable(keysAt->window()) && keysAt->window()->isActiveWindow(); }))
                << "the window manager never showed the window in front";
            keyboard->askToMinimise(window->winId());
            // The program busy meanwhile, as on a loaded machine: it hears the
            // window manager minimise the window and what is over it at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else {
            keyboard->iconify(window->winId());
        }
        ASSERT_TRUE(waitUntil([] { return lockScreen() != nullptr; }, 30000)) << "the diary did not lock";
        if (atLock) atLock();
        if (road == LockRoad::minimise) {
            if (underAWindowManager()) keyboard->askToActivate(window->winId());
            else keyboard->restore(window->winId());
            ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }, 30000)) << "the window never came back";
        }
        pumpEvents(6);
    }
    // Escape and Return typed at the lock screen: it stays.
    void typeEscapeAndReturnAtTheLock() {
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(window));
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0},
                                      Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 30}}));
        pumpEvents(6);
        EXPECT_NE(lockScreen(), nullptr) << "the lock screen went";
    }
    // None of the words reads out to assistive technology now.
    static void expectNoneReadsOut(const QStringList& words) {
        QStringList texts;
        QSet<QAccessible::Id> seen;
        accessibleTexts(QAccessible::queryAccessibleInterface(qApp), texts, seen);
        for (const QString& text : texts)
            for (const QString& word : words)
                EXPECT_FALSE(!word.isEmpty() && text.contains(word))
                    << "\"" << word.toStdString() << "\" reads out while locked: " << text.toStdString();
    }
    // A picture of the window as a person sees it, in test-artifacts/app.
    void picture(const QString& name) {
        const QString pictures = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/app");
        QDir().mkpath(pictures);
        windowPicture().save(pictures + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    static bool underAWindowManager() { return qEnvironmentVariableIntValue("PENMOOR_WINDOW_MANAGER_PID") > 0; }
    // A PDF export of the journal, until its Save As is offered.
    void exportPdfUntilReady(QPushButton** saveAs) {
        ASSERT_NO_FATAL_FAILURE(startExportByKeys(ExportTableViewController::PDF_EX));
        auto* exporting = waitForScreen<PdfExportViewController>();
        ASSERT_NE(exporting, nullptr);
        *saveAs = exporting->panel()->manageExportButton();
        ASSERT_TRUE(waitUntil([&] { return (*saveAs)->isVisible() && (*saveAs)->isEnabled(); }, 120000))
            << "the PDF was never ready";
    }
    // Whether the X server shows the window, whatever the program thinks of it.
    static bool viewable(QWidget* window) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !window->testAttribute(Qt::WA_WState_Created)) return false;
        xcb_connection_t* c = x11->connection();
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window->internalWinId())),
                                            nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    static void writeSmallJournal(int entries) {
        for (int entry = 0; entry < entries; ++entry) {
            const QString folder = journalFolder(QStringLiteral("Default")) + QStringLiteral("/ENTRY_%1").arg(entry);
            testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), "Sailing round the headland");
            testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"),
                                                              1700000000.0 + entry * 86400.0}})
                                       .toJson());
        }
    }
};

TEST_F(LockedExportChildPhase, LockWhileExporting) {
    const LockedExport* c = lockedExportNamed(qEnvironmentVariable("PENMOOR_LOCKED_EXPORT"));
    ASSERT_NE(c, nullptr);
    removeAllJournals();
    QMap<QString, QByteArray> attachments;
    if (c->work == Work::zipRunning) {
        writeSmallJournal(2);
        attachments = writeLargeAttachments(journalFolder(QStringLiteral("Default")) + QStringLiteral("/ENTRY_0"));
    } else if (c->work == Work::pdfRunning) {
        DebugJournalGenerator::fill(QStringLiteral("Default"), 30, std::nullopt);
    } else {
        writeSmallJournal(3);
    }
    EntryV3::resetCaches();
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QString::fromStdString(kLockedExportCode))));
    const bool pdf = c->work != Work::zipRunning;

    start();
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_NO_FATAL_FAILURE(giveKeysTo(window));
    ASSERT_NO_FATAL_FAILURE(
        startExportByKeys(pdf ? ExportTableViewController::PDF_EX : ExportTableViewController::ZIP_EX));

    QPointer<ViewController> exporting;
    ExportProgressPanel* panel = nullptr;
    if (pdf) {
        auto* screen = waitForScreen<PdfExportViewController>();
        ASSERT_NE(screen, nullptr);
        exporting = screen;
        panel = screen->panel();
    } else {
        auto* screen = waitForScreen<ZipExportViewController>();
        ASSERT_NE(screen, nullptr);
        exporting = screen;
        panel = screen->panel();
    }
    QPushButton* saveAs = panel->manageExportButton();
    // The export has ended with its file: Save As... offered, seen or not.
    const auto finished = [&] { return exporting && !saveAs->isHidden(); };
    const auto ready = [&] { return finished() && saveAs->isVisible() && saveAs->isEnabled(); };
    // The renderer program is held while the diary is locked: the PDF is
    // still being made, whatever the machine's speed.
    QList<pid_t> heldRenderers;
    if (c->work == Work::pdfRunning) {
        ASSERT_TRUE(waitUntil([&] { return !testsupport::rendererProgramsUnder(::getpid()).isEmpty(); }, 60000))
            << "no renderer program started";
        heldRenderers = testsupport::rendererProgramsUnder(::getpid());
        for (const pid_t pid : heldRenderers) ::kill(pid, SIGSTOP);
    } else if (c->work == Work::zipRunning) {
        ASSERT_TRUE(waitUntil([&] { return panel->messageLabel()->text().startsWith(QStringLiteral("Zipping contents")); },
                              60000))
            << "the ZIP never began: " << panel->messageLabel()->text().toStdString();
    } else {
        ASSERT_TRUE(waitUntil(ready, 120000)) << "the PDF was never ready";
    }
    QWidget* sheet = exporting->window();
    ASSERT_NE(sheet, window);
    const QString statusAtLock = panel->messageLabel()->text();

    bool finishedAtLock = false;
    ASSERT_NO_FATAL_FAILURE(lockBy(c->road, sheet, [&] {
        finishedAtLock = finished();
        EXPECT_EQ(finishedAtLock, c->work == Work::pdfFinished)
            << (finishedAtLock ? "the export ended before the lock came" : "the finished export lost its file");
    }));

    // Locked: nothing of the sheet shows, reads out or takes a key.
    EXPECT_TRUE(exporting) << "the lock closed the export";
    EXPECT_FALSE(sheet->isVisible()) << "the export sheet shows over the lock screen";
    EXPECT_TRUE(visibleWidgets<PdfExportViewController>().isEmpty() && visibleWidgets<ZipExportViewController>().isEmpty());
    expectNoneReadsOut({statusAtLock, saveAs->accessibleName()});
    picture(QStringLiteral("locked-export-%1-locked").arg(QLatin1String(c->name)));
    ASSERT_NO_FATAL_FAILURE(typeEscapeAndReturnAtTheLock());
    EXPECT_TRUE(exporting) << "a key typed at the lock screen closed the export";
    EXPECT_FALSE(sheet->isVisible());

    ASSERT_NO_FATAL_FAILURE(unlock());
    for (const pid_t pid : heldRenderers) ::kill(pid, SIGCONT);
    const bool back = waitUntil([&] { return exporting && exporting->isVisible() && sheet->isVisible(); }, 10000);
    EXPECT_TRUE(back) << "the export sheet is not back after the unlock";
    ASSERT_TRUE(exporting) << "the export is gone";
    picture(QStringLiteral("locked-export-%1-unlocked").arg(QLatin1String(c->name)));
    ASSERT_TRUE(waitUntil(ready, 180000)) << "the export never finished after the unlock: "
                                          << panel->messageLabel()->text().toStdString();
    const QString target = testsupport::sandboxRoot() + (pdf ? QStringLiteral("/kept.pdf") : QStringLiteral("/kept.zip"));
    activate(sheet);
    ASSERT_NO_FATAL_FAILURE(saveThrough(saveAs, target));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(target).size() > 0; }, 30000)) << "nothing saved";
    bool whole = false;
    if (pdf) {
        whole = pdfPages(target) >= 2;
        EXPECT_TRUE(whole) << "the saved PDF has " << pdfPages(target) << " pages";
    } else {
        ziptest::zipTestExpectValid(target);
        const std::map<QString, QByteArray> files = ziptest::zipTestExtract(target);
        int found = 0;
        for (const auto& [path, bytes] : files) {
            const QString name = QFileInfo(path).fileName();
            if (attachments.contains(name) &&
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) == attachments.value(name))
                ++found;
        }
        whole = found == attachments.size();
        EXPECT_TRUE(whole) << found << " of " << attachments.size() << " attachments came whole out of the archive";
    }
    std::cout << "[locked export] " << c->name << ": at the lock: " << (finishedAtLock ? "ready" : "running")
              << ", sheet back after the unlock: " << (back ? "yes" : "no")
              << ", saved file whole: " << (whole ? "yes" : "no") << std::endl;
}

class LockedExportFlowTest : public ::testing::TestWithParam<LockedExport> {};

TEST_P(LockedExportFlowTest, TheExportOutlastsTheLock) {
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    QProcessEnvironment environment = childPhaseEnvironment(kLockedExportPhase, display.name());
    environment.insert(QStringLiteral("PENMOOR_LOCKED_EXPORT"), QString::fromLatin1(GetParam().name));
    const QByteArray output = runChildTest(environment, kLockedExportPhase, 280000);
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("[locked export]")) std::cout << line.constData() << std::endl;
    // The passcode the child set goes with the flow.
    KeychainService::savePasswordHash(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Roads, LockedExportFlowTest, ::testing::ValuesIn(kLockedExports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockedExportChildPhase, LockOverADialog) {
    const LockedDialog* c = caseNamed(kLockedDialogs, qEnvironmentVariable("PENMOOR_LOCKED_DIALOG"));
    ASSERT_NE(c, nullptr);
    removeAllJournals();
    // The move waits for a folder that is away, held at its first step once back.
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString cloud = top.path() + QStringLiteral("/Cloud");
    const QString away = top.path() + QStringLiteral("/Cloud.away");
    const QStringList moved = {QStringLiteral("Harbour walk 0"), QStringLiteral("Harbour walk 1"),
                               QStringLiteral("Harbour walk 2")};
    MoveGate gate;
    const auto unhold = qScopeGuard([&] {
        gate.release();
        EntryV3::setFolderStepObserver(nullptr);
    });
    if (c->dialog == Dialog::journalMove) {
        QString temporary;
        ASSERT_NO_FATAL_FAILURE(recordTransferStoppedBeforeMerge(moved, EntryV3::localRootURL(), cloud, temporary));
        ASSERT_NO_FATAL_FAILURE(openHomeWhileTheFolderIsAway(cloud, away));
        EntryV3::setFolderStepObserver([&](EntryV3::FolderStep) {
            if (QThread::currentThread() != qApp->thread()) gate.wait();
        });
    } else {
        writeSmallJournal(3);
    }
    EntryV3::resetCaches();
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QString::fromStdString(kLockedExportCode))));

    start();
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_NO_FATAL_FAILURE(giveKeysTo(window));

    QPointer<QWidget> dialog;
    // What the dialog shows, which must not read out while locked.
    QStringList shown;
    QLineEdit* fileName = nullptr;
    // Of this run alone: the dialog's folder may be shared with other runs.
    const QString name = QStringLiteral("kept-%1.pdf").arg(QCoreApplication::applicationPid());
    QString target;
    if (c->dialog == Dialog::saveExportOpening || c->dialog == Dialog::saveExportAskedAsLocking ||
        c->dialog == Dialog::saveExportThenLock) {
        QPushButton* saveAs = nullptr;
        ASSERT_NO_FATAL_FAILURE(exportPdfUntilReady(&saveAs));
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(saveAs));
        ASSERT_TRUE(saveAs->hasFocus());
        bool locked = false;
        bool dialogOverLock = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool lockShows = lockScreen() != nullptr;
            locked = locked || lockShows;
            for (QFileDialog* files : visibleWidgets<QFileDialog>())
                dialogOverLock = dialogOverLock || (lockShows && viewable(files));
        });
        watch.start(5);
        const pid_t windowManager = pid_t(qEnvironmentVariableIntValue("PENMOOR_WINDOW_MANAGER_PID"));
        const auto resume = qScopeGuard([&] { if (windowManager > 0) ::kill(windowManager, SIGCONT); });
        if (c->dialog == Dialog::saveExportOpening) {
            // Save As pressed, then Ctrl+L while its dialog opens: shown by the
            // program but not yet given the keyboard by a window manager held
            // up meanwhile, as on a busy machine.
            if (windowManager > 0) ::kill(windowManager, SIGSTOP);
            ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, ' ', 0, 0, 0}}));
            ASSERT_TRUE(waitUntil([] { return !visibleWidgets<QFileDialog>().isEmpty(); })) << "no save dialog";
            ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::chord, 'l', 0, 0, 0}}));
            QElapsedTimer held;
            held.start();
            waitUntil([&] { return held.elapsed() >= 300; });
            if (windowManager > 0) ::kill(windowManager, SIGCONT);
        } else if (c->dialog == Dialog::saveExportThenLock) {
            // Save As, Ctrl+L 50 ms later, as a quick hand types them.
            ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 0},
                                          Step{Step::Kind::chord, 'l', 0, 0, 50}}));
        } else {
            // Save As and Ctrl+L typed together while the program is busy:
            // it hears both at once, the lock before the dialog can show.
            std::atomic<bool> sent{false};
            std::thread sender([&] {
                keyboard->play({Step{Step::Kind::key, ' ', 0, 0, 0}, Step{Step::Kind::chord, 'l', 0, 0, 30}});
                sent = true;
            });
            while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sender.join();
        }
        // The passcode typed at once.
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(kLockedExportCode + XTestKeyboard::kReturn, 300, 120)));
        const bool unlocked = waitUntil([&] { return locked && lockScreen() == nullptr; }, 15000);
        watch.stop();
        ASSERT_TRUE(locked) << "Ctrl+L typed as the save dialog opened did not lock";
        EXPECT_FALSE(dialogOverLock) << "the save dialog showed over the lock screen";
        EXPECT_TRUE(unlocked) << "the passcode typed at once did not reach the lock screen";
        if (!unlocked) {
            picture(QStringLiteral("locked-dialog-%1-stuck").arg(QLatin1String(c->name)));
            ASSERT_NO_FATAL_FAILURE(unlock());
        }
        const bool wentAgain = waitUntil([&] { return lockScreen() != nullptr || window->isMinimized(); }, 3000);
        EXPECT_FALSE(wentAgain) << "the window went again after the unlock: "
                                << (window->isMinimized() ? "minimised" : "locked");
        if (wentAgain) {
            if (window->isMinimized()) keyboard->askToActivate(window->winId());
            ASSERT_NO_FATAL_FAILURE(unlock());
        }
        // The save dialog is back after the unlock with nothing of the passcode in it, and saves.
        QFileDialog* files = nullptr;
        waitUntil([&] { return (files = visibleWidgets<QFileDialog>().value(0)) != nullptr; });
        ASSERT_TRUE(files) << "no save dialog after the unlock";
        QLineEdit* fileName = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(fileName, nullptr);
        EXPECT_FALSE(fileName->text().contains(QString::fromStdString(kLockedExportCode)))
            << "the passcode went into the file name: " << fileName->text().toStdString();
        const QString target = QDir(files->directory().absolutePath()).filePath(name);
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(files));
        std::vector<Step> typing = {Step{Step::Kind::chord, 'a', 0, 0, 0}};
        for (const Step& step : XTestKeyboard::typing(name.toStdString() + XTestKeyboard::kReturn, 40, 20))
            typing.push_back(step);
        ASSERT_NO_FATAL_FAILURE(play(typing));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(target).size() > 0; }, 30000)) << "nothing saved";
        const int pages = pdfPages(target);
        EXPECT_GE(pages, 2) << "the saved PDF has " << pages << " pages";
        QFile::remove(target);
        std::cout << "[locked dialog] " << c->name << ": passcode typed at once unlocked: " << (unlocked ? "yes" : "no")
                  << ", then: saved PDF of " << pages << " pages" << std::endl;
        return;
    }
    if (c->dialog == Dialog::saveExport) {
        QPushButton* saveAs = nullptr;
        ASSERT_NO_FATAL_FAILURE(exportPdfUntilReady(&saveAs));
        activate(saveAs);
        QTest::mouseClick(saveAs, Qt::LeftButton);
        QFileDialog* files = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (files = visibleWidgets<QFileDialog>().value(0)) != nullptr; }))
            << "no save dialog";
        fileName = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(fileName, nullptr);
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(files));
        // The name typed over the proposed one, not saved yet.
        std::vector<Step> typing = {Step{Step::Kind::chord, 'a', 0, 0, 0}};
        for (const Step& step : XTestKeyboard::typing(name.toStdString(), 40, 20)) typing.push_back(step);
        ASSERT_NO_FATAL_FAILURE(play(typing));
        ASSERT_TRUE(waitUntil([&] { return fileName->text() == name; }))
            << "the name typed reads " << fileName->text().toStdString();
        target = QDir(files->directory().absolutePath()).filePath(name);
        dialog = files;
        shown = {name};
    } else if (c->dialog == Dialog::about) {
        ASSERT_NO_FATAL_FAILURE(chooseMenuItem(QStringLiteral("helpMenu"), QStringLiteral("aboutAction")));
        AboutDialog* about = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (about = visibleWidgets<AboutDialog>().value(0)) != nullptr; }))
            << "no About window";
        dialog = about;
        shown = {about->versionLabel()->text()};
    } else if (c->dialog == Dialog::rowMenu) {
        QAbstractItemView* list = waitForTimeline()->tableView();
        ASSERT_GT(list->model()->rowCount(), 0);
        const QModelIndex first = list->model()->index(0, 0);
        list->scrollTo(first);
        pumpEvents();
        const QPoint centre = list->viewport()->mapToGlobal(list->visualRect(first).center());
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::rightClick, 0, centre.x(), centre.y(), 0}}));
        QWidget* preview = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->objectName() == QStringLiteral("entryPreview")) preview = top;
            return preview && !visibleWidgets<QMenu>().isEmpty();
        })) << "the row's menu and preview did not show";
        dialog = preview;
        shown = {QStringLiteral("Sailing round the headland")};
    } else {
        ASSERT_TRUE(QDir().rename(away, cloud));
        TransferProgressWindow* moving = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (moving = visibleWidgets<TransferProgressWindow>().value(0)) != nullptr; },
                              60000))
            << "the move never began";
        dialog = moving;
        shown = {TransferProgressWindow::titleText(), moving->detailLabel()->text()};
    }

    ASSERT_NO_FATAL_FAILURE(lockBy(c->road, dialog));
    if (c->dialog == Dialog::rowMenu) {
        // Of the moment, they close: nothing of the entry over the lock screen, and its keys reach the lock.
        const bool closed = (!dialog || !dialog->isVisible()) && visibleWidgets<QMenu>().isEmpty();
        EXPECT_TRUE(closed) << "the row's menu or the entry's preview shows over the lock screen";
        expectNoneReadsOut(shown);
        picture(QStringLiteral("locked-dialog-%1-locked").arg(QLatin1String(c->name)));
        ASSERT_NO_FATAL_FAILURE(typeEscapeAndReturnAtTheLock());
        ASSERT_NO_FATAL_FAILURE(unlock());
        std::cout << "[locked dialog] " << c->name << ": closed at the lock: " << (closed ? "yes" : "no") << std::endl;
        return;
    }
    // Locked: nothing of the dialog shows, reads out or takes a key.
    ASSERT_TRUE(dialog) << "the lock closed the dialog";
    const bool hidden = !dialog->isVisible();
    EXPECT_TRUE(hidden) << "the dialog shows over the lock screen";
    expectNoneReadsOut(shown);
    picture(QStringLiteral("locked-dialog-%1-locked").arg(QLatin1String(c->name)));
    ASSERT_NO_FATAL_FAILURE(typeEscapeAndReturnAtTheLock());
    ASSERT_TRUE(dialog) << "a key typed at the lock screen closed the dialog";
    EXPECT_FALSE(dialog->isVisible());

    ASSERT_NO_FATAL_FAILURE(unlock());
    const bool back = waitUntil([&] { return dialog && dialog->isVisible(); }, 10000);
    // And it stays open: what comes back brings no new minimising, no new lock.
    const bool lockedAgain = waitUntil([&] { return lockScreen() != nullptr || window->isMinimized(); }, 3000);
    EXPECT_FALSE(lockedAgain) << "the window went again after the unlock: "
                              << (window->isMinimized() ? "minimised" : "locked");
    EXPECT_TRUE(back) << "the dialog is not back after the unlock";
    ASSERT_TRUE(dialog) << "the dialog is gone";
    picture(QStringLiteral("locked-dialog-%1-unlocked").arg(QLatin1String(c->name)));

    // Back and working: the file saved whole, About closed by Escape, the move finished.
    QString outcome;
    if (c->dialog == Dialog::saveExport) {
        EXPECT_EQ(fileName->text(), name) << "the name typed was lost";
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(dialog));
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 0}}));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(target).size() > 0; }, 30000)) << "nothing saved";
        const int pages = pdfPages(target);
        EXPECT_GE(pages, 2) << "the saved PDF has " << pages << " pages";
        outcome = QStringLiteral("saved PDF of %1 pages").arg(pages);
        QFile::remove(target);
    } else if (c->dialog == Dialog::about) {
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(dialog));
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0}}));
        const bool closed = waitUntil([&] { return !dialog || !dialog->isVisible(); });
        EXPECT_TRUE(closed) << "Escape left About open";
        outcome = closed ? QStringLiteral("closed by Escape") : QStringLiteral("stuck");
    } else {
        gate.release();
        EXPECT_TRUE(waitUntil([] {
            return !UserDefaults::standard().contains(QStringLiteral("pendingJournalTransfers")) &&
                   visibleWidgets<TransferProgressWindow>().isEmpty();
        }, 60000)) << "the move was not finished";
        const qsizetype entries =
            QDir(cloud + QStringLiteral("/Penmoor/") + kMovedJournal).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        EXPECT_EQ(entries, moved.size());
        outcome = QStringLiteral("%1 of %2 entries moved").arg(entries).arg(moved.size());
    }
    std::cout << "[locked dialog] " << c->name << ": hidden while locked: " << (hidden ? "yes" : "no")
              << ", back after the unlock: " << (back ? "yes" : "no") << ", then: " << outcome.toStdString()
              << std::endl;
}

class LockedDialogFlowTest : public ::testing::TestWithParam<LockedDialog> {};

TEST_P(LockedDialogFlowTest, TheDialogOutlastsTheLock) {
    runCaseOnPrivateDisplay(kLockedDialogPhase, "PENMOOR_LOCKED_DIALOG", GetParam().name, kLockedDialogPhase,
                            "[locked dialog]", GetParam().windowManager);
    // The passcode the child set goes with the flow.
    KeychainService::savePasswordHash(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Roads, LockedDialogFlowTest, ::testing::ValuesIn(kLockedDialogs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
