#pragma once

#include <QString>

// A raw file of Penmoor's as the support text editor reads and writes it:
// only inside a data folder (DebugFiles::roots()), reached without following
// a link at any level below it, never a FIFO or device, never a huge file, and
// never written back unless it was valid UTF-8.
namespace DebugTextFile {

constexpr qint64 kLimit = 16 * 1024 * 1024;

struct Loaded {
    enum class Status { ok, tooLarge, unreadable };
    Status status = Status::unreadable;
    QString text;       // lossy (U+FFFD) when the bytes are not UTF-8
    bool utf8 = false;  // the bytes decoded strictly
};

Loaded load(const QString& path);

// Replaces the file with the text in UTF-8 in one step, keeping its mode;
// only where a regular file (or nothing) stands at the path, and in the very
// folder opened on the way (a folder swapped for a link since fails).
bool save(const QString& path, const QString& text);

}  // namespace DebugTextFile
