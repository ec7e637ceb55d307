/*
 * Unpacks a ZIP archive, from a file or from memory, into a new folder in two passes. Both extract
 * functions wrap the bytes in an UnzipSource and go through unzipRun to an Unzipper. It first
 * reads the central directory alone and refuses names, file types and sizes outside the rules,
 * then lets the caller rename the entries, and only then makes the destination and inflates.
 * Archives of many entries are shared out among threads that have a reader each and meet in one
 * Shared. A failure while unpacking removes the destination tree.
 */
#include "platform/ZipExtractor.h"

#include "platform/PlatformLog.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <minizip/unzip.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Bytes inflated per read. Cancel and stop are looked at between chunks, so this also bounds what
// a worker still writes after either.
constexpr qsizetype unzipChunkSize = 256 * 1024;
// Counted in UTF-8 bytes, not characters: 85 three-byte characters fit, 86 do not. The messages in
// unzipCheckPath spell out this limit and the next two, so they change together.
constexpr int unzipMaxComponentBytes = 255;
constexpr int unzipMaxPathBytes = 4096;
constexpr int unzipMaxLevels = 32;
constexpr uLong unzipUtf8Flag = 1u << 11;
// Bit 0 marks an encrypted entry, bit 6 strong encryption; either is enough to refuse it.
constexpr uLong unzipEncryptedFlags = (1u << 0) | (1u << 6);
constexpr int unzipMethodStored = 0;
constexpr int unzipMethodDeflate = Z_DEFLATED;
// Stands in place of the real method on AES entries, so check tests it first and reports them as
// encrypted, not as an unsupported method.
constexpr int unzipMethodAes = 99;
// The high byte of the version field; with this value the upper half of the external attributes
// holds a Unix file mode.
constexpr int unzipMadeByUnix = 3;

QString unzipQuoted(const QString& name) { return QStringLiteral("“") + name + QStringLiteral("”"); }

// ---- The archive's bytes, read through our own file functions: a file
// descriptor (pread) or a buffer in memory.

struct UnzipSource {
    // Set for a file, while data stays null; for bytes in memory it is the other way round. Not
    // owned: extract opens and closes it.
    int fd = -1;
    const char* data = nullptr;
    quint64 size = 0;
    // Where the next read starts. pread leaves the descriptor's own offset alone, so copies of
    // this struct can share one descriptor across threads.
    quint64 position = 0;
    // Set when pread fails, not when the data merely ends; unzipSourceError passes it on to
    // minizip.
    bool failed = false;
    // The reader asks for headers a few bytes at a time, turn about in the
    // central directory and before each entry's data: a file is read ahead
    // in two windows, one call for many of those.
    struct Window {
        QByteArray bytes;
        quint64 start = 0;
    };
    std::array<Window, 2> windows;
    int lastWindow = 0;
};

// Reads this long or longer skip the windows, where they would only cost an extra copy.
constexpr qsizetype unzipReadAhead = 64 * 1024;

// Opens nothing: the name is ignored and the UnzipSource passed as opaque becomes the stream. A
// non-null stream tells minizip that the open succeeded.
voidpf ZCALLBACK unzipSourceOpen(voidpf opaque, const void*, int) { return opaque; }

// Reads exactly wanted bytes at offset, or fewer at the end or on an error.
quint64 unzipPread(UnzipSource* source, char* buffer, quint64 wanted, quint64 offset) {
    quint64 done = 0;
    while (done < wanted) {
        // One pread may bring less than asked, so the loop goes on behind what has arrived; after
        // a signal the same call is repeated.
        const ssize_t got = ::pread(source->fd, buffer + done, wanted - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            source->failed = got < 0;
            break;
        }
        done += quint64(got);
    }
    return done;
}

// Serves minizip's reads at the current position, which moves by the bytes really handed over.
// Memory is copied directly, long file reads go to pread, and short ones through a window, filled
// from the read's own offset when neither window has it.
uLong ZCALLBACK unzipSourceRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* source = static_cast<UnzipSource*>(stream);
    if (source->position >= source->size) return 0;
    const quint64 wanted = std::min<quint64>(size, source->size - source->position);
    if (source->data) {
        std::memcpy(buffer, source->data + source->position, wanted);
        source->position += wanted;
        return uLong(wanted);
    }
    quint64 done = 0;
    const quint64 from = source->position;
    // A window must hold the read whole: one covering 0 to 65,536 does not serve 30 bytes at
    // 65,520, so a window is refilled from 65,520.
    const auto holds = [from, wanted](const UnzipSource::Window& w) {
        return from >= w.start && from + wanted <= w.start + quint64(w.bytes.size());
    };
    if (wanted >= quint64(unzipReadAhead)) {
        done = unzipPread(source, static_cast<char*>(buffer), wanted, from);
    } else {
        int which = holds(source->windows[0]) ? 0 : holds(source->windows[1]) ? 1 : -1;
        if (which < 0) {
            // The window not read last makes way.
            which = 1 - source->lastWindow;
            UnzipSource::Window& w = source->windows[which];
            w.bytes.resize(unzipReadAhead);
            w.start = from;
            // Cut to what arrived, as the window is shorter near the end of the file or after an
            // error; the tests on its size rely on this.
            w.bytes.resize(qsizetype(unzipPread(source, w.bytes.data(), quint64(unzipReadAhead), from)));
        }
        source->lastWindow = which;
        const UnzipSource::Window& w = source->windows[which];
        done = std::min(wanted, w.start + quint64(w.bytes.size()) - from);
        std::memcpy(buffer, w.bytes.constData() + (from - w.start), done);
    }
    source->position += done;
    return uLong(done);
}

