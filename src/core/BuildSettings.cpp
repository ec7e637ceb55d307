/*
 * Answers current() with the values a test has set, or else with the configured ones, both held in
 * statics created on first use.
 */
#include "core/BuildSettings.h"

namespace {
#include "BuildSettingsValues.inc"

std::optional<BuildSettings::Values>& buildSettingsTestValues() {
    static std::optional<BuildSettings::Values> values;
    return values;
}
}  // namespace

const BuildSettings::Values& BuildSettings::configured() {
    static const Values values = configuredBuildSettings();
    return values;
}

const BuildSettings::Values& BuildSettings::current() {
    const std::optional<Values>& overridden = buildSettingsTestValues();
    // This is a reference into the optional, so a later setForTesting changes or ends the values
    // behind it.
    return overridden ? *overridden : configured();
}

void BuildSettings::setForTesting(std::optional<Values> values) { buildSettingsTestValues() = std::move(values); }

QString BuildSettings::notSetText() { return QStringLiteral("Not set in this build."); }
