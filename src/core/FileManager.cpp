#include "core/FileManager.h"

#include "platform/Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace FileManager {

Error::Error(const QString& p, const QString& r)
    : std::runtime_error((r + QStringLiteral(": ") + p).toStdString()), path(p), reason(r) {}

namespace {

// By the path's own bytes: a name that is not valid UTF-8 would not survive a
// round trip through QString.
qint64 allocatedSizeAt(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0) throw Error(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<qint64>(st.st_blocks) * 512;  // st_blocks is always in 512-byte units
}

}  // namespace

qint64 allocatedSizeOfFile(const QString& path) { return allocatedSizeAt(QFile::encodeName(path).constData()); }

qint64 allocatedSizeOfDirectory(const QString& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) throw Error(path, QString::fromStdString(ec.message()));
    qint64 sum = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        sum += allocatedSizeAt(it->path().c_str());
    }
    if (ec) throw Error(path, QString::fromStdString(ec.message()));
    return sum;
}

std::optional<qint64> immediatelyAvailableFreeSpace() {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(Paths::documentsDirectory()).constData(), &st) != 0) return std::nullopt;
    const long double free = static_cast<long double>(st.f_bavail) * st.f_frsize;
    return free < 0 ? 0 : static_cast<qint64>(free);
}

QString cloudPlaceholderPath(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString placeholder =
        name.endsWith(QStringLiteral(".icloud")) ? name : QStringLiteral(".") + name + QStringLiteral(".icloud");
    return info.path() + QLatin1Char('/') + placeholder;
}

bool cloudPlaceholderExists(const QString& path) { return QFileInfo::exists(cloudPlaceholderPath(path)); }

}  // namespace FileManager
