/*
 * Puts one SegmentedControl through a narrow, a wide and again a narrow window. The text drawn on
 * the buttons may be cut to fit, while the control's titles, accessible names and tooltips keep
 * the full wording. Events are pumped after each resize because the geometry and texts that are
 * read depend on the layout having run.
 */
#include "platform/UiTestHelpers.h"
#include "platform/ui/SegmentedControl.h"

#include <QHBoxLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Five titles in a window too narrow for them, then wide enough.
TEST(SegmentedControlTest, ANarrowControlShortensItsTitlesAndKeepsThemWhole) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* control = new SegmentedControl(&window);
    layout->addWidget(control);
    const QStringList titles{"Narrow", "Average", "Wide", "Ultrawide", "Full-width"};
    for (const QString& title : titles) control->insertSegment(title, control->numberOfSegments());
    // Index 3 is "Ultrawide", the title expected as the accessible description further down.
    control->setSelectedSegmentIndex(3);
    window.resize(300, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pumpEvents(4);

    EXPECT_LE(control->geometry().right(), window.width()) << "the control fits its window";
    bool shortened = false;
    for (int i = 0; i < titles.size(); ++i) {
        QToolButton* button = control->segmentButton(i);
        EXPECT_LE(button->geometry().right(), control->width());
        EXPECT_EQ(control->titleForSegment(i), titles[i]);
        EXPECT_EQ(button->accessibleName(), titles[i]);
        if (button->text() != titles[i]) {
            shortened = true;
            // A cut title has to end in the single ellipsis character U+2026, not three dots, and
            // offer the full title as its tooltip.
            EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
            EXPECT_EQ(button->toolTip(), titles[i]);
        }
    }
    // Without this the loop would also pass if no title had been cut at all.
    EXPECT_TRUE(shortened);
    EXPECT_EQ(control->accessibleDescription(), QStringLiteral("Ultrawide"));

    window.resize(800, 60);
    pumpEvents(4);
    for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(control->segmentButton(i)->text(), titles[i]);
    window.resize(300, 60);
    pumpEvents(4);
    EXPECT_LE(control->geometry().right(), window.width()) << "it shrinks again after growing";
}

}  // namespace
