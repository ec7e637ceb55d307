#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class Window;

// The main window's menu bar: File, Edit, View and Help with their Ctrl
// shortcuts. Built once; rebuild() (what AppDelegate::setNeedsMenuRebuild
// queues) re-reads the open journal and the lock and sets the enabled states.
// Whether a passcode is set is asked of the keyring on a worker, since a
// keyring round trip can take longer than a frame: rebuild() applies the last
// answer and asks again, and Lock follows when the new answer arrives.
//
// The entry-page commands go to the first screen from the focus widget
// upwards that answers them, and are enabled only while there is one: two
// enabled shortcuts with the same keys fire neither, and the launch and
// passcode screens use Ctrl+Return too. The two page commands are the shown
// pager's own actions. While locked, every journal, entry and page command is
// off and its keys do nothing.
//
// Every action has an objectName ("newEntryAction", "deleteEntryAction",
// "quitAction", "editEntryTextAction", "editEntryMetadataAction",
// "settingsAction", "refreshJournalAction", "refreshSelectedEntryAction",
// "previousEntryPageAction", "nextEntryPageAction", "lockAppAction",
// "aboutAction"); action() finds the one in the menu now. Main thread.
class MainMenuBar : public QObject {
    Q_OBJECT
public:
    // What the enabled states are made of; passcodeStored counts a keyring
    // that cannot be read (a passcode may be set).
    struct State {
        bool currentJournalLoaded = false;
        bool entrySelected = false;
        bool passcodeStored = false;
        bool locked = false;
    };

    // Puts itself into the window and takes the application delegate's
    // rebuild requests.
    explicit MainMenuBar(Window* window);
    ~MainMenuBar() override;

    // The menu bar of a window, none when it has none.
    static MainMenuBar* of(const QWidget* window);

    QMenuBar* menuBar() const { return m_menuBar; }
    QMenu* menu(const QString& objectName) const;
    QAction* action(const QString& objectName) const;

    // Reads the state, with the last known keyring answer, and applies it;
    // then asks the keyring again in the background.
    void rebuild();
    // While a keyring question is out (or queued behind one).
    bool isCheckingPasscode() const { return m_passcodeCheckRunning; }
    // The responder-chain commands, from the focus of the window.
    void updateResponderActions();

    // The first screen from the widget upwards whose class has the slot (a
    // page view's shown page counts as its child); none without one.
    static QObject* responder(QWidget* from, const char* slot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(QMenu* menu, const QString& objectName, const QString& text, const QKeySequence& keys,
                       bool autoRepeat = false);
    void invokeOnResponder(const char* slot);
    QWidget* focusInWindow() const;
    QObject* visiblePager() const;
    void placePageActions(QObject* pager);
    void applyState();
    void checkPasscodeInBackground();
    void passcodeChecked(bool stored, bool legacyMayApply);

    QPointer<Window> m_window;
    QMenuBar* m_menuBar = nullptr;
    QHash<QString, QAction*> m_actions;
    // The page commands as placed in the View menu: the pager's own, or ours.
    QHash<QString, QPointer<QAction>> m_placedPageActions;
    // The separator after the page commands, which they are put before.
    QAction* m_pageActionsEnd = nullptr;
    State m_state;
    bool m_responderUpdateQueued = false;
    // A failed read counts as set; none is known before the first answer.
    bool m_passcodeStored = false;
    bool m_passcodeCheckRunning = false;
    bool m_passcodeCheckAgain = false;
};
