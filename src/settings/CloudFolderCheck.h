#pragma once

#include <QString>

#include <optional>

// Whether a folder the user picked can keep the diary as its cloud folder.
namespace CloudFolderCheck {

// Why the diary cannot be kept in the folder ("it cannot be written to: …",
// "it lies inside Penmoor's data folder"); none when it can. The folder is
// judged by its canonical path: it must exist and take a new file, and it
// must not be, hold or lie in Penmoor's data, settings or cache folder.
std::optional<QString> problem(const QString& folder);

}  // namespace CloudFolderCheck
