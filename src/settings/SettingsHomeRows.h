#pragma once

#include <QList>
#include <QString>

#include <optional>

// The rows of the settings home, in order, by section. A row's identifier is
// "Settings_SubmenuCell_" + its page id; its title is also the title of the
// page it opens.
namespace SettingsHomeRows {

inline const QString kSubmenuCellPrefix = QStringLiteral("Settings_SubmenuCell_");

struct Row {
    QString pageId;
    QString title;
    QString symbol;  // a SystemImage name
    QString identifier() const { return kSubmenuCellPrefix + pageId; }
};

struct Section {
    std::optional<QString> header;
    QList<Row> rows;
};

const QList<Section>& sections();
// The row with that identifier, if the home has one.
std::optional<Row> row(const QString& identifier);
// The page id an identifier names: the identifier without the prefix; none
// when it does not begin with it.
std::optional<QString> pageId(const QString& identifier);

}  // namespace SettingsHomeRows
