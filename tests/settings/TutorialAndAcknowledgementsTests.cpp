// The tutorial's pages and the acknowledgements, opened through their segues
// as the information screen and the Help menu open them.

#include "settings/SettingsTestSupport.h"

#include "platform/WebLinks.h"
#include "settings/AcknowledgementCredits.h"
#include "settings/ui/AcknowledgementsViewController.h"
#include "settings/ui/TutorialViewController.h"
#include "shell/PenmoorResources.h"
#include "shell/ui/MainMenuBar.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

namespace {

// Walks through the tutorial by keys and buttons, and checks the acknowledgements screen, the Help
// menu item and the credits behind them. The helpers run a storyboard segue from the launch screen
// and then look up the presented stack and its top page afresh on each call, because moving
// through the tutorial changes which controller is on top. After each move a test therefore waits
// for the expected page, or for the launch screen to present nothing. The credits test needs no
// window and compares the list of linked libraries with the text.
class TutorialSheet : public SettingsSheetTest {
protected:
    // Runs a segue of "MainV3" from the launch screen, as any screen may.
    void performFromLaunch(const QString& segue) {
        std::optional<StoryboardSegue> made = Storyboard(QStringLiteral("MainV3")).makeSegue(segue, launch);
        ASSERT_TRUE(made) << segue.toStdString();
        made->perform();
        pumpEvents(4);
    }
    // Null when nothing is presented or when the presented controller is not a navigation stack,
    // so page() can be polled before the tutorial opens and after it closes.
    NavigationController* tutorialStack() const {
        return qobject_cast<NavigationController*>(launch->presentedViewController());
    }
    TutorialViewController* page() const {
        return tutorialStack() ? qobject_cast<TutorialViewController*>(tutorialStack()->topViewController()) : nullptr;
    }
    void openTutorial() {
        performFromLaunch(QStringLiteral("showTutorial"));
        ASSERT_TRUE(waitUntil([&] { return page() && page()->isAppeared(); }, 10000)) << "no tutorial";
        // Keys go to the focused widget, so the tutorial's window has to be active before a test
        // starts typing.
        QWidget* dialog = tutorialStack()->window();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        pumpEvents(4);
    }
    void key(int key) {
        // Sends the key where a real key press would go, and falls back to the page itself when
        // nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page();
        QTest::keyClick(target, Qt::Key(key));
        pumpEvents(4);
    }
    // Pages count from 0, so waitForPage(3) waits for the fourth and last one.
    bool waitForPage(int number) {
        return waitUntil([&] { return page() && page()->page() == number && page()->isAppeared(); }, 10000);
    }
    bool waitForClosed() {
        return waitUntil([&] { return launch->presentedViewController() == nullptr; }, 10000);
    }
};

TEST_F(TutorialSheet, KeysAndButtonsWalkThroughFourPages) {
    openTutorial();
    EXPECT_EQ(page()->page(), 0);
    EXPECT_FALSE(page()->backButton()->isEnabled());
    // Back on the first page goes nowhere.
    key(Qt::Key_Left);
    key(Qt::Key_PageUp);
    // Still one controller on the stack: the two keys neither pushed a page nor closed the
    // tutorial.
    EXPECT_EQ(tutorialStack()->viewControllers().size(), 1);
    EXPECT_TRUE(launch->presentedViewController() != nullptr);

    QStringList titles{page()->titleLabel()->text()};
    // Each way forward is used once: the button leads to page 1, Right to page 2 and Page Down to
    // page 3.
    const int forward[] = {Qt::Key_Right, Qt::Key_PageDown};
    ASSERT_TRUE(page()->nextButton()->isVisible());
    QTest::mouseClick(page()->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForPage(1));
    titles << page()->titleLabel()->text();
    for (int i = 0; i < 2; ++i) {
        key(forward[i]);
        ASSERT_TRUE(waitForPage(2 + i));
        titles << page()->titleLabel()->text();
    }
    // A title seen twice would shrink the list below four, so the size shows that the pages really
    // differ.
    titles.removeDuplicates();
    EXPECT_EQ(titles.size(), 4);
    // The last page has no Next; Right does nothing there.
    EXPECT_FALSE(page()->nextButton()->isVisible());
    key(Qt::Key_Right);
    // Each page stays on the stack under the next, so four controllers mean that Right added
    // nothing after the last page.
    EXPECT_EQ(tutorialStack()->viewControllers().size(), 4);

    key(Qt::Key_Left);
    ASSERT_TRUE(waitForPage(2));
    QTest::mouseClick(page()->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForClosed()) << "Done on page 3 left the tutorial open";

    openTutorial();
    key(Qt::Key_Right);
    ASSERT_TRUE(waitForPage(1));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitForClosed()) << "Esc left the tutorial open";
}

