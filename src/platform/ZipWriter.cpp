/*
 * Packs a folder's contents, or a given list of items, into a ZIP archive through minizip. A
 * folder is first walked into a flat, sorted list; the writer then checks every archive path,
 * creates the archive and streams the items into it one by one. Sources that vanish, or turn out
 * to be links or special items, are logged and left out, while other read or write errors end the
 * whole run. The archive is held by an object whose destructor deletes it unless it was closed
 * successfully, so after a failure or a cancel a plain return is enough to remove the partial
 * file.
 */
#include "platform/ZipWriter.h"

#include "platform/PlatformLog.h"

#include <QFile>
#include <QStringEncoder>

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One buffer of this size serves all items, and a cancel is looked for after each chunk, so this
// also bounds how much is compressed before a cancel takes effect.
constexpr qsizetype zipChunkSize = 256 * 1024;
// Deflate can grow incompressible data slightly; a file this close to 4 GiB
// gets zip64 fields too, since minizip cannot add them afterwards.
constexpr quint64 zip64Threshold = 0xFFFFFFFFull - 64ull * 1024 * 1024;
// Made by Unix (3), ZIP format version 3.0, as Info-ZIP writes it.
constexpr uLong zipMadeByUnix = (3u << 8) | 30u;
// General-purpose bit 11 declares the entry's name to be UTF-8, which holds because write()
// encodes the names that way.
constexpr uLong zipUtf8NamesFlag = 1u << 11;

QString zipQuoted(const QString& path) { return QStringLiteral("“") + path + QStringLiteral("”"); }

QString zipErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Stateless makes a sequence cut off at the end count as an error instead of being held over for a
// further call.
bool zipIsUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);  // the conversion runs on assignment
    return !decoder.hasError();
}

// Invalid bytes shown as \xNN so the reason names the item exactly.
QString zipShownName(const QByteArray& bytes) {
    QString shown;
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype end = i + 1;
        // The longest valid UTF-8 run from i, else one byte escaped.
        qsizetype best = 0;
        // Tries one to four bytes, since a UTF-8 character takes at most four, and keeps the
        // longest valid length. For 61 62 63 C3 A9 ("abcé") the first pass takes "abc", because
        // four bytes would split the é; the next pass takes C3 A9.
        for (; end <= bytes.size() && end - i <= 4; ++end) {
            if (zipIsUtf8(bytes.mid(i, end - i))) best = end - i;
        }
        if (best > 0) {
            shown += QString::fromUtf8(bytes.mid(i, best));
            i += best;
        } else {
            // Only a byte that starts no valid sequence gets here: 0xFF is shown as \xff.
            shown += QStringLiteral("\\x%1").arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

// Meant for modes that are neither a regular file nor a folder; the last text covers whatever the
// tests do not name.
QString zipSpecialKind(mode_t mode) {
    if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

void zipLogLeftOut(const QString& source, const QString& why) {
    PlatformLog::write(QStringLiteral("Zip: left out ") + zipQuoted(source) + QStringLiteral(": ") + why);
}

// Lists one folder depth first, appending to the shared listing. It takes over folderDescriptor
// and closes it on every path, and keeps it open while it recurses, so a tree uses one descriptor
// per level. On false, listing.failure is set and items may be half filled; list() empties them.
bool zipListInto(int folderDescriptor, const QString& sourceFolder, const QString& archivePrefix,
                 ZipWriter::Listing& listing) {
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(folderDescriptor);
    if (!dir) {
        // The text is built before the close, which could change errno.
        listing.failure = QStringLiteral("Cannot read the folder ") + zipQuoted(sourceFolder) + QStringLiteral(": ") +
                          zipErrnoText(errno);
        ::close(folderDescriptor);
        return false;
    }
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is zeroed before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) {
        listing.failure = QStringLiteral("Cannot read the folder ") + zipQuoted(sourceFolder) + QStringLiteral(": ") +
                          zipErrnoText(errno);
        ::closedir(dir);
        return false;
    }
    // Sorted by bytes, so the archive's order does not depend on the order the file system
    // returns: "Z" comes before "a".
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const QByteArray& name : names) {
        // Such a name fails the whole listing instead of being left out, so that a file is not
        // dropped for its name.
        if (!zipIsUtf8(name)) {
            listing.failure = QStringLiteral("The name ") + zipQuoted(zipShownName(name)) + QStringLiteral(" in ") +
                              zipQuoted(sourceFolder) + QStringLiteral(" is not UTF-8, which a ZIP name must be");
            ok = false;
            break;
        }
        const QString text = QString::fromUtf8(name);
        const QString source = sourceFolder + QLatin1Char('/') + text;
        struct stat st {};
        // Looked up relative to the open folder, so renaming a parent meanwhile does not lead
        // elsewhere. A link is described as itself and ends up in the last branch, left out.
        if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                zipLogLeftOut(source, QStringLiteral("removed while listed"));
                continue;
            }
            listing.failure = QStringLiteral("Cannot read ") + zipQuoted(source) + QStringLiteral(": ") + zipErrnoText(errno);
            ok = false;
            break;
        }
        if (S_ISREG(st.st_mode)) {
            listing.items.append({source, archivePrefix + text});
        } else if (S_ISDIR(st.st_mode)) {
            // The item may have changed since fstatat: if it is now a link or a file, these flags
            // make the open fail, and the listing with it.
            const int child = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (errno == ENOENT) {
                    zipLogLeftOut(source, QStringLiteral("removed while listed"));
                    continue;
                }
                listing.failure =
                    QStringLiteral("Cannot read the folder ") + zipQuoted(source) + QStringLiteral(": ") + zipErrnoText(errno);
                ok = false;
                break;
            }
            // The folder goes in before its contents, so an empty folder is kept too. A folder "a"
            // holding "b" gives "a/" and then "a/b".
            listing.items.append({source, archivePrefix + text + QLatin1Char('/')});
            // The call closes child, whatever it returns.
            if (!zipListInto(child, source, archivePrefix + text + QLatin1Char('/'), listing)) {
                ok = false;
                break;
            }
        } else {
            zipLogLeftOut(source, zipSpecialKind(st.st_mode));
        }
    }
    ::closedir(dir);
    return ok;
}

