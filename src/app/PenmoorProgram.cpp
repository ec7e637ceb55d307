#include "PenmoorProgram.h"

#include "app/AfterJournalOpened.h"
#include "app/EarlyJournalLoad.h"
#include "app/StartupTraceWatch.h"
#include "app/StartupTransfers.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "entrypages/ImageViewerPage.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "entrypages/ui/NewEntryFocus.h"
#include "entrystore/DataProtection.h"
#include "entrystore/EntryV3.h"
#include "entrystore/HeldWords.h"
#include "entrystore/LocationReturnWatch.h"
#include "entrystore/TextMoodClassifier.h"
#include "passcode/Recovery.h"
#include "exportimport/DataExporter.h"
#include "exportimport/DataImporter.h"
#include "exportimport/ui/ExportImportStoryboard.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/BackgroundThread.h"
#include "platform/GlobalQueue.h"
#include "platform/LocalSocketWatchLink.h"
#include "platform/SecretStore.h"
#include "platform/SharedGraphicsContext.h"
#include "platform/StartupTrace.h"
#include "platform/UserDefaults.h"
#include "platform/WatchLink.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DeviceOwnerPasswordDialog.h"
#include "platform/ui/NearestShortcut.h"
#include "platform/ui/Window.h"
#include "shell/PenmoorResources.h"
#include "shell/OpenEntryEditors.h"
#include "shell/QuitSignals.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/CloudChangeNotice.h"
#include "shell/ui/SceneDelegate.h"
#include "shell/ui/SettingsSaveNotice.h"
#include "settings/ui/SettingsStoryboard.h"
#include "settings/ui/WeatherLocationPrompt.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineStoryboard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <mutex>

#include <unistd.h>

namespace {

// A start that opens no journal loads the mood model after this.
constexpr int kMoodModelLatestMs = 1000;
// The latest the look for words an earlier run held waits for the journal's rows.
constexpr int kHeldWordsLookLatestMs = 2000;

// Set before the application object, logged once the log can be written.
bool webEngineSandboxTurnedOff = false;

void registerServicesAndScreens() {
    Functions::setCurrentDefaultUsesCloudStorage([] { return EntryV3::currentDefaultUsesCloudStorage(); });
    VCManager::registerServices();
    installTimelineServices();
    TimelineStoryboard::registerScreens();
    PasscodeStoryboard::registerScreens();
    // The lock service reaches the passcode screen through this.
    PasswordViewControllerV3::installAsPasscodeScreen();
    // The passcode screen's "Forgot Passcode?" button opens recovery mode.
    PasswordViewControllerV3::setRecoveryPresenter(Recovery::presentRecoveryView);
    // Recovery's checks run below the screens: the lock state and the
    // accessibility states reach them through these.
    Recovery::installHooks({[] { return VCManager::appLocked(); }, [] { return Accessibility::isScreenReaderRunning(); },
                            [] { return Accessibility::isReduceMotionEnabled(); }});
    // Asked now, so the desktop's answer is in before the first screen reads it.
    Accessibility::isScreenReaderRunning();
    // The account password is asked over whatever screen is in front.
    DeviceOwnerPasswordDialog::installAsPasswordPrompt([] { return VCManager::topViewController(false); });
    ShellStoryboard::registerScreens();
    EntryPagesStoryboard::registerScreens();
    SettingsStoryboard::registerScreens();
    WeatherLocationPrompt::install();
    ExportImportStoryboard::registerScreens();
    NewEntryFocus::install();
    NearestShortcut::install();
}

// Runs `action` once, in the pass of the event loop after the first paint of
// anything in `window`.
void afterFirstPaint(QWidget* window, std::function<void()> action) {
    class Watch : public QObject {
    public:
        Watch(QWidget* window, std::function<void()> action)
            : QObject(window), m_window(window), m_action(std::move(action)) {
            qApp->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
                static_cast<QWidget*>(watched)->window() != m_window)
                return false;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, m_window, std::move(m_action));
            deleteLater();
            return false;
        }

    private:
        QWidget* m_window;
        std::function<void()> m_action;
    };
    new Watch(window, std::move(action));
}

void showSettingsNotice(const QString& title, const QStringList& notices) {
    ViewController* over = VCManager::topViewController(false);
    if (!over) return;
    auto* alert = new AlertController(title, notices.join(QLatin1Char('\n')));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    over->present(alert, true);
}

}  // namespace

