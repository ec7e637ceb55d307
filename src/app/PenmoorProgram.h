#pragma once

#include <QString>

#include <memory>

class AfterJournalOpened;
class AppDelegate;
class EarlyJournalLoad;
class LocalSocketWatchLink;
class LocationReturnWatch;
class QuitSignals;
class SceneDelegate;
class StartupTraceWatch;
class TransferReturn;
class Window;

// One start of Penmoor after the application object exists: every service and
// screen registered, interrupted work finished, the main window shown on the
// launch road. main() and the end-to-end tests start the program through this
// alone, so both run the same start. Main thread; one per process.
class PenmoorProgram {
public:
    struct Options {
        // Park a new entry for the timeline ("penmoor --new-entry").
        bool newEntry = false;
        // The private folder the watch companion's socket goes in; none
        // leaves the watch link without a backend.
        QString watchFolder;
    };

    // Before the application object: what the program writes is private to its owner.
    static void prepareProcess();
    // Names and version the desktop shows. The window icon follows the
    // window's first frame (start()).
    static void describeApplication();
    // Right after the application object: the session bus connects on a
    // worker while the window is made (the menu bar asks the bus whether a
    // desktop menu is offered, and waited for the connection). Once per process.
    static void connectSessionBusAhead();

    static std::unique_ptr<PenmoorProgram> start(const Options& options);
    ~PenmoorProgram();

    Window* window() const { return m_window; }
    SceneDelegate& scene() const { return *m_scene; }
    AppDelegate& delegate() const { return *m_delegate; }
    EarlyJournalLoad* earlyJournalLoad() const { return m_earlyJournalLoad.get(); }

private:
    PenmoorProgram() = default;

    std::unique_ptr<QuitSignals> m_quitSignals;
    std::unique_ptr<TransferReturn> m_transferReturn;
    std::unique_ptr<LocationReturnWatch> m_locationReturn;
    std::unique_ptr<AfterJournalOpened> m_heldWordsLook;
    std::unique_ptr<EarlyJournalLoad> m_earlyJournalLoad;
    std::unique_ptr<AfterJournalOpened> m_moodModelLoad;
    std::unique_ptr<LocalSocketWatchLink> m_watchLink;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<SceneDelegate> m_scene;
    Window* m_window = nullptr;
    std::unique_ptr<StartupTraceWatch> m_startupTraceWatch;
};