// A relative path of plain names; none may climb out or be empty.
bool zipSafeArchivePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
    QString trimmed = path;
    // A single trailing slash marks a folder and is allowed. "a/b/" passes, while "a//" still has
    // an empty part after the chop and is refused.
    if (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const QStringList parts = trimmed.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

// Packs local time as year since 1980, month, day, hour, minute and half seconds, from the top
// bits down. 2024-03-05 14:30:20 gives 44, 3, 5, 14, 30 and 10, which is 0x586573CA.
uLong zipDosDate(time_t seconds) {
    struct tm local {};
    if (seconds < 0 || !::localtime_r(&seconds, &local) || local.tm_year < 80) {
        return (1u << 21) | (1u << 16);  // 1980-01-01, the earliest a ZIP date holds
    }
    // The year has seven bits, so anything after 2107 is stored as 2107 instead of overflowing.
    const int year = std::min(local.tm_year - 80, 127);
    return (uLong(year) << 25) | (uLong(local.tm_mon + 1) << 21) | (uLong(local.tm_mday) << 16) |
           (uLong(local.tm_hour) << 11) | (uLong(local.tm_min) << 5) | uLong(local.tm_sec / 2);
}

// The extended-timestamp field: the modification time in UTC to the second,
// which the local, two-second DOS date cannot hold.
QByteArray zipTimestampField(time_t seconds) {
    // The field holds 32 bits: times before 1970 become 0 and times too late for it become the
    // largest value.
    const quint32 value = quint32(std::clamp<qint64>(qint64(seconds), 0, 0xFFFFFFFFll));
    QByteArray field;
    // The id 0x5455, low byte first, then a length of 5: one flag byte, whose bit 0 says a
    // modification time follows, and the four bytes of that time.
    field.append(char(0x55)).append(char(0x54)).append(char(5)).append(char(0)).append(char(1));
    for (int shift = 0; shift < 32; shift += 8) field.append(char((value >> shift) & 0xFF));
    return field;
}

// ZIP numbers are stored low byte first, whatever the machine's own order: 0x1234 becomes 34 12.
// The wider variants work alike.
void zipPut16(QByteArray& bytes, quint16 value) {
    for (int shift = 0; shift < 16; shift += 8) bytes.append(char((value >> shift) & 0xFF));
}
void zipPut32(QByteArray& bytes, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.append(char((value >> shift) & 0xFF));
}
void zipPut64(QByteArray& bytes, quint64 value) {
    for (int shift = 0; shift < 64; shift += 8) bytes.append(char((value >> shift) & 0xFF));
}
// Reads from the highest byte down to undo the low-first order; the caller must make sure that
// four bytes exist at this position.
quint32 zipGet32(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | uchar(bytes.at(at + i));
    return value;
}

// minizip 1.1 marks an archive of 65,535 entries or more as zip64 in its end
// record (count 0xFFFF) but writes the zip64 end record only past 4 GiB, so
// unzip finds no entry count. The missing records go in before the end record.
bool zipAddZip64EndRecords(const QByteArray& path, quint64 entries) {
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    QByteArray end(22, Qt::Uninitialized);
    QByteArray before(20, Qt::Uninitialized);
    // The archive is closed without a comment, so the 22-byte end record is the last thing in the
    // file. The 20 bytes before it are where a zip64 locator would be, hence the minimum of 42.
    bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 42 &&
              ::pread(fd, end.data(), 22, st.st_size - 22) == 22 && zipGet32(end, 0) == 0x06054b50 &&
              ::pread(fd, before.data(), 20, st.st_size - 42) == 20;
    // A locator here means that minizip wrote the zip64 records itself; the file is then left as
    // it is and counts as good.
    if (ok && zipGet32(before, 0) != 0x07064b50) {
        const quint64 endPosition = quint64(st.st_size) - 22;
        QByteArray records;
        zipPut32(records, 0x06064b50);
        // The record takes 56 bytes in all; its 4-byte signature and this 8-byte field are not
        // counted, which leaves 44.
        zipPut64(records, 44);  // the record's size after this field
        zipPut16(records, quint16(zipMadeByUnix));
        zipPut16(records, 45);  // needed to extract: zip64
        zipPut32(records, 0);   // this disk
        zipPut32(records, 0);   // disk of the central directory
        zipPut64(records, entries);
        zipPut64(records, entries);
        // The 32-bit size and offset in the old end record can be used as they are, since this
        // branch handles archives for which minizip wrote no zip64 records.
        zipPut64(records, zipGet32(end, 12));  // central directory size
        zipPut64(records, zipGet32(end, 16));  // and offset
        zipPut32(records, 0x07064b50);
        zipPut32(records, 0);
        // The locator points at the zip64 end record, which starts where the old end record stood.
        zipPut64(records, endPosition);
        zipPut32(records, 1);  // disks in total
        records.append(end);
        // Overwrites the old end record with 56 + 20 + 22 bytes, the last 22 being its copy, so
        // the file grows by 76 bytes. A short write counts as a failure.
        ok = ::pwrite(fd, records.constData(), size_t(records.size()), off_t(endPosition)) == records.size();
    }
    // The close comes first in the expression so that it runs even when an earlier step failed;
    // its own error fails the call as well.
    return ::close(fd) == 0 && ok;
}

// Ignores the path and mode minizip passes and hands back the stream already opened in open(), so
// that minizip does not open the path a second time without those checks.
voidpf ZCALLBACK zipOpenPreparedStream(voidpf opaque, const void*, int) { return opaque; }

// Owns the archive being written: open() once, then entries through handle(), then close().
// Destroying it before close() has returned true deletes the file.
class ZipArchiveFile {
public:
    // Closed before the unlink, and only if close() has not done so already. If open() refused the
    // path, created_ is still false and whatever stands there is kept.
    ~ZipArchiveFile() {
        if (zip_) ::zipClose(zip_, nullptr);
        if (created_) ::unlink(path_.constData());
    }

    QString open(const QString& archive) {
        path_ = QFile::encodeName(archive);
        // Non-blocking, so a FIFO without a reader fails at once instead of waiting.
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        // O_NOFOLLOW turns a link at the path into ELOOP, so its target is neither emptied nor
        // written.
        if (fd < 0) {
            if (errno == ELOOP) return zipQuoted(archive) + QStringLiteral(" is a symbolic link");
            if (errno == EISDIR) return zipQuoted(archive) + QStringLiteral(" is a folder");
            return QStringLiteral("Cannot create ") + zipQuoted(archive) + QStringLiteral(": ") + zipErrnoText(errno);
        }
        struct stat st {};
        // Asks the descriptor, not the path, so the answer is about the very item that was opened.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return zipQuoted(archive) + QStringLiteral(" is not a regular file");
        }
        // Set only once the item is known to be a regular file, so a device is not unlinked. The
        // fchmod below matters for a file that already existed, as the mode given to open applies
        // only to a new one. Non-blocking mode has done its work by then and is switched off.
        created_ = true;
        ::fchmod(fd, 0600);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        FILE* stream = ::fdopen(fd, "wb");
        if (!stream) {
            // Saved because the close may change errno.
            const int error = errno;
            ::close(fd);
            return QStringLiteral("Cannot create ") + zipQuoted(archive) + QStringLiteral(": ") + zipErrnoText(error);
        }
        // The stdio functions filled in here work on any FILE*, so only the opening one has to be
        // replaced; the others go on using the prepared stream.
        zlib_filefunc64_def functions;
        ::fill_fopen64_filefunc(&functions);
        functions.zopen64_file = zipOpenPreparedStream;
        functions.opaque = stream;
        zip_ = ::zipOpen2_64(path_.constData(), APPEND_STATUS_CREATE, nullptr, &functions);
        if (!zip_) {
            std::fclose(stream);
            return QStringLiteral("Cannot create ") + zipQuoted(archive);
        }
        return QString();
    }

    zipFile handle() const { return zip_; }

    // True when everything reached the file.
    bool close(quint64 entries) {
        const int result = ::zipClose(zip_, nullptr);
        // Cleared even on an error, so the destructor does not close the same handle again.
        zip_ = nullptr;
        if (result != ZIP_OK) return false;
        // Has to follow zipClose, as it edits the finished end record on disk. 65,534 entries
        // still fit the 16-bit count; 65,535 is 0xFFFF, the zip64 marker.
        if (entries >= 0xFFFF && !zipAddZip64EndRecords(path_, entries)) return false;
        // Reached only when every step succeeded; an earlier return leaves the flag set and the
        // destructor deletes the file.
        created_ = false;
        return true;
    }

private:
    QByteArray path_;
    zipFile zip_ = nullptr;
    bool created_ = false;  // deleted unless closed whole
};

}  // namespace

