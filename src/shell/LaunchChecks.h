#pragma once

#include <QString>

// The checks at every program start. They leave their findings in the
// user-defaults store, where the launch screen reads them:
// "applicationIsActive" still true means the previous run ended abnormally,
// "safe_mode_failed" that it did so in safe mode, "crashString" its last
// fatal error. Main thread.

// Finds out how the previous run ended, writes the launch banner with the
// given version and build number ("?.?.?" for an empty one) and marks this run
// as active.
void performLaunchChecks(const QString& version, const QString& build);

// After performLaunchChecks: the previous run ended abnormally and the
// launch screen is about to ask the user about it. Any thread.
bool crashPromptPending();

// The one-line banner: version, build, the machine's model and the system.
QString launchBanner(const QString& version, const QString& build, const QString& hardwareModel);

// The build number the program was made with, "?.?.?" when unknown.
QString applicationBuildNumber();
