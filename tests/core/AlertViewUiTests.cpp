// The alert builder: buttons, presentation over the topmost screen, dismissal
// and live text changes.

#include "CoreUiTestSupport.h"
#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives each test a shown window whose root screen presents nothing yet. `shell` is declared
// before `window`, so it is destroyed after it.
class AlertViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell.install();
        root = new ViewController;
        window = std::make_unique<Window>();
        window->setRootViewController(root);
        window->resize(640, 480);
        window->show();
        pumpEvents();
    }
    void TearDown() override {
        // Does nothing when the test has already dropped the window itself.
        window.reset();
        pumpEvents();
    }
    // Follows the chain of presented screens from `root` to its end. Null means that the last
    // screen is not an alert, which is also the case when `root` presents nothing; other screens
    // may still be up.
    AlertController* shown() const {
        ViewController* top = root;
        while (top->presentedViewController()) top = top->presentedViewController();
        return qobject_cast<AlertController*>(top);
    }
    // Reads the push buttons themselves and not the builder's titles, so it checks what the alert
    // really displays, in order.
    static QStringList buttonTexts(const AlertController* alert) {
        QStringList texts;
        for (const QPushButton* b : alert->buttons()) texts << b->text();
        return texts;
    }

    TestShell shell;
    std::unique_ptr<Window> window;
    ViewController* root = nullptr;
};

// The title passed to the constructor becomes the Cancel-style button and comes first; buttons
// added later follow it. The test checks this in the builder first and then in the alert on
// screen.
TEST_F(AlertViewTest, ButtonsAppearInOrderWithTheirStylesAndHandlers) {
    AlertView alert(QStringLiteral("Delete Journal?"), QStringLiteral("This cannot be undone."),
                    QStringLiteral("OK"));
    int deleted = 0;
    alert.addButton(QStringLiteral("Delete"), AlertView::Style::Destructive, [&](const AlertAction&) { ++deleted; });
    EXPECT_EQ(alert.buttonTitles(), (QStringList{"OK", "Delete"}));
    EXPECT_EQ(alert.buttonStyles(), (QList<AlertView::Style>{AlertView::Style::Cancel, AlertView::Style::Destructive}));
    // The constructor's button takes no handler, so its action is empty; the added one has its
    // lambda.
    EXPECT_FALSE(alert.buttonActions()[0].has_value());
    EXPECT_TRUE(alert.buttonActions()[1].has_value());

    alert.show();
    EXPECT_EQ(shown(), nullptr) << "presented on a later turn of the event loop";
    pumpEvents();
    AlertController* controller = shown();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller, alert.alertController());
    EXPECT_EQ(controller->title(), QStringLiteral("Delete Journal?"));
    EXPECT_EQ(controller->message(), QStringLiteral("This cannot be undone."));
    EXPECT_EQ(buttonTexts(controller), (QStringList{"OK", "Delete"}));
    EXPECT_EQ(controller->actions()[0].style(), AlertAction::Style::Cancel);
    EXPECT_EQ(controller->actions()[1].style(), AlertAction::Style::Destructive);

    // Index 1 is "Delete". One click must run its handler once, take the alert down and make the
    // builder forget its controller.
    QTest::mouseClick(controller->buttons()[1], Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(alert.alertController(), nullptr);
}

// The alert must be presented by `sheet`, the end of the chain, and not by `root`. A second show()
// without a dismissal puts a new alert over the first.
TEST_F(AlertViewTest, ShowsOverTheTopmostScreenAndTwiceStacks) {
    auto* sheet = new ViewController;
    root->present(sheet);
    AlertView alert(QStringLiteral("Notice"), std::nullopt, QStringLiteral("OK"));
    alert.show();
    pumpEvents();
    ASSERT_NE(alert.alertController(), nullptr);
    EXPECT_EQ(alert.alertController()->presentingViewController(), sheet);
    // Kept now because alertController() returns the newer alert after the second show().
    AlertController* first = alert.alertController();
    alert.show();
    pumpEvents();
    EXPECT_EQ(alert.alertController()->presentingViewController(), first);
}

// Calls dismiss() before the alert is shown, while it is up and after it has gone. Only the middle
// call may run its completion, so the count goes 0, 1, 1.
TEST_F(AlertViewTest, DismissWithoutAnAlertNeverCallsTheCompletion) {
    AlertView alert(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("OK"));
    int completions = 0;
    alert.dismiss(true, [&] { ++completions; });
    pumpEvents();
    EXPECT_EQ(completions, 0);

    alert.show();
    pumpEvents();
    alert.dismiss(false, [&] { ++completions; });
    EXPECT_NE(shown(), nullptr) << "dismissal runs on a later turn";
    pumpEvents();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(alert.alertController(), nullptr);
    // The builder no longer has a controller here, so this call must behave like the one before
    // show().
    alert.dismiss(true, [&] { ++completions; });
    pumpEvents();
    EXPECT_EQ(completions, 1);
}

