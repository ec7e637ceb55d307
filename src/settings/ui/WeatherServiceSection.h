#pragma once

#include "entrystore/WeatherServiceCredentials.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class SettingTableViewCellV3;
class SettingsSubmenuTemplateTableViewControllerV3;
struct SettingsSection;

// The section "Weather Service" of the page "AutomationAndAI": the weather
// service's API key and the IP-lookup token, each shown as "Set", "Not Set"
// or "Keyring Unavailable" (never the value), typed into a password field
// and kept in the keyring. The keyring is asked on a worker.
class WeatherServiceSection : public QObject {
    Q_OBJECT
public:
    static inline const QString kPageId = QStringLiteral("AutomationAndAI");
    static inline const QString kSectionName = QStringLiteral("WeatherService");
    static inline const QString kSectionHeader = QStringLiteral("Weather Service");

    static void registerSection();

    explicit WeatherServiceSection(SettingsSubmenuTemplateTableViewControllerV3& page);

    SettingsSection section();
    // "Set", "Not Set", "Keyring Unavailable"; "Checking..." before the keyring answered.
    static QString stateText(std::optional<WeatherServiceCredentials::State> state);

private:
    void configureRow(SettingTableViewCellV3& cell, const QString& service, const QString& title);
    void readState(const QString& service);
    void ask(const QString& service, const QString& title);
    void store(const QString& service, const std::optional<QString>& value);
    void showNotice(const QString& title, const QString& message);
    void reloadRows();

    QPointer<SettingsSubmenuTemplateTableViewControllerV3> m_page;
    QHash<QString, WeatherServiceCredentials::State> m_states;
};
