#include "platform/Biometrics.h"

#include <QThreadPool>

bool Biometrics::isAvailable() { return false; }

Biometrics::BiometryType Biometrics::biometryType() { return BiometryType::none; }

QString Biometrics::unavailableReason() {
    return QStringLiteral("Biometric authentication is not available on this device.");
}

void Biometrics::evaluate(const QString& /*localizedReason*/,
                          std::function<void(bool success, std::optional<QString> error)> reply) {
    if (!reply) return;
    QThreadPool::globalInstance()->start([reply = std::move(reply)] { reply(false, unavailableReason()); });
}
