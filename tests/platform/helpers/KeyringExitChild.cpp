// Ends its application while a background job waits on a keyring that never
// answers, and prints what that job's read came back with.

#include "platform/BackgroundThread.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A session bus that takes the connection and never says a word.
int listenSilently(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) return -1;
    return fd;
}

bool keyringThreadRuns() {
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Keyring") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const int bus = listenSilently(dir.filePath(QStringLiteral("bus")));
    if (bus < 0) {
        std::fputs("no socket\n", stderr);
        return 2;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath(QStringLiteral("bus"))));

    QString answer;
    {
        QCoreApplication app(argc, argv);
        // Long enough that a job left to its full wait is told apart from one woken.
        SecretStore::setTimeoutMs(60000);
        // The pool exists before the keyring is first used, as in the program.
        QThreadPool* pool = BackgroundThread::newPool(QStringLiteral("Exit"), 1);
        pool->start([&answer] {
            answer = SecretStore::read(QStringLiteral("penmoor-exit-test"), QStringLiteral("item")).errorMessage;
        });
        for (int waited = 0; !keyringThreadRuns() && waited < 60000; waited += 10) QThread::msleep(10);
        QThread::msleep(100);
    }
    std::printf("%s\n", qPrintable(answer));
    ::close(bus);
    return 0;
}
