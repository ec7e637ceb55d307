#include "core/FileManager.h"

#include "platform/Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace FileManager {

Error::Error(const QString& p, const QString& r)
    : std::runtime_error((r + QStringLiteral(": ") + p).toStdString()), path(p), reason(r) {}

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

QString fileStyleByteCount(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000) return QString::number(bytes) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    // Kilobytes whole, megabytes to one place, larger units to two; no trailing zeros.
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    double value = static_cast<double>(bytes) / 1000.0;
    int index = 0;
    while (index + 1 < int(std::size(units))) {
        // Rounding may carry into the next unit: 999,999 bytes are "1 MB".
        const double factor = std::pow(10.0, units[index].decimals);
        if (std::fabs(std::round(value * factor) / factor) < 1000.0) break;
        value /= 1000.0;
        ++index;
    }
    QString text = QString::number(value, 'f', units[index].decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    return text + QLatin1Char(' ') + QLatin1String(units[index].name);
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
