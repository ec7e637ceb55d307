// The page container: hooks in turn order, both transition styles drawn from
// snapshots, instant turns off screen, a turn cut short by the next one, and
// user turns reported to the delegate. Driven offscreen.

#include "UiTestHelpers.h"
#include "platform/ui/PageTransitionView.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/Window.h"

#include <QElapsedTimer>
#include <functional>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A page of one colour that notes its hooks as "name:hook", and the moment
// its snapshot is taken as "name:grabbed".
class ColourPage : public ViewController {
public:
    // The journal is borrowed, not owned: hooks and snapshots write to it for as long as the page
    // lives, so it has to outlive the page.
    ColourPage(QString name, QColor colour, QStringList* journal)
        : m_name(std::move(name)), m_colour(colour), m_journal(journal) {}
    QString name() const { return m_name; }

protected:
    void viewWillAppear(bool) override { log("willAppear"); }
    void viewDidAppear(bool) override { log("didAppear"); }
    void viewWillDisappear(bool) override { log("willDisappear"); }
    void viewDidDisappear(bool) override { log("didDisappear"); }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), m_colour);
        // A hidden widget paints only when someone renders it by hand, as grab() does. Being
        // invisible while painting therefore marks the snapshot; ordinary painting on screen
        // leaves no entry.
        if (!isVisible()) log("grabbed");
    }

private:
    void log(const char* hook) { m_journal->append(m_name + QLatin1Char(':') + QLatin1String(hook)); }
    QString m_name;
    QColor m_colour;
    QStringList* m_journal;
};

// Three pages in a row, kept by the source; the delegate's reports are noted.
struct Book : PageViewControllerDataSource, PageViewControllerDelegate {
    // The pages hold the address of this list. ~Book deletes them in its body, while the members
    // still exist, so a late hook still has somewhere to write.
    QStringList journal;
    // QPointer turns null when a page is deleted elsewhere, for example together with a parent
    // widget, so the destructor cannot delete a page twice.
    QList<QPointer<ColourPage>> pages;
    QStringList reports;

    Book() {
        const QColor colours[] = {Qt::red, Qt::blue, Qt::green};
        for (int i = 0; i < 3; ++i) {
            auto* page = new ColourPage(QStringLiteral("p%1").arg(i), colours[i], &journal);
            // Without this a pager deletes a page once it lets go of it, and tests that turn back
            // to a page or look at it after the turn would find it gone.
            page->setDeletesOnRemoval(false);
            pages.append(page);
        }
    }
    ~Book() override {
        for (const QPointer<ColourPage>& page : pages) delete page.data();
    }
    // Gives -1 for a page that is not in the book; both neighbour lookups below have to cope with
    // that value.
    int indexOf(ViewController* page) const {
        for (int i = 0; i < pages.size(); ++i)
            if (pages[i] == page) return i;
        return -1;
    }
    ViewController* viewControllerBefore(PageViewController*, ViewController* page) override {
        const int i = indexOf(page);
        // The test i > 0 covers both the first page (0) and an unknown page (-1): neither has a
        // page before it.
        return i > 0 ? pages[i - 1].data() : nullptr;
    }
    ViewController* viewControllerAfter(PageViewController*, ViewController* page) override {
        const int i = indexOf(page);
        // The check i >= 0 matters for an unknown page: -1 + 1 is 0, which is below the size, so
        // without it the first page would be handed out as the neighbour of a stranger.
        return i >= 0 && i + 1 < pages.size() ? pages[i + 1].data() : nullptr;
    }
    // Turns each report into one line of text so a test can compare whole sequences. The bools
    // come out as 1 or 0 and pages as their index, with -1 for none: a full turn from p0 to p1
    // reads "finished=1 previous=0 completed=1 shown=1".
    void didFinishAnimating(PageViewController* pager, bool finished, const QList<ViewController*>& previous,
                            bool completed) override {
        // Asked of the pager during the call, so the line records what the pager names as its page
        // at the very moment it reports.
        const int shown = pager->viewControllers().isEmpty() ? -1 : indexOf(pager->viewControllers().first());
        reports << QStringLiteral("finished=%1 previous=%2 completed=%3 shown=%4")
                       .arg(finished)
                       .arg(previous.isEmpty() ? -1 : indexOf(previous.first()))
                       .arg(completed)
                       .arg(shown);
    }
};

