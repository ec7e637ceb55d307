#pragma once

#include <QString>

// Puts the entry pages' screens and segues into the storyboard "MainV3".
// Called once at start-up, before any screen is made.
namespace EntryPagesStoryboard {

inline const QString kStoryboardName = QStringLiteral("MainV3");
// The entry page, which performs "showAttachments".
inline const QString kEntryContentIdentifier = QStringLiteral("EntryContentViewController");

void registerScreens();

}  // namespace EntryPagesStoryboard
