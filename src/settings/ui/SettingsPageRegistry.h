#pragma once

#include "settings/ui/SettingsSection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SettingsSubmenuTemplateTableViewControllerV3;

// The settings pages by page id ("Themes", "Themes_LightPicker", …): each is a
// builder of its sections, asked once per page screen as it loads. A page
// that nobody registered is missing: its row answers "Setting Unavailable".
// Main thread only.
class SettingsPageRegistry {
public:
    using Builder = std::function<QList<SettingsSection>(SettingsSubmenuTemplateTableViewControllerV3& page)>;

    SettingsPageRegistry() = delete;

    static void registerPage(const QString& pageId, Builder builder);
    static void unregisterPage(const QString& pageId);
    static bool contains(const QString& pageId);
    static std::optional<Builder> builder(const QString& pageId);
    static QStringList pageIds();

    // Sections that another part of the settings adds to a page, after the
    // page's own, in the order registered (again under the same name
    // replaces). A page with added sections shows them even before its own
    // builder is registered.
    static void registerAddedSections(const QString& pageId, const QString& name, Builder builder);
    static void unregisterAddedSections(const QString& pageId, const QString& name);
    static QList<Builder> addedSections(const QString& pageId);
};