struct OnScreenPager {
    Window window;
    PageViewController* pager;
    explicit OnScreenPager(PageViewController::TransitionStyle style) {
        pager = new PageViewController(style);
        window.setRootViewController(pager);
        window.resize(400, 300);
        window.show();
        // The window has to be on screen before the first turn: a pager that is not shown turns at
        // once and runs no hooks.
        pumpEvents();
    }
    // Shows the book's first page, then starts a turn to its second.
    void startTurnToSecondPage(Book& book, QList<bool>* completions) {
        // The first page is set without animation and the events are pumped, so it is settled on
        // screen and the turn that follows is the only one running.
        pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, false);
        pumpEvents();
        // The callback keeps the pointer to the list until the turn ends, so the list has to live
        // that long.
        pager->setViewControllers({book.pages[1]}, PageViewController::NavigationDirection::Forward, true,
                                  [completions](bool finished) { *completions << finished; });
    }
};

// Runs `check` once per transition style, with a pager on screen that has
// begun turning from the book's first page to its second.
void forEachStyleMidTurn(const std::function<void(Book&, OnScreenPager&, QList<bool>&)>& check) {
    // Each style gets its own book, window and list, so nothing left over from the scroll round
    // can reach the page curl round.
    for (const auto style : {PageViewController::TransitionStyle::Scroll, PageViewController::TransitionStyle::PageCurl}) {
        SCOPED_TRACE(style == PageViewController::TransitionStyle::Scroll ? "scroll" : "page curl");
        Book book;
        OnScreenPager screen(style);
        QList<bool> completions;
        screen.startTurnToSecondPage(book, &completions);
        // A failed ASSERT returns from the function it stands in. Here that ends the whole loop,
        // while one inside `check` leaves only the lambda and the next style still runs.
        ASSERT_TRUE(screen.pager->isTurning());
        check(book, screen, completions);
    }
}

TEST(PageViewController, AnimatedTurnRunsTheHooksInOrderAndTakesItsTime) {
    const struct {
        PageViewController::TransitionStyle style;
        int durationMs;
    } cases[] = {{PageViewController::TransitionStyle::Scroll, 300},
                 {PageViewController::TransitionStyle::PageCurl, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.durationMs);
        Book book;
        OnScreenPager screen(c.style);
        screen.pager->setDataSource(&book);
        screen.pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, false);
        pumpEvents();
        // Drops the hooks of the first page's own appearance, so that the journal starts with the
        // turn under test.
        book.journal.clear();

        QList<bool> completions;
        QElapsedTimer timer;
        timer.start();
        screen.pager->setViewControllers({book.pages[1]}, PageViewController::NavigationDirection::Forward, true,
                                         [&](bool finished) { completions << finished; });
        // Incoming page told before its snapshot, outgoing page at the start.
        EXPECT_EQ(book.journal.mid(0, 3),
                  (QStringList{"p0:willDisappear", "p1:willAppear", "p1:grabbed"}));
        EXPECT_TRUE(screen.pager->isTurning());
        // The pager names the incoming page from the start of the turn, not from its end; code
        // that asks in the middle of a turn gets the destination.
        EXPECT_EQ(screen.pager->viewControllers(), QList<ViewController*>{book.pages[1].data()});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.isEmpty(); }));
        // The slack of 20 ms lets a timer that fires a little early pass: 280 ms is enough for the
        // scroll and 380 ms for the curl. There is no upper bound, so a slow machine does not fail
        // the test.
        EXPECT_GE(timer.elapsed(), c.durationMs - 20);
        EXPECT_EQ(completions, QList<bool>{true});
        // Keeps only the entries containing "did". The will hooks and any further "grabbed" notes
        // drop out, and the order of the two closing hooks remains.
        const QStringList ends = book.journal.filter(QStringLiteral("did"));
        EXPECT_EQ(ends, (QStringList{"p0:didDisappear", "p1:didAppear"}));
        // The old page is let go of; the new one is the only page shown.
        EXPECT_EQ(book.pages[0]->parentViewController(), nullptr);
        EXPECT_EQ(book.pages[0]->parentWidget(), nullptr);
        EXPECT_TRUE(book.pages[1]->isVisible());
        EXPECT_FALSE(screen.pager->isTurning());
    }
}

