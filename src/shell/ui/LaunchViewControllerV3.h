#pragma once

#include "platform/ui/ViewController.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"

#include <functional>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;

// The root screen of the main window and the road from start-up to an open
// journal: the crash prompt after an abnormal end, the first-launch tasks,
// authentication while locked, the choice of journal, loading it ("Preparing
// entries...") and the move to the split view, the full-screen timeline or
// the journal picker. While idle it offers "Open Journal" (Space, Return,
// Ctrl+Return) to run the sequence again.
class LaunchViewControllerV3 : public ViewController, public LaunchScreen {
    Q_OBJECT
public:
    // The crash prompt: a heartbeat more than this far back means a false alarm.
    static constexpr double crashPromptWindowSeconds = 150.0;

    explicit LaunchViewControllerV3(QWidget* parent = nullptr);
    ~LaunchViewControllerV3() override;

    // LaunchScreen
    bool firstLaunchComplete() const override { return m_firstLaunchComplete; }
    void prepareAndOpenJournal() override;
    void reopenJournal(const QString& group) override;
    void showJournalPicker() override;
    void stopLoading() override;

    void startLoading();
    void setLoading(bool loading);
    // Keeps the loading text and bar out of a screen reader's reach while the picker covers them.
    void hideBehindSheet(bool hidden);
    // True when the prompt was shown; always consumes "crashString".
    bool showCrashPromptIfNeeded();
    // With the keyring's answer to "is a passcode set?".
    void performFirstLaunchTasks(const VCManager::StoredPasswordHash& stored);
    void presentRecoveryMode();
    void openTimeline();

    bool firstLaunchHandlingMode() const { return m_firstLaunchHandlingMode; }
    bool prepareOpenDiaryGroup() const { return m_prepareOpenDiaryGroup; }
    bool keyCommandsEnabled() const;

    QLabel* mainLabel() const { return m_mainLabel; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QProgressBar* activityIndicator() const { return m_activityIndicator; }
    QPushButton* openButton() const { return m_openButton; }

    // The window toolbar "mainViewToolbar", made anew (or removed) by the
    // native-toolbar setting, and hidden while this screen is in front.
    void installMainToolbar();
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarAllowedItemIdentifiers();
    // The toolbar item of an identifier, none for any other.
    QAction* toolbarItem(const QString& identifier, QObject* parent);
    void tbAddEntry();
    void tbShare();
    void tbRefresh();
    void tbSwitchJournal();
    void tbLockApp();
    void tbSettings();

    // Seconds since 1970 for the crash prompt; tests put their own clock here.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The rest of the first appearance, after the first paint.
    void continueFirstLaunch();
    void kbDoOpen();
    void updateKeyCommands();
    void performSegueLater(const QString& identifier);
    double now() const;

    QLabel* m_iconLabel = nullptr;
    QLabel* m_mainLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QProgressBar* m_activityIndicator = nullptr;
    QPushButton* m_openButton = nullptr;
    QList<QShortcut*> m_shortcuts;

    bool m_firstLaunchHandlingMode = true;
    bool m_firstLaunchComplete = false;
    bool m_setKeyCommands = false;
    bool m_prepareOpenDiaryGroup = false;
    bool m_firstLaunchPending = false;
    bool m_waitingForKeyring = false;
    std::function<double()> m_clock;
};
