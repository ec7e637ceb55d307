// Screens made by identifier and the named segues between them.

#include "UiTestHelpers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

// The key under which the fixture registers its screens and segues, and by which TearDown removes
// them all.
const QString kBoard = QStringLiteral("TestBoard");

// Remembers what prepareForSegue saw.
class Source : public ViewController {
public:
    QString preparedSegue;
    ViewController* preparedDestination = nullptr;
    QObject* preparedSender = nullptr;
    // Starts as true so that a test expecting false passes only if prepareForSegue really ran and
    // found the destination not yet shown.
    bool destinationWasShownWhenPrepared = true;

protected:
    // Runs between the making of the destination and its showing. It stores what it was given and
    // renames the destination, so a test can tell that the prepared object is the very one that
    // ends up on screen.
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override {
        preparedSegue = segue.identifier();
        preparedDestination = segue.destination();
        preparedSender = sender;
        destinationWasShownWhenPrepared = segue.destination()->presentingViewController() ||
                                          segue.destination()->parentViewController();
        segue.destination()->setObjectName(QStringLiteral("configured"));
    }
};

// Registers a small board and shows its initial screen inside a navigation controller. The tests
// start segues from that screen, or from one pushed on top of it, and look at the navigation stack
// or the presented screen.
class StoryboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factories are registered before anything is instantiated, because the Storyboard
        // objects in these tests are short-lived and look their screens up by board name.
        Storyboard::registerViewController(kBoard, QStringLiteral("source"), [] { return new Source; });
        Storyboard::registerViewController(kBoard, QStringLiteral("detail"), [] { return new ViewController; });
        Storyboard::registerViewController(kBoard, QStringLiteral("picker"), [] { return new NavigationController; });
        Storyboard::setInitialViewController(kBoard, QStringLiteral("source"));
        Storyboard::registerSegue(kBoard, QStringLiteral("source"), QStringLiteral("showDetail"),
                                  QStringLiteral("detail"), StoryboardSegue::Kind::Show);
        Storyboard::registerSegue(kBoard, QStringLiteral("source"), QStringLiteral("showPicker"),
                                  QStringLiteral("picker"), StoryboardSegue::Kind::Present,
                                  ViewController::ModalPresentationStyle::FullScreen);
        // The empty source identifier makes this segue available to every screen of the board,
        // unlike the two above, which belong to "source".
        Storyboard::registerSegue(kBoard, QString(), QStringLiteral("anywhere"), QStringLiteral("detail"),
                                  StoryboardSegue::Kind::Present);

        // The cast holds because the initial identifier is "source", whose factory returns a
        // Source.
        source = static_cast<Source*>(Storyboard(kBoard).instantiateInitialViewController());
        nav = new NavigationController(source);
        window.setRootViewController(nav);
        window.show();
        pumpEvents();
    }
    // The registrations are reached through static functions and outlast each test, so they are
    // removed here before the next SetUp adds them again.
    void TearDown() override { Storyboard::removeAll(kBoard); }

    Window window;
    NavigationController* nav = nullptr;
    Source* source = nullptr;
};

// A screen remembers the board and identifier it was made from; an unknown identifier or board
// gives a null pointer that the caller has to check.
TEST_F(StoryboardTest, MakesScreensByIdentifierWithTheirIdentity) {
    EXPECT_EQ(source->storyboardName(), kBoard);
    EXPECT_EQ(source->storyboardIdentifier(), QStringLiteral("source"));
    EXPECT_TRUE(Storyboard(kBoard).contains(QStringLiteral("detail")));
    EXPECT_EQ(Storyboard(kBoard).instantiateViewController(QStringLiteral("missing")), nullptr);
    EXPECT_EQ(Storyboard(QStringLiteral("NoSuchBoard")).instantiateViewController(QStringLiteral("detail")), nullptr);
}

// Follows one segue from start to end: the sender arrives unchanged, the preparation comes before
// the push, and the prepared object becomes the top of the stack.
TEST_F(StoryboardTest, ShowSeguePushesAfterPreparing) {
    QObject sender;
    ASSERT_TRUE(source->performSegue(QStringLiteral("showDetail"), &sender));
    EXPECT_EQ(source->preparedSegue, QStringLiteral("showDetail"));
    EXPECT_EQ(source->preparedSender, &sender);
    EXPECT_FALSE(source->destinationWasShownWhenPrepared);
    EXPECT_EQ(nav->topViewController(), source->preparedDestination);
    EXPECT_EQ(nav->topViewController()->objectName(), QStringLiteral("configured"));
    EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), QStringLiteral("detail"));
}

TEST_F(StoryboardTest, PresentSegueUsesItsPresentationStyle) {
    ASSERT_TRUE(source->performSegue(QStringLiteral("showPicker")));
    ViewController* presented = source->presentedViewController();
    ASSERT_NE(presented, nullptr);
    EXPECT_TRUE(qobject_cast<NavigationController*>(presented));
    EXPECT_EQ(presented->modalPresentationStyle(), ViewController::ModalPresentationStyle::FullScreen);
    // Even a full-screen presentation stays inside the same top-level window and does not open one
    // of its own.
    EXPECT_EQ(presented->window(), &window);
    // Ends the presentation without animation and lets the events run before the fixture takes the
    // window down.
    source->dismiss(false);
    pumpEvents();
}

TEST_F(StoryboardTest, SegueWithoutSourceServesEveryScreenAndUnknownOnesFail) {
    ViewController* detail = Storyboard(kBoard).instantiateViewController(QStringLiteral("detail"));
    // The pushed screen was made by the board and carries the identifier "detail", which decides
    // the segues it may perform.
    nav->pushViewController(detail);
    EXPECT_TRUE(detail->performSegue(QStringLiteral("anywhere")));
    EXPECT_NE(detail->presentedViewController(), nullptr);
    EXPECT_FALSE(detail->performSegue(QStringLiteral("showPicker")));  // that one leaves "source" only
    EXPECT_FALSE(source->performSegue(QStringLiteral("noSuchSegue")));
    detail->dismiss(false);
    pumpEvents();
}

}  // namespace