TEST_F(TutorialSheet, AcknowledgementsOpenAtTheTopEveryTime) {
    QList<QUrl> opened;
    WebLinks::setOpenerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    openSettings();
    ASSERT_TRUE(home()->performSegue(QStringLiteral("showAcknowledgements")));
    AcknowledgementsViewController* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        screen = qobject_cast<AcknowledgementsViewController*>(topScreen());
        return screen && screen->isAppeared();
    }, 10000));
    // The expected text goes through the same Markdown conversion, so the comparison is about what
    // the reader sees and not about markup.
    QTextDocument expected;
    expected.setMarkdown(PenmoorResources::acknowledgementsMarkdown());
    EXPECT_EQ(screen->textView()->toPlainText(), expected.toPlainText());
    EXPECT_TRUE(screen->textView()->isReadOnly());
    // The credits check depends on "links:" lines in the source text. They are bookkeeping and
    // must not reach the reader.
    EXPECT_FALSE(screen->textView()->toPlainText().contains(QStringLiteral("links:")));

    QScrollBar* scroll = screen->textView()->verticalScrollBar();
    // If the text fitted without scrolling, the position would be 0 all along and the check below
    // would prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    scroll->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(waitUntil([&] { return scroll->value() == scroll->maximum(); }, 5000));
    // Covered by another screen and shown again: back at the first line.
    auto* cover = new ViewController;
    stack()->pushViewController(cover, false);
    ASSERT_TRUE(waitUntil([&] { return cover->isAppeared(); }, 10000));
    stack()->popViewController(false);
    ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }, 10000));
    EXPECT_EQ(scroll->value(), 0);

    // Links leave for the browser only when they are web pages.
    emit screen->textView()->anchorClicked(QUrl(QStringLiteral("https://zlib.net/")));
    emit screen->textView()->anchorClicked(QUrl(QStringLiteral("file:///usr/share/common-licenses/LGPL-3")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://zlib.net/"))});
    WebLinks::setOpenerForTesting({});
}

// The Help menu's item, off while Penmoor is locked.
class TutorialMenuTest : public TutorialSheet {};

TEST_F(TutorialMenuTest, HelpTutorialIsOffWhileLocked) {
    // The window owns the menu bar as its parent and deletes it with itself.
    auto* menu = new MainMenuBar(window.get());
    QAction* item = menu->action(QStringLiteral("tutorialAction"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Tutorial"));
    EXPECT_TRUE(item->isEnabled());
    VCManager::setAppLocked(true);
    ASSERT_TRUE(waitUntil([&] { return !item->isEnabled(); }, 5000));
    // A trigger that raced the lock opens nothing.
    item->trigger();
    pumpEvents(6);
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    // Unlocking shows that the item comes back without rebuilding the menu, and it also leaves the
    // app unlocked for the tests that follow.
    VCManager::setAppLocked(false);
    ASSERT_TRUE(waitUntil([&] { return item->isEnabled(); }, 5000));
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isAppeared(); }, 10000));
    // Lets the menu's passcode check finish, so the test does not end while it is still running.
    ASSERT_TRUE(waitUntil([menu] { return !menu->isCheckingPasscode(); }, 20000));
}

TEST(AcknowledgementCredits, EveryLinkedLibraryIsCredited) {
    QFile list(QStringLiteral(PENMOOR_THIRD_PARTY_TARGETS_FILE));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << list.fileName().toStdString();
    const QStringList linked = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An empty or misread list would have nothing uncredited and pass, so two libraries that must
    // be in it are looked for first.
    ASSERT_TRUE(linked.contains(QStringLiteral("Qt6::Core")));
    ASSERT_TRUE(linked.contains(QStringLiteral("ZLIB::ZLIB")));
    const QString markdown = PenmoorResources::acknowledgementsMarkdown();
    EXPECT_EQ(AcknowledgementCredits::uncreditedTargets(markdown, linked), QStringList())
        << "credit these in src/resources/acknowledgements.md";
    // A library linked without a credit is caught.
    EXPECT_EQ(AcknowledgementCredits::uncreditedTargets(markdown, linked + QStringList{"PkgConfig::SOMETHINGNEW"}),
              QStringList{"PkgConfig::SOMETHINGNEW"});
    // A heading that names the library is not enough: without a links line, "Qt6::Core" is still
    // reported as uncredited.
    EXPECT_EQ(AcknowledgementCredits::uncreditedTargets(QStringLiteral("## Qt\n\nNo links line.\n"), {"Qt6::Core"}),
              QStringList{"Qt6::Core"});
}

class TutorialScreenshots : public TutorialSheet {};

TEST_F(TutorialScreenshots, APageAndTheAcknowledgements) {
    openTutorial();
    key(Qt::Key_Right);
    ASSERT_TRUE(waitForPage(1));
    saveScreenshots(QStringLiteral("tutorial-page"), tutorialStack()->window());
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitForClosed());

    openSettings();
    ASSERT_TRUE(home()->performSegue(QStringLiteral("showAcknowledgements")));
    // The settings' home screen has already appeared and stays on top until the push takes effect,
    // so it has to be ruled out, or the picture could show the wrong screen.
    ASSERT_TRUE(waitUntil([&] { return topScreen() && topScreen()->isAppeared() && topScreen() != home(); }, 10000));
    saveScreenshots(QStringLiteral("acknowledgements"), sheet());
    window->resize(360, 640);
    pumpEvents(6);
    saveScreenshots(QStringLiteral("acknowledgements-narrow"), sheet());
}

}  // namespace
