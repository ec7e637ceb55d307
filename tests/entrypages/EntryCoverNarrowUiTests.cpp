// The journal cover in front of the collapsed split view at the smallest
// window size: the title fits the page and is centred, wrapped at spaces,
// a single word too wide for the page cut short with an ellipsis (the whole
// name stays in its tooltip and its accessible name); wide again, the whole
// name shows where it fits.

#include "MainWindowTestSupport.h"

#include "core/SettingsV3.h"
#include "entrypages/ui/EntryCoverViewControllerV3.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/SplitViewController.h"

#include <QLabel>

namespace {

struct CoverCase {
    const char* journal;
    bool multiJournal;
    const char* title;  // as written, before it is fitted
    bool cutAtNarrow;
    bool cutAtWide;
    const char* stem;      // of the screenshots
    const char* testName;  // of the case
};

class CoverNarrowTest : public MainWindowFixture, public ::testing::WithParamInterface<CoverCase> {
protected:
    void TearDown() override {
        Accessibility::setScreenReaderRunningOverride(std::nullopt);
        MainWindowFixture::TearDown();
    }
    SplitViewController* split() const { return window->findChild<SplitViewController*>(); }
    void resizeWindow(QSize size) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        pumpEvents(6);
    }
    // The journal with one entry, opened by the launch road as the one it prefers.
    void openNamedJournal(const QString& name, bool multiJournal) {
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, QVariant(multiJournal));
        if (name != QStringLiteral("Default")) {
            EntryV3::createGroup(name);
            UserDefaults::standard().set(QStringLiteral("preferredDiaryGroup"), name);
        }
        EntryV3::newEntry(name);
        startWindow(QSize(1280, 800));
        ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
        ASSERT_TRUE(waitUntil([&] { return model().group() == name && !model().isLoadingData(); }));
        activate();
    }
    bool coverSettled() const {
        EntryPageViewControllerV3* pager = shownPager();
        return pager && !pager->isTurning() && !pager->pageViewControllerAnimating &&
               pager->viewControllers().value(0) == EntryPageViewControllerV3::coverPage();
    }
};

TEST_P(CoverNarrowTest, TitleFitsAndIsCentredAtTheSmallestWindow) {
    const CoverCase& c = GetParam();
    Accessibility::setScreenReaderRunningOverride(false);
    const QString name = QString::fromUtf8(c.journal);
    const QString written = QString::fromUtf8(c.title);
    openNamedJournal(name, c.multiJournal);

    // An entry's page in front of the collapsed split view; back a page to the cover.
    selectEntry(0);
    resizeWindow(QSize(360, 640));
    ASSERT_TRUE(split()->isCollapsed());
    ASSERT_EQ(split()->collapsedColumn(), SplitViewController::CollapsedColumn::secondary);
    EntryPageViewControllerV3* pager = shownPager();
    ASSERT_NE(pager, nullptr);
    pager->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(pager, Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return coverSettled(); }));
    pumpEvents(6);

    EntryCoverViewControllerV3* cover = EntryPageViewControllerV3::coverPage();
    QLabel* title = cover->titleLabel;
    ASSERT_TRUE(title->isVisible());
    const QRect page(cover->mapTo(window, QPoint(0, 0)), cover->size());
    EXPECT_LE(page.width(), window->width()) << "the cover no wider than the window";
    EXPECT_TRUE(window->rect().contains(page));
    const QRect label(title->mapTo(window, QPoint(0, 0)), title->size());
    EXPECT_TRUE(page.contains(label)) << "the title inside the page";
    EXPECT_NEAR(label.center().x(), page.center().x(), 1) << "the title centred on the page";
    // Lines wrap at spaces: every word fits the label's width.
    const auto expectWordsFit = [&] {
        for (const QString& line : title->text().split(QLatin1Char('\n')))
            for (const QString& word : line.split(QLatin1Char(' ')))
                EXPECT_LE(title->fontMetrics().horizontalAdvance(word), title->contentsRect().width())
                    << word.toStdString();
    };
    expectWordsFit();
    EXPECT_EQ(title->text().contains(QChar(0x2026)), c.cutAtNarrow) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), c.cutAtNarrow ? written : QString());
    EXPECT_EQ(title->accessibleName(), written) << "read out in full";

    saveScreenshots(QStringLiteral("cover-%1-360x640").arg(QLatin1String(c.stem)), [&] { return window->grab().toImage(); });

    // Wide again: both columns, the cover beside the list, the whole title.
    resizeWindow(QSize(1280, 800));
    ASSERT_FALSE(split()->isCollapsed());
    ASSERT_TRUE(coverSettled());
    EXPECT_EQ(title->text().contains(QChar(0x2026)), c.cutAtWide) << title->text().toStdString();
    if (!c.cutAtWide) { EXPECT_EQ(title->text(), written); }
    EXPECT_EQ(title->toolTip(), c.cutAtWide ? written : QString());
    expectWordsFit();
    saveScreenshots(QStringLiteral("cover-%1-1280x800").arg(QLatin1String(c.stem)), [&] { return window->grab().toImage(); });
}

INSTANTIATE_TEST_SUITE_P(
    Journals, CoverNarrowTest,
    ::testing::Values(CoverCase{"Default", false, "JOURNAL", false, false, "default", "Default"},
                      CoverCase{"Summer Holidays In The Mountains Journal", true,
                                "Summer Holidays In The Mountains Journal", false, false, "long-name", "LongName"},
                      CoverCase{"Extraordinarilylongjournalnamewithoutanyspaces", true,
                                "Extraordinarilylongjournalnamewithoutanyspaces", true, true, "one-long-word", "OneLongWord"}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.testName); });

}  // namespace
