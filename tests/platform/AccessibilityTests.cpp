// What the screens tell assistive technology, as the record keeps it, and
// what it can press.

#include "platform/ui/Accessibility.h"
#include "platform/ui/AccessibilityCustomAction.h"
#include "platform/ui/ItemViewAccessibility.h"

#include <QAccessibleActionInterface>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// Checks both sides of the accessibility layer: what the program posts to a record that tests can
// read back, and what assistive technology finds when it asks Qt for a widget's interface. The
// press tests install a handler, query the interface again and run its press action as a screen
// reader would, then look at what the handler noted. Posts and overrides belong to the process, so
// the tests that use them clear them when done.
TEST(Accessibility, PostsAreRecordedInOrderAndTheOldestDropOut) {
    // Earlier tests may have posted, and the count below must start from nothing.
    Accessibility::clearPosts();
    QLabel row(QStringLiteral("Row"));
    Accessibility::announce(QStringLiteral("Jumped to closest entry."));
    Accessibility::postScreenChanged(&row);
    Accessibility::postScreenChanged(QStringLiteral("Week calendar view opened."));
    Accessibility::postLayoutChanged(&row);
    const QList<Accessibility::Post> posts = Accessibility::posts();
    ASSERT_EQ(posts.size(), 4);
    EXPECT_EQ(posts[0].kind, Accessibility::PostKind::Announcement);
    EXPECT_EQ(posts[0].text, QStringLiteral("Jumped to closest entry."));
    EXPECT_EQ(posts[1].kind, Accessibility::PostKind::ScreenChanged);
    EXPECT_EQ(posts[1].target, &row);
    EXPECT_EQ(posts[2].text, QStringLiteral("Week calendar view opened."));
    EXPECT_EQ(posts[3].kind, Accessibility::PostKind::LayoutChanged);

    // With the four posts above this makes 154. The record keeps 100, so the oldest 54 go: those
    // four and "0" to "49", which leaves "50" first.
    for (int i = 0; i < 150; ++i) Accessibility::announce(QString::number(i));
    const QList<Accessibility::Post> kept = Accessibility::posts();
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.first().text, QStringLiteral("50"));
    EXPECT_EQ(kept.last().text, QStringLiteral("149"));
    Accessibility::clearPosts();
    EXPECT_TRUE(Accessibility::posts().isEmpty());
}

TEST(Accessibility, OverridesPinWhatTheDesktopReports) {
    // Both values are tried, so whichever the desktop reports, one of them differs from it.
    for (const bool on : {true, false}) {
        Accessibility::setScreenReaderRunningOverride(on);
        Accessibility::setReduceMotionOverride(on);
        EXPECT_EQ(Accessibility::isScreenReaderRunning(), on);
        EXPECT_EQ(Accessibility::isReduceMotionEnabled(), on);
    }
    // An empty value lifts the override; left in place it would decide the answer for later tests
    // in this process.
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
    Accessibility::setReduceMotionOverride(std::nullopt);
}

}  // namespace

// Widgets drawn by hand and list rows, as a screen reader presses them.

namespace {

// A missing interface or one without actions gives an empty list, so the caller's check fails
// where a null pointer would crash.
QStringList actionNamesOf(QAccessibleInterface* accessible) {
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

TEST(AccessibilityPress, AHandDrawnWidgetHasItsRolePressAndCustomActions) {
    QWidget cell;
    cell.setAccessibleName(QStringLiteral("Image Attachment"));
    // Asked before: the plain interface is replaced.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&cell), nullptr);
    int pressed = 0;
    AccessibilityCustomAction::setPressAction(&cell, QAccessible::Button, [&] { ++pressed; });
    AccessibilityCustomAction::setActions(&cell, {AccessibilityCustomAction(QStringLiteral("Remove"), [] { return true; })});
    // Asked for again after the press action is set, because the interface from the first query
    // has been replaced.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&cell);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Image Attachment"));
    const QStringList names = actionNamesOf(accessible);
    // Press comes first in the list, ahead of the custom actions.
    EXPECT_EQ(names.value(0), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(names.contains(QStringLiteral("Remove")));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);

    // Hidden while a sheet stands for it, read again after.
    cell.show();
    // A widget that was never shown counts as invisible anyway, so it is shown first; then only
    // setHidden can account for the change below.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&cell)->state().invisible);
    AccessibilityCustomAction::setHidden(&cell, true);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&cell)->state().invisible);
    AccessibilityCustomAction::setHidden(&cell, false);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&cell)->state().invisible);
}

TEST(AccessibilityPress, ListRowsAreItemsAScreenReaderCanPress) {
    QStandardItemModel model;
    for (const char* text : {"Monday", "Tuesday", "Wednesday"}) {
        auto* item = new QStandardItem(QString::fromLatin1(text));
        // Differs from the display text, so the name read later shows which of the two was used.
        item->setData(QStringLiteral("Entry of ") + QString::fromLatin1(text), Qt::AccessibleTextRole);
        model.appendRow(item);
    }
    QListView view;
    view.setModel(&model);
    // Rows must be pressable even in a list that allows no selection.
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.resize(200, 200);
    view.show();
    QList<int> pressed;
    ItemViewAccessibility::setPressAction(&view, [&](const QModelIndex& index) { pressed.append(index.row()); });

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface* tuesday = list->child(1);
    ASSERT_NE(tuesday, nullptr);
    EXPECT_EQ(tuesday->role(), QAccessible::ListItem);
    EXPECT_EQ(tuesday->text(QAccessible::Name), QStringLiteral("Entry of Tuesday"));
    EXPECT_EQ(list->indexOfChild(tuesday), 1);
    // Asking twice must give the same pointer, since a client may hold on to a row between calls.
    EXPECT_EQ(list->child(1), tuesday) << "a row gets a new interface each time it is asked for";
    EXPECT_TRUE(actionNamesOf(tuesday).contains(QAccessibleActionInterface::pressAction()));
    tuesday->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, QList<int>{1});

    // The rows follow the model: a removed row's place reads the next one.
    model.removeRow(0);
    // Tuesday and Wednesday remain at 0 and 1, so place 1, which was Tuesday, now reads Wednesday.
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("Entry of Wednesday"));
    // A place past the last row gives null, not a stale or empty row.
    EXPECT_EQ(list->child(5), nullptr);
}

}  // namespace