uLong ZCALLBACK unzipSourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK unzipSourceTell(voidpf, voidpf stream) { return static_cast<UnzipSource*>(stream)->position; }

// Moves the position without touching the file. The end itself is a valid place, where the next
// read gives 0 bytes; anything beyond it is refused and the position stays.
long ZCALLBACK unzipSourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* source = static_cast<UnzipSource*>(stream);
    quint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = source->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = source->size; break;
    default: return -1;
    }
    // Compared by subtraction, since base + offset could wrap round in 64 bits.
    if (offset > source->size || base > source->size - offset) return -1;
    source->position = base + offset;
    return 0;
}

// The descriptor belongs to extract, and the readers of several workers share it, so closing it
// here would cut off the others.
int ZCALLBACK unzipSourceClose(voidpf, voidpf) { return 0; }

int ZCALLBACK unzipSourceError(voidpf, voidpf stream) { return static_cast<UnzipSource*>(stream)->failed ? 1 : 0; }

// The opaque pointer is the source itself, which therefore has to outlive the reader opened with
// this table.
zlib_filefunc64_def unzipFunctions(UnzipSource* source) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = unzipSourceOpen;
    functions.zread_file = unzipSourceRead;
    functions.zwrite_file = unzipSourceWrite;
    functions.ztell64_file = unzipSourceTell;
    functions.zseek64_file = unzipSourceSeek;
    functions.zclose_file = unzipSourceClose;
    functions.zerror_file = unzipSourceError;
    functions.opaque = source;
    return functions;
}

// ---- Names.

std::optional<QString> unzipUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // Asked only after the assignment above, because the decoder converts when its result is
    // turned into a QString.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The fallback for names that are not UTF-8: code page 437 has a character for every byte, so no
