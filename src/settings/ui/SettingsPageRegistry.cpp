/*
 * Keeps two shared tables of section builders: one builder per page id, and an ordered list of
 * additions keyed by page id and name. Registration only stores a builder; its sections are made
 * when a caller fetches and runs it. Lookups return copies, so a fetched builder stays usable
 * after its entry is removed.
 */
#include "settings/ui/SettingsPageRegistry.h"

#include <QHash>

namespace {
QHash<QString, SettingsPageRegistry::Builder>& settingsPageBuilders() {
    // Created on first use, so pages may register in any order, even during static initialization.
    static QHash<QString, SettingsPageRegistry::Builder> builders;
    return builders;
}
struct AddedSettingsSections {
    QString pageId;
    QString name;
    SettingsPageRegistry::Builder builder;
};

QList<AddedSettingsSections>& addedSettingsSections() {
    static QList<AddedSettingsSections> added;
    return added;
}
}  // namespace

void SettingsPageRegistry::registerPage(const QString& pageId, Builder builder) {
    // Registering an id again replaces its builder.
    settingsPageBuilders().insert(pageId, std::move(builder));
}

void SettingsPageRegistry::unregisterPage(const QString& pageId) { settingsPageBuilders().remove(pageId); }

bool SettingsPageRegistry::contains(const QString& pageId) { return settingsPageBuilders().contains(pageId); }

// None means the id is not registered. The lookup uses const iterators, which leave the shared
// hash undetached.
std::optional<SettingsPageRegistry::Builder> SettingsPageRegistry::builder(const QString& pageId) {
    const auto it = settingsPageBuilders().constFind(pageId);
    if (it == settingsPageBuilders().constEnd()) return std::nullopt;
    return *it;
}

QStringList SettingsPageRegistry::pageIds() {
    QStringList ids = settingsPageBuilders().keys();
    // A QHash gives its keys in no fixed order; sorting makes the result repeatable.
    ids.sort();
    return ids;
}

void SettingsPageRegistry::registerAddedSections(const QString& pageId, const QString& name, Builder builder) {
    for (AddedSettingsSections& added : addedSettingsSections()) {
        if (added.pageId == pageId && added.name == name) {
            // Replacing in place keeps the position: after A, B and A again, the order is still A,
            // B.
            added.builder = std::move(builder);
            return;
        }
    }
    addedSettingsSections().append({pageId, name, std::move(builder)});
}

void SettingsPageRegistry::unregisterAddedSections(const QString& pageId, const QString& name) {
    // Removing a pair that was never added does nothing.
    addedSettingsSections().removeIf(
        [&](const AddedSettingsSections& added) { return added.pageId == pageId && added.name == name; });
}

QList<SettingsPageRegistry::Builder> SettingsPageRegistry::addedSections(const QString& pageId) {
    QList<Builder> builders;
    for (const AddedSettingsSections& added : addedSettingsSections())
        if (added.pageId == pageId) builders << added.builder;
    return builders;
}
