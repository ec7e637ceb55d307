#include "core/FileManager.h"

#include "platform/Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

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
        const double rounded = std::round(value * scale) / scale;
        if (rounded < 1000 || unit == 5) {
            QString text = QString::number(rounded, 'f', decimals[unit]);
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

qint64 allocatedSizeOfFile(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        throw Error(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<qint64>(st.st_blocks) * 512;  // st_blocks is always in 512-byte units
}

qint64 allocatedSizeOfDirectory(const QString& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) throw Error(path, QString::fromStdString(ec.message()));
    qint64 sum = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        sum += allocatedSizeOfFile(QFile::decodeName(it->path().c_str()));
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
