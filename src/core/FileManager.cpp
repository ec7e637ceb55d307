#include "core/FileManager.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QLocale>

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
    const QLocale locale;
    if (bytes == 0) return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    const long double magnitude = bytes < 0 ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
    if (magnitude < 1000) {
        const auto count = static_cast<qint64>(magnitude);
        return sign + locale.toString(count) + (count == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    long double value = magnitude / 1000;
    for (size_t i = 0; i < std::size(units); ++i) {
        const long double scale = std::pow(10.0L, units[i].decimals);
        const long double rounded = std::round(value * scale) / scale;
        // 999.96 MB rounds to 1,000 MB: shown as the next unit instead.
        if (rounded >= 1000 && i + 1 < std::size(units)) {
            value /= 1000;
            continue;
        }
        QString number = locale.toString(static_cast<double>(rounded), 'f', units[i].decimals);
        if (units[i].decimals > 0) {
            const QString point = locale.decimalPoint();
            while (number.endsWith(QLatin1Char('0'))) number.chop(1);
            if (number.endsWith(point)) number.chop(point.size());
        }
        return sign + number + QLatin1Char(' ') + QLatin1String(units[i].name);
    }
    return {};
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
