// The lock drops no work: an export under way when the diary locks (Ctrl+L,
// or minimising with a passcode set) goes on beneath the lock screen, and a
// finished one keeps waiting for its Save. While locked nothing of the export
// sheet shows, takes a key or reads out to assistive technology; after the
// unlock the sheet is back as it was, and the file the person saves is whole.
// On a private Xvfb, with keys from the X server.

#include "ExportFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "entrystore/DebugJournalGenerator.h"
#include "exportimport/ui/ExportProgressPanel.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"
#include "support/RendererProcesses.h"
#include "support/ZipTestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <csignal>
#include <iostream>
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
        keyboard->focus(top->winId());
        ASSERT_TRUE(waitUntil([&] { return top->isActiveWindow(); })) << "the window never took the keyboard";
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

    if (c->road == LockRoad::ctrlL) {
        ASSERT_NO_FATAL_FAILURE(giveKeysTo(sheet));
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::chord, 'l', 0, 0, 0}}));
    } else {
        keyboard->iconify(window->winId());
    }
    ASSERT_TRUE(waitUntil([] { return lockScreen() != nullptr; }, 30000)) << "the diary did not lock";
    const bool finishedAtLock = finished();
    EXPECT_EQ(finishedAtLock, c->work == Work::pdfFinished)
        << (finishedAtLock ? "the export ended before the lock came" : "the finished export lost its file");
    if (c->road == LockRoad::minimise) {
        keyboard->restore(window->winId());
        ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }, 30000)) << "the window never came back";
    }

    // Locked: nothing of the sheet shows, reads out or takes a key.
    pumpEvents(6);
    EXPECT_TRUE(exporting) << "the lock closed the export";
    EXPECT_FALSE(sheet->isVisible()) << "the export sheet shows over the lock screen";
    EXPECT_TRUE(visibleWidgets<PdfExportViewController>().isEmpty() && visibleWidgets<ZipExportViewController>().isEmpty());
    QStringList texts;
    QSet<QAccessible::Id> seen;
    accessibleTexts(QAccessible::queryAccessibleInterface(qApp), texts, seen);
    for (const QString& text : texts) {
        EXPECT_FALSE(!statusAtLock.isEmpty() && text.contains(statusAtLock))
            << "the export's status reads out while locked: " << text.toStdString();
        EXPECT_FALSE(!saveAs->accessibleName().isEmpty() && text.contains(saveAs->accessibleName()))
            << "the export's button reads out while locked";
    }
    const QString pictures = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/app");
    QDir().mkpath(pictures);
    windowPicture().save(pictures + QStringLiteral("/locked-export-%1-locked.png").arg(QLatin1String(c->name)));
    ASSERT_NO_FATAL_FAILURE(giveKeysTo(window));
    ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0},
                                  Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 30}}));
    pumpEvents(6);
    EXPECT_TRUE(exporting) << "a key typed at the lock screen closed the export";
    EXPECT_NE(lockScreen(), nullptr) << "the lock screen went";
    EXPECT_FALSE(sheet->isVisible());

    ASSERT_NO_FATAL_FAILURE(unlock());
    for (const pid_t pid : heldRenderers) ::kill(pid, SIGCONT);
    const bool back = waitUntil([&] { return exporting && exporting->isVisible() && sheet->isVisible(); }, 10000);
    EXPECT_TRUE(back) << "the export sheet is not back after the unlock";
    ASSERT_TRUE(exporting) << "the export is gone";
    windowPicture().save(pictures + QStringLiteral("/locked-export-%1-unlocked.png").arg(QLatin1String(c->name)));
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

}  // namespace
