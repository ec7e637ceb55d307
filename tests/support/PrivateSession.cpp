// Every test process gets a session bus and an unlocked gnome-keyring of its
// own, so tests that write the keyring's items (the passcode hash, the
// weather service's keys) can run side by side, and none reaches the keyring
// of the person running them. A process started by a test (a child phase, the
// program itself, a death test) inherits its parent's.

#include "support/PrivateBusConfig.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kMarker = "PENMOOR_TEST_PRIVATE_SESSION";

QByteArray busAddress;

// Starts a program with its standard input and output on pipes (none where not
// wanted). It ends when this process ends; it is never stopped before, since a
// bus that goes away under a connection of this process would end it.
pid_t spawn(const QList<QByteArray>& arguments, int* input, int* output) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((input && ::pipe2(in, O_CLOEXEC) != 0) || (output && ::pipe2(out, O_CLOEXEC) != 0)) return -1;
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments) argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        if (input) ::dup2(in[0], STDIN_FILENO);
        if (output) ::dup2(out[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (input) {
        ::close(in[0]);
        *input = in[1];
    }
    if (output) {
        ::close(out[1]);
        *output = out[0];
    }
    return child;
}

// The first line the descriptor gives within the time, without its newline.
QByteArray readLine(int fd, int timeoutMs) {
    QByteArray line;
    QDeadlineTimer deadline(timeoutMs);
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, int(deadline.remainingTime())) <= 0) break;
        char c = 0;
        if (::read(fd, &c, 1) != 1) break;
        line += c;
    }
    return line.endsWith('\n') ? line.trimmed() : QByteArray();
}

void fail(const char* what) {
    std::fprintf(stderr, "No private keyring for this test process: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void startPrivateSession() {
    if (qEnvironmentVariableIsSet(kMarker)) return;
    const QString dir = sandboxRoot() + QStringLiteral("/session");
    QDir().mkpath(dir + QStringLiteral("/keyring-control"));
    for (const QString& folder : {dir, dir + QStringLiteral("/keyring-control")})
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No service folders: nothing else is started on it on demand.
    const QString config = writePrivateBusConfig(dir);

    int busOutput = -1;
    const pid_t bus = spawn({"dbus-daemon", "--config-file=" + QFile::encodeName(config), "--nofork", "--nopidfile",
                             "--print-address=1"},
                            nullptr, &busOutput);
    if (bus <= 0) fail("dbus-daemon did not start");
    busAddress = readLine(busOutput, 60000);
    ::close(busOutput);
    if (busAddress.isEmpty()) fail("dbus-daemon gave no address");
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    qputenv(kMarker, "1");

    // Its login keyring goes into this process's own data folder.
    QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings"));
    int keyringInput = -1;
    const pid_t keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                                 "--control-directory=" + QFile::encodeName(dir + QStringLiteral("/keyring-control"))},
                                &keyringInput, nullptr);
    if (keyring <= 0) fail("gnome-keyring-daemon did not start");
    // The password of the throwaway login keyring it makes and unlocks.
    const QByteArray password("penmoor-test-session");
    if (::write(keyringInput, password.constData(), size_t(password.size())) != password.size())
        fail("gnome-keyring-daemon took no password");
    ::close(keyringInput);
}

void waitForPrivateSession() {
    if (busAddress.isEmpty()) return;
    const QString name = QStringLiteral("penmoorPrivateSessionProbe");
    bool ready = false;
    {
        QDBusConnection probe = QDBusConnection::connectToBus(QString::fromUtf8(busAddress), name);
        QDeadlineTimer deadline(30000);
        while (!(ready = probe.isConnected() &&
                         probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())) {
            if (deadline.hasExpired()) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    if (!ready) fail("the keyring never answered on the bus");
}

}  // namespace testsupport
