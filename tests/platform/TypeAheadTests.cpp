// Keys typed during a hold go, once it is released, to the field that has the
// keyboard by then, in the order typed; a shortcut among them runs in its
// turn, and a hold it starts keeps the keys after it.

#include "UiTestHelpers.h"
#include "platform/ui/TypeAhead.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TypeAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        for (QLineEdit** field : {&before, &ready, &later}) {
            *field = new QLineEdit(window.get());
            column->addWidget(*field);
        }
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        before->setFocus();
        pumpEvents();
    }
    void TearDown() override {
        // Nothing of one test waits into the next.
        if (TypeAhead::holding()) TypeAhead::release();
        pumpEvents();
        window.reset();
    }
    // Typed as the window system delivers keys: to the field with the keyboard.
    static void typeKeys(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    std::unique_ptr<QWidget> window;
    QLineEdit* before = nullptr;  // has the keyboard when the hold starts
    QLineEdit* ready = nullptr;   // takes it before the release
    QLineEdit* later = nullptr;
};

TEST_F(TypeAheadTest, KeysHeldGoInOrderToTheFieldThatHasTheKeyboardAtTheRelease) {
    TypeAhead::hold();
    typeKeys(QStringLiteral("Charlie N"));
    EXPECT_EQ(before->text(), QString());
    EXPECT_GT(TypeAhead::heldCount(), 0);

    ready->setFocus();
    TypeAhead::release();
    // Given back on the next turn, after what the releasing turn set up.
    EXPECT_EQ(ready->text(), QString());
    pumpEvents();
    EXPECT_EQ(ready->text(), QStringLiteral("Charlie N"));
    EXPECT_EQ(before->text(), QString());
    EXPECT_FALSE(TypeAhead::holding());

    // Once released, keys go straight where the keyboard is.
    typeKeys(QStringLiteral(" only."));
    EXPECT_EQ(ready->text(), QStringLiteral("Charlie N only."));
}

TEST_F(TypeAheadTest, AShortcutAmongTheKeysRunsInItsTurnAndItsHoldKeepsTheRest) {
    // As "New Entry" does: the next field is on its way, keys wait for it.
    auto* next = new QAction(window.get());
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    window->addAction(next);
    int triggered = 0;
    QObject::connect(next, &QAction::triggered, window.get(), [&] {
        ++triggered;
        TypeAhead::hold();
    });

    TypeAhead::hold();
    typeKeys(QStringLiteral("first"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    typeKeys(QStringLiteral("second"));
    EXPECT_EQ(triggered, 0) << "the shortcut ran ahead of the keys typed before it";

    ready->setFocus();
    TypeAhead::release();
    pumpEvents();
    EXPECT_EQ(ready->text(), QStringLiteral("first"));
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(TypeAhead::holding());
    EXPECT_EQ(later->text(), QString());

    later->setFocus();
    TypeAhead::release();
    pumpEvents();
    EXPECT_EQ(later->text(), QStringLiteral("second"));
    EXPECT_EQ(ready->text(), QStringLiteral("first"));
    EXPECT_EQ(triggered, 1);
}

}  // namespace
