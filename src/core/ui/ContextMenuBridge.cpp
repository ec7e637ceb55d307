/*
 * Turns one list of buttons and separators into an alert, a menu or a set of accessibility
 * actions. The three builders walk the same stored list without changing it, so they can be called
 * repeatedly and in any order. A button is copied into the callback of the control made for it, so
 * that control does not depend on the bridge staying alive. Separators shape only the menu; the
 * other two forms pass over them.
 */
#include "core/ui/ContextMenuBridge.h"

#include "platform/SystemImage.h"
#include "platform/ui/AlertController.h"

#include <QAction>
#include <QMenu>

const QString ContextMenuBridge::closeTitle = QStringLiteral("Close");

ContextMenuBridge::ButtonItem::ButtonItem(QString title, std::optional<QString> sfIcon, std::function<void()> action,
                                          bool destructive)
    : m_title(std::move(title)),
      m_sfIcon(std::move(sfIcon)),
      m_action(std::move(action)),
      m_destructive(destructive),
      m_id(QUuid::createUuid()) {}

// An item made with an empty callback does nothing and still reports true; calling an empty
// std::function would throw.
bool ContextMenuBridge::ButtonItem::performAction() const {
    if (m_action) m_action();
    return true;
}

// The id is drawn in the constructor and travels with copies, so a copy equals its original, while
// two buttons built from the same arguments differ.
bool ContextMenuBridge::ButtonItem::operator==(const ButtonItem& other) const {
    return m_id == other.m_id && m_title == other.m_title && m_sfIcon == other.m_sfIcon &&
           m_destructive == other.m_destructive;
}

// Hashes the fields that operator== compares, so equal items hash alike; a field hashed here but
// not compared there would break that. Hashing has_value beside the text tells a missing symbol
// from an empty one.
size_t qHash(const ContextMenuBridge::ButtonItem& item, size_t seed) {
    return qHashMulti(seed, item.id(), item.title(), item.sfIcon().has_value(), item.sfIcon().value_or(QString()),
                      item.destructive());
}

ContextMenuBridge::ContextMenuBridge(QList<Item> data) : m_data(std::move(data)) {}

AlertController* ContextMenuBridge::makeAlertController(const std::optional<QString>& title,
                                                        const std::optional<QString>& message, QWidget* sourceView,
                                                        QAction* barButtonItem) const {
    const bool sheet = sourceView || barButtonItem;
    auto* alert = new AlertController(title.value_or(QString()), message.value_or(QString()),
                                      sheet ? AlertController::Style::ActionSheet : AlertController::Style::Alert);
    // With both anchors given, the source view wins and the bar button item is ignored.
    if (sourceView) alert->setPopoverSourceView(sourceView);
    else if (barButtonItem) alert->setPopoverSourceItem(barButtonItem);
    for (const Item& item : m_data) {
        const auto* button = std::get_if<ButtonItem>(&item);
        if (!button) continue;
        const ButtonItem copy = *button;
        alert->addAction(AlertAction(copy.title(),
                                     copy.destructive() ? AlertAction::Style::Destructive : AlertAction::Style::Default,
                                     [copy](const AlertAction&) { copy.performAction(); }));
    }
    // Added after the loop, so it comes last and is there even when the list holds no button. It
    // has no handler.
    alert->addAction(AlertAction(closeTitle, AlertAction::Style::Cancel));
    return alert;
}

QMenu* ContextMenuBridge::makeMenu(const std::optional<QString>& title, QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->setTitle(title.value_or(QString()));
    bool sectionOpen = false;  // the running group has items
    for (const Item& item : m_data) {
        const auto* button = std::get_if<ButtonItem>(&item);
        // With A, separator, separator, B, separator, the first separator is added and clears the
        // flag, the second is dropped, and the last is added after B and then removed below the
        // loop.
        if (!button) {
            // A separator closes a non-empty section; it never makes an empty one.
            if (sectionOpen) menu->addSeparator();
            sectionOpen = false;
            continue;
        }
        const ButtonItem copy = *button;
        QAction* action = menu->addAction(copy.sfIcon() ? SystemImage::named(*copy.sfIcon()) : QIcon(), copy.title());
        action->setCheckable(false);
        action->setProperty("destructive", copy.destructive());
        // The action is also the context object, so the connection ends with it.
        QObject::connect(action, &QAction::triggered, action, [copy] { copy.performAction(); });
        sectionOpen = true;
    }
    // A trailing separator would leave an empty section at the end.
    const QList<QAction*> actions = menu->actions();
    if (!actions.isEmpty() && actions.last()->isSeparator()) menu->removeAction(actions.last());
    return menu;
}

QList<AccessibilityCustomAction> ContextMenuBridge::makeAccessibilityCustomActions(bool skippingFirst) const {
    QList<AccessibilityCustomAction> result;
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        // Skips by position in the list, not by button: if the first item is a separator, every
        // button is still returned.
        if (skippingFirst && i == 0) continue;
        const auto* button = std::get_if<ButtonItem>(&m_data[i]);
        if (!button) continue;
        const ButtonItem copy = *button;
        result.append(AccessibilityCustomAction(
            copy.title(), [copy] { return copy.performAction(); },
            copy.sfIcon() ? SystemImage::named(*copy.sfIcon()) : QIcon()));
    }
    return result;
}
