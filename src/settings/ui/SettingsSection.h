#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class SettingTableViewCellV3;

// One row of a settings page: the kind of row ("Switch", "Slider", …, see
// SettingTableViewCellV3) and what fills it each time the row is made.
struct SettingsRow {
    QString reuseIdentifier;
    std::function<void(SettingTableViewCellV3& cell)> configurator;
};

struct SettingsSection {
    std::optional<QString> header;
    QList<SettingsRow> cells;
    std::optional<QString> footer;
};
