#pragma once

#include <QObject>
#include <QPointer>

class OpenWeatherAPI;

// Puts the weather service's location question to the user: "Use Your
// Location for the Weather?", once per run, when the service asks
// (locationAccessRequested) while the answer is not given yet and the diary
// is unlocked. The answer is stored as the service's location access.
class WeatherLocationPrompt : public QObject {
    Q_OBJECT
public:
    // The program's prompt for the shared weather service; made once at start-up.
    static void install();

    explicit WeatherLocationPrompt(OpenWeatherAPI& api, QObject* parent = nullptr);

    bool asked() const { return m_asked; }

private:
    void locationAccessRequested();

    QPointer<OpenWeatherAPI> m_api;
    bool m_asked = false;
};
