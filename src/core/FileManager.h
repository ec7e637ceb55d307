#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// File-system helpers: space really occupied on disk, free space of the
// Documents volume, and cloud placeholders.
namespace FileManager {

// A file-system failure, carrying the platform's message and the path.
class Error : public std::runtime_error {
public:
    Error(const QString& path, const QString& reason);
    QString path;
    QString reason;
};

// Bytes allocated on disk (blocks, not the logical length). A folder counts 0.
// Throws Error when the item cannot be read.
qint64 allocatedSizeOfFile(const QString& path);

// Sum of allocatedSizeOfFile over the whole tree (hidden files included,
// symbolic links not followed). Throws Error on the first failure.
qint64 allocatedSizeOfDirectory(const QString& path);

// Free bytes on the file system holding the Documents directory; none when unknown.
std::optional<qint64> immediatelyAvailableFreeSpace();

// A byte count as file managers show it, in powers of 1000: "Zero KB",
// "1 byte", "512 bytes", "12 KB", "900 MB", "1.2 MB", "1.23 GB". Kilobytes
// show no decimals, megabytes one, larger units two; trailing zeros go.
QString fileStyleByteCount(qint64 bytes);

// "." + name + ".icloud" beside the file, or the name itself when it already
// ends in ".icloud".
QString cloudPlaceholderPath(const QString& path);

// Whether the cloud placeholder of the file exists (the file itself is not looked for).
bool cloudPlaceholderExists(const QString& path);

}  // namespace FileManager
