#include "settings/ui/SettingsPageRegistry.h"

#include <QHash>

namespace {
QHash<QString, SettingsPageRegistry::Builder>& settingsPageBuilders() {
    static QHash<QString, SettingsPageRegistry::Builder> builders;
    return builders;
}
}  // namespace

void SettingsPageRegistry::registerPage(const QString& pageId, Builder builder) {
    settingsPageBuilders().insert(pageId, std::move(builder));
}

void SettingsPageRegistry::unregisterPage(const QString& pageId) { settingsPageBuilders().remove(pageId); }

bool SettingsPageRegistry::contains(const QString& pageId) { return settingsPageBuilders().contains(pageId); }

std::optional<SettingsPageRegistry::Builder> SettingsPageRegistry::builder(const QString& pageId) {
    const auto it = settingsPageBuilders().constFind(pageId);
    if (it == settingsPageBuilders().constEnd()) return std::nullopt;
    return *it;
}

QStringList SettingsPageRegistry::pageIds() {
    QStringList ids = settingsPageBuilders().keys();
    ids.sort();
    return ids;
}
