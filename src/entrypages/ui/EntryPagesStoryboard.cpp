#include "entrypages/ui/EntryPagesStoryboard.h"

#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "platform/ui/Storyboard.h"

namespace EntryPagesStoryboard {

void registerScreens() {
    Storyboard::registerViewController(kStoryboardName, kEntryContentIdentifier,
                                       [] { return new EntryContentViewControllerV3; });
    Storyboard::registerViewController(kStoryboardName, EntryAttachmentPageViewController::kStoryboardIdentifier,
                                       [] { return new EntryAttachmentPageViewController; });
    Storyboard::registerViewController(kStoryboardName, EntryAttachmentPageViewController::kNavigationIdentifier, [] {
        auto* pager = new EntryAttachmentPageViewController;
        pager->setStoryboardIdentity(kStoryboardName, EntryAttachmentPageViewController::kStoryboardIdentifier);
        auto* navigation = new MyNavigationController(pager);
        navigation->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        return navigation;
    });
    Storyboard::registerSegue(kStoryboardName, kEntryContentIdentifier,
                              EntryAttachmentPageViewController::kShowAttachmentsSegue,
                              EntryAttachmentPageViewController::kNavigationIdentifier,
                              StoryboardSegue::Kind::Present, ViewController::ModalPresentationStyle::FullScreen);
}

}  // namespace EntryPagesStoryboard
