#pragma once

#include <QString>

#include <functional>
#include <optional>

class ViewController;

// Application-wide chores of the launch and recovery screens: the release
// check, the warning that the cloud diary failed to load, the conversion of
// settings kept by older versions and the development-build test.
class Functions {
public:
    struct ReleaseCheckResult {
        bool upToDate = false;
        QString installedVersion;
        QString storeVersion;
        bool operator==(const ReleaseCheckResult&) const = default;
    };
    using ReleaseCheckCompletion = std::function<void(std::optional<ReleaseCheckResult>)>;

    // The user-defaults key of the lookup service's base address (for example
    // "https://lookup.example.org"); the check asks its "/lookup". Unset: no check.
    static const QString releaseLookupBaseURLKey;
    // How long the lookup may take before the check gives up.
    static constexpr int releaseCheckTimeoutMs = 15000;

    Functions() = delete;

    // Runs the release check on the thread pool; the completion runs once, on
    // the main thread, with none when anything failed.
    static void performAppStoreReleaseCheck(ReleaseCheckCompletion completion);
    // The check itself, synchronously on the calling thread, with its log lines.
    static std::optional<ReleaseCheckResult> runAppStoreReleaseCheck(int timeoutMs = releaseCheckTimeoutMs);

    // The diary was in the cloud and the user still wants it there, but the
    // storage in use is local.
    static bool shouldWarnICloudDataLoadFailure();
    // The entry store answers whether the default storage root is the cloud
    // one; registered at start-up because the entry store builds on this
    // library. Unregistered, no warning is given.
    static void setCurrentDefaultUsesCloudStorage(std::function<bool()> provider);

    // Shows the warning over the screen unless shouldWarnICloudDataLoadFailure()
    // is false; the completion runs once after the user has read it. Returns
    // whether it was shown. Lives in the screen library (core/ui).
    static bool presentICloudDataLoadFailedAlert(ViewController* over, std::function<void()> completion = {});

    // Converts the settings kept by older versions; running it again only
    // repeats the theme conversion.
    static void convertLegacyDefaults();

    // A build run from its build tree, or whose version carries a pre-release
    // tag ("1.2-beta1", "2.0~rc1").
    static bool isDevelopmentOrBetaBuild();
    static bool isDevelopmentOrBetaBuild(const QString& executableDirectory, const QString& version);
};