TEST(PageViewController, TurnIsDrawnFromBothSnapshots) {
    // Halfway through, the picture holds the outgoing (red) and the incoming (blue) page.
    const struct {
        // Halfway through a slide the edge lies at x = 200, so 50 and 350 fall well inside either
        // page. The fold points stay within 20 pixels of the sides, where what is drawn around the
        // fold in the middle plays no part.
        PageTransitionView::Kind kind;
        bool reverse;
        QPoint redAt, blueAt;
    } cases[] = {
        {PageTransitionView::Kind::Slide, false, {50, 150}, {350, 150}},
        {PageTransitionView::Kind::Slide, true, {350, 150}, {50, 150}},
        {PageTransitionView::Kind::Fold, false, {20, 150}, {390, 150}},
        {PageTransitionView::Kind::Fold, true, {380, 150}, {10, 150}},
    };
    for (const auto& c : cases) {
        // The kind counts double and the direction adds 0 or 1, so each of the four cases has its
        // own number in a failure message.
        SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.reverse);
        QPixmap red(400, 300), blue(400, 300);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        PageTransitionView view;
        // The view has the size of the pixmaps, so the sample points of the table apply to the
        // picture unscaled.
        view.resize(400, 300);
        view.start(red, blue, c.kind, false, c.reverse);
        // No events run between start() and the grab, so the picture is taken at exactly half and
        // not at wherever a running animation has got to.
        view.setProgress(0.5);
        const QImage picture = view.grab().toImage();
        EXPECT_EQ(picture.pixelColor(c.redAt), QColor(Qt::red));
        EXPECT_EQ(picture.pixelColor(c.blueAt), QColor(Qt::blue));
    }
}

// A page whose content notes every width it is laid out at (text would be
// laid out again at each one).
class WidthLoggingPage : public ViewController {
public:
    // Records widths in the order the resize events arrive, so a passing layout at a wrong width
    // stays visible even if a later one corrects it.
    struct Content : QWidget {
        QList<int> widths;
        void resizeEvent(QResizeEvent* event) override { widths << event->size().width(); }
    };
    WidthLoggingPage() {
        auto* layout = new QVBoxLayout(this);
        // Without margins the content is exactly as wide as its page, which lets the test compare
        // its widths directly with the pager's width.
        layout->setContentsMargins(0, 0, 0, 0);
        content = new Content;
        layout->addWidget(content);
    }
    Content* content;
};

TEST(PageViewController, IncomingPageIsLaidOutOnlyAtItsPlace) {
    for (const auto style : {PageViewController::TransitionStyle::Scroll, PageViewController::TransitionStyle::PageCurl}) {
        SCOPED_TRACE(style == PageViewController::TransitionStyle::Scroll ? "scroll" : "page curl");
        OnScreenPager screen(style);
        auto* first = new WidthLoggingPage;
        screen.pager->setViewControllers({first}, PageViewController::NavigationDirection::Forward, false);
        pumpEvents();
        auto* second = new WidthLoggingPage;
        // The page belongs to the pager from the next call on. The content is watched through a
        // QPointer, which would read null rather than dangle if it were deleted.
        QPointer<WidthLoggingPage::Content> content = second->content;
        screen.pager->setViewControllers({second}, PageViewController::NavigationDirection::Forward, true);
        ASSERT_TRUE(screen.pager->isTurning());
        // A list as long as the recorded one, filled with the pager's width: two layouts compare
        // with {w, w}, so a single odd width fails. Two empty lists would be equal as well, hence
        // the separate check that something was recorded.
        const QList<int> atItsPlace(content->widths.size(), screen.pager->width());
        EXPECT_FALSE(content->widths.isEmpty()) << "laid out before its snapshot";
        EXPECT_EQ(content->widths, atItsPlace) << "not first at a size of its own";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.pager->isTurning(); }));
        // Checks the whole history again after the turn: putting the page in its final place must
        // not lay it out at another width in between.
        EXPECT_EQ(content->widths, QList<int>(content->widths.size(), screen.pager->width()));
    }
}