// name fails here. Without ICU's converter the bytes are read as Latin-1.
QString unzipCp437(const QByteArray& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ibm-437", &status);
    if (U_FAILURE(status)) return QString::fromLatin1(bytes);
    // Room for a UTF-16 unit per byte and the NUL that ICU adds; truncate drops the rest.
    QString text(bytes.size() * 2 + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return QString::fromLatin1(bytes);
    text.truncate(length);
    return text;
}

// Invalid bytes shown as \xNN, so that a log line names the entry exactly.
QString unzipShownBytes(const QByteArray& bytes) {
    QString shown;
    for (const char c : bytes) {
        const auto byte = uchar(c);
        if (byte >= 0x20 && byte < 0x7f) shown += QLatin1Char(c);
        else shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return shown;
}

// One entry as pass 1 found it. check fills in all but target, which applyNaming sets; the workers
// then only read it.
struct UnzipEntry {
    QByteArray path;  // UTF-8, "/"-separated, without a trailing "/"
    QByteArray target;  // where it is written, when not at its path
    unz64_file_pos position{};  // of its central directory record
    bool folder = false;
    // The declared size, 0 for a folder; copyCurrent holds the inflated data to it exactly.
    quint64 size = 0;
};

struct UnzipCheck {
    ZipExtractor::Failure failure = ZipExtractor::Failure::none;
    QString reason;
};

// A "/"-separated relative path that stays inside the folder it is written to.
UnzipCheck unzipCheckPath(const QByteArray& path) {
    using F = ZipExtractor::Failure;
    // These tests serve the archive's names and again the names the caller picks, so neither kind
    // can lead out of the destination.
    if (path.isEmpty()) return {F::unsafeName, QStringLiteral("an empty name")};
    if (path.contains('\0')) return {F::unsafeName, QStringLiteral("a name holds a NUL byte")};
    if (path.startsWith('/')) return {F::unsafeName, QStringLiteral("an absolute path")};
    if (path.size() > unzipMaxPathBytes) return {F::unsafeName, QStringLiteral("a path over 4,096 bytes")};
    // Levels are slashes plus one: 31 slashes make 32 levels and pass, 32 slashes are refused.
    if (path.count('/') + 1 > unzipMaxLevels) return {F::unsafeName, QStringLiteral("a path over 32 levels")};
    qsizetype from = 0;
    // Runs once more when from equals the size, to catch a trailing "/": for "a/" the first round
    // takes "a", the second starts at 2 and finds an empty component.
    while (from <= path.size()) {
        qsizetype slash = path.indexOf('/', from);
        if (slash < 0) slash = path.size();
        const QByteArrayView component(path.constData() + from, slash - from);
        if (component.isEmpty()) return {F::unsafeName, QStringLiteral("an empty path component")};
        // Refused wherever it stands, so "a/../b" fails too, although it would stay inside.
        if (component == "." || component == "..")
            return {F::unsafeName, QStringLiteral("a \".\" or \"..\" component")};
        if (component.size() > unzipMaxComponentBytes)
            return {F::unsafeName, QStringLiteral("a name component over 255 bytes")};
        from = slash + 1;
    }
    return {};
}

// The checked relative path of a raw name; a failure otherwise.
UnzipCheck unzipCheckName(const QByteArray& raw, bool flaggedUtf8, QString& shown, UnzipEntry& entry) {
    using F = ZipExtractor::Failure;
    // UTF-8 is tried even when the flag is unset. A lone byte 0x81 is not UTF-8, so without the
    // flag it becomes "ü" through code page 437.
    std::optional<QString> decoded = unzipUtf8(raw);
    if (flaggedUtf8 && !decoded) {
        shown = unzipShownBytes(raw);
        return {F::unsafeName, QStringLiteral("a name marked UTF-8 is not UTF-8")};
    }
    const QString name = decoded ? *decoded : unzipCp437(raw);
    shown = name;
    // Shown as bytes, since a NUL would end the name early wherever it is taken as a C string.
    if (raw.contains('\0')) {
        shown = unzipShownBytes(raw);
        return {F::unsafeName, QStringLiteral("a name holds a NUL byte")};
    }
    if (name.isEmpty()) return {F::unsafeName, QStringLiteral("an empty name")};
    if (name.startsWith(QLatin1Char('/'))) return {F::unsafeName, QStringLiteral("an absolute path")};
    // "C:/x", "C:\x" or "C:" alone; "a:b" is an ordinary name.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 0x80 && name.at(0).isLetter() &&
        (name.size() == 2 || name.at(2) == QLatin1Char('/') || name.at(2) == QLatin1Char('\\')))
        return {F::unsafeName, QStringLiteral("a path on a drive")};
    QString path = name;
    entry.folder = path.endsWith(QLatin1Char('/'));
    // Only one slash comes off, so "a//" becomes "a/" and unzipCheckPath refuses its empty last
    // component.
    if (entry.folder) path.chop(1);
    entry.path = path.toUtf8();
    return unzipCheckPath(entry.path);
}

// Every parent is a folder; a path is one thing, once.
class UnzipLayout {
public:
    // Adds a path and its parents. "a/b" makes "a" a folder, so a later file "a" is refused, as is
    // "a/b" after a file "a". Paths are compared byte by byte, so "A" and "a" are two. A refusal
    // can leave parents behind in the sets; callers give up at the first one.
    UnzipCheck add(const QByteArray& path, bool folder) {
        using F = ZipExtractor::Failure;
        for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
            const QByteArray parent = path.left(slash);
            if (m_files.contains(parent)) return {F::duplicate, QStringLiteral("a path both a file and a folder")};
            m_folders.insert(parent);
        }
        if (folder) {
            if (m_files.contains(path)) return {F::duplicate, QStringLiteral("a path both a file and a folder")};
            m_folders.insert(path);  // a folder named twice is harmless
            return {};
        }
        if (m_files.contains(path)) return {F::duplicate, QStringLiteral("a path twice")};
        if (m_folders.contains(path)) return {F::duplicate, QStringLiteral("a path both a file and a folder")};
        m_files.insert(path);
        return {};
    }

private:
    QSet<QByteArray> m_files;
    QSet<QByteArray> m_folders;
};

// ---- Writing under the destination.

int unzipRemoveItem(const char* path, const struct stat*, int type, struct FTW*) {
    // FTW_DEPTH brings a folder as FTW_DP after what it holds, when it can be empty and rmdir can
    // succeed.
    if (type == FTW_DP) ::rmdir(path);
    else ::unlink(path);
    // Any other value would end the walk, so one item that cannot be removed does not keep the
    // rest.
    return 0;
}

// Removes the tree without following any link in it.
void unzipRemoveTree(const QString& path) {
    ::nftw(QFile::encodeName(path).constData(), unzipRemoveItem, 32, FTW_DEPTH | FTW_PHYS);
}

// Folders opened under the destination, by relative path. The chain of the
// last folder stays open, since an archive lists a folder's files together
// and its neighbours share its parents.
class UnzipFolders {
public:
    // The root stays the caller's: it is not put in the chain, so closeFrom leaves it open.
    explicit UnzipFolders(int root) : m_root(root) {}
    ~UnzipFolders() { closeFrom(0); }

