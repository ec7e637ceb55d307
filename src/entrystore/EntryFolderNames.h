#pragma once

#include <QString>

// The store's rule for an entry folder name taken from outside (the
// companion): a single path component that is not hidden (work folders and
// cloud placeholders start with "."), not the name of a file an entry folder
// holds, with no control, format or unassigned characters, and at most 255
// bytes of UTF-8. Journal names have EntryV3::isValidGroupName.
class EntryFolderNames {
public:
    static bool isValidEntryID(const QString& name);
};
