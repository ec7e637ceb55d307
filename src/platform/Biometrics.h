#pragma once

#include <QString>

#include <functional>
#include <optional>

// Biometric unlock. Linux offers no biometric prompt this program can rely
// on, so the layer reports none available and every evaluation fails.
class Biometrics {
public:
    enum class BiometryType { none, touchID, faceID };

    Biometrics() = delete;

    static bool isAvailable();
    static BiometryType biometryType();
    // The reason the layer cannot evaluate, for logs and alerts.
    static QString unavailableReason();

    // Starts an evaluation; the reply (success, error text) comes on a
    // thread-pool thread, as a platform reply would, never inside this call.
    static void evaluate(const QString& localizedReason,
                         std::function<void(bool success, std::optional<QString> error)> reply);
};
