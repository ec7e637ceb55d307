#pragma once

#include "platform/ui/AccessibilityCustomAction.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

class AlertController;
class QAction;
class QMenu;
class QWidget;

// A list of actions described once and shown in whichever form a place needs:
// a menu with sections (separators close a section), an action sheet or alert
// ending in "Close", or accessibility actions of a row. Every form runs the
// same callbacks.
class ContextMenuBridge {
public:
    class ButtonItem {
    public:
        // sfIcon: a symbol name such as "trash" (see SystemImage).
        ButtonItem(QString title, std::optional<QString> sfIcon, std::function<void()> action,
                   bool destructive = false);

        QString title() const { return m_title; }
        std::optional<QString> sfIcon() const { return m_sfIcon; }
        bool destructive() const { return m_destructive; }
        QUuid id() const { return m_id; }
        // Runs the action; true.
        bool performAction() const;

        // Same id, title, symbol and style; the callback is not compared, and
        // two items made separately never share an id.
        bool operator==(const ButtonItem& other) const;

    private:
        QString m_title;
        std::optional<QString> m_sfIcon;
        std::function<void()> m_action;
        bool m_destructive = false;
        QUuid m_id;
    };

    struct Separator {
        bool operator==(const Separator&) const = default;
    };
    using Item = std::variant<ButtonItem, Separator>;

    explicit ContextMenuBridge(QList<Item> data);
    const QList<Item>& data() const { return m_data; }

    // An action sheet when anchored at a source view or a bar button item,
    // else an alert; the caller presents it.
    AlertController* makeAlertController(const std::optional<QString>& title, const std::optional<QString>& message,
                                         QWidget* sourceView = nullptr, QAction* barButtonItem = nullptr) const;
    // A menu owned by the parent (or by the caller without one).
    QMenu* makeMenu(const std::optional<QString>& title = std::nullopt, QWidget* parent = nullptr) const;
    QList<AccessibilityCustomAction> makeAccessibilityCustomActions(bool skippingFirst) const;

    static const QString closeTitle;

private:
    QList<Item> m_data;
};

size_t qHash(const ContextMenuBridge::ButtonItem& item, size_t seed = 0);
