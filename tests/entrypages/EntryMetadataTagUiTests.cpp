// The tag collection of the metadata editor: the alerts, the context menu and
// drops made from the source view's own drag data, checked on disk.

#include "EntryMetadataEditorTestSupport.h"

#include "entrypages/LocalDragContext.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>

using namespace metadatatest;

namespace {

TEST_F(MetadataEditorTest, TagsAreAddedRenamedAndRemovedThroughTheAlertsAndTheMenu) {
    // Entries from disk always get a list; one sent over as a dictionary may have none.
    const QString group = uniqueGroup();
    EntryV3::createGroup(group);
    const EntryV3::Ptr listless = EntryV3::fromDictionary(
        {{EntryV3::Key::entryGroup, group},
         {EntryV3::Key::entryID, EntryV3::generateEntryID()},
         {EntryV3::Key::dateSecFrom1970, 1709283600.0},
         {EntryV3::Key::plainText, QStringLiteral("from the watch")}},
        false, false);
    ASSERT_TRUE(listless->available());
    ASSERT_FALSE(listless->tags().has_value());
    openOnPage(listless);
    EntryMetadataCollectionView* view = editor->tagCollectionView();
    EXPECT_EQ(texts(view), QStringList{"???"});
    EXPECT_FALSE(view->itemModel()->flags(view->itemModel()->index(0)) & Qt::ItemIsDragEnabled);

    // "???" offers a new tag, and the list is made for it.
    clickItem(view, 0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("New Entry Tag"));
    // The stored text loses its "#" and every space, the inner one too: " #first tag " becomes
    // "firsttag".
    answer(QStringLiteral(" #first tag "), QStringLiteral("Add"));
    EXPECT_EQ(tagsOnDisk(), QStringList{"firsttag"});
    EXPECT_EQ(texts(view), (QStringList{"firsttag", "+"}));
    EXPECT_EQ(view->itemModel()->index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Add Tag"));

    // The add item by keyboard; blanks store nothing.
    view->setFocus();
    // With one tag stored, row 1 is the add item. The Return key below acts on the current index,
    // so it has to be set first.
    view->setCurrentIndex(view->itemModel()->index(1));
    QTest::keyClick(view, Qt::Key_Return);
    drain();
    // Nothing is left of "##" once the "#" signs are dropped, so the list stays as it was and the
    // add item is still row 1 for the next click.
    answer(QStringLiteral("##"), QStringLiteral("Add"));
    EXPECT_EQ(tagsOnDisk(), QStringList{"firsttag"});
    clickItem(view, 1);
    answer(QStringLiteral("Work"), QStringLiteral("Add"));
    EXPECT_EQ(tagsOnDisk(), (QStringList{"firsttag", "Work"}));
    // "Work" was appended, which moves the add item to row 2.
    clickItem(view, 2);
    answer(QStringLiteral("x"), QStringLiteral("Cancel"));
    EXPECT_EQ(tagsOnDisk(), (QStringList{"firsttag", "Work"}));

    // The Menu key on the current tag: Rename opens the tag's own alert.
    view->setCurrentIndex(view->itemModel()->index(0));
    // A keyboard request carries no useful position, both points being null, so the current index
    // set above says which tag is meant.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(view, &menuKey);
    drain();
    // sendEvent returns only when the handler is done, so the menu has to open without blocking
    // for the test to get here and find it among the editor's children.
    QMenu* menu = editor->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Rename", "Rearrange", "Remove"}));
    // An index into titles fits actions() only for entries ahead of the first separator, because
    // titles leaves separators out. Rename is at 0 in both.
    menu->actions().at(titles.indexOf("Rename"))->trigger();
    // Triggering an action from code does not close its menu, so that is done by hand before the
    // alert is looked for.
    menu->close();
    drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("Entry Tag"));
    EXPECT_EQ(alert()->textFields().first()->text(), QStringLiteral("firsttag"));
    answer(QStringLiteral("renamed"), QStringLiteral("Save"));
    // A renamed tag moves to the end: "firsttag" is taken out, "Work" stays, and "renamed" is
    // appended.
    EXPECT_EQ(tagsOnDisk(), (QStringList{"Work", "renamed"}));

    // No menu for the add item.
    EXPECT_FALSE(editor->tagContextMenu(2).has_value());
    const std::optional<ContextMenuBridge> rearrange = editor->tagContextMenu(0);
    ASSERT_TRUE(rearrange.has_value());
    // Entry 1 is Rearrange and entry 2, used below, is Remove, in the order of the menu titles.
    // std::get throws if the entry is not a button, so a reordered menu has to be followed here.
    std::get<ContextMenuBridge::ButtonItem>(rearrange->data().at(1)).performAction();
    drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), QStringLiteral("To rearrange, drag and drop the items into your desired order."));
    press(alert(), QStringLiteral("OK"));

    // Remove takes the stored text as it is, spaces and "#" included.
    storeTags(QStringList{"my tag", "#x", "Work"});
    // Row 0 twice: once "my tag" is gone, "#x" has moved up into its place. If Remove cleaned the
    // text as Add does, it would look for "mytag" and "x" and find neither.
    for (const int row : {0, 0}) {
        const std::optional<ContextMenuBridge> bridge = editor->tagContextMenu(row);
        ASSERT_TRUE(bridge.has_value());
        const auto& remove = std::get<ContextMenuBridge::ButtonItem>(bridge->data().at(2));
        EXPECT_TRUE(remove.destructive());
        remove.performAction();
        drain();
        EXPECT_EQ(alert(), nullptr);  // no confirmation
    }
    EXPECT_EQ(tagsOnDisk(), QStringList{"Work"});
    EXPECT_EQ(texts(view), (QStringList{"Work", "+"}));
}

