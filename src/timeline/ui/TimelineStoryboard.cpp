#include "timeline/ui/TimelineStoryboard.h"

#include "core/ui/MyNavigationController.h"
#include "platform/ui/Storyboard.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"

void TimelineStoryboard::registerScreens() {
    Storyboard::registerViewController(name, journalPickerIdentifier, [] {
        auto* picker = new JournalPickerTableViewControllerV3;
        picker->setStoryboardIdentity(name, JournalPickerTableViewControllerV3::storyboardIdentifier);
        auto* stack = new MyNavigationController(picker);
        stack->setPreferredContentSize(picker->preferredContentSize());
        return stack;
    });
    // Both open the picker as a sheet; any screen may lead there (the launch
    // screen and the timeline name the segues as their own too).
    using Style = ViewController::ModalPresentationStyle;
    for (const QString& segue : {showJournals, transferJournalPicker})
        Storyboard::registerSegue(name, QString(), segue, journalPickerIdentifier, StoryboardSegue::Kind::Present,
                                  Style::Sheet);
}
