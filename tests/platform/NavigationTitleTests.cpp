// The navigation bar's title between the bar's items: a long one is cut short
// at its end with "…", keeps clear of the items and tells its whole text to a
// screen reader and on hover; a short one shows whole, in the middle.

#include "UiTestHelpers.h"
#include "platform/SystemImage.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// The widget's rectangle in the ancestor's coordinates, so that widgets with different parents can
// be compared.
QRect boxIn(QWidget* widget, QWidget* ancestor) { return {widget->mapTo(ancestor, QPoint()), widget->size()}; }

TEST(NavigationTitle, LongTitleIsCutShortAtItsEndBetweenTheItemsAndShortTitleShowsWhole) {
    // The long title comes at two widths, which shows that the room between the items decides
    // about the cut and not the length alone.
    const struct {
        const char* name;
        QString title;
        int width;
        bool cut;
    } cases[] = {
        {"long-360", QStringLiteral("Letters to my grandmother about the summer house by the sea"), 360, true},
        {"long-wide", QStringLiteral("Letters to my grandmother about the summer house by the sea"), 1100, false},
        {"short-360", QStringLiteral("Travel"), 360, false},
    };
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/platform");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As the timeline's bar: three symbols on the left, two on the right.
        auto* root = new ViewController;
        // The sides are uneven on purpose of the check: with three items against two, a title
        // centred merely between them would be off the middle of the bar.
        QList<QAction*> left, right;
        for (const char* symbol : {"gear", "book", "magnifyingglass"})
            left << new QAction(SystemImage::named(QString::fromLatin1(symbol)), QString::fromLatin1(symbol), root);
        for (const char* symbol : {"calendar", "plus"})
            right << new QAction(SystemImage::named(QString::fromLatin1(symbol)), QString::fromLatin1(symbol), root);
        root->navigationItem()->setLeftBarButtonItems(left);
        root->navigationItem()->setRightBarButtonItems(right);
        root->navigationItem()->setTitle(c.title);
        auto* nav = new NavigationController(root);
        Window window;
        window.setRootViewController(nav);
        window.resize(c.width, 300);
        window.show();
        pumpEvents();
        NavigationBar* bar = nav->navigationBar();
        // Found by its object name, so renaming the label in the bar breaks this lookup.
        auto* title = bar->findChild<ElidedLabel*>(QStringLiteral("navigationTitle"));
        ASSERT_NE(title, nullptr);
        // The bar and the screen reader keep the whole title, even when the label shows only part
        // of it.
        EXPECT_EQ(bar->titleText(), c.title);
        EXPECT_EQ(title->accessibleName(), c.title);

        const QRect titleBox = boxIn(title, bar);
        EXPECT_TRUE(bar->rect().contains(titleBox));
        // QRect::right() is the last column inside: a tool bar 100 wide at 0 ends at 99, and a
        // title starting at 100 is clear of it.
        EXPECT_LE(boxIn(bar->leftItemsBar(), bar).right(), titleBox.left());
        EXPECT_GE(boxIn(bar->rightItemsBar(), bar).left(), titleBox.right());
        const QString shown = title->shownText();
        // The text as shown, with its "…" if it has one, must fit the label, or painting would
        // clip it a second time.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->contentsRect().width());
        EXPECT_EQ(title->isElided(), c.cut) << shown.toStdString();
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Without its last character, the "…", the text must be the start of the title:
            // "Letters to…" leaves "Letters to".
            EXPECT_TRUE(c.title.startsWith(shown.chopped(1))) << shown.toStdString();
            // The "…" is counted, so at least five characters of the title itself remain.
            EXPECT_GE(shown.size(), 6) << "enough of the title to know it";
            // The tool tip event is sent straight to the label, which spares moving the pointer
            // and waiting for the hover delay.
            QHelpEvent hover(QEvent::ToolTip, title->rect().center(), title->mapToGlobal(title->rect().center()));
            QApplication::sendEvent(title, &hover);
            EXPECT_EQ(QToolTip::text(), c.title);
            // Tool tips are shared by the whole application, so this one is put away before the
            // next case.
            QToolTip::hideText();
        } else {
            // A label that isn't cut must show the title unchanged, without a "…".
            EXPECT_EQ(shown, c.title);
            // In the middle of the bar, give or take a pixel.
            EXPECT_LE(std::abs(titleBox.center().x() - bar->rect().center().x()), 2);
        }
        EXPECT_TRUE(bar->grab().toImage().save(dir + QStringLiteral("/navigation-title-%1.png").arg(QLatin1String(c.name))));
    }
}

}  // namespace
