// The tag collection of the metadata editor: its items, the tag alerts, the
// context menu and rearranging by drag and drop within the entry.

#include "entrypages/EntryTags.h"
#include "entrypages/LocalDragContext.h"
#include "entrypages/ui/EntryMetadataCollectionView.h"
#include "entrypages/ui/EntryMetadataItemModel.h"
#include "entrypages/ui/EntryMetadataViewControllerV3.h"
#include "platform/ui/AlertController.h"

#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <memory>

namespace {

const QString unknownTagsText = QStringLiteral("???");
const QString addTagText = QStringLiteral("+");
const QString addTagName = QStringLiteral("Add Tag");
const QString tagPlaceholder = QStringLiteral("Type tag here...");

}  // namespace

void EntryMetadataViewControllerV3::reloadTags() {
    QList<EntryMetadataItemModel::Item> items;
    if (entryIsAvailable()) {
        if (const std::optional<QStringList> tags = refEntry->tags()) {
            for (const QString& tag : *tags) items.append({tag, tag, true});
            items.append({addTagText, addTagName, false});
        } else {
            items.append({unknownTagsText, QStringLiteral("No Tag List"), false});
        }
    }
    m_tagView->itemModel()->setItems(items);
    // More or fewer rows of tags: the sheet follows.
    if (isAppeared()) fitSheetToContent();
}

void EntryMetadataViewControllerV3::chooseTag(int row) {
    const QStringList tags = refEntry->tags().value_or(QStringList());
    if (row >= tags.size()) {
        presentTagAlert(QStringLiteral("New Entry Tag"), QString(), QStringLiteral("Add"),
                        [this](const QString& text) { addTag(text); });
        return;
    }
    const QString tag = tags.at(row);
    presentTagAlert(QStringLiteral("Entry Tag"), tag, QStringLiteral("Save"),
                    [this, tag](const QString& text) { renameTag(tag, text); });
}

void EntryMetadataViewControllerV3::presentTagAlert(const QString& title, const QString& text,
                                                    const QString& buttonTitle,
                                                    std::function<void(const QString&)> done) {
    auto* alert = new AlertController(title, QString());
    // The field goes with the alert when it closes; its text is kept here.
    auto typed = std::make_shared<QString>(text);
    alert->addTextField([text, typed](QLineEdit* field) {
        field->setPlaceholderText(tagPlaceholder);
        field->setAccessibleName(QStringLiteral("Tag"));
        field->setText(text);
        QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& now) { *typed = now; });
    });
    alert->addAction(AlertAction(buttonTitle, AlertAction::Style::Default, [typed, done](const AlertAction&) {
        if (!typed->isEmpty()) done(*typed);
    }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    presentAlert(alert);
}

void EntryMetadataViewControllerV3::addTag(const QString& text) {
    if (!entryIsAvailable()) return;
    const std::optional<QStringList> tags = EntryTags::adding(refEntry->tags(), text);
    if (!tags) return;
    // Assigned whole: an entry without a list gets one.
    refEntry->setTags(tags);
    saveAndNotify();
    reloadTags();
}

void EntryMetadataViewControllerV3::renameTag(const QString& tag, const QString& to) {
    if (!entryIsAvailable()) return;
    const std::optional<QStringList> tags = EntryTags::renaming(refEntry->tags(), tag, to);
    if (!tags) return;
    refEntry->setTags(tags);
    saveAndNotify();
    reloadTags();
}

void EntryMetadataViewControllerV3::removeTag(const QString& tag) {
    if (!entryIsAvailable()) return;
    refEntry->setTags(EntryTags::removing(refEntry->tags(), tag));
    saveAndNotify();
    reloadTags();
}

void EntryMetadataViewControllerV3::moveTag(const QString& tag, int destination) {
    if (!entryIsAvailable()) return;
    const std::optional<EntryTags::Move> move = EntryTags::moving(refEntry->tags(), tag, destination);
    if (!move) return;
    refEntry->setTags(move->tags);
    saveAndNotify();
    m_tagView->itemModel()->moveItem(int(move->from), int(move->to));
}

std::optional<ContextMenuBridge> EntryMetadataViewControllerV3::tagContextMenu(int row) {
    if (!refEntry) return std::nullopt;
    const std::optional<QStringList> tags = refEntry->tags();
    if (!tags || row < 0 || row >= tags->size()) return std::nullopt;
    // The tag as it is now: a later change of the list does not reach the menu.
    const QString tag = tags->at(row);
    using Item = ContextMenuBridge::ButtonItem;
    return ContextMenuBridge({
        Item(QStringLiteral("Rename"), QStringLiteral("character.cursor.ibeam"),
             [this, row] {
                 if (entryIsAvailable()) chooseTag(row);
             }),
        Item(QStringLiteral("Rearrange"), QStringLiteral("rectangle.stack"),
             [this] {
                 auto* alert = new AlertController(
                     QStringLiteral("Rearrange"),
                     QStringLiteral("To rearrange, drag and drop the items into your desired order."));
                 alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
                 presentAlert(alert);
             }),
        // The exact stored text: a tag with a space or a leading "#" goes too.
        Item(QStringLiteral("Remove"), QStringLiteral("minus.circle"), [this, tag] { removeTag(tag); }, true),
    });
}

void EntryMetadataViewControllerV3::showTagMenu(const QModelIndex& index, const QPoint& globalPosition) {
    const std::optional<ContextMenuBridge> bridge = tagContextMenu(index.isValid() ? index.row() : -1);
    if (!bridge) return;
    QMenu* menu = bridge->makeMenu(QString(), this);
    menu->setAccessibleName(QStringLiteral("Tag Actions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// ---- Drag and drop

std::optional<QString> EntryMetadataViewControllerV3::entryPath() const {
    if (!refEntry) return std::nullopt;
    const std::optional<QString> group = refEntry->entryGroup();
    const std::optional<QString> id = refEntry->entryID();
    if (!group || !id) return std::nullopt;
    return EntryV3::getEntryRootURL(refEntry->storageRootURL(), *group, *id);
}

QMimeData* EntryMetadataViewControllerV3::makeTagDrag(int row) const {
    const std::optional<QString> path = entryPath();
    const std::optional<QStringList> tags = refEntry ? refEntry->tags() : std::nullopt;
    if (!path || !tags || row < 0 || row >= tags->size()) return nullptr;
    return LocalDragContext::tagDrag(*path, tags->at(row));
}

bool EntryMetadataViewControllerV3::acceptsTagDrop(const QMimeData& data) const {
    const std::optional<QJsonObject> context = LocalDragContext::read(data);
    if (!context) return false;
    const std::optional<QString> from = LocalDragContext::string(*context, LocalDragContext::entryPathKey);
    const std::optional<QString> own = entryPath();
    return from && own && *from == *own;
}

void EntryMetadataViewControllerV3::dropTag(const QMimeData& data, int destination) {
    if (!acceptsTagDrop(data)) return;
    const std::optional<QString> tag =
        LocalDragContext::string(*LocalDragContext::read(data), LocalDragContext::tagKey);
    if (tag) moveTag(*tag, destination);
}
