#pragma once

#include <QString>

#include <functional>
#include <optional>

// Biometric unlock. Linux offers no biometric prompt this program can rely
// on, so without a registered backend the layer reports none available and
// every evaluation fails.
class Biometrics {
public:
    enum class BiometryType { none, touchID, faceID };
    using Reply = std::function<void(bool success, std::optional<QString> error)>;

    // What answers in place of the platform's prompt, registered at start-up.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual bool isAvailable() const = 0;
        virtual BiometryType biometryType() const = 0;
        // Replies later, on any thread, never inside this call.
        virtual void evaluate(const QString& localizedReason, Reply reply) = 0;
    };
    // Not owned; none takes it away.
    static void registerBackend(Backend* backend);

    Biometrics() = delete;

    static bool isAvailable();
    static BiometryType biometryType();
    // The reason the layer cannot evaluate, for logs and alerts.
    static QString unavailableReason();

    // Starts an evaluation; the reply (success, error text) comes on a
    // thread-pool thread, as a platform reply would, never inside this call.
    static void evaluate(const QString& localizedReason, Reply reply);
};
