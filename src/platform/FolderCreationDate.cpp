#include "platform/FolderCreationDate.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FolderCreationDate {

namespace {

constexpr const char* kAttribute = "user.penmoor.creationDate";

std::optional<double> parse(const QByteArray& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QByteArray format(double seconds) { return QByteArray::number(seconds, 'f', QLocale::FloatingPointShortest); }

// A folder named by its path, or open (a descriptor, no path).
struct Folder {
    int fd = AT_FDCWD;
    QByteArray path;

    ssize_t attribute(char* buffer, size_t size) const {
        return path.isEmpty() ? ::fgetxattr(fd, kAttribute, buffer, size)
                              : ::lgetxattr(path.constData(), kAttribute, buffer, size);
    }
    // A FIFO or a link in the file's place is not read (a listing waits on this).
    SafeFile::ReadResult readInside(const QString& name) const {
        return SafeFile::read(fd, path.isEmpty() ? name : QFile::decodeName(path) + QLatin1Char('/') + name, 4096);
    }
    int status(unsigned int mask, struct statx* st) const {
        return path.isEmpty() ? ::statx(fd, "", AT_EMPTY_PATH, mask, st) : ::statx(fd, path.constData(), AT_SYMLINK_NOFOLLOW, mask, st);
    }
};

std::optional<double> fileSystemDate(const Folder& folder) {
    struct statx st {};
    if (folder.status(STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    if (st.stx_mask & STATX_BTIME) return double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9;
    if (st.stx_mask & STATX_MTIME) return double(st.stx_mtime.tv_sec) + double(st.stx_mtime.tv_nsec) / 1e9;
    return std::nullopt;
}

// Plain calls, no QFile: a journal listing asks this of every entry folder.
std::optional<double> readFrom(const Folder& folder, const QString& fallbackFileName) {
    char buffer[64];
    const ssize_t n = folder.attribute(buffer, sizeof buffer);
    if (n > 0) {
        if (std::optional<double> value = parse(QByteArray(buffer, int(n)))) return value;
    }
    if (!fallbackFileName.isEmpty()) {
        const SafeFile::ReadResult file = folder.readInside(fallbackFileName);
        if (file.ok()) {
            if (std::optional<double> value = parse(file.bytes)) return value;
        }
    }
    return fileSystemDate(folder);
}

}  // namespace

QString attributeName() { return QString::fromLatin1(kAttribute); }

std::optional<double> read(const QString& folder, const QString& fallbackFileName) {
    // An empty path names no folder (and must not stand for an open one).
    if (folder.isEmpty()) return std::nullopt;
    return readFrom(Folder{AT_FDCWD, QFile::encodeName(folder)}, fallbackFileName);
}

std::optional<double> read(int folderDescriptor, const QString& fallbackFileName) {
    return readFrom(Folder{folderDescriptor, QByteArray()}, fallbackFileName);
}

bool recordBirthTime(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct statx st {};
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME)) return false;
    const QByteArray text = format(double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9);
    return ::lsetxattr(path.constData(), kAttribute, text.constData(), size_t(text.size()), XATTR_CREATE) == 0;
}

bool recordBirthTime(int folderDescriptor) {
    struct statx st {};
    if (::statx(folderDescriptor, "", AT_EMPTY_PATH, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
        return false;
    const QByteArray text = format(double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9);
    return ::fsetxattr(folderDescriptor, kAttribute, text.constData(), size_t(text.size()), XATTR_CREATE) == 0;
}

bool write(const QString& folder, double secondsSince1970, const QString& fallbackFileName) {
    if (!std::isfinite(secondsSince1970)) return false;
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray text = format(secondsSince1970);
    const QString fallback = fallbackFileName.isEmpty() ? QString() : folder + QLatin1Char('/') + fallbackFileName;
    if (::lsetxattr(path.constData(), kAttribute, text.constData(), size_t(text.size()), 0) == 0) {
        // A copy of the folder may lose its attributes; a stale file must not speak then.
        if (!fallback.isEmpty()) QFile::remove(fallback);
        return true;
    }
    // The atomic writer would write through a link to wherever it points.
    if (fallback.isEmpty() || !SafeFile::canReplace(fallback)) return false;
    QSaveFile f(fallback);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text);
    return f.commit();
}

bool write(int folderDescriptor, double secondsSince1970, const QString& fallbackFileName) {
    if (!std::isfinite(secondsSince1970)) return false;
    const QByteArray text = format(secondsSince1970);
    const QByteArray fallback = QFile::encodeName(fallbackFileName);
    if (::fsetxattr(folderDescriptor, kAttribute, text.constData(), size_t(text.size()), 0) == 0) {
        // A copy of the folder may lose its attributes; a stale file must not speak then.
        if (!fallback.isEmpty()) ::unlinkat(folderDescriptor, fallback.constData(), 0);
        return true;
    }
    if (fallback.isEmpty()) return false;
    return SafeFile::writeReplacing(folderDescriptor, fallbackFileName, text).ok();
}

}  // namespace FolderCreationDate
