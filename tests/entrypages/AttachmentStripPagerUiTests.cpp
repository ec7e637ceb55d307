// The attachment strip where the program shows it: on an entry page of the
// pager made from the storyboard, over the open journal's model.

#include "EntryPagesTestSupport.h"
#include "PagerWindowTestSupport.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryAttachmentStripView.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "timeline/ModelTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace {

using namespace modeltest;

// Adds nothing to the base fixture; the separate name groups the strip's pager tests.
class AttachmentStripInThePager : public pagerwindowtest::PagerWindowTest {};

TEST_F(AttachmentStripInThePager, AClickOnAThumbnailOpensTheAttachmentPager) {
    const QString group = makeJournal(days(2));
    // A photo put into the first entry's folder, as a sync client would.
    const QString groupFolder = EntryV3::getEntryGroupURL(std::nullopt, group);
    // Sorted by name and limited to folders, so the two entry folders come in a fixed order. The
    // loop below gives both the same photo, and the page at index 0 therefore has exactly one
    // attachment whichever folder it stands for.
    const QStringList entries = QDir(groupFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(entries.size(), 2);
    for (const QString& id : entries)
        testsupport::writeFile(groupFolder + QLatin1Char('/') + id + QStringLiteral("/harbour.png"),
                               entrypagestest::imageBytes(QColor(40, 110, 170), "PNG"));
    // The photos are already on disk when the journal is loaded, so no later refresh is needed to
    // list them.
    load();
    ds.selectEntry(0);
    drain();

    ASSERT_NO_FATAL_FAILURE(putPagerOnScreen());
    EntryContentViewControllerV3* page = nullptr;
    // The page is looked up afresh at each poll, because the pager may still swap its controllers
    // while it settles. A page in mid-turn is not accepted, since a click on it could miss the
    // thumbnail.
    ASSERT_TRUE(waitFor([&] {
        page = pager->viewControllers().isEmpty()
                   ? nullptr
                   : qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().first());
        return page && !pager->isTurning() && page->attachmentsCollectionView()->attachmentCount() == 1;
    }));
    EntryAttachmentImageCollectionViewCell* cell = page->attachmentsCollectionView()->imageCell(0);
    // Thumbnails arrive after their cell does, so the click waits for the picture.
    ASSERT_TRUE(waitFor([&] { return cell->display() == EntryAttachmentImageCollectionViewCell::Display::shown; }));
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    drain();
    // The attachment pager comes wrapped in a navigation controller, hence two casts, each checked
    // before use.
    auto* presented = qobject_cast<NavigationController*>(page->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto* attachments = qobject_cast<EntryAttachmentPageViewController*>(presented->topViewController());
    ASSERT_NE(attachments, nullptr);
    EXPECT_EQ(attachments->selectedIndex(), 0);
    ASSERT_EQ(attachments->urls().size(), 1);
    EXPECT_TRUE(attachments->urls().first().toLocalFile().endsWith(QStringLiteral("/harbour.png")));
    attachments->dismissPager();
    EXPECT_TRUE(waitFor([&] { return page->presentedViewController() == nullptr; }));
}

}  // namespace