TEST(PageViewController, SlideMovesTheOutgoingPageItselfBesideTheIncomingPicture) {
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        Book book;
        OnScreenPager screen(PageViewController::TransitionStyle::Scroll);
        screen.pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, false);
        pumpEvents();
        screen.pager->setViewControllers({book.pages[1]},
                                         reverse ? PageViewController::NavigationDirection::Reverse
                                                 : PageViewController::NavigationDirection::Forward,
                                         true);
        auto* picture = screen.pager->findChild<PageTransitionView*>();
        ASSERT_NE(picture, nullptr);
        // Waits for a visible part of the turn, or for its end so that a missed turn does not use
        // up the whole timeout. The ASSERT below tells the two outcomes apart.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture->progress() > 0.1 || !screen.pager->isTurning(); }));
        ASSERT_TRUE(screen.pager->isTurning());

        // Wherever the turn is, the outgoing (red) page and the incoming (blue) one meet at one edge.
        const QImage shot = screen.window.grab().toImage();
        // The shot covers the whole window while the edge is reckoned inside the pager, so every
        // sample point is moved by the pager's place in the window.
        const QPoint origin = screen.pager->mapTo(&screen.window, QPoint(0, 0));
        const int width = screen.pager->width();
        // With a width of 400 and progress 0.25 the shift is 100. Forward, the edge is at 300, red
        // is sampled at 150 and blue at 350; in reverse the edge is at 100, red at 250 and blue at
        // 50. Each point is the middle of its page's visible part.
        const int shift = qRound(width * picture->progress());
        const int edge = reverse ? shift : width - shift;
        const int red = reverse ? (edge + width) / 2 : edge / 2;
        const int blue = reverse ? edge / 2 : (edge + width) / 2;
        const int y = origin.y() + screen.pager->height() / 2;
        // Close to either side one page is only a sliver: an edge at 3 would put a sample at x =
        // 1. The colours are compared only when both parts are wide enough.
        if (edge > 4 && edge < width - 4) {
            EXPECT_EQ(shot.pixelColor(origin.x() + red, y), QColor(Qt::red)) << "edge " << edge;
            EXPECT_EQ(shot.pixelColor(origin.x() + blue, y), QColor(Qt::blue)) << "edge " << edge;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.pager->isTurning(); }));
        EXPECT_TRUE(book.pages[1]->isVisible());
        // The slide moves the page widget itself, and this page outlives the turn because the book
        // keeps it. Left at its shifted place, it would start its next turn out of position.
        EXPECT_EQ(book.pages[0]->pos(), QPoint(0, 0)) << "a kept page is back in place for its next turn";
    }
}

TEST(PageViewController, IncomingPictureShowsThePagerBackgroundWhereThePageLeavesItClear) {
    OnScreenPager screen(PageViewController::TransitionStyle::Scroll);
    // The pager fills itself with its base colour; its pages draw nothing of their own.
    QPalette palette = screen.pager->palette();
    // The two roles get different colours on purpose: a picture filled with the usual Window
    // colour instead of the pager's own background role would come out green.
    palette.setColor(QPalette::Base, Qt::yellow);
    palette.setColor(QPalette::Window, Qt::green);
    screen.pager->setPalette(palette);
    screen.pager->setBackgroundRole(QPalette::Base);
    screen.pager->setAutoFillBackground(true);
    screen.pager->setViewControllers({new ViewController}, PageViewController::NavigationDirection::Forward, false);
    pumpEvents();
    screen.pager->setViewControllers({new ViewController}, PageViewController::NavigationDirection::Forward, true);
    auto* picture = screen.pager->findChild<PageTransitionView*>();
    ASSERT_NE(picture, nullptr);
    // Past 0.1 the incoming picture covers at least the last tenth of the width, so the column
    // sampled three pixels from the right edge lies inside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->progress() > 0.1 || !screen.pager->isTurning(); }));
    ASSERT_TRUE(screen.pager->isTurning());
    const QImage shot = picture->grab().toImage();
    // Forward: the incoming picture comes in at the far end.
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() / 2), QColor(Qt::yellow));
}

TEST(PageViewController, OffScreenOrUnanimatedTurnsAtOnce) {
    Book book;
    PageViewController pager;  // never shown
    QList<bool> completions;
    pager.setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, true,
                             [&](bool finished) { completions << finished; });
    // Both calls ask for animation, yet no events are pumped before the checks: the turns and
    // their callbacks have to be over when the calls return. The direction makes no difference
    // here.
    pager.setViewControllers({book.pages[1]}, PageViewController::NavigationDirection::Reverse, true,
                             [&](bool finished) { completions << finished; });
    EXPECT_FALSE(pager.isTurning());
    EXPECT_EQ(completions, (QList<bool>{true, true}));
    EXPECT_EQ(pager.viewControllers(), QList<ViewController*>{book.pages[1].data()});
    EXPECT_TRUE(book.journal.isEmpty()) << "no hooks for a pager that is not on screen";

    OnScreenPager screen(PageViewController::TransitionStyle::Scroll);
    // The first pager still shows p1, so this one uses p2 and then p0, which the first pager has
    // already let go of.
    screen.pager->setViewControllers({book.pages[2]}, PageViewController::NavigationDirection::Forward, false);
    pumpEvents();
    book.journal.clear();
    screen.pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, false);
    EXPECT_FALSE(screen.pager->isTurning());
    // All four hooks have run by the time the call returns. The exact list also shows that no
    // "grabbed" entry was added: a turn without animation needs no snapshot.
    EXPECT_EQ(book.journal,
              (QStringList{"p2:willDisappear", "p0:willAppear", "p2:didDisappear", "p0:didAppear"}));
}

