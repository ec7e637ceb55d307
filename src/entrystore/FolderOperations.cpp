/*
 * Moves, copies and removes files and folders through POSIX calls. Moves are renames that refuse a
 * taken target. Copies go through copyItem(), which hands folders to copyFolder() and is called
 * back for each child, so the tree is walked depth first and stops at the first failure. Removal
 * first proves that the item's real location lies inside the given folder, then empties it through
 * open folder descriptors rather than paths. Errors travel up as text made from errno, which is
 * therefore read before another call can change it.
 */
#include "entrystore/FolderOperations.h"

#include "entrystore/EntryV3.h"
#include "entrystore/FolderListing.h"
#include "platform/FolderCreationDate.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

std::optional<QString> syncPath(const QString& path, int flags) {
    const int fd = ::open(encoded(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return reason(errno);
    const int result = ::fsync(fd);
    // close() may change errno, so the error of fsync() is saved first.
    const int error = errno;
    ::close(fd);
    if (result != 0) return reason(error);
    return std::nullopt;
}

std::optional<QString> copyFile(const QString& from, const QString& to, mode_t mode) {
    // Checked as a plain file by the caller; a FIFO or link put there since is not waited on or followed.
    const int in = ::open(encoded(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return reason(errno);
    // O_EXCL makes the open fail when anything stands at the target, a link included, so a copy
    // does not overwrite. The process's umask may still take bits away from mode.
    const int out = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return reason(error);
    }
    std::optional<QString> failure;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = reason(errno);
            break;
        }
        for (ssize_t done = 0; done < got;) {
            // write() may take fewer bytes than offered. With 65536 bytes read and 40000 taken,
            // done is 40000 and the next round offers the remaining 25536 from that position.
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                failure = reason(errno);
                break;
            }
            done += put;
        }
        if (failure) break;
    }
    // The copy must be on disk before the original is given up.
    if (!failure && ::fsync(out) != 0) failure = reason(errno);
    ::close(in);
    // Some file systems report a failed write only at close(), so its result counts too, unless an
    // earlier failure is already being reported.
    if (::close(out) != 0 && !failure) failure = reason(errno);
    return failure;
}

std::optional<QString> copyItem(const QString& from, const QString& to);

std::optional<QString> copyFolder(const QString& from, const QString& to, const struct stat& st) {
    if (::mkdir(encoded(to).constData(), st.st_mode & 07777) != 0) return reason(errno);

    DIR* dir = ::opendir(encoded(from).constData());
    if (!dir) return reason(errno);
    std::optional<QString> failure;
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const QString childName = QFile::decodeName(name);
        const QString source = from + QLatin1Char('/') + childName;
        const QString target = to + QLatin1Char('/') + childName;
        failure = copyItem(source, target);
        if (failure) break;
        // The copying of the child may leave errno set even on success. Without clearing it, the
        // normal end of the listing would look like a read error.
        errno = 0;
    }
    if (!failure && errno != 0) failure = reason(errno);
    ::closedir(dir);
    if (failure) return failure;

    if (const std::optional<double> created = FolderCreationDate::read(from, EntryV3::creationDateFileName))
        FolderCreationDate::write(to, *created, EntryV3::creationDateFileName);
    // Syncing a file does not ensure that its name in the folder is on disk, so the folder is
    // synced too, after everything has been put into it. Subfolders have done the same in their
    // own copyFolder() call by then.
    return syncPath(to, O_RDONLY | O_DIRECTORY);
}

// Folders with their content, plain files and links (copied as links, never
// followed); other kinds of items are left out.
std::optional<QString> copyItem(const QString& from, const QString& to) {
    struct stat st {};
    if (::lstat(encoded(from).constData(), &st) != 0) return reason(errno);
    if (S_ISDIR(st.st_mode)) return copyFolder(from, to, st);
    if (S_ISREG(st.st_mode)) return copyFile(from, to, st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
        char link[PATH_MAX];
        // readlink() does not terminate the text, so one byte of the buffer is held back for the
        // zero added below.
        const ssize_t length = ::readlink(encoded(from).constData(), link, sizeof link - 1);
        if (length < 0) return reason(errno);
        link[length] = '\0';
        if (::symlink(link, encoded(to).constData()) != 0) return reason(errno);
    }
    return std::nullopt;
}

