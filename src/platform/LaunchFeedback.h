#pragma once

#include <QByteArray>
#include <QString>

class QWindow;

// The desktop's feedback for a start of the program: the busy cursor or
// "Starting" entry a launcher shows until the started program says it is
// there (X11 startup notification), and the right to come to the front that
// a launcher hands a program it starts (Wayland activation token). A start
// that hands itself over to the running instance passes both on; the running
// instance finishes them. Main thread.
namespace LaunchFeedback {

struct Launch {
    QString startupId;        // DESKTOP_STARTUP_ID
    QString activationToken;  // XDG_ACTIVATION_TOKEN
};

// What this process was started with. Read it before the application object
// exists: the window system's plugin takes these from the environment.
Launch fromEnvironment();

// Before the window is activated: on Wayland, its activation uses the token.
void prepareActivation(const Launch& launch);

// After the window is shown: ends the feedback of the start with this launch
// ID (X11), on the root window of the window's screen. False when there is no
// X11 display or no ID.
bool complete(const Launch& launch, QWindow* window);

// The startup notification message that ends a start's feedback, without its
// terminating zero byte: "remove: ID=<id>", the ID quoted when it must be.
QByteArray removeMessage(const QString& startupId);

}  // namespace LaunchFeedback
