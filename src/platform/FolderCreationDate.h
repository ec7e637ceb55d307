#pragma once

#include <QString>

#include <optional>

// A folder's creation date that the application can set. Linux keeps a birth
// time but offers no way to set it, so the date is recorded in the user
// extended attribute "user.penmoor.creationDate" of the folder (one syscall to
// read, survives every change of the folder's content). File systems without
// user attributes get a small file inside the folder instead, whose name the
// caller chooses so that it does not clash with its own files.
namespace FolderCreationDate {

QString attributeName();  // "user.penmoor.creationDate"

// Seconds since 1970: the recorded date, else the file system's birth time,
// else its modification time; none when the folder cannot be read.
std::optional<double> read(const QString& folder, const QString& fallbackFileName);
// The same for a folder that is open (the descriptor of a directory).
std::optional<double> read(int folderDescriptor, const QString& fallbackFileName);

// Records the date (attribute, else the fallback file written atomically).
// False when neither can be written.
bool write(const QString& folder, double secondsSince1970, const QString& fallbackFileName);
// The same for a folder that is open; the fallback file is written inside it
// without following any link.
bool write(int folderDescriptor, double secondsSince1970, const QString& fallbackFileName);

// Records the file system's birth time as the date, so that a read takes one
// call and gives the date it gave before. Only the attribute is written, and
// only when the folder has none yet; false when the file system keeps no birth
// time or no user attributes. For a folder just made, which holds no fallback
// file yet.
bool recordBirthTime(const QString& folder);
bool recordBirthTime(int folderDescriptor);

}  // namespace FolderCreationDate
