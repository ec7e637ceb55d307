#include "platform/SafeFile.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

QString sizeText(qint64 bytes) {
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QString::number(bytes >> 20) + QStringLiteral(" MiB");
    if (bytes >= 1024 && bytes % 1024 == 0) return QString::number(bytes >> 10) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

}  // namespace

QString ReadResult::problem(qint64 limit) const {
    switch (status) {
    case Status::ok:
        return QString();
    case Status::missing:
        return QStringLiteral("is missing");
    case Status::link:
        return QStringLiteral("is a symbolic link");
    case Status::notRegular:
        return QStringLiteral("is not a regular file");
    case Status::tooLarge:
        return QStringLiteral("is larger than ") + sizeText(limit);
    case Status::failed:
        break;
    }
    return QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(error));
}

ReadResult read(int folderDescriptor, const QString& name, qint64 limit) {
    ReadResult result;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::openat(folderDescriptor, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        if (errno == ELOOP) {
            result.status = Status::link;
        } else if (errno == ENOENT) {
            result.status = Status::missing;
        } else if (errno == ENXIO) {  // a socket
            result.status = Status::notRegular;
        }
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = Status::notRegular;
        return result;
    }
    if (st.st_size > limit) {
        ::close(fd);
        result.status = Status::tooLarge;
        return result;
    }
    // Read through a buffer of the thread's own rather than sized by the stat:
    // the file may grow meanwhile, and most fit in one read.
    thread_local std::array<char, 1 << 16> buffer;
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        if (bytes.size() + n > limit) {
            ::close(fd);
            result.status = Status::tooLarge;
            return result;
        }
        bytes.append(buffer.data(), qsizetype(n));
    }
    ::close(fd);
    result.status = Status::ok;
    result.bytes = std::move(bytes);
    return result;
}

int openFolder(const QString& path, int noFollowComponents) {
    QStringList parts = path.split(QLatin1Char('/'));
    QStringList checked;
    while (noFollowComponents > 0 && parts.size() > 1) {
        const QString part = parts.takeLast();
        if (part.isEmpty()) continue;  // a trailing "/"
        checked.prepend(part);
        --noFollowComponents;
    }
    QString start = parts.join(QLatin1Char('/'));
    if (start.isEmpty()) start = QStringLiteral("/");
    int fd = ::open(QFile::encodeName(start).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    for (qsizetype i = 0; i < checked.size(); ++i) {
        const QByteArray name = QFile::encodeName(checked.at(i));
        const bool last = i + 1 == checked.size();
        int next = ::openat(fd, name.constData(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && last && errno == EACCES)
            next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        if (next < 0 && error == ENOTDIR && isSymbolicLink(start + QLatin1Char('/') + checked.mid(0, i + 1).join('/')))
            error = ELOOP;
        ::close(fd);
        if (next < 0) return -error;
        fd = next;
    }
    return fd;
}

bool isSymbolicLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool canReplace(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

}  // namespace SafeFile
