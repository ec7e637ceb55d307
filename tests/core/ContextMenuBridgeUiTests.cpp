// One action list, three renderings: menu sections, an alert ending in
// "Close", and accessibility actions.

#include "CoreUiTestSupport.h"
#include "core/ui/ContextMenuBridge.h"
#include "platform/ui/AlertController.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Bridge = ContextMenuBridge;

// What a menu shows: item titles, with "|" between sections.
QStringList sections(const QMenu* menu) {
    QStringList shown;
    // A separator is an action of its own in QMenu, so it takes up an index in the list as well.
    for (const QAction* action : menu->actions()) shown << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return shown;
}

// The handlers capture the fixture and append to its list, so they may run only while the fixture
// lives. Each test gets a new fixture and therefore starts with an empty record.
class BridgeTest : public ::testing::Test {
protected:
    // The journal row's list: two actions, a separator, one destructive action.
    Bridge rowActions() {
        // The arguments are title, image name, handler and the destructive mark, which only
        // "Delete" sets. Each call builds new items, so the items of two calls are not equal to
        // each other.
        return Bridge({Bridge::ButtonItem(QStringLiteral("Open"), QStringLiteral("book"), [this] { ran << "open"; }),
                       Bridge::ButtonItem(QStringLiteral("Rename..."), QStringLiteral("character.cursor.ibeam"),
                                          [this] { ran << "rename"; }),
                       Bridge::Separator{},
                       Bridge::ButtonItem(QStringLiteral("Delete"), std::nullopt, [this] { ran << "delete"; }, true)});
    }
    QStringList ran;
};

TEST_F(BridgeTest, ExampleListAsMenuHasTwoSections) {
    // The bridge is a temporary that is gone after this statement. The menu has to keep the
    // handlers itself for the triggers further down to work.
    std::unique_ptr<QMenu> menu(rowActions().makeMenu(QStringLiteral("Journal")));
    EXPECT_EQ(menu->title(), QStringLiteral("Journal"));
    EXPECT_EQ(sections(menu.get()), (QStringList{"Open", "Rename...", "|", "Delete"}));
    const QList<QAction*> actions = menu->actions();
    EXPECT_FALSE(actions[0]->icon().isNull());
    // Index 3 is "Delete", as the separator sits at index 2. It was given no image name and so has
    // no icon.
    EXPECT_TRUE(actions[3]->icon().isNull());
    // QAction has no destructive role of its own, so the mark travels as a dynamic property.
    EXPECT_TRUE(actions[3]->property("destructive").toBool());
    EXPECT_FALSE(actions[0]->property("destructive").toBool());
    EXPECT_FALSE(actions[0]->isCheckable());
    actions[1]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(ran, (QStringList{"rename", "delete"}));
}

TEST_F(BridgeTest, SeparatorsNeverMakeEmptySections) {
    const auto item = [](const char* title) { return Bridge::ButtonItem(QString::fromLatin1(title), std::nullopt, {}); };
    // Separators matter only between two items: the second list has four of them around A and B,
    // and just one survives, giving A, |, B.
    const struct {
        const char* name;
        QList<Bridge::Item> items;
        QStringList expected;
    } cases[] = {
        {"no separators", {item("A"), item("B")}, {"A", "B"}},
        {"leading, repeated and trailing",
         {Bridge::Separator{}, item("A"), Bridge::Separator{}, Bridge::Separator{}, item("B"), Bridge::Separator{}},
         {"A", "|", "B"}},
        {"only separators", {Bridge::Separator{}, Bridge::Separator{}}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        // A menu is returned even for an empty list; the helper reads it without a null check.
        std::unique_ptr<QMenu> menu(Bridge(c.items).makeMenu());
        EXPECT_EQ(sections(menu.get()), c.expected) << c.name;
    }
}

TEST_F(BridgeTest, ExampleListAsAlertEndsWithClose) {
    QWidget anchor;
    // An alert without an anchor appears in the Alert style; giving a source view turns it into an
    // action sheet.
    const struct {
        const char* name;
        QWidget* source;
        AlertController::Style style;
    } cases[] = {{"unanchored", nullptr, AlertController::Style::Alert},
                 {"anchored", &anchor, AlertController::Style::ActionSheet}};
    for (const auto& c : cases) {
        std::unique_ptr<AlertController> alert(
            rowActions().makeAlertController(QStringLiteral("Travel"), std::nullopt, c.source));
        EXPECT_EQ(alert->preferredStyle(), c.style) << c.name;
        EXPECT_EQ(alert->popoverSourceView(), c.source);
        QStringList titles;
        QList<AlertAction::Style> styles;
        for (const AlertAction& a : alert->actions()) {
            titles << a.title();
            styles << a.style();
        }
        // Separators are dropped and "Close" is appended, so "Delete" is at index 2 here, not at 3
        // as in the menu.
        EXPECT_EQ(titles, (QStringList{"Open", "Rename...", "Delete", "Close"})) << c.name;
        EXPECT_EQ(styles, (QList<AlertAction::Style>{AlertAction::Style::Default, AlertAction::Style::Default,
                                                      AlertAction::Style::Destructive, AlertAction::Style::Cancel}));
        // Runs the handler directly, without presenting anything. The loop does this once per
        // style, hence two "open" entries afterwards.
        alert->actions()[0].run();
        EXPECT_FALSE(alert->actions()[3].hasHandler());
    }
    EXPECT_EQ(ran, (QStringList{"open", "open"}));

    QAction barItem(QStringLiteral("More"));
    // A bar item is the other kind of anchor and gives an action sheet just as a source view does.
    std::unique_ptr<AlertController> sheet(rowActions().makeAlertController(std::nullopt, std::nullopt, nullptr, &barItem));
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::ActionSheet);
    EXPECT_EQ(sheet->popoverSourceItem(), &barItem);

    // With no item left the alert still offers "Close", so the user is not left without a button.
    std::unique_ptr<AlertController> onlyClose(
        Bridge({Bridge::Separator{}}).makeAlertController(std::nullopt, std::nullopt));
    ASSERT_EQ(onlyClose->actions().size(), 1);
    EXPECT_EQ(onlyClose->actions()[0].title(), QStringLiteral("Close"));
}

