// The platform alert: buttons in order, one action per alert, Escape and Return.

#include "UiTestHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/Window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives alerts the way a user would, with real clicks and key presses, and checks which action
// handlers ran. SetUp shows a window whose root controller is empty; present() puts an alert on
// that root and pumps events, so a test goes on with the alert laid out. Handlers report by
// appending to ran or by writing to test locals captured by reference. Input is followed by
// another pumpEvents() before the results are read, because handlers run after the press, once the
// alert has gone.
class AlertControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = new ViewController;
        window.setRootViewController(root);
        window.resize(700, 500);
        window.show();
        pumpEvents();
    }

    AlertController* present(AlertController* alert) {
        root->present(alert, false);
        pumpEvents();
        return alert;
    }

    Window window;
    ViewController* root = nullptr;
    QStringList ran;
};

TEST_F(AlertControllerTest, ButtonsFollowTheActionsAndRunAfterTheAlertIsGone) {
    auto* alert = new AlertController(QStringLiteral("Title"), QStringLiteral("Message"));
    // Starts as true so that the EXPECT_FALSE below passes only if the handler ran and found
    // nothing presented on root.
    bool presentWhenRun = true;
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    alert->addAction(AlertAction(QStringLiteral("Delete"), AlertAction::Style::Destructive, [&](const AlertAction& a) {
        ran << a.title();
        presentWhenRun = root->presentedViewController() != nullptr;
    }));
    present(alert);
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));
    EXPECT_EQ(alert->buttons()[1]->text(), QStringLiteral("Delete"));
    // Each button's origin is mapped into the alert's coordinates, so the comparison holds even if
    // the buttons sit in different parent widgets.
    EXPECT_LT(alert->buttons()[0]->mapTo(alert, QPoint()).x(), alert->buttons()[1]->mapTo(alert, QPoint()).x());

    // Both presses come before the events are pumped: buttons() is read again for the second one,
    // so the alert has to outlive the first.
    QTest::mouseClick(alert->buttons()[1], Qt::LeftButton);
    QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);  // a second press finds the alert done
    pumpEvents();
    EXPECT_EQ(ran, QStringList{QStringLiteral("Delete")});
    EXPECT_FALSE(presentWhenRun);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AlertControllerTest, EscapePicksTheCancelActionOnly) {
    struct Case {
        bool withCancel;
        bool dismissed;
    };
    // With a Cancel action, Escape runs its handler and closes the alert. With only "Go", Escape
    // runs nothing and the alert stays up.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        auto* alert = new AlertController(QStringLiteral("T"), QString());
        alert->addAction(AlertAction(QStringLiteral("Go"), AlertAction::Style::Default,
                                     [&](const AlertAction&) { ran << QStringLiteral("Go"); }));
        if (c.withCancel)
            alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel,
                                         [&](const AlertAction&) { ran << QStringLiteral("Cancel"); }));
        present(alert);
        QTest::keyClick(alert->window(), Qt::Key_Escape);
        pumpEvents();
        EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed) << c.withCancel;
        EXPECT_EQ(ran, c.withCancel ? QStringList{QStringLiteral("Cancel")} : QStringList{});
        // The second case leaves its alert presented, so it is taken down by hand; ran belongs to
        // the fixture and has to be emptied between passes.
        if (!c.dismissed) root->dismiss(false);
        pumpEvents();
        ran.clear();
    }
}

TEST_F(AlertControllerTest, ReturnPicksThePreferredOrFirstDefaultAction) {
    // The index counts from zero in the order of adding: Cancel is 0, First 1, Second 2. No index
    // makes Return pick First, the first Default action, passing over Cancel; index 2 makes it
    // pick Second.
    for (const std::optional<int> preferred : {std::optional<int>(), std::optional<int>(2)}) {
        auto* alert = new AlertController(QStringLiteral("T"), QString());
        for (const char* title : {"Cancel", "First", "Second"})
            alert->addAction(AlertAction(QString::fromLatin1(title),
                                         title[0] == 'C' ? AlertAction::Style::Cancel : AlertAction::Style::Default,
                                         [&](const AlertAction& a) { ran << a.title(); }));
        alert->setPreferredActionIndex(preferred);
        present(alert);
        QTest::keyClick(alert->window(), Qt::Key_Return);
        pumpEvents();
        EXPECT_EQ(ran, QStringList{preferred ? QStringLiteral("Second") : QStringLiteral("First")});
        ran.clear();
    }
}

TEST_F(AlertControllerTest, TextFieldsAreReadableFromTheHandler) {
    auto* alert = new AlertController(QStringLiteral("Rename"), QString());
    alert->addTextField([](QLineEdit* field) { field->setText(QStringLiteral("Old")); });
    QString seen;
    // The handler reads the field through the alert itself, so the alert and its fields must still
    // exist when it runs, although it is no longer presented by then.
    alert->addAction(AlertAction(QStringLiteral("Save"), AlertAction::Style::Default,
                                 [&](const AlertAction&) { seen = alert->textFields().value(0)->text(); }));
    present(alert);
    ASSERT_EQ(alert->textFields().size(), 1);
    // Edited after presenting: a handler that saw the text as configured would report "Old".
    alert->textFields()[0]->setText(QStringLiteral("New name"));
    QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(seen, QStringLiteral("New name"));
}

TEST_F(AlertControllerTest, ActionSheetStacksItsButtons) {
    auto* sheet = new AlertController(QString(), QString(), AlertController::Style::ActionSheet);
    sheet->addAction(AlertAction(QStringLiteral("One")));
    sheet->addAction(AlertAction(QStringLiteral("Close"), AlertAction::Style::Cancel));
    present(sheet);
    ASSERT_EQ(sheet->buttons().size(), 2);
    // Compares y where the alert test compares x: the action added first must lie higher.
    EXPECT_LT(sheet->buttons()[0]->mapTo(sheet, QPoint()).y(), sheet->buttons()[1]->mapTo(sheet, QPoint()).y());
    // No button was pressed, so the sheet is still up and is dismissed here.
    root->dismiss(false);
    pumpEvents();
}

}  // namespace