    // The folder's descriptor (owned here), made with its parents when
    // missing; -1 with errno set on failure.
    int open(const QByteArray& path) {
        if (path.isEmpty()) return m_root;
        if (path == m_lastPath && !m_chain.empty()) return m_chain.back().fd;
        const QList<QByteArray> components = path.split('/');
        // Counts the leading components that are open already. After "a/b/c", a request for
        // "a/b/d" keeps "a" and "b", closes "c" and opens only "d".
        qsizetype kept = 0;
        while (kept < qsizetype(m_chain.size()) && kept < components.size() &&
               m_chain[size_t(kept)].name == components[kept])
            ++kept;
        closeFrom(size_t(kept));
        // Cleared until the whole path is open: after a failure halfway the chain ends at a
        // parent, and the old path would then be answered with that parent's descriptor.
        m_lastPath.clear();
        for (qsizetype i = kept; i < components.size(); ++i) {
            const int current = m_chain.empty() ? m_root : m_chain.back().fd;
            const QByteArray& component = components[i];
            // Mostly new: made first, then opened without following a link put in its place.
            if (::mkdirat(current, component.constData(), 0700) != 0 && errno != EEXIST) return -1;
            // Each component is opened relative to its parent's descriptor, so the path as a whole
            // is not resolved again. EEXIST above is expected, as another worker may have made the
            // folder first; a plain file of that name fails here through O_DIRECTORY.
            const int next = ::openat(current, component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return -1;
            m_chain.push_back({component, next});
        }
        m_lastPath = path;
        // Good until the next call for another folder, which may close it.
        return m_chain.back().fd;
    }

private:
    struct Open {
        QByteArray name;
        int fd;
    };
    void closeFrom(size_t depth) {
        // close may change errno; keeping it leaves the error of an earlier call readable.
        const int saved = errno;
        while (m_chain.size() > depth) {
            ::close(m_chain.back().fd);
            m_chain.pop_back();
        }
        errno = saved;
    }

    int m_root;
    std::vector<Open> m_chain;
    QByteArray m_lastPath;
};

bool unzipWriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        // write may take only part of the data, so the rest is offered again.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

std::optional<quint64> unzipFreeSpaceOf(const ZipExtractor::Limits& limits, const QString& folder) {
    return limits.freeSpace ? limits.freeSpace(folder) : ZipExtractor::fileSystemFreeSpace(folder);
}

ZipExtractor::Result unzipFail(ZipExtractor::Failure failure, const QString& name, const QString& reason) {
    ZipExtractor::Result result;
    result.failure = failure;
    result.name = name;
    // The reason "a CRC error" and the name "a.txt" give: a CRC error: “a.txt”. Failures that
    // concern no single entry pass an empty name.
    result.reason = name.isEmpty() ? reason : reason + QStringLiteral(": ") + unzipQuoted(name);
    return result;
}

// Does one extraction. run is meant to be called once, as entries and totals add up in the object.
// Apart from the destination, what it is given is held by reference or pointer and has to live as
// long.
class Unzipper {
public:
    Unzipper(UnzipSource& source, const QString& destination, const ZipExtractor::Limits& limits,
             const ZipExtractor::Progress& progress, const std::atomic<bool>* cancel, const ZipExtractor::Naming& naming)
        : m_source(source),
          m_destination(destination),
          m_limits(limits),
          m_progress(progress),
          m_cancel(cancel),
          m_naming(naming) {}

    ~Unzipper() {
        if (m_zip) ::unzClose(m_zip);
    }

    // The order matters: check and applyNaming write nothing, so their refusals return before the
    // destination is made, and unpack starts only once every entry has passed.
    ZipExtractor::Result run() {
        using F = ZipExtractor::Failure;
        zlib_filefunc64_def functions = unzipFunctions(&m_source);
        m_zip = ::unzOpen2_64("archive", &functions);
        if (!m_zip && isEmptyArchive()) {
            // Holds no entry: the destination is made, empty.
            ZipExtractor::Result named = applyNaming();
            if (!named.ok()) return named;
            // m_zip is still null here. With no entries, unpack uses a single share whose loop
            // ends before it touches the reader.
            ZipExtractor::Result unpacked = unpack();
            if (!unpacked.ok()) unzipRemoveTree(m_destination);
            return unpacked;
        }
        if (!m_zip) return unzipFail(F::notAnArchive, {}, QStringLiteral("not a ZIP archive, or cut short"));
        ZipExtractor::Result checked = check();
        if (!checked.ok()) return checked;
        ZipExtractor::Result named = applyNaming();
        if (!named.ok()) return named;
        ZipExtractor::Result unpacked = unpack();
        if (!unpacked.ok()) {
            unzipRemoveTree(m_destination);
            return unpacked;
        }
        unpacked.entries = m_entries.size();
        unpacked.bytes = m_total;
        return unpacked;
    }

private:
    // Called by the workers too. Relaxed is enough, as no other data is passed along with the
    // flag.
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    // An archive of no entries is its end record alone, which minizip, taking
    // a directory at the very start of the file for none, refuses to open.
    bool isEmptyArchive() {
        // The fixed part of the end record; a comment of up to 65,535 bytes may follow, hence the
        // upper bound on the size.
        constexpr quint64 kEndRecord = 22;
        if (m_source.size < kEndRecord || m_source.size > kEndRecord + 0xFFFF) return false;
        QByteArray bytes(qsizetype(m_source.size), Qt::Uninitialized);
        if (m_source.data)
            std::memcpy(bytes.data(), m_source.data, size_t(bytes.size()));
        else if (unzipPread(&m_source, bytes.data(), m_source.size, 0) != m_source.size)
            return false;
        // Little-endian, read from the highest byte down: 05 00 gives 5, which as the comment
        // length fits an archive of 27 bytes.
        const auto field = [&](int at, int width) {
            quint32 value = 0;
            for (int i = width - 1; i >= 0; --i) value = (value << 8) | quint8(bytes[at + i]);
            return value;
        };
        // Signature; disks, entries, directory size and offset all zero; the comment fills the rest.
        return bytes.startsWith("PK\x05\x06") && field(4, 4) == 0 && field(8, 4) == 0 && field(12, 4) == 0 &&
               field(16, 4) == 0 && field(20, 2) == m_source.size - kEndRecord;
    }

