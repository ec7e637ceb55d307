#pragma once

#include <QString>

// The shell's screens and segues of the storyboard "MainV3": the launch
// screen (initial), the split view and the launch screen's three segues.
// The screens they lead to ("TimelineNVC", "JournalPickerNVC", the pager
// stacks) are registered by their own subsystems.
namespace ShellStoryboard {

inline const QString name = QStringLiteral("MainV3");
inline const QString launchIdentifier = QStringLiteral("LaunchViewController");
inline const QString splitIdentifier = QStringLiteral("MainSplitViewController");
inline const QString timelineIdentifier = QStringLiteral("TimelineNVC");
inline const QString journalPickerIdentifier = QStringLiteral("JournalPickerNVC");
inline const QString scrollPagerIdentifier = QStringLiteral("EntryScrollPVCNVC");
inline const QString pageCurlPagerIdentifier = QStringLiteral("EntryPageCurlPVCNVC");
inline const QString recoveryIdentifier = QStringLiteral("recoveryView");

inline const QString showTimeline = QStringLiteral("showTimeline");
inline const QString showTimelineFullScreen = QStringLiteral("showTimelineFullScreen");
inline const QString showJournals = QStringLiteral("showJournals");

void registerScreens();

}  // namespace ShellStoryboard
