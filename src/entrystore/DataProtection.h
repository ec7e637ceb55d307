#pragma once

#include <QString>

#include <optional>

// Protection of the diary's storage folders. Linux has no protection classes
// that lock files with the screen; both classes keep the folders owner-only
// (0700, files 0600), and the class names stay in the log so a support log
// reads the same everywhere.
enum class FileProtectionType {
    complete,                              // watch access not allowed
    completeUntilFirstUserAuthentication,  // watch access allowed
};

// "NSFileProtectionComplete" or "NSFileProtectionCompleteUntilFirstUserAuthentication".
QString fileProtectionName(FileProtectionType type);

// Gives the two storage roots and their "Penmoor" folders the protection: the
// stricter class unless the watch may read diary data (none: the setting
// allowAppleWatchTimelineData decides). Logs the outcome of each folder.
void updateDataProtection(std::optional<bool> allowAppleWatchAccess = std::nullopt);

// Sets the protection of the item itself (not of what a folder holds); false
// when it is missing or cannot be changed.
bool setFileProtection(FileProtectionType type, const QString& atPath);

// From now on this process creates files and folders owner-only. Called once
// at program start, before anything is written.
void createFilesOwnerOnly();