TEST(PageViewController, NewTurnEndsTheRunningOneFirst) {
    Book book;
    OnScreenPager screen(PageViewController::TransitionStyle::PageCurl);
    screen.pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, false);
    pumpEvents();
    book.journal.clear();
    QStringList completions;
    screen.pager->setViewControllers({book.pages[1]}, PageViewController::NavigationDirection::Forward, true,
                                     [&](bool finished) { completions << QStringLiteral("first %1").arg(finished); });
    screen.pager->setViewControllers({book.pages[2]}, PageViewController::NavigationDirection::Forward, true,
                                     [&](bool finished) { completions << QStringLiteral("second %1").arg(finished); });
    // The first callback has already run, with false, when the second call returns, and the second
    // one is still to come. A caller may therefore be called back from inside its own request for
    // a new turn.
    EXPECT_EQ(completions, QStringList{"first 0"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions.last(), QStringLiteral("second 1"));
    EXPECT_EQ(screen.pager->viewControllers(), QList<ViewController*>{book.pages[2].data()});
    // Every page that began to appear or disappear also finished doing so.
    for (const char* name : {"p0", "p1", "p2"}) {
        const QString n = QString::fromLatin1(name);
        // Compares counts rather than order, because the page in the middle goes through both: p1
        // begins to appear in the first turn and must finish that even though the second turn
        // sends it away again.
        EXPECT_EQ(book.journal.count(n + ":willAppear"), book.journal.count(n + ":didAppear")) << name;
        EXPECT_EQ(book.journal.count(n + ":willDisappear"), book.journal.count(n + ":didDisappear")) << name;
    }
    EXPECT_EQ(book.pages[1]->parentWidget(), nullptr);

    // Leaving the screen mid-turn ends the turn; every page ends up gone from the screen.
    screen.pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Reverse, true,
                                     [&](bool finished) { completions << QStringLiteral("third %1").arg(finished); });
    // No events are pumped after hiding, so the turn has to end inside hide() itself. The callback
    // gets false, and both the incoming p0 and the outgoing p2 must reach the disappeared state.
    screen.window.hide();
    EXPECT_FALSE(screen.pager->isTurning());
    EXPECT_EQ(completions.last(), QStringLiteral("third 0"));
    EXPECT_EQ(book.pages[0]->appearanceState(), ViewController::AppearanceState::Disappeared);
    EXPECT_EQ(book.pages[2]->appearanceState(), ViewController::AppearanceState::Disappeared);
}

TEST(PageViewController, UserTurnsFollowTheDataSourceAndTellTheDelegate) {
    Book book;
    OnScreenPager screen(PageViewController::TransitionStyle::Scroll);
    screen.pager->setDataSource(&book);
    screen.pager->setDelegate(&book);
    // The delegate is already set, yet the list compared below holds only the report of the user's
    // turn: a page set by code without animation is not reported.
    screen.pager->setViewControllers({book.pages[0]}, PageViewController::NavigationDirection::Forward, false);
    pumpEvents();

    EXPECT_FALSE(screen.pager->turnToPreviousPage()) << "nothing before the first page";
    ASSERT_TRUE(screen.pager->turnToNextPage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !book.reports.isEmpty(); }));
    EXPECT_EQ(book.reports, QStringList{"finished=1 previous=0 completed=1 shown=1"});

    // A second turn while the first runs: the first is reported given up.
    book.reports.clear();
    ASSERT_TRUE(screen.pager->turnToNextPage());
    // The way back is looked up from p2, which the pager names as its page although the turn to it
    // has barely begun, so this turn leads to p1. It also cuts the running turn short.
    ASSERT_TRUE(screen.pager->turnToPreviousPage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.reports.size() == 2; }));
    // The given-up turn left p1 (previous=1) and is reported while the pager still names p2
    // (shown=2). The turn that replaced it runs from p2 to p1 and completes.
    EXPECT_EQ(book.reports, (QStringList{"finished=0 previous=1 completed=0 shown=2",
                                         "finished=1 previous=2 completed=1 shown=1"}));
    EXPECT_FALSE(screen.pager->isTurning());
}

