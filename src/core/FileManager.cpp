/*
 * Measures space on disk with POSIX calls, formats byte counts and derives cloud placeholder
 * names. A directory is opened once by its path, and allocatedSizeInside then walks down from
 * descriptor to descriptor, adding up the blocks of regular files. Failures while measuring become
 * an Error with strerror's text and the path of the item that failed, whereas the free-space query
 * answers none.
 */
#include "core/FileManager.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileManager {

Error::Error(const QString& p, const QString& r)
    : std::runtime_error((r + QStringLiteral(": ") + p).toStdString()), path(p), reason(r) {}

QString fileStyleByteCount(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    // Magnitude as a double: qint64's lowest value has no positive twin.
    const double magnitude = bytes < 0 ? -double(bytes) : double(bytes);
    if (magnitude < 1000) {
        const qint64 whole = qint64(magnitude);
        return sign + QString::number(whole) + (whole == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Kilobytes show whole numbers, megabytes one decimal, larger units two.
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    int unit = 0;
    double value = magnitude / 1000;
    while (true) {
        const double scale = std::pow(10.0, decimals[unit]);
        // Rounds before settling on the unit, so that a value that rounds up to 1000 moves on to
        // the next: 999,999 bytes is 999.999 KB, rounds to 1000 and comes out as 1 MB, not 1000
        // KB. The last unit takes whatever is left.
        const double rounded = std::round(value * scale) / scale;
        if (rounded < 1000 || unit == 5) {
            QString text = QString::number(rounded, 'f', decimals[unit]);
            // Zeros may go only after a point: 10 KB has none and stays whole, while 1.0 loses
            // first the zero and then the point.
            if (text.contains(QLatin1Char('.'))) {
                while (text.endsWith(QLatin1Char('0'))) text.chop(1);
                if (text.endsWith(QLatin1Char('.'))) text.chop(1);
            }
            return sign + text + QLatin1Char(' ') + QLatin1String(units[unit]);
        }
        value /= 1000;
        ++unit;
    }
}

namespace {

[[noreturn]] void throwErrno(const QByteArray& path, int error) {
    throw Error(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
}

// Everything below the open folder (which this closes), each item asked for
// relative to its folder: a journal of many thousand files is measured without
// resolving each whole path again, and by the names' own bytes (a name that is
// not UTF-8 would not survive a round trip through QString).
qint64 allocatedSizeInside(int folder, const QByteArray& path) {
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(folder);
        throwErrno(path, error);
    }
    // The stream now owns the descriptor, which is closed also when an Error comes up from a
    // deeper level.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    qint64 sum = 0;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero before the next call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) throwErrno(path + '/' + name, errno);
        if (S_ISREG(st.st_mode)) {
            // A file with two hard links in the tree is counted at each of them; links, sockets
            // and other special files add nothing.
            sum += static_cast<qint64>(st.st_blocks) * 512;
        } else if (S_ISDIR(st.st_mode)) {
            const QByteArray childPath = path + '/' + name;
            // O_NOFOLLOW makes this fail if the name has become a symbolic link since fstatat,
            // rather than follow it out of the tree.
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) throwErrno(childPath, errno);
            sum += allocatedSizeInside(child, childPath);
        }
        errno = 0;
    }
    if (errno != 0) throwErrno(path, errno);
    return sum;
}

}  // namespace

qint64 allocatedSizeOfFile(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        throw Error(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<qint64>(st.st_blocks) * 512;  // st_blocks is always in 512-byte units
}

qint64 allocatedSizeOfDirectory(const QString& path) {
    // Without O_NOFOLLOW, path itself may be a symbolic link to a folder, which is then measured.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Error(path, QString::fromLocal8Bit(std::strerror(errno)));
    return allocatedSizeInside(fd, QFile::encodeName(path));
}

std::optional<qint64> immediatelyAvailableFreeSpace() {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(Paths::documentsDirectory()).constData(), &st) != 0) return std::nullopt;
    // f_bavail leaves out the blocks reserved for root.
    const long double free = static_cast<long double>(st.f_bavail) * st.f_frsize;
    return free < 0 ? 0 : static_cast<qint64>(free);
}

QString cloudPlaceholderPath(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Photos/a.jpg gives Photos/.a.jpg.icloud.
    const QString placeholder =
        name.endsWith(QStringLiteral(".icloud")) ? name : QStringLiteral(".") + name + QStringLiteral(".icloud");
    return info.path() + QLatin1Char('/') + placeholder;
}

bool cloudPlaceholderExists(const QString& path) { return QFileInfo::exists(cloudPlaceholderPath(path)); }

}  // namespace FileManager