// A new text on a visible alert brings a new controller with the same buttons, while before show()
// it only changes the builder's field.
TEST_F(AlertViewTest, ChangingTheTextReplacesTheAlertOnScreen) {
    AlertView alert(QStringLiteral("Export"), QStringLiteral("Preparing..."), QStringLiteral("Cancel"));
    alert.addButton(QStringLiteral("Details"));
    alert.setTitle(QStringLiteral("Export soon"));  // not shown: only the field changes
    EXPECT_EQ(alert.title(), QStringLiteral("Export soon"));
    EXPECT_EQ(alert.alertController(), nullptr);

    alert.show();
    pumpEvents();
    // A QPointer turns null if the replaced alert is deleted, so the comparison below never uses a
    // dangling pointer, and a new alert at the same address is not taken for the old one.
    QPointer<AlertController> before = shown();
    ASSERT_FALSE(before.isNull());
    alert.setMessage(QStringLiteral("Writing page 3 of 9"));
    pumpEvents();
    AlertController* after = shown();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before.data());
    EXPECT_EQ(after->message(), QStringLiteral("Writing page 3 of 9"));
    EXPECT_EQ(buttonTexts(after), (QStringList{"Cancel", "Details"}));
    // Were the new alert stacked on the old one, its presenter would be the old alert and not
    // `root`.
    EXPECT_EQ(after->presentingViewController(), root);
}

// show() still creates the controller, but with no presenter and not visible. The checks ask the
// builder and not shown(), whose walk starts at the root screen of the window just dropped.
TEST_F(AlertViewTest, WithoutAScreenNothingIsShownButTheAlertIsKept) {
    window.reset();
    pumpEvents();
    AlertView alert(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("OK"));
    alert.show();
    pumpEvents();
    ASSERT_NE(alert.alertController(), nullptr);
    EXPECT_EQ(alert.alertController()->presentingViewController(), nullptr);
    EXPECT_FALSE(alert.alertController()->isVisible());
}

// The builder is destroyed before the event loop turns, so the pending presentation and the
// button's handler must both work without it.
TEST_F(AlertViewTest, ABuilderThatGoesAwayLeavesItsAlertShowing) {
    // Declared outside the inner block because the handler refers to it after the builder has
    // gone.
    int ok = 0;
    {
        AlertView alert(QStringLiteral("Saved"), std::nullopt, std::nullopt);
        alert.addButton(QStringLiteral("OK"), AlertView::Style::Default, [&](const AlertAction&) { ++ok; });
        alert.show();
    }
    pumpEvents();
    AlertController* controller = shown();
    ASSERT_NE(controller, nullptr);
    // No cancel title was given, so the added "OK" is at index 0.
    QTest::mouseClick(controller->buttons()[0], Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(ok, 1);
}

TEST_F(AlertViewTest, TextFieldsReachTheHandler) {
    AlertView alert(QStringLiteral("Rename Journal"), std::nullopt, QStringLiteral("Cancel"));
    alert.addTextField([](QLineEdit* field) { field->setPlaceholderText(QStringLiteral("Name")); });
    QString entered;
    // The handler reads the field through the builder, so alertController() must still return the
    // alert while a handler runs.
    alert.addButton(QStringLiteral("Rename"), AlertView::Style::Default,
                    [&](const AlertAction&) { entered = alert.alertController()->textFields()[0]->text(); });
    alert.show();
    pumpEvents();
    // value(0) gives null for an empty list, which the assertion then reports.
    QLineEdit* field = shown()->textFields().value(0);
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Travel"));
    // Return in the field has to set off "Rename", although "Cancel" comes first: only the Rename
    // handler fills `entered`.
    QTest::keyClick(field, Qt::Key_Return);
    pumpEvents();
    EXPECT_EQ(entered, QStringLiteral("Travel"));
}

// The constructor that takes a delegate must still build the alert with its button; the delegate's
// only visible effect is a warning in the log.
TEST_F(AlertViewTest, ADelegateIsNotSupportedAndSaysSo) {
    QObject delegate;
    AlertView alert(QStringLiteral("T"), QStringLiteral("M"), &delegate, QStringLiteral("OK"));
    EXPECT_EQ(alert.buttonTitles(), QStringList{QStringLiteral("OK")});
    // The warning is looked for in the log file, so this call has to come before the read.
    writeLog(std::nullopt);
    EXPECT_TRUE(testsupport::readFile(logURL()).contains("Warning: Setting the delegate is not supported"));
}

}  // namespace
