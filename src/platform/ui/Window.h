#pragma once

#include "platform/TraitCollection.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class PresentationStack;

// A top-level window showing one root screen (and, on its presentation stack,
// the screens presented full screen over it). Showing and hiding the window
// makes the root screen appear and disappear.
class Window : public QMainWindow {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    ViewController* rootViewController() const { return m_root; }
    // The window takes ownership; a previous root is let go of.
    void setRootViewController(ViewController* controller);

    // Light or dark for everything in the window; Unspecified follows the desktop.
    UserInterfaceStyle overrideUserInterfaceStyle() const { return m_overrideStyle; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);

    PresentationStack* presentationStack() const { return m_stack; }

    // Shows the window (restored when minimised) and raises it, with the
    // sheets, alerts and dialogs over it raised above it in their order; the
    // keyboard goes to the one that takes it, the modal one in front.
    void bringToFront();
    // Raises the sheets, alerts and dialogs of this window above it, the
    // modal one in front last, whatever raised the window over them.
    void raiseWindowsOver();

    // Asked before the window closes: a message when closing now would lose
    // the user's work. The user then chooses "Close Anyway" or "Cancel". A
    // guard lives as long as its context object (or until removed).
    using CloseGuard = std::function<std::optional<QString>()>;
    void addCloseGuard(QObject* context, CloseGuard guard);
    void removeCloseGuard(QObject* context);

    // Asked before any main window closes, after the guards: a message when
    // closing now loses nothing but the person should know something (words
    // kept on this computer until their folder is back). The person is told
    // once, then chooses "Close" or "Cancel". Set by the shell.
    using CloseNotice = std::function<std::optional<QString>()>;
    static void setCloseNotice(CloseNotice notice);
    // A close question showing in any window is asked again: it goes when
    // nothing is left to ask, else it says what is true now.
    static void reviewCloseQuestions();

    // What the window manager's close of a window does while a sheet or an
    // alert blocks it (or from such a sheet that cannot be left): the
    // program's Quit, set by the shell. Without it the close is ignored, as
    // the window system would.
    using BlockedCloseHandler = std::function<void(Window* window)>;
    static void setBlockedCloseHandler(BlockedCloseHandler handler);
    // The close of the window asked while it is blocked; true when handled.
    static bool closeWhileBlocked(Window* window);

    // The window the user works in: the active one, else the one active last,
    // else the last one shown; sheets count as their window.
    static Window* keyWindow();
    // The window a widget is in, through the sheets it may be shown in.
    static Window* of(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Guard {
        QPointer<QObject> context;
        CloseGuard guard;
    };
    QList<Guard> m_closeGuards;
    bool m_closingAnyway = false;
    // The close question showing, if one does.
    QPointer<ViewController> m_closeQuestion;
    // The reasons and the notice for closing now; empty when nothing stands in the way.
    QStringList closeReasons(std::optional<QString>* notice);
    void reviewCloseQuestion();

    QPointer<ViewController> m_root;
    PresentationStack* m_stack = nullptr;
    UserInterfaceStyle m_overrideStyle = UserInterfaceStyle::Unspecified;
};
