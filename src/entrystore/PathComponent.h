#pragma once

#include <QString>

// The one check for names that become a single component of a path: entry
// ids, journal names and attachment names, wherever they come from (a folder
// listing, a metadata file, the watch, an archive). A safe name can be appended
// to a folder path without leaving that folder.
class PathComponent {
public:
    // Non-empty, not "." or "..", and without "/" or NUL.
    static bool isSafe(const QString& name);
};