TEST_F(BridgeTest, PickingFromThePresentedActionSheetRunsTheAction) {
    // Declared first and therefore destroyed last: the shell services stay installed until the
    // window is gone.
    TestShell shell;
    shell.install();
    auto* root = new ViewController;
    Window window;
    window.setRootViewController(root);
    window.show();
    pumpEvents();
    AlertController* sheet = rowActions().makeAlertController(std::nullopt, std::nullopt, root);
    root->present(sheet);
    pumpEvents();
    // Three items plus "Close". The fatal check protects the index used for the click.
    ASSERT_EQ(sheet->buttons().size(), 4);
    sheet->buttons()[2]->click();
    // Lets the dismissal finish, so that both the handler's run and the sheet's disappearance can
    // be checked.
    pumpEvents();
    EXPECT_EQ(ran, QStringList{QStringLiteral("delete")});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(BridgeTest, ExampleListAsAccessibilityActionsSkippingTheFirst) {
    const Bridge bridge = rowActions();
    const QList<AccessibilityCustomAction> skipping = bridge.makeAccessibilityCustomActions(true);
    // Of the four items the separator is no action and "Open" is skipped, which leaves two.
    ASSERT_EQ(skipping.size(), 2);
    EXPECT_EQ(skipping[0].name(), QStringLiteral("Rename..."));
    EXPECT_EQ(skipping[1].name(), QStringLiteral("Delete"));
    EXPECT_FALSE(skipping[0].image().isNull());
    EXPECT_TRUE(skipping[1].perform());
    EXPECT_EQ(ran, QStringList{QStringLiteral("delete")});

    EXPECT_EQ(bridge.makeAccessibilityCustomActions(false).size(), 3);
    EXPECT_TRUE(Bridge({Bridge::Separator{}, Bridge::Separator{}}).makeAccessibilityCustomActions(false).isEmpty());
    // Skipping the first item of an empty list gives an empty list.
    EXPECT_TRUE(Bridge({}).makeAccessibilityCustomActions(true).isEmpty());
    // The first item is skipped even when it is a separator.
    EXPECT_EQ(Bridge({Bridge::Separator{}, Bridge::ButtonItem(QStringLiteral("A"), std::nullopt, {})})
                  .makeAccessibilityCustomActions(true)
                  .size(),
              1);
}

TEST_F(BridgeTest, ButtonItemsAreEqualOnlyToThemselves) {
    // Equality goes by identity, not content: a and b share title and image and still differ,
    // while a copy keeps the identity of its source.
    const Bridge::ButtonItem a(QStringLiteral("Open"), QStringLiteral("book"), {});
    const Bridge::ButtonItem b(QStringLiteral("Open"), QStringLiteral("book"), {});
    const Bridge::ButtonItem copy = a;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == copy);
    // Equal items must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(qHash(a), qHash(copy));
    // Performing an item succeeds even though its handler is empty.
    EXPECT_TRUE(a.performAction());
}

}  // namespace
