/*
 * Registers how to make the launch and split screens and how the launch screen leads onwards. No
 * screen is built here: each factory makes a new one when it is called.
 */
#include "shell/ui/ShellStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "shell/ui/LaunchViewControllerV3.h"
#include "shell/ui/MainSplitViewControllerV3.h"

void ShellStoryboard::registerScreens() {
    Storyboard::registerViewController(name, launchIdentifier, [] { return new LaunchViewControllerV3; });
    Storyboard::registerViewController(name, splitIdentifier, [] { return new MainSplitViewControllerV3; });
    // The window takes its root from this entry.
    Storyboard::setInitialViewController(name, launchIdentifier);
    using Style = ViewController::ModalPresentationStyle;
    Storyboard::registerSegue(name, launchIdentifier, showTimeline, splitIdentifier, StoryboardSegue::Kind::Present,
                              Style::FullScreen);
    // Goes to the timeline directly, without the split view around it.
    Storyboard::registerSegue(name, launchIdentifier, showTimelineFullScreen, timelineIdentifier,
                              StoryboardSegue::Kind::Present, Style::FullScreen);
    Storyboard::registerSegue(name, launchIdentifier, showJournals, journalPickerIdentifier,
                              StoryboardSegue::Kind::Present, Style::Sheet);
}