// Removes what the open folder holds, depth first, without following links.
std::optional<QString> removeContents(int folder, const std::function<void()>& onItemRemoved) {
    // fdopendir() takes over the descriptor and closedir() closes it. The folder is opened a
    // second time because the caller's descriptor is still needed for openat() and unlinkat()
    // below.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return reason(errno);
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        const int error = errno;
        ::close(listed);
        return reason(error);
    }
    // The listing is read to its end and closed before the first removal, so removing items cannot
    // disturb it. It also means that each level of recursion keeps just one folder descriptor
    // open.
    std::vector<FolderListing::Item> items;
    const int readError = FolderListing::items(dir, items);
    ::closedir(dir);
    if (readError != 0) return reason(readError);
    for (const auto& [name, isFolder] : items) {
        if (isFolder) {
            // With O_NOFOLLOW, a folder replaced by a link since the listing makes this fail
            // instead of leading the removal elsewhere.
            const int child = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) return reason(errno);
            const std::optional<QString> failure = removeContents(child, onItemRemoved);
            ::close(child);
            if (failure) return failure;
        }
        // A folder can only be removed once empty, hence after the recursion. An item that has
        // already gone counts as removed and is reported like the others.
        if (::unlinkat(folder, name.constData(), isFolder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return reason(errno);
        if (onItemRemoved) onItemRemoved();
    }
    return std::nullopt;
}

// None when the path does not exist or cannot be resolved, as realpath() needs every part of it to
// be there.
std::optional<QString> realPath(const QString& path) {
    char resolved[PATH_MAX];
    if (!::realpath(encoded(path).constData(), resolved)) return std::nullopt;
    return QFile::decodeName(resolved);
}

}  // namespace

bool FolderOperations::isFolder(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderOperations::exists(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// AT_FDCWD makes relative paths start at the current directory; absolute paths ignore the
// descriptor.
FolderOperations::MoveResult FolderOperations::move(const QString& from, const QString& to) {
    return moveWithin(AT_FDCWD, from, to);
}

FolderOperations::MoveResult FolderOperations::moveWithin(int folderDescriptor, const QString& from,
                                                           const QString& to) {
    MoveResult result;
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    int status = ::renameat2(folderDescriptor, source.constData(), folderDescriptor, target.constData(),
                             RENAME_NOREPLACE);
    if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the no-replace flag: test first, then rename.
        struct stat st {};
        // The link itself is examined, so a dangling link at the target counts as taken.
        if (::fstatat(folderDescriptor, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            result.error = reason(EEXIST);
            return result;
        }
        status = ::renameat(folderDescriptor, source.constData(), folderDescriptor, target.constData());
    }
    if (status != 0) {
        // A rename cannot cross file systems. The flag lets a caller tell this case apart without
        // reading the localized reason.
        result.crossesFileSystems = errno == EXDEV;
        result.error = reason(errno);
    }
    return result;
}

std::optional<QString> FolderOperations::copyTree(const QString& from, const QString& to) {
    // Later steps refuse a taken target as well: mkdir(), O_EXCL and symlink() all fail if
    // something has appeared there since this test.
    if (exists(to)) return reason(EEXIST);
    return copyItem(from, to);
}

// Only the parent is resolved, then the name is put back on. If /a/link points to /b, removing
// /a/link/x inside /a resolves to /b/x, which does not start with "/a/" and is refused.
std::optional<QString> FolderOperations::removeInside(const QString& path, const QString& insideFolder,
                                                      const std::function<void()>& onItemRemoved) {
    if (!exists(path)) return std::nullopt;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const std::optional<QString> parent = realPath(info.path());
    const std::optional<QString> base = realPath(insideFolder);
    // A path ending in a slash has an empty file name, and "." or ".." would stand for the parent
    // or a folder above it, so none of these names an item to remove.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || !parent || !base)
        return QStringLiteral("The folder cannot be located.");
    // The item itself is not resolved: a link is removed, never what it points to.
    const QString real = (*parent == QLatin1String("/") ? QString() : *parent) + QLatin1Char('/') + name;
    // The closing slash keeps a neighbour with a longer name out: for the base /data/diary, the
    // path /data/diary2/x does not start with "/data/diary/". The root already ends in one.
    const QString prefix = *base == QLatin1String("/") ? *base : *base + QLatin1Char('/');
    if (!real.startsWith(prefix) || real.size() <= prefix.size())
        return QStringLiteral("The folder lies outside the diary folder.");
    struct stat st {};
    if (::lstat(encoded(real).constData(), &st) != 0) return errno == ENOENT ? std::nullopt : std::optional(reason(errno));
    if (S_ISDIR(st.st_mode)) {
        const int folder = ::open(encoded(real).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) return reason(errno);
        const std::optional<QString> failure = removeContents(folder, onItemRemoved);
        ::close(folder);
        if (failure) return failure;
    }
    // remove() deletes a file or link as well as a folder, which removeContents() has emptied by
    // now.
    if (::remove(encoded(real).constData()) != 0 && errno != ENOENT) return reason(errno);
    if (onItemRemoved) onItemRemoved();
    return std::nullopt;
}

const QString FolderOperations::workFolderPrefix = QStringLiteral(".penmoor-");

// The fresh UUID keeps two work folders for the same purpose apart. Only the UUID is put in upper
// case; the purpose stays as given.
QString FolderOperations::newWorkFolderName(const QString& purpose) {
    return workFolderPrefix + purpose + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
