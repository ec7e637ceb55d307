#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class AboutDialog;
class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;
class ViewController;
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
// The text commands (Undo, Redo, Cut, Copy, Paste, Select All) act on the
// text field or editor with the keyboard focus, in the window or a sheet of
// it, and are enabled from its state; keys typed in a text field are the
// field's own, so these matter for the menu and for the rest of the window.
// Find (Ctrl+F) works from every screen of the window and from the sheets of
// the journal's screens, which it closes first: it brings the timeline
// forward with the keyboard in its search field. Any other sheet or alert
// keeps it off.
//
// Every action has an objectName ("newEntryAction", "deleteEntryAction",
// "importBackupAction", "exportAction", "quitAction", "editEntryTextAction", "editEntryMetadataAction",
// "undoAction", "redoAction", "cutAction", "copyAction", "pasteAction",
// "selectAllAction", "findAction", "settingsAction", "refreshJournalAction",
// "refreshSelectedEntryAction", "previousEntryPageAction",
// "nextEntryPageAction", "lockAppAction", "aboutAction"); action() finds the
// one in the menu now. Main thread.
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
    // MainMenuBarEditCommands.cpp
    void addEditCommands(QMenu* edit);
    // The text field or editor with the keyboard focus, none without one.
    QWidget* focusedText() const;
    bool belongsToWindow(const QWidget* widget) const;
    void updateEditActions();
    void runEditCommand(const char* slot);
    // The timeline to bring forward and the sheets to close first; false
    // while Find is off.
    bool findTargets(QObject** timeline, QList<ViewController*>* sheetPresenters) const;
    void find();
    // Ctrl+F in a sheet of the window, which the menu's shortcut does not reach.
    bool findFromSheet(QObject* watched, QKeyEvent* key);
    // Ctrl+Q and Ctrl+L in any dialog over the window (About, a file dialog)
    // that does not carry the menu's Quit and Lock App: a dialog blocks the
    // window's shortcuts. Ctrl+L also in the program's windows beside it.
    bool commandFromDialog(QObject* watched, QKeyEvent* key);
    // Alt+F and the other menus' letters in a sheet or alert that blocks the
    // window, which the menu bar's own keys do not reach: that menu opens.
    bool menuFromDialog(QObject* watched, QKeyEvent* key);
    // A dialog over the window: dialogs are children of a widget of the
    // window they block.
    bool isInDialogOverWindow(const QWidget* widget) const;
    void invokeOnResponder(const char* slot);
    QWidget* focusInWindow() const;
    QObject* visiblePager() const;
    void placePageActions(QObject* pager);
    void applyState();
    void showAbout();
    // Help > Tutorial: the tutorial's sheet over the topmost screen.
    void showTutorial();
    void checkPasscodeInBackground();
    void passcodeChecked(bool stored);

    QPointer<Window> m_window;
    QPointer<AboutDialog> m_about;
    QMenuBar* m_menuBar = nullptr;
    QHash<QString, QAction*> m_actions;
    // The page commands as placed in the View menu: the pager's own, or ours.
    QHash<QString, QPointer<QAction>> m_placedPageActions;
    // The separator after the page commands, which they are put before.
    QAction* m_pageActionsEnd = nullptr;
    State m_state;
    bool m_responderUpdateQueued = false;
    bool m_editUpdateQueued = false;
    // A failed read counts as set; none is known before the first answer.
    bool m_passcodeStored = false;
    bool m_passcodeCheckRunning = false;
    bool m_passcodeCheckAgain = false;
};
