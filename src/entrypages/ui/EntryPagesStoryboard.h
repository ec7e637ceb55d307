#pragma once

#include <QString>

// Puts the entry pages' screens and segues into the storyboard "MainV3".
// Called once at start-up, before any screen is made.
namespace EntryPagesStoryboard {

inline const QString kStoryboardName = QStringLiteral("MainV3");
// The entry page, which performs "showAttachments".
inline const QString kEntryContentIdentifier = QStringLiteral("EntryContentViewController");

// What one image may take to decode, in MB (raised from Qt's 128 at start-up).
inline constexpr int imageAllocationLimitMB = 512;

void registerScreens();

}  // namespace EntryPagesStoryboard
