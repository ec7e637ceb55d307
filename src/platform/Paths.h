#pragma once

#include <QString>

// Where the application keeps its files on Linux. Every folder is created on
// first use with owner-only permissions.
namespace Paths {

// The application's "Documents" directory: the XDG data dir, never ~/Documents.
QString documentsDirectory();

// The folder that holds the user-defaults file (XDG config dir).
QString configDirectory();

// A private temporary folder under the XDG cache dir (never the shared /tmp).
QString temporaryDirectory();

// The private cache folder under the XDG cache dir.
QString cacheDirectory();

}  // namespace Paths
