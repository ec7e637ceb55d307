/*
 * Reads files through descriptors, so that what is checked is what is read, and replaces them by
 * renaming. Reading by a whole path goes from openFolder, which holds the folder, through open,
 * which refuses links, special files and oversized files, to readAll, which applies the limit
 * again as bytes arrive. Writing fills a temporary file beside the target and checks the name
 * before the rename. Failures come back as a Status, with errno beside it where a system call gave
 * the reason; openFolder returns a negative errno instead.
 */
#include "platform/SafeFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace SafeFile {

namespace {

// Uses a larger unit only when it divides exactly, so a limit is never rounded: 65536 gives "64
// KiB", but 1536 stays "1536 bytes".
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
    case Status::abandoned:
        return QStringLiteral("was left as it was");
    case Status::failed:
        break;
    }
    return QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(error));
}

OpenedFile::~OpenedFile() {
    if (descriptor >= 0) ::close(descriptor);
}

// The member defaults apply first, so descriptor is -1 here and the assignment has nothing to
// close.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept { *this = std::move(other); }

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this == &other) return *this;
    if (descriptor >= 0) ::close(descriptor);
    status = other.status;
    error = other.error;
    // The source is left with -1; otherwise both destructors would close the same descriptor.
    descriptor = std::exchange(other.descriptor, -1);
    size = other.size;
    modifiedNs = other.modifiedNs;
    device = other.device;
    inode = other.inode;
    return *this;
}

OpenedFile open(int folderDescriptor, const QString& name, qint64 limit) {
    OpenedFile result;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::openat(folderDescriptor, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Errors not singled out below, such as EACCES, keep the default status, failed.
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
    // Asked of the descriptor, not the name: a file swapped in at the name after the open cannot
    // change what is checked here.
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
    // A file of exactly limit bytes passes.
    if (st.st_size > limit) {
        ::close(fd);
        result.status = Status::tooLarge;
        return result;
    }
    result.status = Status::ok;
    result.descriptor = fd;
    result.size = qint64(st.st_size);
    result.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    result.device = st.st_dev;
    result.inode = st.st_ino;
    return result;
}

OpenedFile open(const QString& path, const PathRules& rules) {
    if (rules.noFollowFolders <= 0) return open(AT_FDCWD, path, rules.limit);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    OpenedFile refused;
    // Paths that name no folder part or no file, such as "a.txt", "/a.txt" or "dir/", are answered
    // as missing without touching the disk.
    if (slash <= 0 || slash + 1 == path.size()) {
        refused.status = Status::missing;
        return refused;
    }
    const int folder = openFolder(path.left(slash), rules.noFollowFolders);
    if (folder < 0) {
        refused.error = -folder;
        // An item among the checked parts that is no folder is told as link too, not only a real
        // symbolic link.
        refused.status = folder == -ELOOP || folder == -ENOTDIR ? Status::link
                         : folder == -ENOENT                    ? Status::missing
                                                                : Status::failed;
        return refused;
    }
    // The folder is needed for the lookup only; the opened file stays usable once it is closed.
    OpenedFile file = open(folder, path.mid(slash + 1), rules.limit);
    ::close(folder);
    return file;
}

// Reads on from the descriptor's current position, so a second call gets only what the first left.
// The limit may differ from the one given to open.
ReadResult OpenedFile::readAll(qint64 limit) {
    ReadResult result;
    if (!ok()) {
        result.status = status;
        result.error = error;
        return result;
    }
    const int fd = descriptor;
    // Read straight into an array sized by the stat, one byte over so that a
    // file that grew meanwhile is noticed. A read that stops short exactly at
    // the stat's size is the end: the call that would return 0 is saved, and a
    // file system that returns less than asked mid-file is still read on.
    const qsizetype expected = qsizetype(size);
    QByteArray bytes(expected + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // Doubles the array, by at least 64 KiB, but never past limit + 1, where the extra
            // byte shows an overrun. With a limit of 1000 and a file of 100 bytes by the stat, a
            // full array of 101 grows to 1001.
            const qint64 grown = std::min<qint64>(limit + 1, qint64(got) + std::max<qint64>(got, 1 << 16));
            bytes.resize(qsizetype(grown));
        }
        const qsizetype asked = bytes.size() - got;
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(asked));
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN included: only an item that is no regular file has nothing ready.
        if (n < 0) {
            result.error = errno;
            return result;
        }
        if (n == 0) break;
        got += qsizetype(n);
        // Checked after each read, since the file may have grown after the stat.
        if (got > limit) {
            result.status = Status::tooLarge;
            return result;
        }
        if (n < asked && got == expected) break;
    }
    // An empty file reads as a null array, as it always has.
    if (got == 0) {
        bytes = QByteArray();
    } else {
        bytes.truncate(got);
    }
    result.status = Status::ok;
    result.bytes = std::move(bytes);
    return result;
}

ReadResult read(int folderDescriptor, const QString& name, qint64 limit) {
    OpenedFile file = open(folderDescriptor, name, limit);
    return file.readAll(limit);
}