void PenmoorProgram::prepareProcess() {
    // Everything the diary writes is private to its owner.
    createFilesOwnerOnly();
    // The web engine's shared OpenGL context waits for the first viewer or
    // export instead of loading the OpenGL stack at every start.
    SharedGraphicsContext::reserveBeforeApplication();
    // The web engine refuses to start its sandbox as root and ends the whole
    // program the first time a file viewer opens.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        webEngineSandboxTurnedOff = true;
    }
}

void PenmoorProgram::describeApplication() {
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Penmoor"));
    QApplication::setDesktopFileName(QStringLiteral("penmoor"));
    QApplication::setApplicationVersion(QStringLiteral(PENMOOR_VERSION));
}

void PenmoorProgram::connectSessionBusAhead() {
    static std::once_flag asked;
    std::call_once(asked, [] { GlobalQueue::async(QualityOfService::userInitiated, [] { QDBusConnection::sessionBus(); }); });
}

std::unique_ptr<PenmoorProgram> PenmoorProgram::start(const Options& options) {
    std::unique_ptr<PenmoorProgram> program(new PenmoorProgram);
    if (webEngineSandboxTurnedOff)
        print(QStringLiteral("Running as root: the web engine's sandbox is turned off."));
    // The web engine reports its start-up parameters (some 25 lines) as the
    // first viewer opens: for the log, not the person's terminal.
    logOnlyQtCategory("qt.webenginecontext");
    // The launch road asks whether a passcode is set; the keyring answers
    // while the window is made.
    VCManager::askStoredPasswordHashAhead();
    // The disk work of opening the journal overlaps the start and the making of the window.
    program->m_earlyJournalLoad = std::make_unique<EarlyJournalLoad>();
    // The first connection to the session bus held the main thread for tens of
    // milliseconds before the window's first paint (the menu bar and the
    // notifications ask for it); made beside the start, it is there when they ask.
    connectSessionBusAhead();
    program->m_quitSignals = std::make_unique<QuitSignals>();
    registerServicesAndScreens();
    // Ready before the first autosave or Auto-Select asks for a mood, but
    // after the journal's own load, which the first screen waits for.
    program->m_moodModelLoad =
        std::make_unique<AfterJournalOpened>([] { TextMoodClassifier::loadSharedInBackground(); }, kMoodModelLatestMs);

    if (!options.watchFolder.isEmpty()) {
        program->m_watchLink = std::make_unique<LocalSocketWatchLink>(options.watchFolder);
        WatchLink::registerBackend(program->m_watchLink.get());
    }
    program->m_delegate = std::make_unique<AppDelegate>();
    AppDelegate& delegate = *program->m_delegate;
    delegate.willFinishLaunching();
    // Settings that cannot be written are told of, in words, from here on.
    SettingsSaveNotice::install();
    // A cloud folder that now holds another diary stops the program: told first.
    CloudChangeNotice::install();
    // One watch for the return of storage locations. A journal transfer that
    // waits for one is finished when it is back; watched from before the
    // start looks, so a return right after that look is not missed.
    program->m_locationReturn = std::make_unique<LocationReturnWatch>();
    program->m_transferReturn = std::make_unique<TransferReturn>(*program->m_quitSignals, *program->m_locationReturn);
    // So is a save that failed while its folder was away or could not be
    // written; words an earlier run held for their folder are looked for once
    // the journal's rows are there, off the main thread.
    LocationReturnWatch* locationReturn = program->m_locationReturn.get();
    program->m_heldWordsLook = std::make_unique<AfterJournalOpened>([locationReturn] { locationReturn->watchSaves(); },
                                                                    kHeldWordsLookLatestMs);
    QObject::connect(locationReturn, &LocationReturnWatch::savesLanded, [](const EntryV3::Landed& landed) {
        for (const QList<EntryV3::Ptr>& saved : {landed.saved, landed.failedAnew})
            for (const EntryV3::Ptr& entry : saved) OpenEntryEditors::savedElsewhere(entry);
        for (const EntryV3::Ptr& entry : landed.reloaded) OpenEntryEditors::changedElsewhere(entry);
        // A close question asked while the words waited says what is true now.
        Window::reviewCloseQuestions();
    });
    // Quitting or closing the window while words wait for their folder tells
    // the person, once, that nothing is lost.
    Window::setCloseNotice([]() -> std::optional<QString> {
        if (!HeldWords::any()) return std::nullopt;
        return QStringLiteral("What you wrote could not be saved in its folder yet: the folder is away or cannot be "
                              "written. Your words are kept on this computer and saved in their folder as soon as it "
                              "is back, also after Penmoor starts again.");
    });
    // A journal transfer cut short by a crash is completed before anything lists journals.
    program->m_transferReturn->finishAtStart();
    // Deletions and new entries cut short: each entry is whole or gone, never half.
    EntryV3::finishInterruptedFolderChanges();
    // A killed export leaves its working files in Documents; the next one would trip over them.
    GlobalQueue::async(QualityOfService::utility, [] { DataExporter::discardLeftoversOfEarlierRun(); });
    // So does a killed import its staging folder, and killed settings writes their temporary files.
    GlobalQueue::async(QualityOfService::utility, [] {
        DataImporter::discardLeftoversOfEarlierRun();
        if (const int removed = UserDefaults::standard().removeStrayTemporaryFiles())
            print(QStringLiteral("Removed %1 temporary settings file(s) left by an earlier run.").arg(removed));
    });
    // Image viewer copies a crash left in the cache go; viewers opened
    // meanwhile hold theirs.
    GlobalQueue::async(QualityOfService::utility, [] { ImageViewerPage::removeUnheldCopies(); });
    // Parked before the launch screen exists, it waits for the timeline.
    if (options.newEntry) delegate.performQuickAction(AppDelegate::addEntryActionType);
    program->m_earlyJournalLoad->proceed();

    program->m_scene = std::make_unique<SceneDelegate>();
    program->m_window = program->m_scene->connectScene();
    if (StartupTrace::isEnabled())
        program->m_startupTraceWatch = std::make_unique<StartupTraceWatch>(program->m_window);
    program->m_window->show();
    // Looking the icon up in the desktop's themes and drawing it for the
    // window took milliseconds before the load could begin; the window
    // manager takes it a frame later.
    afterFirstPaint(program->m_window, [] { QApplication::setWindowIcon(PenmoorResources::applicationIcon()); });
    delegate.didFinishLaunching();
    // A settings file that could not be read was set aside, or lines of it
    // were left unread: the person learns why those settings are at their defaults.
    const std::pair<QString, QStringList> settingsNotices[] = {
        {QStringLiteral("Settings File Set Aside"), UserDefaults::takeSetAsideNotices()},
        {QStringLiteral("Settings Not Read"), UserDefaults::takeUnreadValueNotices()}};
    for (const auto& [title, notices] : settingsNotices) {
        if (notices.isEmpty()) continue;
        for (const QString& notice : notices) print(notice, true);
        QTimer::singleShot(0, program->m_window,
                           [title = title, notices = notices] { showSettingsNotice(title, notices); });
    }
    // The last run stopped for a cloud folder holding another diary: where the words went.
    CloudChangeNotice::tellWhereWordsWereKept(program->m_window);
    return program;
}

PenmoorProgram::~PenmoorProgram() {
    m_startupTraceWatch.reset();
    m_earlyJournalLoad.reset();
    m_moodModelLoad.reset();
    m_transferReturn.reset();
    m_heldWordsLook.reset();
    m_locationReturn.reset();
    Window::setCloseNotice(nullptr);
    // Background jobs (the mood model's load, say) end before what they use
    // goes; one waiting on the keyring gives up at once, so the program ends
    // whatever the keyring does (a passcode change given up so is undone
    // when the keyring answers again).
    SecretStore::stopWaiting();
    BackgroundThread::finishBeforeExit();
    SecretStore::resumeWaiting();
    // The window and its screens go before the services they use.
    m_scene.reset();
    // Transfers still waiting are reported failed to the delegate, which is still there.
    if (m_watchLink) {
        if (WatchLink::registeredBackend() == m_watchLink.get()) WatchLink::registerBackend(nullptr);
        m_watchLink.reset();
    }
    m_delegate.reset();
    m_quitSignals.reset();
    // No event loop runs any more: what the screens left to go later (web
    // pages and their profiles) goes now, before the web engine's own end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
