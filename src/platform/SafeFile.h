#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

// Reading files and opening folders that other programs (a sync client, a
// backup tool) also change: never through a symbolic link, never waiting on a
// FIFO, socket or device, and never more than a stated size.
namespace SafeFile {

enum class Status {
    ok,
    missing,     // nothing stands at the name
    link,        // a symbolic link, left unread
    notRegular,  // a folder, FIFO, socket or device
    tooLarge,    // more bytes than the limit
    failed,      // the platform's error (see ReadResult::error)
    abandoned,   // a write whose caller said no before it replaced anything
};

struct ReadResult {
    Status status = Status::failed;
    QByteArray bytes;  // the whole file when ok
    int error = 0;     // errno when failed

    bool ok() const { return status == Status::ok; }
    // "is a symbolic link", "is larger than 64 MiB", … for log lines.
    QString problem(qint64 limit) const;
};

// A regular file opened for reading (never through a symbolic link, never
// waiting on a FIFO), with what fstat told of it; closed with the object.
class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    Status status = Status::failed;
    int error = 0;  // errno when failed
    int descriptor = -1;
    qint64 size = 0;
    qint64 modifiedNs = 0;  // modification time, ns since 1970
    dev_t device = 0;
    ino_t inode = 0;

    bool ok() const { return status == Status::ok; }
    // The rest of the file, when it stays within limit bytes.
    ReadResult readAll(qint64 limit);
};

// How a file named by its whole path may be reached: the last
// noFollowFolders folders of the path must be real folders (see openFolder),
// the file itself is never a link, and it holds at most limit bytes.
struct PathRules {
    int noFollowFolders = 0;
    qint64 limit = 0;
};

// The regular file at name inside the open folder (or at a path when the
// descriptor is AT_FDCWD), opened when it holds at most limit bytes.
OpenedFile open(int folderDescriptor, const QString& name, qint64 limit);
// The file at a whole path, reached by the rules.
OpenedFile open(const QString& path, const PathRules& rules);

// The regular file at name inside the open folder (or at a path when the
// descriptor is AT_FDCWD), read whole when it holds at most limit bytes.
ReadResult read(int folderDescriptor, const QString& name, qint64 limit);

// Opens the folder at path for reading relative to it; the last
// noFollowComponents parts of the path must be real folders, not symbolic
// links (the parts before them may be). A folder that cannot be read but can
// be passed through is opened for lookups only (O_PATH). The descriptor, or
// -errno (ELOOP for a symbolic link among the checked parts, ENOTDIR for an
// item that is not a folder).
int openFolder(const QString& path, int noFollowComponents);

struct WriteResult {
    Status status = Status::failed;  // ok, link, notRegular, failed or abandoned
    int error = 0;                   // errno when failed

    bool ok() const { return status == Status::ok; }
};

// Replaces the file at name inside the open folder in one step: the bytes go
// to a new file of our own beside it (name + "." + six characters, made
// exclusively, mode 0600), are flushed to disk, and that file is renamed over
// the name. Nothing is ever opened through the name, so a link put there is
// neither followed nor written through: a link, folder or other item that
// stands at the name once the bytes are written is refused and left alone.
// readyToReplace runs after that check, just before the rename; false
// abandons the write. On any failure the temporary file is removed and the
// file at the name is as it was. The new file gets mode.
WriteResult writeReplacing(int folderDescriptor, const QString& name, const QByteArray& bytes,
                           const std::function<bool()>& readyToReplace = {}, mode_t mode = 0600);

// Whether the item at path is a symbolic link (not followed).
bool isSymbolicLink(const QString& path);

// Whether a name may be written to through a temporary file that replaces it:
// nothing stands there, or a regular file does. False for symbolic links,
// folders, FIFOs, sockets and devices.
bool canReplace(const QString& path);

}  // namespace SafeFile
