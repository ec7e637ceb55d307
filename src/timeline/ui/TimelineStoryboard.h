#pragma once

#include <QString>

// The timeline's screens and segues in the storyboard "MainV3", registered
// once at start-up before any screen is made.
namespace TimelineStoryboard {

inline const QString name = QStringLiteral("MainV3");
// The journal picker in its navigation stack.
inline const QString journalPickerIdentifier = QStringLiteral("JournalPickerNVC");
// From the launch screen, normal mode.
inline const QString showJournals = QStringLiteral("showJournals");
// From the timeline, transfer mode; the timeline's prepareForSegue sets the
// entry and callback on JournalPickerTableViewControllerV3::of(destination).
inline const QString transferJournalPicker = QStringLiteral("transferJournalPicker");

void registerScreens();

}  // namespace TimelineStoryboard
