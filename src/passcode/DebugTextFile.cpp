/*
 * Reads and replaces one text file inside a data folder. Both load and save first have reach turn
 * the path into a Place, an open folder descriptor with a file name, and then work relative to
 * that descriptor. A Place left without a folder makes both give up before the file is touched.
 */
#include "passcode/DebugTextFile.h"

#include "core/StringHelpers.h"
#include "passcode/DebugFiles.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DebugTextFile {

namespace {

// The folder of the file, opened from the data folder it lies in without
// following a link at any level below it, and the file's name; -1 when the
// path lies in no data folder or a folder on the way is not a real folder.
struct Place {
    int folder = -1;
    QString name;

    Place() = default;
    // The descriptor has one owner: a copy would close it a second time.
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        if (folder >= 0) ::close(folder);
    }
};

void reach(const QString& path, Place& place) {
    const QString clean = QDir::cleanPath(path);
    for (const DebugFiles::Root& root : DebugFiles::roots()) {
        const QString top = QDir::cleanPath(root.path);
        // The added slash keeps siblings apart: with the root /a/data, the path /a/database/x does
        // not match.
        if (!clean.startsWith(top + QLatin1Char('/'))) continue;
        const QStringList parts = clean.mid(top.size() + 1).split(QLatin1Char('/'));
        if (parts.contains(QStringLiteral(".."))) return;
        place.name = parts.last();
        const QStringList folders = parts.mid(0, parts.size() - 1);
        const QString folder = folders.isEmpty() ? top : top + QLatin1Char('/') + folders.join(QLatin1Char('/'));
        // For top/a/b/f.txt this opens top/a/b with a count of 2, the levels below the data
        // folder.
        const int fd = SafeFile::openFolder(folder, int(folders.size()));
        if (fd >= 0) place.folder = fd;
        return;
    }
}

}  // namespace

Loaded load(const QString& path) {
    Loaded loaded;
    Place place;
    reach(path, place);
    if (place.folder < 0) return loaded;
    const SafeFile::ReadResult read = SafeFile::read(place.folder, place.name, kLimit);
    if (read.status == SafeFile::Status::tooLarge) {
        loaded.status = Loaded::Status::tooLarge;
        return loaded;
    }
    if (!read.ok()) return loaded;
    loaded.status = Loaded::Status::ok;
    if (const std::optional<QString> text = decodeUtf8(read.bytes)) {
        loaded.text = *text;
        loaded.utf8 = true;
    } else {
        // utf8 stays false here, which tells the caller that this text no longer stands for the
        // exact bytes.
        loaded.text = QString::fromUtf8(read.bytes);
    }
    return loaded;
}

bool save(const QString& path, const QString& text) {
    Place place;
    reach(path, place);
    if (place.folder < 0) return false;
    struct stat st {};
    const QByteArray name = QFile::encodeName(place.name);
    mode_t mode = 0600;
    // Without following, a link at the name is seen as a link and refused below as not regular.
    if (::fstatat(place.folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        // Masks off the file type and keeps the permission, set-id and sticky bits.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }
    return SafeFile::writeReplacing(place.folder, place.name, text.toUtf8(), {}, mode).ok();
}

}  // namespace DebugTextFile
