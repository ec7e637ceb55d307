#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// Writes standard ZIP archives (deflate, no encryption) from files on disk.
// Entry names are UTF-8 (general-purpose bit 11), made by Unix, files 0600 and
// folders 0700 with their source's modification time; folders get a "name/"
// entry; files of 4 GiB and more are stored as zip64.
//
// Nothing is followed: symbolic links, FIFOs, sockets and devices are left out
// with a log line, and every file is opened without following a link and read
// only when it is a regular file. A file that vanished since it was listed is
// left out with a log line; any other read error fails the archive. A failed or
// cancelled archive is deleted, never left half written.
struct ZipWriterOptions {
    int compressionLevel = -1;  // zlib's default level
};

class ZipWriter {
public:
    struct Item {
        QString source;       // a file or folder on disk
        QString archivePath;  // relative, "/"-separated; a folder's may end in "/"
    };

    using Options = ZipWriterOptions;

    enum class Status { written, cancelled, failed };

    struct Result {
        Status status = Status::failed;
        QString reason;  // why it was not written; empty when written
        bool ok() const { return status == Status::written; }
    };

    // Items done and items in total, after each item, on the calling thread.
    using Progress = std::function<void(quint64 done, quint64 total)>;

    // The folder's contents, each folder before what it holds, sorted by name,
    // with archive paths relative to the folder (the folder's own name is not
    // among them). Links and special items are left out with a log line. Fails
    // on a name that is not UTF-8 (an archive path must be) and on a folder
    // that cannot be read.
    struct Listing {
        QList<Item> items;
        QString failure;  // empty when listed
    };
    static Listing list(const QString& folder);

    // Writes the items in order into a new archive at the path. A regular file
    // there is replaced (and gone when the write fails); anything else there
    // fails the write untouched. cancel, when given, is read between items and
    // every 256 KiB of a file.
    static Result write(const QString& archive, const QList<Item>& items, const Options& options = {},
                        const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);

    // list(folder), then write().
    static Result zipFolderContents(const QString& folder, const QString& archive, const Options& options = {},
                                    const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);
};