int openFolder(const QString& path, int noFollowComponents) {
    // The first checked part is opened by its whole path (O_NOFOLLOW checks
    // the last part of a path only), the others one by one inside it.
    QStringList checked;
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) --end;
    // Splits checked parts off the end. For "/home/me/notes/sub" and 2, checked is ["sub"] and end
    // stops after "/home/me/notes". A slash at the very start ends the loop, so "/a/b" with 5
    // gives "/a" and ["b"].
    for (int i = 1; i < noFollowComponents; ++i) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
        if (slash <= 0) break;
        checked.prepend(path.mid(slash + 1, end - slash - 1));
        end = slash;
    }
    const QString first = path.left(end);
    const bool firstIsLast = checked.isEmpty();
    const int noFollow = noFollowComponents > 0 ? O_NOFOLLOW : 0;
    // With O_DIRECTORY, a link refused by O_NOFOLLOW can show as ENOTDIR, the same as a plain
    // file; a look at the item itself tells them apart.
    const auto refusal = [&](const QString& item) { return errno == ENOTDIR && isSymbolicLink(item) ? ELOOP : errno; };
    const auto openAt = [&](int at, const QByteArray& name, bool last) {
        // Folders on the way are opened with O_PATH, which needs no read permission on them; only
        // the last one is opened for reading.
        int fd = ::openat(at, name.constData(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | noFollow | O_CLOEXEC);
        // A folder that can be passed through but not read is still opened, for lookups.
        if (fd < 0 && last && errno == EACCES) fd = ::openat(at, name.constData(), O_PATH | O_DIRECTORY | noFollow | O_CLOEXEC);
        return fd;
    };
    int fd = openAt(AT_FDCWD, QFile::encodeName(first), firstIsLast);
    if (fd < 0) return -refusal(first);
    QString reached = first;
    for (qsizetype i = 0; i < checked.size(); ++i) {
        reached += QLatin1Char('/') + checked.at(i);
        const int next = openAt(fd, QFile::encodeName(checked.at(i)), i + 1 == checked.size());
        // Worked out before the close below, which may change errno.
        const int error = next < 0 ? refusal(reached) : 0;
        ::close(fd);
        if (next < 0) return -error;
        fd = next;
    }
    return fd;
}

WriteResult writeReplacing(int folderDescriptor, const QString& name, const QByteArray& bytes,
                           const std::function<bool()>& readyToReplace, mode_t mode) {
    WriteResult result;
    const QByteArray target = QFile::encodeName(name);
    // The name crash leftovers are known by: the file's name, a dot and six characters.
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken is worth another try; any other error would come back for the next
    // name too.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + '.';
        // 62 is 26 + 26 + 10 characters, leaving out the array's closing null.
        for (int i = 0; i < 6; ++i) temporary += kCharacters[QRandomGenerator::global()->bounded(62)];
        fd = ::openat(folderDescriptor, temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    // Callers close fd first and pass errno in as a value, because unlinkat may overwrite it.
    const auto giveUp = [&](Status status, int error) {
        ::unlinkat(folderDescriptor, temporary.constData(), 0);
        result.status = status;
        result.error = error;
        return result;
    };
    // fchmod is not narrowed by the umask as the mode given to openat is, so a mode of 0644
    // arrives as 0644.
    if (mode != 0600 && ::fchmod(fd, mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        return giveUp(Status::failed, error);
    }
    qsizetype written = 0;
    // write may take fewer bytes than offered, so each turn goes on from what was taken. Empty
    // bytes skip the loop and leave an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return giveUp(Status::failed, error);
        }
        written += qsizetype(n);
    }
    // On disk before it takes the name, so a crash leaves the old file or the whole new one.
    if (::fdatasync(fd) != 0 && errno != EINVAL) {
        const int error = errno;
        ::close(fd);
        return giveUp(Status::failed, error);
    }
    // On Linux the descriptor is released even when close reports EINTR, so that is not a failure
    // and must not be retried.
    if (::close(fd) != 0 && errno != EINTR) return giveUp(Status::failed, errno);

    struct stat st {};
    // A name where nothing stands yet gives ENOENT and is fine: the rename then creates the file.
    if (::fstatat(folderDescriptor, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return giveUp(Status::link, 0);
        if (!S_ISREG(st.st_mode)) return giveUp(Status::notRegular, 0);
    } else if (errno != ENOENT) {
        return giveUp(Status::failed, errno);
    }
    // A callback that was not set counts as a yes.
    if (readyToReplace && !readyToReplace()) return giveUp(Status::abandoned, 0);
    // A link put at the name since the check is replaced itself, never followed.
    if (::renameat(folderDescriptor, temporary.constData(), folderDescriptor, target.constData()) != 0)
        return giveUp(errno == EISDIR ? Status::notRegular : Status::failed, errno);
    // The rename used up the temporary name, so nothing is left to remove.
    result.status = Status::ok;
    return result;
}

bool isSymbolicLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool canReplace(const QString& path) {
    struct stat st {};
    // Any other failure, such as a folder that may not be searched, answers false because what
    // stands there is unknown.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

}  // namespace SafeFile
