/*
 * Reads one folder and gives back either its ordinary subfolders or its work folders. Both public
 * listings go through list(), which opens the folder, has items() collect what it holds, and only
 * then filters by the prefix and decodes the names. A failure to open or to read gives an error
 * and no names, so a listing cut short is not taken for a complete one.
 */
#include "entrystore/FolderListing.h"

#include "entrystore/FolderOperations.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

FolderListing::Result FolderListing::subfolders(const QString& folder) { return list(folder, false); }

FolderListing::Result FolderListing::workFolders(const QString& folder) { return list(folder, true); }

FolderListing::Result FolderListing::list(const QString& folder, bool workFolders) {
    const QByteArray prefix = QFile::encodeName(FolderOperations::workFolderPrefix);
    Result result;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    std::vector<Item> found;
    const int readError = items(dir, found);
    QStringList names;
    for (const Item& item : found) {
        if (item.folder && item.name.startsWith(prefix) == workFolders) names.append(QFile::decodeName(item.name));
    }
    ::closedir(dir);
    if (readError != 0) {
        result.error = QString::fromLocal8Bit(std::strerror(readError));
        return result;
    }
    result.names = std::move(names);
    return result;
}

int FolderListing::items(DIR* dir, std::vector<Item>& found) {
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool isFolder = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        found.push_back({QByteArray(name), isFolder});
        // readdir() returns null both at the end and on failure, and errno alone tells them apart.
        // fstatat() may just have set it, so it is cleared before the next call.
        errno = 0;
    }
    return errno;
}