    // Pass 1: the central directory alone; nothing is written.
    ZipExtractor::Result check() {
        using F = ZipExtractor::Failure;
        UnzipLayout layout;
        // A name's length is a 16-bit field, so the longest fits, with a NUL after it.
        std::vector<char> nameBuffer(65536 + 1);
        int status = ::unzGoToFirstFile(m_zip);
        while (status == UNZ_OK) {
            if (cancelled()) return unzipFail(F::cancelled, {}, QStringLiteral("cancelled"));
            // Tested before the entry is read: with a limit of 10, the eleventh is refused.
            if (quint64(m_entries.size()) >= m_limits.maxEntries)
                return unzipFail(F::tooManyEntries, {},
                                 QStringLiteral("more than %1 entries").arg(m_limits.maxEntries));
            unz_file_info64 info{};
            if (::unzGetCurrentFileInfo64(m_zip, &info, nameBuffer.data(), uLong(nameBuffer.size() - 1), nullptr, 0,
                                          nullptr, 0) != UNZ_OK)
                return unzipFail(F::notAnArchive, {}, QStringLiteral("an unreadable central directory"));
            // Built with its length, so that a NUL inside the name stays in it for unzipCheckName
            // to find.
            const QByteArray raw(nameBuffer.data(), qsizetype(std::min<uLong>(info.size_filename, nameBuffer.size() - 1)));
            QString shown;
            UnzipEntry entry;
            const UnzipCheck name = unzipCheckName(raw, info.flag & unzipUtf8Flag, shown, entry);
            if (name.failure != F::none) return unzipFail(name.failure, shown, QStringLiteral("refused ") + name.reason);
            if (info.flag & unzipEncryptedFlags || info.compression_method == unzipMethodAes)
                return unzipFail(F::encrypted, shown, QStringLiteral("an encrypted entry"));
            if (info.compression_method != unzipMethodStored && info.compression_method != unzipMethodDeflate)
                return unzipFail(F::unsupportedMethod, shown,
                                 QStringLiteral("compression method %1").arg(info.compression_method));
            if ((info.version >> 8) == unzipMadeByUnix) {
                const mode_t mode = mode_t(info.external_fa >> 16);
                const mode_t type = mode & S_IFMT;
                // A type of 0 means the mode does not say; the name alone then decides between
                // file and folder.
                if (type != 0 && type != S_IFREG && type != S_IFDIR)
                    return unzipFail(F::specialFile, shown, QStringLiteral("a link or special file"));
                if (type == S_IFDIR) entry.folder = true;
            }
            // Folder entries are not inflated, so data in one would be dropped without a word.
            if (entry.folder && info.uncompressed_size != 0)
                return unzipFail(F::sizeMismatch, shown, QStringLiteral("a folder with contents of its own"));
            entry.size = entry.folder ? 0 : info.uncompressed_size;

            const UnzipCheck placed = layout.add(entry.path, entry.folder);
            if (placed.failure != F::none) return unzipFail(placed.failure, shown, placed.reason);
            // Asked before adding, so the sum cannot wrap round and slip under the limits below.
            if (entry.size > std::numeric_limits<quint64>::max() - m_total)
                return unzipFail(F::bomb, shown, QStringLiteral("an impossible size"));
            m_total += entry.size;
            // Lets any reader of the same archive jump straight to this entry in pass 2, without
            // walking the directory.
            if (::unzGetFilePos64(m_zip, &entry.position) != UNZ_OK)
                return unzipFail(F::notAnArchive, {}, QStringLiteral("an unreadable central directory"));
            m_entries.push_back(std::move(entry));
            status = ::unzGoToNextFile(m_zip);
        }
        // The loop also ends on an error; only the end of the list means that every entry was
        // seen.
        if (status != UNZ_END_OF_LIST_OF_FILE)
            return unzipFail(F::notAnArchive, {}, QStringLiteral("an unreadable central directory"));

        // Both bounds must be exceeded, so a small output passes whatever its ratio. With
        // bombBytes at 1,000, a ratio of 100 and an archive of 60 bytes, 6,000 bytes pass and
        // 6,001 do not. The product is taken in 128 bits, as it could overflow 64.
        if (m_total > m_limits.bombBytes &&
            (unsigned __int128)m_total > (unsigned __int128)m_limits.bombRatio * m_source.size)
            return unzipFail(F::bomb, {},
                             QStringLiteral("%1 bytes from an archive of %2").arg(m_total).arg(m_source.size));
        // The destination does not exist yet, so its parent is measured.
        QStringList volumes{parentOf(m_destination)};
        if (!m_limits.secondVolume.isEmpty()) volumes.append(m_limits.secondVolume);
        const quint64 needed = m_total + m_limits.freeSpaceMargin;
        for (const QString& volume : std::as_const(volumes)) {
            const std::optional<quint64> free = unzipFreeSpaceOf(m_limits, volume);
            // Free space that cannot be found out counts as too little and is reported as 0.
            if (free && *free >= needed) continue;
            ZipExtractor::Result result = unzipFail(
                F::notEnoughSpace, {},
                QStringLiteral("%1 bytes to unpack, %2 free in %3").arg(m_total).arg(free.value_or(0)).arg(volume));
            result.bytes = m_total;
            result.available = free.value_or(0);
            return result;
        }
        return {};
    }

