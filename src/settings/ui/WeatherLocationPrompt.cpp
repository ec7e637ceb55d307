/*
 * Connects the weather service's request for the location to an alert, and the alert's buttons
 * back to the service. The object lives as long as the application and remembers whether it has
 * asked.
 */
#include "settings/ui/WeatherLocationPrompt.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "entrystore/OpenWeatherAPI.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>

// Needs the application object to exist, as that becomes the owner. A second call would add a
// prompt with its own m_asked flag.
void WeatherLocationPrompt::install() { new WeatherLocationPrompt(openWeatherAPI(), QCoreApplication::instance()); }

WeatherLocationPrompt::WeatherLocationPrompt(OpenWeatherAPI& api, QObject* parent) : QObject(parent), m_api(&api) {
    connect(&api, &OpenWeatherAPI::locationAccessRequested, this, &WeatherLocationPrompt::locationAccessRequested);
}

void WeatherLocationPrompt::locationAccessRequested() {
    // The service asks again after a refusal; only an open question is put.
    if (m_asked || !m_api || !m_api->locationAccessNotDetermined() || VCManager::appLocked()) return;
    // Set before the alert shows, so a request arriving meanwhile opens no second one. A request
    // turned away while locked leaves it unset, and a later one can still ask.
    m_asked = true;
    auto* alert = new AlertView(
        QStringLiteral("Use Your Location for the Weather?"),
        QStringLiteral("Penmoor fills in the weather of new entries for where you are. With your location it is "
                       "precise; without it, the weather service finds your approximate location from your internet "
                       "address."),
        std::nullopt, this);
    QPointer<OpenWeatherAPI> api = m_api;
    alert->addButton(QStringLiteral("Don't Allow"), AlertView::Style::Cancel, [api](const AlertAction&) {
        writeLog(QStringLiteral("Location access for the weather: not allowed"));
        if (api) api->setLocationAccessAllowed(false);
    });
    alert->addButton(QStringLiteral("Allow"), AlertView::Style::Default, [api](const AlertAction&) {
        writeLog(QStringLiteral("Location access for the weather: allowed"));
        if (api) api->setLocationAccessAllowed(true);
    });
    alert->show();
}
