#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Unpacks a ZIP archive into a new folder, refusing anything that could
// reach outside it or fill the disk. A first pass over the central directory
// checks every entry and writes nothing; only an archive that passes is
// unpacked. Refused:
// - names that are not a plain relative path: NUL, empty, absolute, a drive
//   ("C:/…", "C:\…"), "." or ".." components, a component over 255 bytes, a path over
//   4,096 bytes or 32 levels. Names flagged UTF-8 must be UTF-8; others are
//   read as UTF-8 when valid, else as CP437. A backslash is an ordinary
//   character;
// - links, FIFOs, devices and sockets; encrypted entries; methods other than
//   stored and deflate; a path given twice, or as a file and as a folder;
// - more entries, more bytes or a higher ratio than the limits allow; an entry
//   holding more or less than it declares, or failing its CRC.
// Folders are made 0700 and files 0600, each opened relative to a folder the
// extraction made itself, never following a link and never replacing anything
// (names differing only in case or normalisation are separate files). A
// failure or a cancel removes the destination with everything in it. A large
// archive is inflated by several workers; progress is reported on the
// calling thread.
struct ZipExtractorLimits {
    quint64 maxEntries = 250'000;
    // The unpacked size plus this must fit in the free space.
    quint64 freeSpaceMargin = 100'000'000;
    // An archive unpacking to more than bombBytes and to more than bombRatio
    // times its own size is refused.
    quint64 bombBytes = 1'000'000'000;
    quint64 bombRatio = 200;
    // A second volume whose free space must hold the archive too (where the
    // unpacked files go next); empty for none.
    QString secondVolume;
    // Free bytes of the volume holding the path (an existing folder); none
    // when unknown. Unset: the file system's own answer.
    std::function<std::optional<quint64>(const QString& folder)> freeSpace;
};

class ZipExtractor {
public:
    using Limits = ZipExtractorLimits;

    enum class Failure {
        none,
        notAnArchive,      // not a ZIP archive, or cut short
        unsafeName,        // a name outside the rules above
        specialFile,       // a link, FIFO, device or socket
        encrypted,
        unsupportedMethod,
        duplicate,         // a path twice, or as a file and a folder
        tooManyEntries,
        notEnoughSpace,
        bomb,
        sizeMismatch,      // an entry holding more or less than declared
        damaged,           // a CRC error or unreadable data
        cannotWrite,       // the destination or an item in it could not be made
        cancelled,
    };

    struct Result {
        Failure failure = Failure::none;
        QString name;    // the entry it concerns, when one does
        QString reason;  // what went wrong, for the log; empty on success
        quint64 entries = 0;
        quint64 bytes = 0;      // unpacked bytes, as declared
        quint64 available = 0;  // notEnoughSpace: the free bytes of the fuller volume
        bool ok() const { return failure == Failure::none; }
    };

    // Bytes written and bytes in total, at each whole percent and once more
    // as (total, total) at the end, on the calling thread.
    using Progress = std::function<void(quint64 done, quint64 total)>;

    // An entry of an archive that passed the check: its path ("/"-separated
    // UTF-8, a folder's without the trailing "/").
    struct Item {
        QByteArray path;
        bool folder = false;
    };
    // Chooses the paths the entries are written under, so that nothing needs
    // renaming afterwards: called once, after the check and before anything is
    // written, with every entry in archive order; returns one path per entry,
    // or none to keep the archive's. The paths returned are held to the same
    // rules as the archive's own (a clash is refused as a duplicate).
    using Naming = std::function<QList<QByteArray>(const std::vector<Item>& items)>;

    // The destination must not exist yet; its parent must.
    static Result extract(const QString& archive, const QString& destination, const Limits& limits = {},
                          const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr,
                          const Naming& naming = {});
    // The same for an archive held in memory.
    static Result extract(const QByteArray& archiveBytes, const QString& destination, const Limits& limits = {},
                          const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr,
                          const Naming& naming = {});

    // The file system's free bytes for the volume holding the folder.
    static std::optional<quint64> fileSystemFreeSpace(const QString& folder);
};
