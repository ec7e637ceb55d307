#include "shell/QuitSignals.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] written by the handler, [1] read by the event loop.
int pipeEnds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = savedErrno;
}

// QCoreApplication::quit() would ask every window, sheets first, and the
// first refusal keeps the program running: an alert that has no Cancel button
// refuses, as the user must answer it. A signal leaves no one to answer, so
// only the main windows are asked; their sheets end with them. A main window
// that refuses (it could not save an entry, say) keeps the program and asks.
void endInOrder() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QCoreApplication::quit();
        return;
    }
    bool closed = true;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->transientParent()) continue;
        if (!window->close()) closed = false;
    }
    if (closed) QCoreApplication::exit(0);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (pipeEnds[0] >= 0) return;  // another instance already listens
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        print(QStringLiteral("Cannot watch for quit signals: ") + QString::fromLocal8Bit(strerror(errno)));
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (!m_notifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::readSignal() {
    char byte = 0;
    bool any = false;
    while (::read(pipeEnds[1], &byte, 1) == 1) {
        any = true;
        print(QStringLiteral("Received signal %1, quitting.").arg(int(byte)));
        emit received(int(byte));
    }
    if (any) endInOrder();
}