TEST(PageViewController, ReleasedPagesAreDeletedUnlessKept) {
    QStringList journal;
    // These pages keep the default, unlike those of a Book, so the pager is the one to delete
    // them. The QPointers show when that has happened.
    QPointer<ColourPage> first = new ColourPage(QStringLiteral("a"), Qt::red, &journal);
    QPointer<ColourPage> second = new ColourPage(QStringLiteral("b"), Qt::blue, &journal);
    {
        PageViewController pager;
        pager.setViewControllers({first}, PageViewController::NavigationDirection::Forward, false);
        pager.setViewControllers({second}, PageViewController::NavigationDirection::Forward, false);
        // The events are pumped before looking, since a released page may be deleted only once the
        // event loop runs.
        pumpEvents();
        EXPECT_TRUE(first.isNull());
        EXPECT_FALSE(second.isNull());
        // An empty list is a valid request: it releases the current page and leaves the pager
        // without one.
        pager.setViewControllers({}, PageViewController::NavigationDirection::Forward, false);
        EXPECT_TRUE(pager.viewControllers().isEmpty());
        pumpEvents();
        EXPECT_TRUE(second.isNull());
    }
}

TEST(PageViewController, SizeChangeEndsTheRunningTurnOnItsEndPage) {
    forEachStyleMidTurn([](Book& book, OnScreenPager& screen, QList<bool>& completions) {
        auto* picture = screen.pager->findChild<PageTransitionView*>();
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->isVisible());

        // Same size: the turn goes on.
        screen.pager->resize(screen.pager->size());
        // Qt sends no resize event when the size stays the same, and the turn must not be
        // disturbed by such a call.
        EXPECT_TRUE(screen.pager->isTurning());

        // Narrower: the snapshots no longer fit, the end page shows at once.
        screen.pager->resize(screen.pager->width() / 2, screen.pager->height());
        EXPECT_FALSE(screen.pager->isTurning());
        EXPECT_FALSE(picture->isVisible());
        // The callback gets true here, unlike in a turn cut short by a new one or by hiding the
        // window: the turn is brought to its end early, not given up.
        EXPECT_EQ(completions, QList<bool>{true});
        EXPECT_EQ(screen.pager->viewControllers(), QList<ViewController*>{book.pages[1].data()});
        EXPECT_TRUE(book.pages[1]->isVisible());
        EXPECT_EQ(book.pages[1]->appearanceState(), ViewController::AppearanceState::Appeared);
        EXPECT_EQ(book.pages[0]->appearanceState(), ViewController::AppearanceState::Disappeared);
        // The page gets its new geometry through layout events, so its width can be compared only
        // after these have been handled.
        pumpEvents();
        EXPECT_EQ(book.pages[1]->width(), screen.pager->width()) << "laid out at the new width";
    });
}

TEST(PageViewController, TurnCoveredByASheetStillEndsOnItsPage) {
    forEachStyleMidTurn([](Book& book, OnScreenPager& screen, QList<bool>& completions) {

        // A sheet opens over the window and takes the keys while the page turns.
        auto* sheet = new ColourPage(QStringLiteral("sheet"), Qt::gray, &book.journal);
        screen.pager->present(sheet, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }));
        sheet->window()->activateWindow();
        // If presenting a sheet made the pager disappear, the turn would end as it does when the
        // window is hidden, with false. This check keeps the two situations apart.
        EXPECT_TRUE(screen.pager->isAppeared()) << "a sheet leaves the screen below it on screen";

        ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.isEmpty(); }, 5000)) << "the turn never ended";
        EXPECT_EQ(completions, QList<bool>{true});
        EXPECT_EQ(screen.pager->viewControllers(), QList<ViewController*>{book.pages[1].data()});
        EXPECT_TRUE(book.pages[1]->isVisible());
        EXPECT_EQ(book.pages[1]->appearanceState(), ViewController::AppearanceState::Appeared);
        EXPECT_EQ(book.pages[0]->parentWidget(), nullptr);
        auto* picture = screen.pager->findChild<PageTransitionView*>();
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->isVisible());
        // The sheet writes to the book's journal as well, so it is taken down while the book is
        // still there.
        sheet->dismiss(false);
        pumpEvents();
    });
}

}  // namespace
