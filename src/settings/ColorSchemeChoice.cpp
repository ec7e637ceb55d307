/*
 * Maps one four-way choice onto two stored settings and back. An explicit dark mode value decides
 * alone; the system preference is read only when that value is absent.
 */
#include "settings/ColorSchemeChoice.h"

#include "core/SettingsV3.h"

namespace ColorSchemeChoice {

const QStringList& titles() {
    static const QStringList names{QStringLiteral("Light"), QStringLiteral("Auto"), QStringLiteral("System"),
                                   QStringLiteral("Dark")};
    return names;
}

int selectedIndex() {
    if (const std::optional<bool> dark = SettingsV3::optionalBool(SettingsV3::Key::shouldUseDarkMode))
        return *dark ? 3 : 0;
    return SettingsV3::boolValue(SettingsV3::Key::darkModePrefersSystem) ? 2 : 1;
}

bool store(int index) {
    switch (index) {
    case 0: SettingsV3::set(SettingsV3::Key::shouldUseDarkMode, false); return true;
    case 1:
    case 2:
        // The explicit value has to go, or selectedIndex would keep returning 0 or 3 and never
        // reach the preference.
        SettingsV3::reset(SettingsV3::Key::shouldUseDarkMode);
        SettingsV3::set(SettingsV3::Key::darkModePrefersSystem, index == 2);
        return true;
    case 3: SettingsV3::set(SettingsV3::Key::shouldUseDarkMode, true); return true;
    default: return false;
    }
}

}  // namespace ColorSchemeChoice
