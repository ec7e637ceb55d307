// Tables of sections and rows, and custom accessibility actions on widgets.

#include "UiTestHelpers.h"
#include "platform/ui/AccessibilityCustomAction.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class Fruits : public TableViewController {
public:
    QList<QStringList> sections{{QStringLiteral("Apple"), QStringLiteral("Pear")}, {}, {QStringLiteral("Fig")}};
    QList<IndexPath> selected;

    int numberOfSections(const TableView*) const override { return static_cast<int>(sections.size()); }
    int numberOfRows(const TableView*, int section) const override {
        return static_cast<int>(sections[section].size());
    }
    TableViewCell* cellForRow(TableView*, const IndexPath& path) override {
        auto* cell = new TableViewCell;
        cell->textLabel()->setText(sections[path.section][path.row]);
        return cell;
    }
    QString titleForHeader(const TableView*, int section) const override {
        return section == 0 ? QStringLiteral("Trees") : QString();
    }
    QString titleForFooter(const TableView*, int section) const override {
        return section == 2 ? QStringLiteral("Only one fig.") : QString();
    }
    void didSelectRow(TableView*, const IndexPath& path) override { selected.append(path); }
};

TEST(TableView, RowsComeFromTheDataSourceAndReportSelection) {
    auto* fruits = new Fruits;
    Window window;
    window.setRootViewController(fruits);
    window.show();
    pumpEvents();
    TableView* table = fruits->tableView();
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->numberOfRows(1), 0);
    EXPECT_EQ(table->cellForRow({2, 0})->textLabel()->text(), QStringLiteral("Fig"));
    EXPECT_EQ(table->cellForRow({1, 0}), nullptr);

    QTest::mouseClick(table->cellForRow({0, 1}), Qt::LeftButton);
    table->cellForRow({2, 0})->setFocus();
    QTest::keyClick(table->cellForRow({2, 0}), Qt::Key_Return);
    EXPECT_EQ(fruits->selected, (QList<IndexPath>{{0, 1}, {2, 0}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{2, 0}));

    fruits->sections[0].append(QStringLiteral("Plum"));
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(0), 3);
    EXPECT_TRUE(table->cellForRow({2, 0})->isSelected());
}

// Rows with an info button: Tab meets each row and then its button; the
// arrow keys go from row to row; a screen reader presses a row as Return does.
TEST(TableView, InfoButtonsAreTabStopsTheArrowsPassOver) {
    class WithInfo : public Fruits {
    public:
        TableViewCell* cellForRow(TableView* table, const IndexPath& path) override {
            TableViewCell* cell = Fruits::cellForRow(table, path);
            cell->setAccessoryType(TableViewCell::AccessoryType::DetailDisclosureButton);
            return cell;
        }
    };
    auto* fruits = new WithInfo;
    Window window;
    window.setRootViewController(fruits);
    window.show();
    QApplication::setActiveWindow(&window);
    pumpEvents();
    TableView* table = fruits->tableView();
    TableViewCell* apple = table->cellForRow({0, 0});
    TableViewCell* pear = table->cellForRow({0, 1});
    TableViewCell* fig = table->cellForRow({2, 0});
    apple->setFocus();
    pumpEvents();

    QTest::keyClick(apple, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(apple->accessoryButton())) << "Tab skips the row's info button";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pear);
    QTest::keyClick(pear, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), fig) << "Down stopped on an info button";
    QTest::keyClick(fig, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), pear);
    QTest::keyClick(pear, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), apple);

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(fig);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->actionInterface(), nullptr);
    EXPECT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(fruits->selected, (QList<IndexPath>{{2, 0}}));
}

TEST(AccessibilityCustomAction, ActionsJoinTheWidgetsOwnAndRun) {
    QPushButton button(QStringLiteral("Row"));
    // An interface made before the actions exist is replaced.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&button), nullptr);
    QStringList ran;
    AccessibilityCustomAction::setActions(
        &button, {AccessibilityCustomAction(QStringLiteral("Rename..."), [&] { ran << QStringLiteral("rename"); return true; }),
                  AccessibilityCustomAction(QStringLiteral("Delete"), [&] { ran << QStringLiteral("delete"); return true; })});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    const QStringList names = iface->actionInterface()->actionNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Rename...")));
    EXPECT_TRUE(names.contains(QStringLiteral("Delete")));
    EXPECT_EQ(iface->role(), QAccessible::Button);
    iface->actionInterface()->doAction(QStringLiteral("Delete"));
    EXPECT_EQ(ran, QStringList{QStringLiteral("delete")});

    AccessibilityCustomAction::setActions(&button, {});
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&button)->actionInterface()->actionNames().contains(
        QStringLiteral("Delete")));
}

}  // namespace