    // The caller's paths replace the archive's, checked as the archive's were.
    ZipExtractor::Result applyNaming() {
        using F = ZipExtractor::Failure;
        if (!m_naming) return {};
        std::vector<ZipExtractor::Item> items;
        items.reserve(m_entries.size());
        for (const UnzipEntry& entry : m_entries) items.push_back({entry.path, entry.folder});
        const QList<QByteArray> paths = m_naming(items);
        // An empty list keeps the archive's own paths; otherwise there must be one path per entry,
        // in the order of items.
        if (paths.isEmpty()) return {};
        if (size_t(paths.size()) != m_entries.size())
            return unzipFail(F::cannotWrite, {}, QStringLiteral("a name missing for an entry"));
        // A fresh layout, because entries that differ in the archive can be given the same name.
        UnzipLayout layout;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const QByteArray& path = paths[qsizetype(i)];
            const QString shown = QString::fromUtf8(m_entries[i].path);
            UnzipCheck check = unzipCheckPath(path);
            if (check.failure == F::none) check = layout.add(path, m_entries[i].folder);
            if (check.failure != F::none)
                return unzipFail(check.failure, shown, QStringLiteral("refused the name chosen for it, ") + check.reason);
            m_entries[i].target = path;
        }
        return {};
    }

    static QString parentOf(const QString& path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // "/out" has its slash at 0 and gives "/", not an empty path.
        return slash > 0 ? path.left(slash) : QStringLiteral("/");
    }

    // Calls back once per new whole percent: of 1,000 bytes, 255 done reports 25 percent and 259
    // nothing more. 100 is left to unpack, which reports it once all has succeeded. Runs on the
    // calling thread only, so m_lastPercent needs no lock.
    void report(quint64 done) {
        if (!m_progress || m_total == 0) return;
        const quint64 percent = done >= m_total ? 100 : quint64((unsigned __int128)done * 100 / m_total);
        if (percent == m_lastPercent || percent >= 100) return;
        m_lastPercent = percent;
        m_progress(done, m_total);
    }

