/*
 * Records when the application was last active and re-styles it if the dark-mode decision has
 * changed.
 */
#include "shell/AppActivityHeartbeat.h"

#include "core/Log.h"
#include "platform/UserDefaults.h"

#include <QDateTime>

void appActivityHeartbeat(std::optional<bool>& darkModeState, const std::function<bool()>& shouldUseDarkMode,
                          const std::function<void()>& restyle) {
    UserDefaults& defaults = UserDefaults::standard();
    // Seconds with their fraction: 1500 ms become 1.5. Stored before the safe-mode return, so safe
    // mode records it too.
    defaults.set(QStringLiteral("applicationLastActiveTime"), QDateTime::currentMSecsSinceEpoch() / 1000.0);
    defaults.synchronize();
    if (SAFE_MODE) return;
    if (darkModeState && *darkModeState == shouldUseDarkMode()) return;
    if (restyle) restyle();
    darkModeState = shouldUseDarkMode();
}
