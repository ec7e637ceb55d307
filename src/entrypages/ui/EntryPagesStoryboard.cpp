/*
 * Registers factories for the screens that show and edit an entry: cover, pagers, content page,
 * attachment pager and metadata editor. Screens that need a navigation bar are registered under
 * two identifiers, one giving the bare controller and one giving it inside a new navigation
 * controller. Nothing is built at registration; a factory makes new controllers when it is run.
 * Two segues then lead from the content page to the wrapped attachment pager and the wrapped
 * metadata editor, tied to them by identifier alone.
 */
#include "entrypages/ui/EntryPagesStoryboard.h"

#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryCoverViewControllerV3.h"
#include "entrypages/ui/EntryMetadataViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "platform/ui/Storyboard.h"

#include <QImageReader>

namespace EntryPagesStoryboard {

namespace {

// Makes one transition style available both bare and wrapped. The lambdas capture style and
// identifier by value, so they do not depend on the arguments outliving this call.
void registerPager(const QString& identifier, const QString& navigationIdentifier,
                   PageViewController::TransitionStyle style) {
    Storyboard::registerViewController(kStoryboardName, identifier,
                                       [style] { return new EntryPageViewControllerV3(style); });
    Storyboard::registerViewController(kStoryboardName, navigationIdentifier, [identifier, style] {
        auto* pager = new EntryPageViewControllerV3(style);
        // The wrapped pager is made with new under the navigation identifier's factory, so it is
        // given the identity of the bare screen by hand.
        pager->setStoryboardIdentity(kStoryboardName, identifier);
        auto* navigation = new MyNavigationController(pager);
        navigation->setPrefersOpaqueBars(true);
        return navigation;
    });
}

}  // namespace

// The allocation limit is static in Qt, so setting it here affects image reading in the whole
// process, not just on these screens.
void registerScreens() {
    // A 12-megapixel photo or a large PNG needs more than Qt's default 128 MB
    // to decode; past the limit a picture shows as broken.
    QImageReader::setAllocationLimit(imageAllocationLimitMB);
    Storyboard::registerViewController(kStoryboardName, EntryCoverViewControllerV3::kStoryboardIdentifier,
                                       [] { return new EntryCoverViewControllerV3; });
    // Both styles are registered whatever the setting says, which leaves the choice to the moment
    // a pager is instantiated.
    registerPager(EntryPageViewControllerV3::kPageCurlIdentifier,
                  EntryPageViewControllerV3::kPageCurlNavigationIdentifier,
                  PageViewController::TransitionStyle::PageCurl);
    registerPager(EntryPageViewControllerV3::kScrollIdentifier, EntryPageViewControllerV3::kScrollNavigationIdentifier,
                  PageViewController::TransitionStyle::Scroll);
    Storyboard::registerViewController(kStoryboardName, kEntryContentIdentifier,
                                       [] { return new EntryContentViewControllerV3; });
    Storyboard::registerViewController(kStoryboardName, EntryAttachmentPageViewController::kStoryboardIdentifier,
                                       [] { return new EntryAttachmentPageViewController; });
    Storyboard::registerViewController(kStoryboardName, EntryAttachmentPageViewController::kNavigationIdentifier, [] {
        auto* pager = new EntryAttachmentPageViewController;
        pager->setStoryboardIdentity(kStoryboardName, EntryAttachmentPageViewController::kStoryboardIdentifier);
        auto* navigation = new MyNavigationController(pager);
        // Full screen is set on the navigation controller, the one being presented, and again in
        // the segue below; change the two together.
        navigation->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        return navigation;
    });
    // The target is the navigation identifier; naming the bare pager's identifier would present it
    // without its navigation controller.
    Storyboard::registerSegue(kStoryboardName, kEntryContentIdentifier,
                              EntryAttachmentPageViewController::kShowAttachmentsSegue,
                              EntryAttachmentPageViewController::kNavigationIdentifier,
                              StoryboardSegue::Kind::Present, ViewController::ModalPresentationStyle::FullScreen);

    Storyboard::registerViewController(kStoryboardName, EntryMetadataViewControllerV3::kStoryboardIdentifier,
                                       [] { return new EntryMetadataViewControllerV3; });
    Storyboard::registerViewController(kStoryboardName, EntryMetadataViewControllerV3::kNavigationIdentifier, [] {
        auto* editor = new EntryMetadataViewControllerV3;
        editor->setStoryboardIdentity(kStoryboardName, EntryMetadataViewControllerV3::kStoryboardIdentifier);
        auto* navigation = new MyNavigationController(editor);
        // The size goes on the navigation controller because that is what the sheet presents, with
        // the editor inside it.
        navigation->setPreferredContentSize(EntryMetadataViewControllerV3::kInitialContentSize);
        return navigation;
    });
    Storyboard::registerSegue(kStoryboardName, kEntryContentIdentifier,
                              EntryMetadataViewControllerV3::kShowMetadataEditorSegue,
                              EntryMetadataViewControllerV3::kNavigationIdentifier, StoryboardSegue::Kind::Present,
                              ViewController::ModalPresentationStyle::Sheet);
}

}  // namespace EntryPagesStoryboard