ZipWriter::Listing ZipWriter::list(const QString& folder) {
    Listing listing;
    // A trailing slash would make the open follow a link.
    QString root = folder;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
    // The folder itself must not be a link either: O_NOFOLLOW and O_DIRECTORY make the open fail
    // for one.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        listing.failure =
            QStringLiteral("Cannot read the folder ") + zipQuoted(folder) + QStringLiteral(": ") + zipErrnoText(errno);
        return listing;
    }
    // A failed listing carries no items, so a partial one cannot be taken for the whole folder.
    // The call also closes fd.
    if (!zipListInto(fd, root, QString(), listing)) listing.items.clear();
    return listing;
}

ZipWriter::Result ZipWriter::write(const QString& archive, const QList<Item>& items, const Options& options,
                                   const Progress& progress, const std::atomic<bool>* cancel) {
    Result result;
    // This and stop() only fill in the result and log it. The partial archive goes when the return
    // destroys the file object.
    const auto fail = [&](const QString& reason) {
        result.status = Status::failed;
        result.reason = reason;
        PlatformLog::write(QStringLiteral("Zip: ") + zipQuoted(archive) + QStringLiteral(" not written: ") + reason);
        return result;
    };
    // Relaxed order is enough, as no other data is read on the strength of the flag; without a
    // flag there is no cancelling.
    const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    const auto stop = [&] {
        result.status = Status::cancelled;
        result.reason = QStringLiteral("Cancelled.");
        PlatformLog::write(QStringLiteral("Zip: ") + zipQuoted(archive) + QStringLiteral(" cancelled"));
        return result;
    };

    // Names are checked before anything is written.
    std::vector<QByteArray> names;
    // Kept parallel to items: names[i] is the encoded path of items[i].
    names.reserve(size_t(items.size()));
    for (const Item& item : items) {
        if (!zipSafeArchivePath(item.archivePath)) {
            return fail(QStringLiteral("The archive path ") + zipQuoted(item.archivePath) + QStringLiteral(" of ") +
                        zipQuoted(item.source) + QStringLiteral(" is not a relative path"));
        }
        // An unpaired surrogate has no UTF-8 form and sets the error; Stateless catches one at the
        // very end of the path too.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        QByteArray name = encoder.encode(item.archivePath);
        if (encoder.hasError()) {
            return fail(QStringLiteral("The archive path ") + zipQuoted(item.archivePath) +
                        QStringLiteral(" is not valid Unicode"));
        }
        names.push_back(std::move(name));
    }

    // Up to this point the destination is untouched, so a bad name or an early cancel leaves an
    // existing file there as it was.
    if (cancelled()) return stop();
    ZipArchiveFile file;
    if (const QString problem = file.open(archive); !problem.isEmpty()) return fail(problem);

    QByteArray buffer(zipChunkSize, Qt::Uninitialized);
    const quint64 total = quint64(items.size());
    quint64 entries = 0;
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (cancelled()) return stop();
        const Item& item = items.at(index);
        const QByteArray source = QFile::encodeName(item.source);
        QByteArray name = names.at(size_t(index));

        struct stat st {};
        int fd = -1;
        bool include = true;
        // Does not follow links, so a link is judged as a link and left out below. An item that is
        // gone is skipped, while another error, such as a denied folder, fails the archive.
        if (::lstat(source.constData(), &st) != 0) {
            if (errno != ENOENT) {
                return fail(QStringLiteral("Cannot read ") + zipQuoted(item.source) + QStringLiteral(": ") +
                            zipErrnoText(errno));
            }
            zipLogLeftOut(item.source, QStringLiteral("removed before it was read"));
            include = false;
        } else if (S_ISREG(st.st_mode)) {
            // The item may have been swapped since lstat. O_NOFOLLOW refuses a link and O_NONBLOCK
            // keeps a FIFO from hanging the open. The fstat further down then checks the type
            // again and refreshes the size and time from the file actually opened.
            fd = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                if (error == ENOENT) {
                    zipLogLeftOut(item.source, QStringLiteral("removed before it was read"));
                } else if (error == ELOOP || error == ENXIO) {
                    zipLogLeftOut(item.source, QStringLiteral("replaced by a link or special item"));
                } else {
                    return fail(QStringLiteral("Cannot read ") + zipQuoted(item.source) + QStringLiteral(": ") +
                                zipErrnoText(error));
                }
                include = false;
            } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                fd = -1;
                zipLogLeftOut(item.source, QStringLiteral("replaced by a link or special item"));
                include = false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            zipLogLeftOut(item.source, zipSpecialKind(st.st_mode));
            include = false;
        }

        if (include) {
            const bool folder = S_ISDIR(st.st_mode);
            // ZIP readers know a folder by its trailing slash, so it is added if the item came
            // without one.
            if (folder && !name.endsWith('/')) name.append('/');
            zip_fileinfo info {};
            // minizip takes this value as it is when it is not zero, and zipDosDate never returns
            // zero, since the month is at least 1.
            info.dosDate = zipDosDate(st.st_mtim.tv_sec);
            // The permissions are fixed, not taken from the source. The Unix mode fills the upper
            // 16 bits and 0x10 is the DOS folder attribute: a file gets 0x81800000, a folder
            // 0x41C00010.
            const mode_t mode = folder ? (S_IFDIR | 0700) : (S_IFREG | 0600);
            info.external_fa = (uLong(mode) << 16) | (folder ? 0x10u : 0u);
            const QByteArray extra = zipTimestampField(st.st_mtim.tv_sec);
            // Decided before any data is read. The threshold is 4,227,858,431 bytes, so a file of
            // 4,000,000,000 bytes does without zip64 and one of 4,250,000,000 gets it.
            const bool zip64 = !folder && quint64(st.st_size) >= zip64Threshold;
            const int level = folder ? 0 : options.compressionLevel;
            // The timestamp field goes into both the local and the central header. A folder is
            // stored with method 0 and no data; the negative window size gives raw deflate without
            // a zlib header, as ZIP requires.
            int status = ::zipOpenNewFileInZip4_64(
                file.handle(), name.constData(), &info, extra.constData(), uInt(extra.size()), extra.constData(),
                uInt(extra.size()), nullptr, folder ? 0 : Z_DEFLATED, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                Z_DEFAULT_STRATEGY, nullptr, 0, zipMadeByUnix, zipUtf8NamesFlag, zip64 ? 1 : 0);
            QString readProblem;
            bool stopped = false;
            errno = 0;
            // A folder has no descriptor, so its entry stays empty. For a file the loop ends at
            // the end of the data, on a read or write error, or on a cancel.
            while (status == ZIP_OK && fd >= 0) {
                const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    readProblem = QStringLiteral("Cannot read ") + zipQuoted(item.source) + QStringLiteral(": ") +
                                  zipErrnoText(errno);
                    break;
                }
                if (n == 0) break;
                status = ::zipWriteInFileInZip(file.handle(), buffer.constData(), unsigned(n));
                if (status == ZIP_OK && cancelled()) {
                    stopped = true;
                    break;
                }
            }
            // Saved before the close below, which could replace it. The descriptor is closed ahead
            // of all the returns, so none of them leaks it.
            const int writeError = errno;
            if (fd >= 0) ::close(fd);
            if (stopped) return stop();
            if (!readProblem.isEmpty()) return fail(readProblem);
            // Flushes the compressor and completes the entry's CRC and sizes, so it can still fail
            // after every write has succeeded.
            if (status == ZIP_OK) status = ::zipCloseFileInZip(file.handle());
            if (status != ZIP_OK) {
                QString reason = QStringLiteral("Cannot write ") + zipQuoted(archive);
                // Only ZIP_ERRNO points to a system error; other minizip codes would make the
                // errno text misleading.
                if (status == ZIP_ERRNO) reason += QStringLiteral(": ") + zipErrnoText(writeError ? writeError : errno);
                return fail(reason + QStringLiteral(" (at ") + zipQuoted(item.source) + QStringLiteral(")"));
            }
            // Counts what really went in, not items.size(), because close() uses it for the zip64
            // entry count.
            ++entries;
        }
        // Left-out items are reported too, so the count still reaches the total: three items with
        // one missing give 1, 2 and 3 of 3.
        if (progress) progress(quint64(index) + 1, total);
    }
    // The last point at which a cancel counts; once the close below succeeds, the archive stays.
    if (cancelled()) return stop();
    errno = 0;
    if (!file.close(entries)) {
        const int error = errno;
        return fail(QStringLiteral("Cannot write ") + zipQuoted(archive) +
                    (error ? QStringLiteral(": ") + zipErrnoText(error) : QString()));
    }
    result.status = Status::written;
    return result;
}

ZipWriter::Result ZipWriter::zipFolderContents(const QString& folder, const QString& archive, const Options& options,
                                               const Progress& progress, const std::atomic<bool>* cancel) {
    // Archive paths are relative to the folder, which gets no entry of its own. The listing is
    // complete before the archive is opened, so a failed one leaves the destination untouched.
    const Listing listing = list(folder);
    if (!listing.failure.isEmpty()) {
        PlatformLog::write(QStringLiteral("Zip: ") + zipQuoted(archive) + QStringLiteral(" not written: ") +
                           listing.failure);
        return {Status::failed, listing.failure};
    }
    return write(archive, listing.items, options, progress, cancel);
}