// A rename takes the old tag out and puts the new one at the end, so a to a still moves it: a, b,
// c becomes b, c, a. If the new name is already in the list it stays there once, as in a to c.
// Removal takes out every copy, and adding compares the cleaned text with case, so "Work" joins
// "work" but " #work" does not.
TEST_F(MetadataEditorTest, TagOperationsGiveTheListsOfTheTable) {
    open();
    const struct {
        const char* name;
        QStringList before;
        std::function<void(EntryMetadataViewControllerV3&)> change;
        QStringList after;
    } cases[] = {
        {"rename a to d", {"a", "b", "c"}, [](auto& e) { e.renameTag("a", "d"); }, {"b", "c", "d"}},
        {"rename a to c", {"a", "b", "c"}, [](auto& e) { e.renameTag("a", "c"); }, {"b", "c"}},
        {"rename a to a", {"a", "b", "c"}, [](auto& e) { e.renameTag("a", "a"); }, {"b", "c", "a"}},
        {"remove b", {"a", "b", "b"}, [](auto& e) { e.removeTag("b"); }, {"a"}},
        {"add Work next to work", {"work"}, [](auto& e) { e.addTag("Work"); }, {"work", "Work"}},
        {"add work again", {"work"}, [](auto& e) { e.addTag(" #work"); }, {"work"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeTags(c.before);
        c.change(*editor);
        drain();
        EXPECT_EQ(tagsOnDisk(), c.after);
        QStringList shown = c.after;
        shown << "+";
        EXPECT_EQ(texts(editor->tagCollectionView()), shown);
    }
}

// ---- Drops

class TagDropTest : public MetadataEditorTest {
public:
    // Sends the drag over the item and drops it there; whether the move was offered.
    bool drop(const QMimeData& data, int row) {
        // The events go to the viewport in the order of a real drag: enter, move, drop. They are
        // aimed at the middle of the row's item.
        EntryMetadataCollectionView* view = editor->tagCollectionView();
        const QPoint at = view->visualRect(view->itemModel()->index(row)).center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        // Read from the move event before the drop is sent, so the result tells what the user
        // would have been offered and not what the drop did.
        const bool offered = move.isAccepted() && move.dropAction() == Qt::MoveAction;
        // Sent even when the move was refused, so a refused drag also has to leave the tags alone
        // when its drop arrives.
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
        drain();
        return offered;
    }
    // What the tag view hands to a drag of that row.
    std::unique_ptr<QMimeData> dragOf(EntryMetadataViewControllerV3* from, int row) {
        EntryMetadataItemModel* model = from->tagCollectionView()->itemModel();
        // The caller of mimeData() owns the result, hence the unique_ptr. It is null for a row
        // that cannot be dragged, such as the add item.
        return std::unique_ptr<QMimeData>(model->mimeData({model->index(row)}));
    }
};

TEST_F(TagDropTest, OnlyTagsOfThisEntryAreMovedAndOnlyByTheirOwnContext) {
    open(days(2), 0);
    const EntryV3::Ptr other = ds.entries().at(1);
    ASSERT_TRUE(other->queryData(true, false));
    other->setTags(QStringList{"x", "y"});
    ASSERT_TRUE(other->save(true, false));
    // A second editor, on the other entry, as another window would show it.
    auto* otherEditor = new EntryMetadataViewControllerV3;
    // Frees the second editor at the end of the test; the raw pointer stays in use because the
    // table's lambda captures it.
    std::unique_ptr<EntryMetadataViewControllerV3> ownsOther(otherEditor);
    otherEditor->refEntry = other;
    otherEditor->loadViewIfNeeded();
    otherEditor->refreshUI(false);

    const QString ownPath = *editor->entryPath();
    // Writes through LocalDragContext, as opposed to the hand-made data below, so such a drag is
    // offered a move even when it names no tag.
    const auto context = [](const QJsonObject& object) {
        auto data = std::make_unique<QMimeData>();
        LocalDragContext::write(*data, object);
        return data;
    };
    QMimeData foreign;
    // Holds this entry's own path and a tag it has, but a made-up token, and is set without
    // LocalDragContext::write.
    foreign.setData(LocalDragContext::mimeType,
                    QJsonDocument(QJsonObject{{"entryPath", ownPath}, {"tag", "a"}, {"token", "elsewhere"}}).toJson());
    QMimeData plainText;
    plainText.setText(QStringLiteral("a"));

    const struct {
        const char* name;
        // A function rather than ready data, because dragOf reads the model's rows and may only
        // run after storeTags has set them for the case.
        std::function<std::unique_ptr<QMimeData>(TagDropTest&)> data;
        // Row 3 is the add item behind a, b and c; a dropped there goes to the end. c dropped on
        // row 0 goes before a.
        int row;
        bool offered;
        QStringList after;
    } cases[] = {
        {"first onto the add item", [](TagDropTest& t) { return t.dragOf(t.editor, 0); }, 3, true, {"b", "c", "a"}},
        {"onto its own place", [](TagDropTest& t) { return t.dragOf(t.editor, 1); }, 1, true, {"a", "b", "c"}},
        {"last onto the first", [](TagDropTest& t) { return t.dragOf(t.editor, 2); }, 0, true, {"c", "a", "b"}},
        {"from another entry's editor", [otherEditor](TagDropTest& t) { return t.dragOf(otherEditor, 0); }, 0, false,
         {"a", "b", "c"}},
        {"this entry's path without a tag",
         [&](TagDropTest&) { return context(QJsonObject{{"entryPath", ownPath}, {"sourceIndex", 0}}); }, 0, true,
         {"a", "b", "c"}},
        {"a foreign token",
         [&](TagDropTest&) {
             auto data = std::make_unique<QMimeData>();
             data->setData(LocalDragContext::mimeType, foreign.data(LocalDragContext::mimeType));
             return data;
         },
         0, false, {"a", "b", "c"}},
        {"plain text",
         [](TagDropTest&) {
             auto data = std::make_unique<QMimeData>();
             data->setText(QStringLiteral("a"));
             return data;
         },
         0, false, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeTags(QStringList{"a", "b", "c"});
        // Both files are read after storeTags and before the drop, so a drop that changes nothing
        // can be held to leaving them the same byte for byte, even where the move was offered.
        const QByteArray ownBefore = testsupport::readFile(metadataFile());
        const QByteArray otherBefore = testsupport::readFile(*other->entryMetadataURL());
        const std::unique_ptr<QMimeData> data = c.data(*this);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(drop(*data, c.row), c.offered);
        EXPECT_EQ(tagsOnDisk(), c.after);
        QStringList shown = c.after;
        shown << "+";
        EXPECT_EQ(texts(editor->tagCollectionView()), shown);
        if (c.after == QStringList{"a", "b", "c"}) { EXPECT_EQ(testsupport::readFile(metadataFile()), ownBefore); }
        EXPECT_EQ(testsupport::readFile(*other->entryMetadataURL()), otherBefore);
    }
    // The add item cannot be dragged.
    EXPECT_EQ(dragOf(editor, 3), nullptr);
}

TEST_F(MetadataEditorTest, AfterATagAlertTheKeyboardIsBackWhereItWas) {
    open();
    // Focus is only tracked inside the active window; without this focusWidget() could not be
    // relied on below.
    QApplication::setActiveWindow(editor->window());
    EntryMetadataCollectionView* view = editor->tagCollectionView();
    view->setFocus();
    view->setCurrentIndex(view->itemModel()->index(0));
    QTest::keyClick(view, Qt::Key_Space);
    drain();
    ASSERT_NE(alert(), nullptr);
    // Keys go to whatever has the focus, as from a real keyboard, so Escape closes the alert only
    // if the alert took the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return alert() == nullptr && QApplication::focusWidget() == view; }));
    EXPECT_EQ(QApplication::activeWindow(), editor->window());
    // The shortcut is again sent to the focused widget and must dismiss the whole editor, which
    // shows that the returned focus is of real use.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return page->presentedViewController() == nullptr; }));
}

}  // namespace