    // Pass 2: the entries in the order checked.
    ZipExtractor::Result unpack() {
        using F = ZipExtractor::Failure;
        const QByteArray destination = QFile::encodeName(m_destination);
        // mkdir fails on anything already there, so the folder written to is new.
        if (::mkdir(destination.constData(), 0700) != 0)
            return unzipFail(F::cannotWrite, {},
                             QStringLiteral("cannot make the destination: ") + QString::fromLocal8Bit(std::strerror(errno)));
        const int root = ::open(destination.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (root < 0) {
            return unzipFail(F::cannotWrite, {},
                             QStringLiteral("cannot open the destination: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
        ZipExtractor::Result result = unpackInto(root);
        ::close(root);
        // An archive whose entries hold no bytes gets this one call, with 0 of 0.
        if (result.ok() && m_progress) m_progress(m_total, m_total);
        return result;
    }

    // What the workers share: the next entries to take, the bytes written and
    // the first failure in archive order.
    struct Shared {
        // The first index not yet handed out; it runs past the end when nothing is left.
        std::atomic<size_t> next{0};
        std::atomic<quint64> done{0};
        // Set by a failure; workers look at it before each entry and each chunk.
        std::atomic<bool> stop{false};
        std::mutex lock;
        std::condition_variable finished;
        // Guarded by lock while workers run, as are failedAt and failure.
        int running = 0;
        // The largest value stands for no failure, so any real index is lower.
        size_t failedAt = std::numeric_limits<size_t>::max();
        ZipExtractor::Result failure;
    };

    // Entries are taken a run at a time in archive order, so that a worker
    // reads the archive ahead and keeps its folders open across a run.
    static constexpr size_t unzipEntriesPerTake = 32;
    static constexpr size_t unzipEntriesPerWorker = 512;
    static constexpr unsigned unzipMaxWorkers = 4;

    // Pass 2: the entries, inflated by several workers when there are many,
    // each reading the archive through a reader of its own.
    ZipExtractor::Result unpackInto(int root) {
        Shared shared;
        // Whole runs of 512 decide: 1,023 entries give 1 worker, 1,300 give 2, and 2,048 or more
        // give 4, unless the machine has fewer threads. hardware_concurrency may answer 0, hence
        // the inner max.
        const unsigned workers = unsigned(std::clamp<size_t>(
            m_entries.size() / unzipEntriesPerWorker, 1,
            std::min(unzipMaxWorkers, std::max(1u, std::thread::hardware_concurrency()))));
        if (workers == 1) {
            // No thread is started: the calling thread unpacks with the reader from check and
            // reports progress itself.
            unpackShare(m_zip, root, shared, true);
            return shared.failure;
        }
        // Set before the first thread starts, since a quick one may already count itself off.
        shared.running = int(workers);
        std::vector<std::thread> threads;
        threads.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) {
            threads.emplace_back([this, root, &shared] {
                // The same descriptor or buffer with a position of its own. m_zip is idle
                // meanwhile, so m_source does not change while the workers copy it.
                UnzipSource source = m_source;
                source.windows = {};
                zlib_filefunc64_def functions = unzipFunctions(&source);
                unzFile zip = ::unzOpen2_64("archive", &functions);
                if (zip) {
                    unpackShare(zip, root, shared, false);
                    ::unzClose(zip);
                } else {
                    fail(shared, 0, unzipFail(ZipExtractor::Failure::damaged, {}, QStringLiteral("the archive could not be read again")));
                }
                const std::lock_guard<std::mutex> locked(shared.lock);
                --shared.running;
                shared.finished.notify_all();
            });
        }
        // Progress and the cancel stay with the calling thread.
        {
            std::unique_lock<std::mutex> locked(shared.lock);
            while (shared.running > 0) {
                // Wakes when a worker ends, or after 10 ms, to report progress. The lock is
                // released during the report, so a slow callback does not hold up workers that
                // finish or fail.
                shared.finished.wait_for(locked, std::chrono::milliseconds(10));
                locked.unlock();
                report(shared.done.load(std::memory_order_relaxed));
                locked.lock();
            }
        }
        // After the joins no other thread uses shared, so failure is read without the lock.
        for (std::thread& thread : threads) thread.join();
        return shared.failure;
    }

    void fail(Shared& shared, size_t index, ZipExtractor::Result failure) {
        const std::lock_guard<std::mutex> locked(shared.lock);
        // Of the failures that arrive, the one earliest in the archive is kept, whichever thread
        // came first.
        if (index < shared.failedAt) {
            shared.failedAt = index;
            shared.failure = std::move(failure);
        }
        shared.stop = true;
    }

    void unpackShare(unzFile zip, int root, Shared& shared, bool reports) {
        UnzipFolders folders(root);
        QByteArray buffer(unzipChunkSize, Qt::Uninitialized);
        // Each take claims 32 indices: 70 entries go out as 0 to 31, 32 to 63 and 64 to 69, and a
        // take that starts at 96 ends the loop.
        for (size_t first = shared.next.fetch_add(unzipEntriesPerTake); first < m_entries.size();
             first = shared.next.fetch_add(unzipEntriesPerTake)) {
            const size_t end = std::min(m_entries.size(), first + unzipEntriesPerTake);
            for (size_t i = first; i < end; ++i) {
                if (shared.stop.load(std::memory_order_relaxed)) return;
                ZipExtractor::Result written = unpackEntry(zip, folders, m_entries[i], buffer, shared, reports);
                if (!written.ok()) {
                    // A worker stopped by another's failure has nothing to add.
                    if (written.failure != ZipExtractor::Failure::cancelled || cancelled()) fail(shared, i, std::move(written));
                    return;
                }
            }
        }
    }

    ZipExtractor::Result unpackEntry(unzFile zip, UnzipFolders& folders, const UnzipEntry& entry, QByteArray& buffer,
                                     Shared& shared, bool reports) {
        using F = ZipExtractor::Failure;
        // Named for a message only: most entries never need it.
        const auto shown = [&entry] { return QString::fromUtf8(entry.path); };
        if (cancelled()) return unzipFail(F::cancelled, {}, QStringLiteral("cancelled"));
        if (::unzGoToFilePos64(zip, &entry.position) != UNZ_OK)
            return unzipFail(F::damaged, shown(), QStringLiteral("an entry could not be read"));
        const QByteArray& path = entry.target.isEmpty() ? entry.path : entry.target;
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray parent = slash < 0 ? QByteArray() : path.left(slash);
        // Without a slash the index is -1 and the leaf is the whole path.
        const char* leaf = path.constData() + slash + 1;
        // A folder entry opens, and so makes, itself; a file opens only its parent, which the
        // archive need not list.
        const int folder = folders.open(entry.folder ? path : parent);
        if (folder < 0)
            return unzipFail(F::cannotWrite, shown(),
                             QStringLiteral("cannot make a folder (") + QString::fromLocal8Bit(std::strerror(errno)) +
                                 QStringLiteral(")"));
        if (entry.folder) return {};
        // O_EXCL refuses whatever stands there, a link included, so no file is written over.
        const int fd = ::openat(folder, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Names that passed the layout can still meet here, on a file system that ignores
            // case.
            const F kind = errno == EEXIST ? F::duplicate : F::cannotWrite;
            return unzipFail(kind, shown(),
                             QStringLiteral("cannot make a file (") + QString::fromLocal8Bit(std::strerror(errno)) +
                                 QStringLiteral(")"));
        }
        ZipExtractor::Result copied = copyCurrent(zip, fd, entry, buffer, shared, reports);
        // A write error can show up as late as close, so its result counts; a failure of the copy
        // itself is reported first.
        const bool closed = ::close(fd) == 0;
        if (!copied.ok()) return copied;
        if (!closed) return unzipFail(F::cannotWrite, shown(), QStringLiteral("cannot write a file"));
        return {};
    }

    ZipExtractor::Result copyCurrent(unzFile zip, int fd, const UnzipEntry& entry, QByteArray& buffer, Shared& shared,
                                     bool reports) {
        using F = ZipExtractor::Failure;
        const auto shown = [&entry] { return QString::fromUtf8(entry.path); };
        if (::unzOpenCurrentFile(zip) != UNZ_OK)
            return unzipFail(F::damaged, shown(), QStringLiteral("an entry could not be opened"));
        quint64 written = 0;
        for (;;) {
            if (cancelled() || shared.stop.load(std::memory_order_relaxed)) {
                ::unzCloseCurrentFile(zip);
                return unzipFail(F::cancelled, {}, QStringLiteral("cancelled"));
            }
            const int got = ::unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
            if (got < 0) {
                ::unzCloseCurrentFile(zip);
                return unzipFail(F::damaged, shown(), QStringLiteral("damaged data"));
            }
            if (got == 0) break;
            written += quint64(got);
            // Tested before writing, so a file does not grow past the size that the space check
            // counted. With 300,000 declared, chunks of 262,144 and 37,856 pass; one byte more is
            // refused.
            if (written > entry.size) {
                ::unzCloseCurrentFile(zip);
                return unzipFail(F::sizeMismatch, shown(), QStringLiteral("more bytes than declared"));
            }
            if (!unzipWriteAll(fd, buffer.constData(), got)) {
                // Taken before the entry is closed, which may change errno.
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                ::unzCloseCurrentFile(zip);
                return unzipFail(F::cannotWrite, shown(), QStringLiteral("cannot write (") + why + QStringLiteral(")"));
            }
            // fetch_add returns the sum before this chunk, so the chunk is added once more for the
            // report.
            const quint64 done = shared.done.fetch_add(quint64(got), std::memory_order_relaxed) + quint64(got);
            if (reports) report(done);
        }
        // minizip compares the CRC here, and only for an entry read to its end, so the size is
        // judged before this result.
        const int closed = ::unzCloseCurrentFile(zip);
        if (written != entry.size)
            return unzipFail(F::sizeMismatch, shown(), QStringLiteral("fewer bytes than declared"));
        if (closed == UNZ_CRCERROR) return unzipFail(F::damaged, shown(), QStringLiteral("a CRC error"));
        if (closed != UNZ_OK) return unzipFail(F::damaged, shown(), QStringLiteral("damaged data"));
        return {};
    }

    UnzipSource& m_source;
    QString m_destination;
    const ZipExtractor::Limits& m_limits;
    const ZipExtractor::Progress& m_progress;
    const std::atomic<bool>* m_cancel;
    const ZipExtractor::Naming& m_naming;
    unzFile m_zip = nullptr;
    // Filled by check in archive order and settled before workers start, so they read it without a
    // lock.
    std::vector<UnzipEntry> m_entries;
    quint64 m_total = 0;
    // Starts at 0, so 0 percent is not reported.
    quint64 m_lastPercent = 0;
};

ZipExtractor::Result unzipRun(UnzipSource& source, const QString& destination, const ZipExtractor::Limits& limits,
                              const ZipExtractor::Progress& progress, const std::atomic<bool>* cancel,
                              const ZipExtractor::Naming& naming) {
    // Nothing is written over what stands there already.
    struct stat existing {};
    // lstat looks at a link itself, so one that points nowhere counts as existing too.
    if (::lstat(QFile::encodeName(destination).constData(), &existing) == 0)
        return unzipFail(ZipExtractor::Failure::cannotWrite, {}, QStringLiteral("the destination exists already"));
    Unzipper unzipper(source, destination, limits, progress, cancel, naming);
    ZipExtractor::Result result = unzipper.run();
    if (!result.ok())
        PlatformLog::write(QStringLiteral("Unzip refused or failed: ") + result.reason);
    return result;
}

}  // namespace

ZipExtractor::Result ZipExtractor::extract(const QString& archive, const QString& destination, const Limits& limits,
                                           const Progress& progress, const std::atomic<bool>* cancel,
                                           const Naming& naming) {
    UnzipSource source;
    source.fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // Only a regular file has a usable st_size and can be read at any offset with pread, so pipes
    // and folders stop here.
    if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (source.fd >= 0) ::close(source.fd);
        return unzipFail(Failure::notAnArchive, {}, QStringLiteral("the archive cannot be read"));
    }
    source.size = quint64(info.st_size);
    // The Unzipper and its readers are gone when this returns, so the descriptor can be closed.
    Result result = unzipRun(source, destination, limits, progress, cancel, naming);
    ::close(source.fd);
    return result;
}

ZipExtractor::Result ZipExtractor::extract(const QByteArray& archiveBytes, const QString& destination,
                                           const Limits& limits, const Progress& progress,
                                           const std::atomic<bool>* cancel, const Naming& naming) {
    UnzipSource source;
    // Read in place, not copied, so the bytes have to stay unchanged during the call.
    source.data = archiveBytes.constData();
    source.size = quint64(archiveBytes.size());
    return unzipRun(source, destination, limits, progress, cancel, naming);
}

std::optional<quint64> ZipExtractor::fileSystemFreeSpace(const QString& folder) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1,000 blocks of
    // 4,096 give 4,096,000 bytes.
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}
