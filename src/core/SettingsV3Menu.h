#pragma once

#include "core/SettingsV3.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

struct SettingsV3Menu;

// A declarative row of a settings page: a title, optionally bound to a key,
// with a value range, a list of choices or a submenu.
struct SettingsV3MenuItem {
    struct Range {
        QVariant min;  // invalid: none
        QVariant max;
    };
    struct Choice {
        QVariant keyValue;                 // the value stored for the choice
        std::optional<QString> userValue;  // what the user sees
    };

    QString title;
    std::optional<QString> customReferenceID;
    std::optional<SettingsV3::Key> itemKey;
    Range itemRange;
    QList<Choice> itemChoices;
    std::shared_ptr<const SettingsV3Menu> submenu;

    // An item that opens the submenu, titled by its header ("Untitled Submenu" without one).
    static SettingsV3MenuItem withSubmenu(const SettingsV3Menu& submenu);
};

// A settings page: header, footer and its rows.
struct SettingsV3Menu {
    std::optional<QString> header;
    std::optional<QString> footer;
    QList<SettingsV3MenuItem> items;
};

inline SettingsV3MenuItem SettingsV3MenuItem::withSubmenu(const SettingsV3Menu& submenu) {
    SettingsV3MenuItem item;
    item.title = submenu.header.value_or(QStringLiteral("Untitled Submenu"));
    item.submenu = std::make_shared<const SettingsV3Menu>(submenu);
    return item;
}
