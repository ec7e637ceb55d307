/*
 * Builds small zip archives from a list of entry descriptions, so that header fields can be made
 * to disagree with the data behind them. The writer lets minizip compress and count when an entry
 * overrides nothing, and opens the entry in raw mode, where the stored bytes, size and CRC are
 * supplied from here, when it does. A method minizip will not write is patched into both headers
 * afterwards, so that step needs a closed archive holding one entry.
 */
#pragma once

// Archives built entry by entry with minizip, including the ones no honest
// writer makes: links, foreign methods, false sizes and CRCs, raw names.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <minizip/zip.h>
#include <zlib.h>

#include <optional>
#include <sys/stat.h>

namespace zipfixtures {

struct Entry {
    QByteArray name;  // raw bytes as stored; a folder's ends in "/"
    QByteArray data;
    bool utf8Flag = true;
    std::optional<quint32> unixMode;  // made by Unix with this st_mode
    int method = Z_DEFLATED;  // stored or deflate; others: setMethodOfOnlyEntry
    uLong extraFlags = 0;              // general-purpose bits to add (encryption: 1)
    // Left unset, the size and the CRC are taken from data.
    std::optional<quint64> declaredSize;
    std::optional<quint32> crc;
};

inline Entry file(const QByteArray& name, const QByteArray& data = "x") {
    Entry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}
inline Entry folder(const QByteArray& name) { return file(name.endsWith('/') ? name : name + '/', {}); }
inline Entry link(const QByteArray& name, const QByteArray& target) {
    Entry entry = file(name, target);
    // The target travels as the entry's data; only the mode marks it as a link.
    entry.unixMode = S_IFLNK | 0777;
    return entry;
}

// Negative window bits leave out the zlib header and trailer, which zip entries do not carry.
// deflateBound sizes the buffer so that one Z_FINISH call can complete the stream.
inline QByteArray rawDeflate(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Writes the archive; false when minizip refused.
inline bool write(const QString& path, const QList<Entry>& entries) {
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const Entry& entry : entries) {
        zip_fileinfo info{};
        uLong madeBy = 20;
        if (entry.unixMode) {
            madeBy = (3u << 8) | 30u;
            // The upper half holds st_mode: a link's 0120777 is 0xA1FF, stored as 0xA1FF0000.
            info.external_fa = uLong(*entry.unixMode) << 16;
        }
        const bool honest = !entry.declaredSize && !entry.crc && (entry.method == 0 || entry.method == Z_DEFLATED);
        const uLong flags = (entry.utf8Flag ? (1u << 11) : 0u) | entry.extraFlags;
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           entry.method, Z_DEFAULT_COMPRESSION, honest ? 0 : 1, -MAX_WBITS,
                                           DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, flags,
                                           0) == ZIP_OK;
        if (honest) {
            ok = ok && zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK;
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
            continue;
        }
        const QByteArray stored = entry.method == Z_DEFLATED ? rawDeflate(entry.data) : entry.data;
        ok = ok && zipWriteInFileInZip(zip, stored.constData(), unsigned(stored.size())) == ZIP_OK;
        const auto realCrc = quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()),
                                           uInt(entry.data.size())));
        ok = ok && zipCloseFileInZipRaw64(zip, entry.declaredSize.value_or(quint64(entry.data.size())),
                                          entry.crc.value_or(realCrc)) == ZIP_OK;
    }
    // zipClose stands first so that it runs even when an entry failed; the short-circuits above
    // have then skipped the remaining entry calls.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Sets the method of a one-entry archive in both headers, for methods minizip
// refuses to write (bzip2, AES).
inline bool setMethodOfOnlyEntry(const QString& path, quint16 method) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    // The first match is taken, so the entry's name and data must not contain this signature.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    if (local < 0 || central < 0) return false;
    // The method is a little-endian 16-bit field, 8 bytes into the local header and 10 into the
    // central one, which has one more version field in front. Method 12 becomes 0x0C 0x00.
    for (const qsizetype at : {local + 8, central + 10}) {
        bytes[at] = char(method & 0xff);
        bytes[at + 1] = char(method >> 8);
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

}  // namespace zipfixtures
